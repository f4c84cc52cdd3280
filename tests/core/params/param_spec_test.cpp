/*
 * Checks the parameter declarations and values that the validator builds on. The declarations are
 * tested at compile time, so a factory that stops being constexpr breaks the build and not a test
 * run. The run-time tests pin that a value answers only through accessors fitting its kind, and
 * that the parameter map has a fixed key order.
 */
#include "core/params/param_spec.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

// A catalog-style static table must be a constant expression.
constexpr ParamSpec kSpecs[] = {
    param_int("quality", 1, 100, 90),
    param_float("focal_x", 0.0, 1.0, 0.5),
    param_bool("enlarge", false),
    param_choice("fit", {"fill", "pad", "inside"}, "fill"),
    param_choice("mode", {"a", "b"}, std::nullopt),
    param_color("color", kParamWhite),
    param_text("suffix", "fitted"),
    param_int("target_bytes", 1, INT64_MAX, std::nullopt),
    param_regions("regions"),
};

// These assertions pick specs by position, so a row added to kSpecs anywhere but at the end shifts
// the indexes.
static_assert(kSpecs[0].kind == ParamKind::Int && kSpecs[0].int_bounds.max == 100);
static_assert(kSpecs[3].choices.size() == 3 && kSpecs[3].choices.contains("pad"));
static_assert(!kSpecs[3].choices.contains("Pad"));
static_assert(*kSpecs[3].choice_default == "fill");
static_assert(!kSpecs[4].choice_default.has_value());
static_assert(!kSpecs[7].int_bounds.default_value.has_value());
static_assert(kSpecs[8].kind == ParamKind::Regions);

TEST(ParamValue, AccessorsAnswerOnlyForTheirKind) {
  const auto choice = ParamValue::of_choice("fill");
  const auto text = ParamValue::of_text("fill");
  EXPECT_EQ(choice.kind(), ParamKind::Choice);
  ASSERT_NE(choice.as_choice(), nullptr);
  EXPECT_EQ(choice.as_text(), nullptr);
  EXPECT_EQ(*text.as_any_text(), "fill");
  EXPECT_EQ(*choice.as_any_text(), "fill");
  // Both hold "fill", but the kind takes part in the comparison.
  EXPECT_NE(choice, text);

  const auto number = ParamValue::of_int(5);
  EXPECT_EQ(number.as_int(), 5);
  // No conversion between number kinds: an Int of 5 does not answer as 5.0.
  EXPECT_EQ(number.as_float(), std::nullopt);
  EXPECT_EQ(number.as_any_text(), nullptr);
  EXPECT_EQ(ParamValue::of_file_ref("/tmp/a").as_text(), nullptr);
}

TEST(ParamMap, OrdersKeysBytewise) {
  ParamMap map;
  map.emplace("\xC3\xA9", ParamValue::of_int(1));  // é sorts after every ASCII key
  map.emplace("b", ParamValue::of_int(2));
  map.emplace("B", ParamValue::of_int(3));
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  // Bytes compare as unsigned values: B is 0x42, b is 0x62 and é starts with 0xC3.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "b", "\xC3\xA9"}));
  ASSERT_NE(params_lookup(map, "b"), nullptr);
  EXPECT_EQ(params_lookup(map, "b")->as_int(), 2);
  EXPECT_EQ(params_lookup(map, "c"), nullptr);
}

}  // namespace
}  // namespace quorvanta::core
