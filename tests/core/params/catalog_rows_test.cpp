// The real catalog rows against the validator: every row's declarations and
// defaults must be ones that validation accepts, or a request with no
// parameters would fail for every user.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"

namespace quorvanta::core {
namespace {

TEST(CatalogRows, DefaultsPassValidationAloneAndWhenGiven) {
  for (const OperationRecord& row : operation_catalog()) {
    SCOPED_TRACE(std::string(row.id));
    // Holds views into the row's own specs, which outlive the set; insert gives false in second
    // when the key is already there.
    std::set<std::string_view> keys;
    for (const ParamSpec& spec : row.params) {
      EXPECT_TRUE(keys.insert(spec.key).second) << "repeated key " << spec.key;
    }
    // An empty request comes back holding the declared defaults alone. This map is the reference
    // for the comparison below, so a refusal has to stop the test before it is dereferenced.
    const Result<ParamMap> defaults = validate_tool_params(row.id, row.params, {});
    ASSERT_TRUE(defaults.has_value()) << defaults.error().detail;

    for (const ParamSpec& spec : row.params) {
      std::optional<ParamValue> value = param_default_value(spec);
      // A spec declared without a default has nothing to hand in.
      if (!value) continue;
      ParamMap given;
      given.emplace(std::string(spec.key), std::move(*value));
      const Result<ParamMap> result = validate_tool_params(row.id, row.params, std::move(given));
      ASSERT_TRUE(result.has_value()) << spec.key << ": " << result.error().detail;
      // Writing a default out must give the same map as leaving it out, normalisation included.
      EXPECT_EQ(*result, *defaults) << spec.key;
    }
  }
}

TEST(CatalogRows, MetadataToolsNormaliseTheirEdits) {
  for (std::string_view id : {"tool.image.edit_metadata", "tool.pdf.edit_metadata",
                              "tool.audio.edit_metadata", "tool.video.edit_metadata"}) {
    const OperationRecord* row = find_operation(id);
    ASSERT_NE(row, nullptr) << id;
    ParamMap params;
    params.emplace("set", ParamValue::of_text(R"({"Title":"T"})"));
    const Result<ParamMap> result = validate_tool_params(row->id, row->params, std::move(params));
    ASSERT_TRUE(result.has_value()) << id << ": " << result.error().detail;
    // The field name comes back in lower case while the value keeps its case; remove was not
    // given, so its default [] is filled in.
    EXPECT_EQ(*result->at("set").as_text(), R"({"title":"T"})") << id;
    EXPECT_EQ(*result->at("remove").as_text(), "[]") << id;
  }
}

}  // namespace
}  // namespace quorvanta::core
