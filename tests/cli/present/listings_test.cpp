#include "cli/present/listings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/present/engine_table.h"
#include "cli/present/registered_engine.h"
#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "core/json/json_tree.h"
#include "core/recipes/recipe.h"
#include "engines/registry/registry_build.h"
#include "tests/cli/present/console_capture.h"

namespace quorvanta::cli {
namespace {

using core::EngineDomain;
using testing::add_engine;
using testing::CapturedConsole;
using testing::keys_of;
using testing::lines_of;
using testing::member;

// Reads a captured document back into a tree. It uses EXPECT because the ASSERT macros work only
// in functions returning void; after a failed read the test is marked failed and the caller gets a
// default value.
core::JsonValue parse(const std::string& text) {
  EXPECT_TRUE(text.ends_with("}\n"));
  auto parsed = core::read_json_tree(text);
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().text());
  return parsed ? *parsed : core::JsonValue{};
}

// Image conversion serves PNG to JPEG; image tools serve redaction and carry a
// note for the fit tool; nothing serves media.
class ListingsTest : public ::testing::Test {
 protected:
  ListingsTest() {
    registry_.platform_class = 2;
    add_engine(registry_, "builtin-raster", EngineDomain::ImageConversion,
               {"convert.png.jpg", "convert.jpg.png"}, {{"convert.png.jpg", "keeps \x1b colour"}});
    // The fit tool has a note here but is not among the served operations, so it must be listed as
    // unavailable with that note attached.
    add_engine(registry_, "image-tools", EngineDomain::ImageTools, {"tool.image.redact"},
               {{"tool.image.fit", "fit needs the tools build"}});
    // Both engine listing tests expect two engines although three are registered; this is the one
    // left out.
    add_engine(registry_, "not-in-table", EngineDomain::Media, {"convert.mp4.mov"});
  }

