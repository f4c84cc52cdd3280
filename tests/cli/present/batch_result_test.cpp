/*
 * Checks how the result of a batch item is shown: as lines for a person, as failure lines in JSON
 * mode, as a status and as a JSON document. An item ends in either an operation report or a
 * CliFailure; `finished` wraps a report with a fixed operation id and availability. Printing goes
 * to string streams, so output and error text are compared whole and separately. Other tests cover
 * the count of failed inputs and the availability an engine registry gives an operation.
 */
#include "cli/present/batch_result.h"

#include <gtest/gtest.h>

#include "cli/present/json_writer.h"
#include "core/json/json_tree.h"
#include "tests/cli/present/console_capture.h"

namespace quorvanta::cli {
namespace {

using testing::CapturedConsole;

core::ReportNote note(core::ReportNoteCode code, std::string message) {
  return core::ReportNote{code, std::move(message)};
}

BatchResult finished(std::vector<std::filesystem::path> inputs, core::OperationReport report) {
  return BatchResult{std::move(inputs), "convert.png.jpg", core::Availability::available(),
                     std::move(report)};
}

struct HumanCase {
  const char* name;
  BatchResult result;
  const char* out;
  const char* err;
};

class BatchHumanLines : public ::testing::TestWithParam<HumanCase> {};

TEST_P(BatchHumanLines, PrintsTheFormsInOrder) {
  CapturedConsole captured;
  ASSERT_TRUE(print_batch_result(GetParam().result, false, captured.console));
  EXPECT_EQ(captured.out.text, GetParam().out);
  EXPECT_EQ(captured.err.text, GetParam().err);
}

// Has no outputs, only text. Its note has code Other, which leaves the item succeeded rather than
// partial.
core::OperationReport clipboard_report() {
  core::OperationReport report;
  report.details = core::ClipboardDetails{"recognised text"};
  report.notes.push_back(note(core::ReportNoteCode::Other, "low confidence"));
  return report;
}

// One ItemFailed note is enough to make the item partial, even with an output present. The
// bracketed name at the end of the message says which input failed.
core::OperationReport partial_report() {
  core::OperationReport report;
  report.outputs = {"/out/b.zip"};
  report.notes.push_back(note(core::ReportNoteCode::ItemFailed, "Could not read [two.png]"));
  return report;
}

// Clipboard text goes out bare, with no arrow line or line feed, and its note goes to the error
// stream, so a pipe receives the recognised text alone. partial_several matches [two.png] against
// three inputs and prints 1 of 3. partial_one has a note that names no input, yet still counts 1
// of 1. In the failure case both inputs share one error line and the escape byte appears as the
// four characters \x1b.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchHumanLines,
    ::testing::Values(
        HumanCase{"outputs", finished({"/in/a.png"}, core::OperationReport{{"/in/a.jpg"}, {}, {note(core::ReportNoteCode::LossyConversion, "Lossy")}}),
                  "/in/a.png -> /in/a.jpg\n  note: Lossy\n", ""},
        HumanCase{"no_output", finished({"/in/a.png"}, core::OperationReport{}), "/in/a.png -> succeeded\n", ""},
        HumanCase{"clipboard", finished({"/in/a.png"}, clipboard_report()), "recognised text",
                  "note: low confidence\n"},
        HumanCase{"partial_several", finished({"/in/one.png", "/in/two.png", "/in/three.png"}, partial_report()),
                  "/in/one.png, /in/two.png, /in/three.png -> /out/b.zip\n"
                  "Partly done: 1 of 3 items failed\n  note: Could not read [two.png]\n",
                  ""},
        HumanCase{"partial_one", finished({"/in/two.png"}, core::OperationReport{{}, {}, {note(core::ReportNoteCode::ItemFailed, "x")}}),
                  "/in/two.png -> partial\nPartly done: 1 of 1 items failed\n  note: x\n", ""},
        HumanCase{"failure", BatchResult{{"/in/a.png", "/in/b\x1b.png"}, std::nullopt, std::nullopt, CliFailure::failed("no engine")},
                  "", "/in/a.png, /in/b\\x1b.png: no engine\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both calls print to the same console, so the expected texts cover them together: the success
// adds nothing to either stream, while the failure still reaches a person on the error stream.
TEST(BatchResultPrinting, JsonModeWritesOnlyFailureLines) {
  CapturedConsole captured;
  ASSERT_TRUE(print_batch_result(finished({"/in/a.png"}, core::OperationReport{{"/in/a.jpg"}, {}, {}}), true,
                                 captured.console));
  BatchResult failed{{"/in/b.png"}, std::nullopt, std::nullopt, CliFailure::failed("broken")};
  ASSERT_TRUE(print_batch_result(failed, true, captured.console));
  EXPECT_EQ(captured.out.text, "");
  EXPECT_EQ(captured.err.text, "/in/b.png: broken\n");
}

TEST(BatchResultPrinting, ClosedOutputIsAFailure) {
  // With the default budget of 0 the first write already fails, like a pipe whose reader has gone.
  testing::FailingStream out(EPIPE);
  testing::StringStream err;
  CliConsole console{out, err};
  auto printed = print_batch_result(finished({"/in/a.png"}, core::OperationReport{}), false, console);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().kind, CliFailureKind::Failed);
}

TEST(BatchResultStatus, FromReportAndFailureKind) {
  EXPECT_EQ(batch_result_status(finished({"a"}, core::OperationReport{})), BatchStatus::Succeeded);
  EXPECT_EQ(batch_result_status(finished({"a"}, partial_report())), BatchStatus::Partial);
  CliFailure unavailable = CliFailure::failed("x");
  unavailable.kind = CliFailureKind::Unavailable;
  EXPECT_EQ(batch_result_status(BatchResult{{"a"}, {}, {}, unavailable}), BatchStatus::Unavailable);
  EXPECT_EQ(batch_result_status(BatchResult{{"a"}, {}, {}, CliFailure::failed("x")}), BatchStatus::Failed);
}

// Works out as 2: a.png is named by two failed notes but counts once, and d.png adds one. The
// b.png note isn't an ItemFailed, and [c.png] doesn't stand at the end of its message. Notes give
// bare file names while the inputs are full paths, so the match is on the last path component.
TEST(PartlyDone, CountsDistinctInputsNamedAtTheEndOfFailedNotes) {
  core::OperationReport report;
  report.notes = {note(core::ReportNoteCode::ItemFailed, "bad [a.png]"),
                  note(core::ReportNoteCode::ItemFailed, "worse [a.png]"),
                  note(core::ReportNoteCode::Other, "skipped [b.png]"),
                  note(core::ReportNoteCode::ItemFailed, "[c.png] not at the end"),
                  note(core::ReportNoteCode::ItemFailed, "gone [d.png]")};
  EXPECT_EQ(partly_done_failed_count(finished({"/x/a.png", "/x/b.png", "/x/c.png", "/y/d.png"}, report)), 2u);
}

// No id and an unknown id both give no answer at all, which differs from unavailable.
// convert.png.webp is a known operation that no registered engine serves, hence NotImplemented.
TEST(BatchAvailability, RuleOfTheListings) {
  core::EngineRegistry registry;
  testing::add_engine(registry, "builtin-raster", core::EngineDomain::ImageConversion, {"convert.png.jpg"});
  EXPECT_EQ(batch_availability(registry, std::nullopt), std::nullopt);
  EXPECT_EQ(batch_availability(registry, "convert.nope"), std::nullopt);
  EXPECT_EQ(batch_availability(registry, "convert.png.jpg"), core::Availability::available());
  EXPECT_EQ(batch_availability(registry, "convert.png.webp"),
            core::Availability::unavailable(core::UnavailableReason::NotImplemented));
  // Changed last because the checks above use the same registry; the platform reason now wins
  // although an engine serves the operation.
  registry.platform_class = 3;
  EXPECT_EQ(batch_availability(registry, "convert.png.jpg"),
            core::Availability::unavailable(core::UnavailableReason::PlatformUnsupported));
}

// The input name holds byte 0xff, which is not valid UTF-8. The document shows U+FFFD, bytes EF BF
// BD, in its place and sets path_lossy, so a reader knows the text is not the exact name. outputs
// stays as an empty list, while details and notes are left out.
TEST(BatchDocument, UnavailableItemHasNoDetailsOrNotes) {
  CliFailure failure = CliFailure::failed("convert.mp4.mov is unavailable");
  failure.kind = CliFailureKind::Unavailable;
  failure.path = std::filesystem::path(std::string("/in/\xff.mp4"));
  const std::vector<BatchResult> results = {
      BatchResult{{"/in/\xff.mp4"}, "convert.mp4.mov",
                  core::Availability::unavailable(core::UnavailableReason::NotImplemented), failure}};
  CapturedConsole captured;
  ASSERT_TRUE(print_batch_document(results, 3, captured.console));
  EXPECT_EQ(captured.out.text,
            "{\n"
            "  \"exit_code\": 3,\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"availability\": \"unavailable\",\n"
            "      \"error\": \"convert.mp4.mov is unavailable\",\n"
            "      \"error_path\": {\n"
            "        \"path\": \"/in/\xEF\xBF\xBD.mp4\",\n"
            "        \"path_lossy\": true\n"
            "      },\n"
            "      \"inputs\": [\n"
            "        {\n"
            "          \"path\": \"/in/\xEF\xBF\xBD.mp4\",\n"
            "          \"path_lossy\": true\n"
            "        }\n"
            "      ],\n"
            "      \"operation_id\": \"convert.mp4.mov\",\n"
            "      \"outputs\": [],\n"
            "      \"reason\": \"not_implemented\",\n"
            "      \"status\": \"unavailable\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(BatchDocument, FinishedItemsCarryDetailsNotesAndClipboardText) {
  core::ConversionReport image;
  image.format = core::known_format_id("jpg");
  image.width = 640;
  image.height = 480;
  image.icc = core::IccStatus::Dropped;
  image.orientation_applied = true;
  core::OperationReport report{{"/in/a.jpg"}, core::ImageDetails{image},
                               {note(core::ReportNoteCode::MetadataDropped, "GPS removed")}};
  const JsonValue item = batch_result_json(finished({"/in/a.png"}, report));
  // Parsing the printed text back checks the keys in written order, not just their presence.
  auto parsed = core::read_json_tree(json_pretty(item));
  ASSERT_TRUE(parsed);
  std::vector<std::string> keys;
  for (const auto& m : parsed->members) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"availability", "details", "inputs", "notes", "operation_id",
                                            "outputs", "reason", "status"}));
  EXPECT_EQ(json_pretty(item.as_object()->at("details")),
            "{\n  \"alpha_flattened\": false,\n  \"extension_mismatch\": false,\n  \"format\": \"jpg\",\n"
            "  \"height\": 480,\n  \"icc\": \"dropped\",\n  \"kind\": \"image\",\n"
            "  \"orientation_applied\": true,\n  \"width\": 640\n}");
  EXPECT_EQ(json_pretty(item.as_object()->at("notes")),
            "[\n  {\n    \"code\": \"metadata_dropped\",\n    \"message\": \"GPS removed\"\n  }\n]");

  // The recognised text appears twice, at the top level and inside details, and the Other note
  // leaves the status succeeded.
  const JsonValue clip = batch_result_json(finished({"/in/a.png"}, clipboard_report()));
  EXPECT_EQ(clip.as_object()->at("clipboard_text"), JsonValue("recognised text"));
  EXPECT_EQ(json_pretty(clip.as_object()->at("details")), "{\n  \"clipboard_text\": \"recognised text\"\n}");
  EXPECT_EQ(clip.as_object()->at("status"), JsonValue("succeeded"));
}

}  // namespace
}  // namespace quorvanta::cli
