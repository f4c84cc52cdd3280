#include "cli/present/operation_json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli/present/json_writer.h"
#include "core/catalog/operation_catalog.h"
#include "tests/cli/present/console_capture.h"

namespace quorvanta::cli {
namespace {

// Finds a member without ever failing, so lookups can be nested. A missing key or a value that is
// not an object yields a marker string, which is not null, so a check for null fails on an absent
// member instead of passing. Otherwise the reference points into the object passed in and is valid
// only as long as that object.
const JsonValue& at(const JsonValue& object, std::string_view key) {
  static const JsonValue kMissing("<missing>");
  const JsonObject* members = object.as_object();
  if (members == nullptr) return kMissing;
  auto it = members->find(key);
  return it == members->end() ? kMissing : it->second;
}

// For cases where only the record matters: the operation counts as available and no engine is
// registered, so nothing in the result comes from an engine.
JsonValue describe(const core::OperationRecord& record) {
  return operation_json(record, core::Availability::available(), core::EngineRegistry{});
}

TEST(OperationJson, ConversionWithFixedOutputAndFormatSelector) {
  const core::OperationRecord* record = core::find_operation("convert.png.jpg");
  ASSERT_NE(record, nullptr);
  const JsonValue object =
      operation_json(*record, core::Availability::unavailable(core::UnavailableReason::NotImplemented),
                     core::EngineRegistry{});
  EXPECT_EQ(json_pretty(at(object, "arity")), "{\n  \"kind\": \"each\"\n}");
  EXPECT_EQ(at(object, "availability"), JsonValue("unavailable"));
  EXPECT_EQ(at(object, "reason"), JsonValue("not_implemented"));
  EXPECT_EQ(at(object, "category"), JsonValue("image"));
  // The registry passed in is empty, so this family name comes from the record and not from a
  // registered engine.
  EXPECT_EQ(at(object, "engine"), JsonValue("image_builtin"));
  EXPECT_TRUE(at(object, "engine_note").is_null());
  EXPECT_EQ(at(object, "kind"), JsonValue("convert"));
  EXPECT_EQ(json_pretty(at(object, "inputs")),
            "{\n  \"formats\": [\n    \"png\"\n  ],\n  \"kind\": \"formats\"\n}");
  EXPECT_EQ(json_pretty(at(object, "output")),
            "{\n  \"format\": {\n    \"format\": \"jpg\",\n    \"kind\": \"fixed\"\n  },\n  \"kind\": \"file\"\n}");
}

TEST(OperationJson, UnboundedManyArityWritesNullMax) {
  // Searching by property instead of by id keeps the test independent of which operations the
  // catalog holds, as long as one row matches.
  const core::OperationRecord* record =
      core::find_first_operation([](const auto& r) { return r.arity.kind == core::ArityKind::AtLeast; });
  ASSERT_NE(record, nullptr);
  // Copied into a value on purpose: the described object is a temporary that is gone after this
  // statement, and a reference into it would dangle.
  const JsonValue arity = at(describe(*record), "arity");
  EXPECT_EQ(at(arity, "kind"), JsonValue("many"));
  // A null maximum means no upper bound, and the marker string from at would not pass as null.
  EXPECT_TRUE(at(arity, "max").is_null());
  EXPECT_EQ(at(arity, "min"), JsonValue(record->arity.min));
}

TEST(OperationJson, FidelityNeitherIsNullLossy) {
  const core::OperationRecord* neither =
      core::find_first_operation([](const auto& r) { return r.fidelity == core::Fidelity::Neither; });
  const core::OperationRecord* lossy =
      core::find_first_operation([](const auto& r) { return r.fidelity == core::Fidelity::Lossy; });
  ASSERT_NE(neither, nullptr);
  ASSERT_NE(lossy, nullptr);
  // Lossy has more than two states: an operation for which the question does not apply gives null
  // rather than false.
  EXPECT_TRUE(at(describe(*neither), "lossy").is_null());
  EXPECT_EQ(at(describe(*lossy), "lossy"), JsonValue(true));
}

TEST(OperationJson, ClipboardTextOutputHasNoFormat) {
  const core::OperationRecord* record = core::find_first_operation(
      [](const auto& r) { return r.output_kind == core::OutputKind::ClipboardText; });
  ASSERT_NE(record, nullptr);
  // Comparing the whole object shows that the format key is left out, not written as null.
  EXPECT_EQ(json_pretty(at(describe(*record), "output")), "{\n  \"kind\": \"clipboard_text\"\n}");
}

TEST(OperationJson, EveryCatalogRowDescribesWithAllMembers) {
  for (const core::OperationRecord& record : core::operation_catalog()) {
    const JsonValue object = describe(record);
    // The member count is the same for every row, so members without a value, such as the reason
    // of an available operation, are still written. The id in the message tells which row broke
    // the rule.
    ASSERT_EQ(object.as_object()->size(), 12u) << record.id;
    // Reading the variant as a string throws if the member has another type. A missing kind gives
    // the marker text, which matches neither name below.
    const std::string kind = std::get<std::string>(at(at(object, "output"), "kind").storage());
    if (kind == "file" || kind == "files_in_folder") {
      EXPECT_FALSE(at(at(at(object, "output"), "format"), "kind").is_null()) << record.id;
    }
  }
}

TEST(ParamKindJson, MembersPerKind) {
  struct Case {
    core::ParamSpec spec;
    const char* json;
  };
  // JSON has no infinity, so an open bound must come out as null; the gain case has both bounds
  // open.
  const double inf = std::numeric_limits<double>::infinity();
  // Kinds that can have a default write null when it is not set, as with n and focal_x. Kinds such
  // as rect or regions have no default member at all.
  const Case cases[] = {
      {core::param_int("width", 16, 16384, 1080),
       "{\n  \"default\": 1080,\n  \"kind\": \"int\",\n  \"max\": 16384,\n  \"min\": 16\n}"},
      {core::param_int("n", -3, 3, std::nullopt),
       "{\n  \"default\": null,\n  \"kind\": \"int\",\n  \"max\": 3,\n  \"min\": -3\n}"},
      {core::param_float("focal_x", 0.0, 1.0, std::nullopt),
       "{\n  \"default\": null,\n  \"kind\": \"float\",\n  \"max\": 1.0,\n  \"min\": 0.0\n}"},
      {core::param_float("gain", -inf, inf, 0.5),
       "{\n  \"default\": 0.5,\n  \"kind\": \"float\",\n  \"max\": null,\n  \"min\": null\n}"},
      {core::param_bool("strict", true), "{\n  \"default\": true,\n  \"kind\": \"bool\"\n}"},
      {core::param_choice("fit", {"fill", "pad"}, std::nullopt),
       "{\n  \"default\": null,\n  \"kind\": \"choice\",\n  \"values\": [\n    \"fill\",\n    \"pad\"\n  ]\n}"},
      {core::param_color("color", core::ParamColor{255, 0, 7}),
       "{\n  \"default\": [\n    255,\n    0,\n    7\n  ],\n  \"kind\": \"color\"\n}"},
      {core::param_time_range("range"), "{\n  \"kind\": \"time_range\"\n}"},
      {core::param_rect("rect"), "{\n  \"kind\": \"rect\"\n}"},
      {core::param_page_list("pages"), "{\n  \"kind\": \"page_list\"\n}"},
      {core::param_order("order"), "{\n  \"kind\": \"ordering\"\n}"},
      {core::param_regions("regions"), "{\n  \"kind\": \"regions\"\n}"},
      {core::param_file_ref("image"), "{\n  \"kind\": \"file_ref\"\n}"},
      {core::param_text("suffix", "fitted"), "{\n  \"default\": \"fitted\",\n  \"kind\": \"text\"\n}"},
      {core::param_time_list("times"), "{\n  \"kind\": \"times\"\n}"},
  };
  // The key is not part of the expected text; it only names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(json_pretty(param_kind_json(c.spec)), c.json) << c.spec.key;
}

TEST(ParamSpecsJson, LanguageChoiceCarriesSortedLabels) {
  const core::OperationRecord* record = core::find_operation("convert.png.txt");
  ASSERT_NE(record, nullptr);
  const JsonValue params = param_specs_json(record->params);
  ASSERT_EQ(params.as_array()->size(), 1u);
  const JsonValue& language = params.as_array()->at(0);
  EXPECT_EQ(at(language, "key"), JsonValue("language"));
  EXPECT_EQ(at(language, "default"), JsonValue("eng"));
  // A reference into params, which lives to the end of the test. The object is ordered by key, so
  // its first entry is the smallest code, ara, even though the default is eng.
  const JsonObject& labels = *at(language, "labels").as_object();
  ASSERT_EQ(labels.size(), 14u);
  EXPECT_EQ(labels.begin()->first, "ara");
  EXPECT_EQ(labels.at("chi_sim"), JsonValue("Simplified Chinese"));
  EXPECT_EQ(labels.at("eng"), JsonValue("English"));
}

TEST(EngineNote, ServingEngineSpeaksElseTheLastInTableOrder) {
  const core::OperationRecord* record = core::find_operation("tool.image.fit");
  ASSERT_NE(record, nullptr);
  using Ops = std::vector<std::string>;
  // Both engines always carry a note on the fit tool; the cases vary only in which of them serves
  // it.
  struct Case {
    const char* name;
    Ops image_tools_serves;
    Ops vector_serves;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      // Nobody serves it: the last engine in the tool's table order with a note.
      {"unserved", {}, {}, "second"},
      // A later engine serves it: an earlier engine's refusal does not describe it.
      {"served by the later engine", {}, {"tool.image.fit"}, "second"},
      {"served by the earlier engine", {"tool.image.fit"}, {}, "first"},
  };
  for (const Case& c : cases) {
    // A new registry per case keeps engines from adding up between cases.
    core::EngineRegistry registry;
    // Registered in the opposite order to the tool's table: table order decides.
    testing::add_engine(registry, "vector", core::EngineDomain::ImageTools, c.vector_serves,
                        {{"tool.image.fit", "second"}});
    testing::add_engine(registry, "image-tools", core::EngineDomain::ImageTools, c.image_tools_serves,
                        {{"tool.image.fit", "first"}});
    // This engine has a note on the same operation but belongs to another domain, so no case
    // expects its text.
    testing::add_engine(registry, "pdf", core::EngineDomain::Pdf, {}, {{"tool.image.fit", "other domain"}});
    EXPECT_EQ(cli_engine_note(registry, *record), c.note) << c.name;
  }
  // A stand-in for another system's service speaks only when nothing else does.
  const core::OperationRecord* cutout = core::find_operation("tool.image.remove_background");
  ASSERT_NE(cutout, nullptr);
  core::EngineRegistry vision;
  testing::add_engine(vision, "birefnet-visioncpp", core::EngineDomain::ImageTools, {},
                      {{"tool.image.remove_background", "model files missing"}});
  testing::add_engine(vision, "apple-vision", core::EngineDomain::ImageTools, {},
                      {{"tool.image.remove_background", "needs another system"}});
  // The engine expected to lose was registered last, so the latest registration does not win here.
  EXPECT_EQ(cli_engine_note(vision, *cutout), "model files missing");
  core::EngineRegistry only_stand_in;
  testing::add_engine(only_stand_in, "apple-vision", core::EngineDomain::ImageTools, {},
                      {{"tool.image.remove_background", "needs another system"}});
  EXPECT_EQ(cli_engine_note(only_stand_in, *cutout), "needs another system");

  core::EngineRegistry silent_server;
  testing::add_engine(silent_server, "image-tools", core::EngineDomain::ImageTools, {"tool.image.fit"}, {});
  testing::add_engine(silent_server, "vector", core::EngineDomain::ImageTools, {}, {{"tool.image.fit", "refusal"}});
  // The serving engine has no note, and the result stays empty instead of falling back to the
  // other engine's refusal, which would contradict an operation that works.
  EXPECT_EQ(cli_engine_note(silent_server, *record), std::nullopt);
  EXPECT_EQ(cli_engine_note(core::EngineRegistry{}, *record), std::nullopt);
}

}  // namespace
}  // namespace quorvanta::cli