  // Each test gets a fresh fixture, so a test may add engines or change the platform class before
  // listing without affecting the others.
  core::EngineRegistry registry_;
};

TEST_F(ListingsTest, OperationLinesCarryKindAndAvailability) {
  CapturedConsole captured;
  // The arguments after the kind filter are two switches: the first keeps only available
  // operations, the second selects the JSON document. No kind means every catalog row, hence the
  // size check below.
  ASSERT_TRUE(list_operations(std::nullopt, false, false, registry_, captured.console));
  const auto lines = lines_of(captured.out.text);
  ASSERT_EQ(lines.size(), core::kOperationCount);
  // Rows are searched for rather than indexed, so new catalog rows do not disturb these checks.
  // The three columns are id, kind and availability, with the reason after a colon when
  // unavailable.
  EXPECT_NE(std::ranges::find(lines, "tool.image.redact\ttool\tavailable"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "convert.png.jpg\tconvert\tavailable"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "convert.png.webp\tconvert\tunavailable: not_implemented"),
            lines.end());
  EXPECT_EQ(lines.front().substr(0, lines.front().find('\t')), core::operation_catalog()[0].id);
  EXPECT_EQ(captured.err.text, "");
}

TEST_F(ListingsTest, OperationFiltersByKindAndAvailability) {
  CapturedConsole captured;
  ASSERT_TRUE(list_operations(core::OperationClass::Tool, true, false, registry_, captured.console));
  // Comparing the whole output also proves that the fit tool is dropped: a note alone does not
  // make an operation available.
  EXPECT_EQ(captured.out.text, "tool.image.redact\ttool\tavailable\n");
}

TEST_F(ListingsTest, HeicConversionsAreListedOnceTheirEngineServesThem) {
  const core::OperationRecord* heic = core::find_operation("convert.heic.png");
  ASSERT_NE(heic, nullptr);
  EXPECT_FALSE(heic->platform_decoder);
  // The domain is taken from the record itself, so the added engine sits in the domain the
  // operation belongs to.
  add_engine(registry_, "heic-imageio", core::operation_domain(*heic), {std::string(heic->id)});
  CapturedConsole captured;
  ASSERT_TRUE(list_operations(heic->op_class, false, false, registry_, captured.console));
  const auto lines = lines_of(captured.out.text);
  EXPECT_NE(std::ranges::find(lines, "convert.heic.png\tconvert\tavailable"), lines.end());
}

TEST_F(ListingsTest, NothingSupportedPrintsNothingOrAnEmptyDocument) {
  registry_.platform_class = 3;
  CapturedConsole human;
  // An empty result is a success in both forms. The text form writes nothing at all, while the
  // document below still holds its operations key with an empty array.
  ASSERT_TRUE(list_operations(core::OperationClass::Action, true, false, registry_, human.console));
  EXPECT_EQ(human.out.text, "");
  CapturedConsole json;
  ASSERT_TRUE(list_operations(core::OperationClass::Action, true, true, registry_, json.console));
  EXPECT_EQ(json.out.text, "{\n  \"operations\": []\n}\n");
}

TEST_F(ListingsTest, OperationsDocumentHoldsOneObjectPerListedOperation) {
  CapturedConsole captured;
  ASSERT_TRUE(list_operations(core::OperationClass::Tool, false, true, registry_, captured.console));
  const core::JsonValue doc = parse(captured.out.text);
  const core::JsonValue* operations = member(doc, "operations");
  ASSERT_NE(operations, nullptr);
  std::size_t tools = 0;
  // Each comparison adds 0 or 1, so the expected count follows the catalog instead of being a
  // fixed number.
  for (const auto& r : core::operation_catalog()) tools += r.op_class == core::OperationClass::Tool;
  ASSERT_EQ(operations->items.size(), tools);
  for (const auto& object : operations->items) {
    // The names are in sorted order because the writer sorts object keys. Every object carries the
    // full set, whatever its operation's state.
    EXPECT_EQ(keys_of(object),
              (std::vector<std::string>{"arity", "availability", "category", "engine", "engine_note",
                                        "id", "inputs", "kind", "lossy", "output", "params", "reason"}));
    // Note and reason stay separate members here: the engine's wording does not replace the reason
    // code.
    if (member(object, "id")->text == "tool.image.fit") {
      EXPECT_EQ(member(object, "engine_note")->text, "fit needs the tools build");
      EXPECT_EQ(member(object, "reason")->text, "not_implemented");
    }
  }
}

TEST(FormatListing, AllRecordsInTableOrder) {
  CapturedConsole captured;
  ASSERT_TRUE(list_formats(false, captured.console));
  const auto lines = lines_of(captured.out.text);
  ASSERT_EQ(lines.size(), core::kFormatCount);
  EXPECT_EQ(lines.front(), "sha256\tdocument\tsha256");
  // The fixed positions, here and for the first and last line, pin the table's order; an insertion
  // ahead of jpg would shift this index.
  EXPECT_EQ(lines[7], "jpg\timage\tjpg, jpeg");
  EXPECT_EQ(lines.back(), "rar\tarchive\trar");
  EXPECT_NE(std::ranges::find(lines, "gz\tarchive\tgz, gzip, tar.gz, tgz"), lines.end());
}

TEST(FormatListing, DocumentHoldsCategoryExtensionsAndId) {
  CapturedConsole captured;
  ASSERT_TRUE(list_formats(true, captured.console));
  const core::JsonValue doc = parse(captured.out.text);
  const core::JsonValue& formats = *member(doc, "formats");
  ASSERT_EQ(formats.items.size(), core::kFormatCount);
  // Arrays keep their order, unlike object keys, so a format can be picked by its place in the
  // table.
  const core::JsonValue& tiff = formats.items[12];
  EXPECT_EQ(keys_of(tiff), (std::vector<std::string>{"category", "extensions", "id"}));
  EXPECT_EQ(member(tiff, "id")->text, "tiff");
  EXPECT_EQ(member(tiff, "category")->text, "image");
  ASSERT_EQ(member(tiff, "extensions")->items.size(), 2u);
  EXPECT_EQ(member(tiff, "extensions")->items[1].text, "tif");
}

TEST_F(ListingsTest, EngineLinesCountReasonAndNote) {
  CapturedConsole captured;
  ASSERT_TRUE(list_engines(false, registry_, captured.console));
  const auto lines = lines_of(captured.out.text);
  ASSERT_FALSE(lines.empty());
  // Engines the table does not know are skipped; the table's order holds.
  EXPECT_EQ(lines.front(), "builtin-raster\timage_builtin\tbuiltin-raster (stand-in)\t2 operations available");
  // Only engine lines start at the left edge; their operation and note lines are indented, so this
  // counts engines.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return !l.starts_with(' '); }), 2);
  EXPECT_NE(std::ranges::find(lines, "  convert.png.webp: unavailable: NotImplemented"), lines.end());
  // The note is outside text: its escape character is shown, not sent.
  EXPECT_NE(std::ranges::find(lines, "  convert.png.jpg: keeps \\x1b colour"), lines.end());
  // The iterator is kept so that the search below starts at this engine's own line and cannot
  // match an earlier engine's block.
  const auto tools = std::ranges::find(lines, "image-tools\timage_tools\timage-tools (stand-in)\t1 operations available");
  ASSERT_NE(tools, lines.end());
  // When the engine has a note, its text takes the place of the reason name seen for
  // convert.png.webp. The same note then comes again in the closing notes, as the last line shows.
  EXPECT_NE(std::find(tools, lines.end(), "  tool.image.fit: unavailable: fit needs the tools build"), lines.end());
  EXPECT_EQ(lines.back(), "  tool.image.fit: fit needs the tools build");
}

TEST_F(ListingsTest, EngineDocumentMatchesTheLines) {
  CapturedConsole captured;
  ASSERT_TRUE(list_engines(true, registry_, captured.console));
  const core::JsonValue doc = parse(captured.out.text);
  const core::JsonValue& engines = *member(doc, "engines");
  ASSERT_EQ(engines.items.size(), 2u);
  const core::JsonValue& raster = engines.items[0];
  EXPECT_EQ(keys_of(raster), (std::vector<std::string>{"available_operations", "family", "id", "identity",
                                                       "notes", "unavailable_operations"}));
  EXPECT_EQ(member(raster, "available_operations")->integer, 2);
  EXPECT_EQ(member(raster, "notes")->items.at(0).members.at(0).key, "operation_id");
  // The document carries the real escape character, restored by parsing, where the text form
  // showed it as visible characters.
  EXPECT_EQ(member(member(raster, "notes")->items.at(0), "reason")->text, "keeps \x1b colour");
}

TEST(RecipeListing, ThreeLinesPerRecipe) {
  auto catalog = core::recipe_catalog();
  ASSERT_TRUE(catalog);
  const core::Recipe& first = (*catalog)->recipes.at(0);
  CapturedConsole captured;
  ASSERT_TRUE(list_recipes(false, captured.console));
  const auto lines = lines_of(captured.out.text);
  // A recipe takes three lines: id and name, then two indented ones, the second beginning with
  // Made for.
  ASSERT_EQ(lines.size(), 3 * (*catalog)->recipes.size());
  EXPECT_EQ(lines[0], first.id + "\t" + first.name);
  EXPECT_TRUE(lines[1].starts_with("  ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("  Made for")) << lines[2];
}

TEST(RecipeListing, DocumentShape) {
  CapturedConsole captured;
  ASSERT_TRUE(list_recipes(true, captured.console));
  const core::JsonValue doc = parse(captured.out.text);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"checked", "recipes", "review_by"}));
  const core::JsonValue& recipe = member(doc, "recipes")->items.at(0);
  EXPECT_EQ(keys_of(recipe),
            (std::vector<std::string>{"canvas", "group", "guide", "id", "made_for", "made_for_line",
                                      "name", "shape", "spec_line", "starred"}));
  EXPECT_EQ(keys_of(*member(recipe, "canvas")), (std::vector<std::string>{"height", "width"}));
}

