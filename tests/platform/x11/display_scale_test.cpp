/*
 * Checks the sources a display scale can come from: XSETTINGS bytes, resource database text, an
 * override and the monitor's physical size. Two readers are compared throughout:
 * xsettings_dpi_scale hands back the caller's fallback when nothing is usable, while
 * x11_output_scale ends at the physical size or reports an error. A DPI becomes a scale by
 * division by 96, which is where most of the expected values come from.
 */
#include "platform/x11/display_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/platform/x11/xsettings_bytes.h"

namespace quorvanta::platform {
namespace {

using test::XsettingsBuilder;

TEST(RandrScaleFactor, PhysicalSizeRule) {
  // The density is the square root of pixel area over millimetre area, turned into a scale and
  // rounded to twelfths. Here sqrt(3686400 / 200592) is about 4.287 pixels per mm, times 25.4 / 96
  // is about 1.134, or 13.6 twelfths, which rounds to 14.
  EXPECT_DOUBLE_EQ(randr_scale_factor(2560, 1440, 597, 336), 14.0 / 12.0);
  // A zero dimension means the size is unknown and would otherwise divide by zero, so the scale is
  // 1.
  EXPECT_DOUBLE_EQ(randr_scale_factor(2560, 1440, 0, 336), 1.0);
  EXPECT_DOUBLE_EQ(randr_scale_factor(3840, 2160, 10, 10), 1.0);  // over 20
  EXPECT_DOUBLE_EQ(randr_scale_factor(1024, 768, 400, 300), 1.0);  // below 1 becomes 1
  EXPECT_DOUBLE_EQ(randr_scale_factor(3840, 2160, 508, 286), 2.0);
}

std::optional<double> scale_of(const std::vector<std::uint8_t>& bytes,
                               std::optional<std::string_view> resources = std::nullopt) {
  // A usable scale is positive, so a negative fallback cannot be mistaken for one. It comes back
  // unchanged, which makes the exact comparison below sound.
  const double fallback = -7.0;
  const double got = xsettings_dpi_scale(std::span<const std::uint8_t>(bytes), resources, fallback);
  if (got == fallback) return std::nullopt;
  return got;
}

TEST(XsettingsDpiScale, ReadsXftDpiInEitherByteOrder) {
  for (bool big : {false, true}) {
    // The text and colour entries come first so that the reader must step over each by its own
    // length. Xft/DPI is stored in 1024ths: 196608 / 1024 = 192, and 192 / 96 = 2.0.
    auto bytes = XsettingsBuilder(big)
                     .text("Net/ThemeName", "Adwaita")
                     .colour("Gtk/Colour")
                     .integer("Xft/DPI", 196608)
                     .bytes();
    EXPECT_EQ(scale_of(bytes), 2.0) << "big endian " << big;
  }
}

TEST(XsettingsDpiScale, FirstXftDpiDecidesButAllSettingsMustBeWhole) {
  // The second entry, 98304, would give 1.0, so a result of 2.0 shows that the first one counts.
  auto two = XsettingsBuilder().integer("Xft/DPI", 196608).integer("Xft/DPI", 98304).bytes();
  EXPECT_EQ(scale_of(two), 2.0);

  auto truncated = XsettingsBuilder().integer("Xft/DPI", 196608).text("Last", "abcdefgh").bytes();
  // The cut falls in the last entry, after a complete Xft/DPI. The whole property is still
  // refused, so the resource text decides with 144 / 96 = 1.5.
  truncated.erase(truncated.end() - 4, truncated.end());
  EXPECT_EQ(scale_of(truncated, "Xft.dpi: 144\n"), 1.5);
  EXPECT_EQ(scale_of(truncated), std::nullopt);
}

TEST(XsettingsDpiScale, RejectsUnusableProperties) {
  auto base = XsettingsBuilder().integer("Xft/DPI", 196608).bytes();
  auto bad_order = base;
  // Byte 0 names the byte order, and only 0 and 1 are defined.
  bad_order[0] = 7;
  EXPECT_EQ(scale_of(bad_order), std::nullopt);
  auto bad_type = base;
  // The header takes 12 bytes (order and padding, serial, count), so byte 12 is the first entry's
  // type. Types run from 0 to 2.
  bad_type[12] = 3;
  EXPECT_EQ(scale_of(bad_type), std::nullopt);
  EXPECT_EQ(scale_of(XsettingsBuilder().text("Xft/DPI", "192").bytes()), std::nullopt);
  EXPECT_EQ(scale_of(XsettingsBuilder().integer("Xft/DPI", 0).bytes()), std::nullopt);
  EXPECT_EQ(scale_of(XsettingsBuilder().integer("Xft/DPI", -1024).bytes()), std::nullopt);
  EXPECT_EQ(scale_of(XsettingsBuilder().bytes()), std::nullopt);  // N = 0
  auto too_many = base;
  too_many[8] = 2;  // claims two settings in room for one
  EXPECT_EQ(scale_of(too_many), std::nullopt);
  EXPECT_EQ(scale_of(std::vector<std::uint8_t>{}), std::nullopt);
}

// One resource text with the result expected from each reader. An empty shelf means the fallback
// is returned.
struct ResourceCase {
  const char* name;
  const char* text;
  std::optional<double> shelf;   // xsettings_dpi_scale with fallback
  std::optional<double> output;  // x11_output_scale, nullopt = the failure
};

class ResourceDatabaseTest : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(ResourceDatabaseTest, LastValidLineWins) {
  const auto& c = GetParam();
  const double shelf = xsettings_dpi_scale(std::nullopt, c.text, 1.25);
  EXPECT_EQ(shelf, c.shelf.value_or(1.25));
  // With no physical size the last resort is 1.0, which is what rows without a usable key expect
  // here.
  auto output = x11_output_scale(std::nullopt, c.text, 1280, 1024, 0, 0);
  if (c.output) {
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(*output, *c.output);
  } else {
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), "Invalid X11 scale factor");
  }
}

