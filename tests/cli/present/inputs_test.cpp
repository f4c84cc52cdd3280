// inspect, menus and the intake step they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/present/cli_intake.h"
#include "cli/present/listings.h"
#include "core/json/json_tree.h"
#include "tests/cli/present/console_capture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::cli {
namespace {

using testing::CapturedConsole;
using testing::keys_of;
using testing::lines_of;
using testing::member;

// A 1x1 RGBA PNG.
const std::string kPng = std::string(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89"
    "\x00\x00\x00\x0aIDATx\x9c\x63\x00\x01\x00\x00\x05\x00\x01\x0d\x0a\x2d\xb4"
    "\x00\x00\x00\x00IEND\xae\x42\x60\x82",
    67);

// gtest builds a new fixture object for each test, so files written by one are not seen by
// another.
class InputsTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(InputsTest, IntakeOfAFolderHasNoFormat) {
  core::PinnedInputs inputs = new_cli_inputs();
  auto record = intake_cli_input(inputs, dir_.path(), false);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_TRUE(record->is_directory);
  // Intake of a folder succeeds: the missing format is a value to test for, not an error.
  EXPECT_FALSE(record->format.has_value());
  EXPECT_EQ(record->confidence, core::SniffClass::ExtensionOnly);
}

TEST_F(InputsTest, IntakeFlagsAnExtensionMismatch) {
  // PNG bytes under a .jpg name: the content decides the format, and the name only leads to the
  // mismatch flag.
  const auto path = dir_.write("photo.jpg", kPng);
  core::PinnedInputs inputs = new_cli_inputs();
  auto record = intake_cli_input(inputs, path, false);
  ASSERT_TRUE(record) << record.error().message;
  ASSERT_TRUE(record->format.has_value());
  EXPECT_EQ(record->format->as_str(), "png");
  EXPECT_TRUE(record->extension_mismatch);
}

TEST_F(InputsTest, IntakeFailureCarriesTheCoreError) {
  const auto missing = dir_ / "missing.png";
  core::PinnedInputs inputs = new_cli_inputs();
  auto record = intake_cli_input(inputs, missing, false);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind, CliFailureKind::Failed);
  // Just the start is compared, so the detail after the kind may have any wording.
  EXPECT_TRUE(record.error().message.starts_with("inspect input '" + missing.string() + "': NotFound: "))
      << record.error().message;
  EXPECT_EQ(record.error().path, missing);
}

TEST_F(InputsTest, InspectPrintsGoodInputsAndReportsMissingOnes) {
  const auto good = dir_.write("a.png", kPng);
  const auto missing = dir_ / "gone.png";
  CapturedConsole captured;
  const std::vector<std::filesystem::path> paths = {good, missing};
  auto code = inspect_inputs(paths, false, captured.console);
  // A missing input is not a failure of the call. The call returns a value, and the exit code 1 in
  // it tells that an input failed, while the good one is still printed.
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(captured.out.text,
            good.string() + ": png (Signature), size=67, extension_mismatch=false\n");
  EXPECT_TRUE(captured.err.text.starts_with("inspect input '" + missing.string() + "': NotFound: "));
  // One line feed means one error line, so the good input left nothing there.
  EXPECT_EQ(std::ranges::count(captured.err.text, '\n'), 1);
}

TEST_F(InputsTest, InspectShowsControlCharactersInNamesEscaped) {
  const auto odd = dir_.write("a\x1b[2Jb.png", kPng);
  CapturedConsole captured;
  const std::vector<std::filesystem::path> paths = {odd};
  // value_or(-1) turns a failed call into -1, which differs from the wanted exit code, so one
  // check covers both.
  ASSERT_EQ(inspect_inputs(paths, false, captured.console).value_or(-1), 0);
  // Sent raw, ESC [2J clears a terminal. This check alone would also pass if the name were
  // missing, so the next one looks for the escaped spelling.
  EXPECT_EQ(captured.out.text.find('\x1b'), std::string::npos);
  EXPECT_NE(captured.out.text.find("a\\x1b[2Jb.png: png"), std::string::npos);
}

TEST_F(InputsTest, InspectDocumentHasSucceededAndFailedRecords) {
  const auto good = dir_.write("a.png", kPng);
  const auto missing = dir_ / "gone.png";
  CapturedConsole captured;
  const std::vector<std::filesystem::path> paths = {good, missing};
  ASSERT_EQ(inspect_inputs(paths, true, captured.console).value_or(-1), 1);
  auto doc = core::read_json_tree(captured.out.text);
  ASSERT_TRUE(doc) << captured.out.text;
  EXPECT_EQ(member(*doc, "exit_code")->integer, 1);
  const auto& records = member(*doc, "inputs")->items;
  ASSERT_EQ(records.size(), 2u);
  // A good record and a failed one share path, path_lossy and status; in the failed one the facts
  // about the format give way to error and error_path, so a reader should look at status first.
  EXPECT_EQ(keys_of(records[0]), (std::vector<std::string>{"confidence", "extension_mismatch", "format",
                                                           "is_directory", "path", "path_lossy", "size",
                                                           "status"}));
  EXPECT_EQ(member(records[0], "confidence")->text, "signature");
  EXPECT_EQ(member(records[0], "size")->integer, 67);
  EXPECT_EQ(keys_of(records[1]),
            (std::vector<std::string>{"error", "error_path", "path", "path_lossy", "status"}));
  EXPECT_EQ(member(records[1], "status")->text, "failed");
  EXPECT_EQ(member(*member(records[1], "error_path"), "path")->text, missing.string());
  // The message also goes to the error stream in JSON mode.
  EXPECT_FALSE(captured.err.text.empty());
}