TEST(ListingWrites, ClosedOutputEndsTheListingAtThatLine) {
  // The stream accepts two writes and then fails with EPIPE. Two complete lines are found in it
  // afterwards, so the listing writes line by line and stops at the first failure.
  testing::FailingStream out(EPIPE, 2);
  testing::StringStream err;
  CliConsole console{out, err};
  auto listed = list_formats(false, console);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().exit_code(), 1);
  EXPECT_EQ(listed.error().message, core::IoError::from_errno(EPIPE).message());
  EXPECT_EQ(lines_of(out.text).size(), 2u);  // written lines stay written
}

}  // namespace
}  // namespace quorvanta::cli

namespace quorvanta::cli {
namespace {

// The program's own registry (FFmpeg left out, so nothing outside runs): every
// engine it registers is one the tool's table knows, listed in table order.
TEST(EngineListingOfTheProgramRegistry, EveryRegisteredEngineIsListedInTableOrder) {
  engines::registry::EngineConfig config = engines::registry::default_engine_config();
  config.ffmpeg.enabled = false;
  const core::EngineRegistry registry = engines::registry::build_engine_registry(config);
  CapturedConsole captured;
  ASSERT_TRUE(list_engines(false, registry, captured.console));
  std::vector<std::string> listed;
  for (const std::string& line : lines_of(captured.out.text)) {
    if (!line.starts_with(' ')) listed.push_back(line.substr(0, line.find('\t')));
  }
  std::vector<std::string> expected;
  // Walking the table and keeping the ids found in the registry gives the expected order without
  // relying on the order of registration.
  for (const CliEngineDescriptor& descriptor : cli_engine_table()) {
    if (registered_engine(registry, descriptor.id) != nullptr) expected.emplace_back(descriptor.id);
  }
  EXPECT_EQ(listed, expected);
  // An engine whose id the table lacks would be absent from both lists, leaving them equal; only
  // this count against the registry reveals it.
  EXPECT_EQ(listed.size(), registry.entries.size());
}

}  // namespace
}  // namespace quorvanta::cli