// The two readers part only on a zero: the shelf passes over it and keeps the earlier 144, while
// the output takes it as the last readable value and fails. The row names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, ResourceDatabaseTest,
    ::testing::Values(
        ResourceCase{"later_wins", "Xft.dpi: 96\nXft.dpi:\t144\n", 1.5, 1.5},
        ResourceCase{"star_key_crlf", "Xft*dpi : 192\r\n", 2.0, 2.0},
        ResourceCase{"unreadable_last_line_skipped", "Xft.dpi: 144\nXft.dpi: big\n", 1.5, 1.5},
        ResourceCase{"zero_skipped_by_shelf_fails_output", "Xft.dpi: 144\nXft.dpi: 0\n", 1.5,
                     std::nullopt},
        ResourceCase{"other_keys", "Xft.antialias: 1\nXcursor.size: 24\nno colon\n", std::nullopt,
                     1.0},
        ResourceCase{"key_must_match_exactly", "xft.dpi: 144\nXft.dpix: 144\n", std::nullopt,
                     1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(X11OutputScale, OverrideRules) {
  auto randr_upper = x11_output_scale("RANDR", "Xft.dpi: 192", 3840, 2160, 508, 286);
  ASSERT_TRUE(randr_upper.has_value());
  EXPECT_EQ(*randr_upper, 2.0);

  auto number = x11_output_scale("1.75", std::nullopt, 10, 10, 0, 0);
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(*number, 1.75);

  auto unreadable = x11_output_scale("big", std::nullopt, 10, 10, 0, 0);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), std::string("Invalid ") + std::string(kScaleOverrideVariable));

  // Each of these reads as a number but cannot serve as a scale, so the error differs from the one
  // for unreadable text. 1e-320 is above zero but too small to be a normal double.
  for (const char* bad : {"0", "-0.0", "-2", "inf", "nan", "1e-320"}) {
    auto failed = x11_output_scale(bad, std::nullopt, 10, 10, 0, 0);
    ASSERT_FALSE(failed.has_value()) << bad;
    EXPECT_EQ(failed.error(), "Invalid X11 scale factor") << bad;
  }

  // An empty override counts as none rather than as unreadable, so the resources give 120 / 96 =
  // 1.25.
  auto empty_override = x11_output_scale("", "Xft.dpi: 120", 10, 10, 0, 0);
  ASSERT_TRUE(empty_override.has_value());
  EXPECT_EQ(*empty_override, 1.25);

  auto invalid_text = x11_output_scale(std::nullopt, "Xft.dpi: 192\n\xFF", 3840, 2160, 508, 286);
  ASSERT_TRUE(invalid_text.has_value());
  EXPECT_EQ(*invalid_text, 2.0);  // not UTF-8: the physical size decides
}

TEST(ParseFloatText, ReadsWholeTextOnly) {
  EXPECT_EQ(parse_float_text("+2"), 2.0);
  EXPECT_EQ(parse_float_text("1e1"), 10.0);
  // Infinity is a valid reading here; refusing it is left to x11_output_scale.
  EXPECT_TRUE(std::isinf(*parse_float_text("inf")));
  EXPECT_EQ(parse_float_text(" 1"), std::nullopt);
  EXPECT_EQ(parse_float_text("1x"), std::nullopt);
  EXPECT_EQ(parse_float_text("+-1"), std::nullopt);
  EXPECT_EQ(parse_float_text(""), std::nullopt);
}

}  // namespace
}  // namespace quorvanta::platform