class MenusTest : public InputsTest {
 protected:
  // With png to jpg as the one registered operation, that conversion can be available while the
  // tools menu has items but no engine for them.
  MenusTest() {
    testing::add_engine(registry_, "builtin-raster", core::EngineDomain::ImageConversion,
                        {"convert.png.jpg"});
  }
  core::EngineRegistry registry_;
};

TEST_F(MenusTest, AvailableItemsComeFirstAndEmptyMenusSayWhy) {
  const auto png = dir_.write("a.png", kPng);
  CapturedConsole captured;
  const std::vector<std::filesystem::path> paths = {png};
  ASSERT_TRUE(show_menus(paths, false, registry_, captured.console));
  const std::vector<std::string> lines = lines_of(captured.out.text);
  // Stops here if the output is too short, since the lines are then read by index.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "convert:");
  EXPECT_EQ(lines[1], "  jpg\tavailable");
  EXPECT_TRUE(lines[2].ends_with("\tunavailable: not_implemented")) << lines[2];
  // Searching for actions: from this header on makes the entry before it, [-1] below, the last
  // line of the tools menu, where the reason stands after the items. The assert keeps that step
  // back inside the list.
  const auto tools = std::ranges::find(lines, "tools:");
  ASSERT_NE(tools, lines.end());
  // No tool engine is registered: the tools menu has items but none available.
  EXPECT_EQ(std::find(tools, lines.end(), "actions:")[-1],
            "  No operations in this menu have an available engine on this platform.");
}

TEST_F(MenusTest, UnknownContentGetsTheConversionEmptyReason) {
  // The length is given because the first byte is zero and would end the text at once. The six
  // bytes match no known format, yet the menus are still shown: convert has a header and a reason
  // but no items.
  const auto blob = dir_.write("blob.bin", std::string("\x00\x01\x02\x03\xfe\xff", 6));
  CapturedConsole captured;
  const std::vector<std::filesystem::path> paths = {blob};
  ASSERT_TRUE(show_menus(paths, false, registry_, captured.console));
  EXPECT_TRUE(captured.out.text.starts_with(
      "convert:\n  No conversion target accepts every selected input.\ntools:\n"))
      << captured.out.text;
}

TEST_F(MenusTest, DocumentHasThreeMenusAndTheInputs) {
  const auto png = dir_.write("a.png", kPng);
  CapturedConsole captured;
  const std::vector<std::filesystem::path> paths = {png};
  ASSERT_TRUE(show_menus(paths, true, registry_, captured.console));
  auto doc = core::read_json_tree(captured.out.text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(keys_of(*doc), (std::vector<std::string>{"actions", "convert", "inputs", "tools"}));
  const core::JsonValue& convert = *member(*doc, "convert");
  EXPECT_EQ(keys_of(convert), (std::vector<std::string>{"available_empty_reason", "empty_reason", "items"}));
  // Null because one convert item is available; the tools menu below has none and carries the same
  // sentence the text form prints.
  EXPECT_EQ(member(convert, "available_empty_reason")->type, core::JsonValue::Type::Null);
  const core::JsonValue& first = member(convert, "items")->items.at(0);
  EXPECT_EQ(member(first, "target")->text, "jpg");
  EXPECT_EQ(member(first, "operation_ids")->items.at(0).text, "convert.png.jpg");
  EXPECT_EQ(member(first, "availability")->text, "available");
  EXPECT_EQ(member(*member(*doc, "tools"), "available_empty_reason")->text,
            "No operations in this menu have an available engine on this platform.");
  EXPECT_EQ(member(member(*doc, "inputs")->items.at(0), "format")->text, "png");
}

TEST_F(MenusTest, AMissingInputEndsTheCommandBeforeAnythingIsPrinted) {
  CapturedConsole captured;
  // Unlike inspection, which reports a missing input and still prints the good ones, the menus
  // fail as a whole, so the caller gets an error and no partial output.
  const std::vector<std::filesystem::path> paths = {dir_ / "nothing.png"};
  auto shown = show_menus(paths, false, registry_, captured.console);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind, CliFailureKind::Failed);
  EXPECT_EQ(captured.out.text, "");
}

}  // namespace
}  // namespace quorvanta::cli

namespace quorvanta::cli {
namespace {

// Inspection takes inputs in strictly: content of no known format is an
// input failure; only a folder has no format and prints "unknown".
TEST_F(InputsTest, InspectOfUnrecognisedContentFailsAndAFolderIsUnknown) {
  // The same six bytes that still get menus above are refused by inspection.
  const auto blob = dir_.write("blob.bin", std::string("\x00\x01\x02\x03\xfe\xff", 6));
  const auto folder = dir_ / "sub";
  std::filesystem::create_directory(folder);
  CapturedConsole captured;
  const std::vector<std::filesystem::path> paths = {blob, folder};
  // The blob comes first in the list but the output starts with the folder's line, so the refused
  // input wrote nothing there. The size is left out of the comparison because a folder's size
  // depends on the file system.
  ASSERT_EQ(inspect_inputs(paths, false, captured.console).value_or(-1), 1);
  EXPECT_TRUE(captured.out.text.starts_with(folder.string() + ": unknown (ExtensionOnly), size="))
      << captured.out.text;
  EXPECT_NE(captured.err.text.find("UnsupportedInput"), std::string::npos) << captured.err.text;
}

}  // namespace
}  // namespace quorvanta::cli
