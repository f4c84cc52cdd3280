/*
 * Checks how text such as file names and error details is made fit for a terminal, and how core
 * errors become CliFailure messages and exit codes. Escaping is tested on plain text and paths
 * first, then the line writers on captured and failing streams, then the conversion of errors.
 */
#include "cli/present/display_text.h"

#include <gtest/gtest.h>

#include "cli/present/cli_console.h"
#include "cli/present/cli_failure.h"
#include "core/error/refusal.h"
#include "tests/cli/present/console_capture.h"

namespace quorvanta::cli {
namespace {

struct EscapeCase {
  std::string input;
  std::string shown;
};

class DisplayTextEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DisplayTextEscapes, ControlsBecomeVisible) {
  EXPECT_EQ(display_text(GetParam().input), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayTextEscapes,
    ::testing::Values(EscapeCase{"plain name.png", "plain name.png"},
                      EscapeCase{"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
                      EscapeCase{"a\x1b[31mred", "a\\x1b[31mred"},
                      EscapeCase{"bell\x07", "bell\\x07"},
                      EscapeCase{"tab\there", "tab\\x09here"},
                      EscapeCase{"line\nbreak\r", "line\\x0abreak\\x0d"},
                      EscapeCase{"del\x7f", "del\\x7f"},
                      EscapeCase{"csi\xC2\x9B" "2J", "csi\\u{9b}2J"},
                      EscapeCase{"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
                      EscapeCase{"bad\xff\x9b", "bad\xEF\xBF\xBD\xEF\xBF\xBD"}));

TEST(DisplayPath, EscapesTheLossyPath) {
  EXPECT_EQ(display_path(std::string("/tmp/\x1b]0;title\x07.png")), "/tmp/\\x1b]0;title\\x07.png");
  EXPECT_EQ(path_lossy_text(std::string("/tmp/\xfe.png")), "/tmp/\xEF\xBF\xBD.png");
}

// Line feeds and tabs stay here even for a terminal, unlike in display_text, so text of several
// lines keeps its layout; the escape byte is made visible. A pipe gets the bytes unchanged.
TEST(RawText, UnchangedForPipesEscapedForTerminals) {
  const std::string text = "line one\n\tcol\x1b[2J\n";
  EXPECT_EQ(raw_text_for(text, false), text);
  EXPECT_EQ(raw_text_for(text, true), "line one\n\tcol\\x1b[2J\n");
}

TEST(LineWriters, LinesEndWithOneLineFeedOnTheirStream) {
  testing::CapturedConsole captured;
  ASSERT_TRUE(print_line(captured.console, "one"));
  ASSERT_TRUE(print_raw(captured.console, "raw"));
  eprint_line(captured.console, "problem");
  EXPECT_EQ(captured.out.text, "one\nraw");
  EXPECT_EQ(captured.err.text, "problem\n");
}

// Both streams fail at their first write. Only the output failure is returned: a failing error
// stream leaves nowhere to report to.
TEST(LineWriters, OutputFailureIsAFailedCommandErrorFailureIsIgnored) {
  testing::FailingStream out(EPIPE);
  testing::FailingStream err(EIO);
  CliConsole console{out, err};
  auto printed = print_line(console, "x");
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), CliFailure::failed(core::IoError::from_errno(EPIPE).message()));
  eprint_line(console, "ignored");  // must not throw or fail
}

TEST(CliFailureFromError, NamesOperationPathKindAndDetail) {
  const core::Error error = core::error_new(core::ErrorKind::NotFound, "inspect input",
                                            std::string("/tmp/x\xff.png"), "No such file");
  const CliFailure failure = cli_failure_from_error(error, CliFailureKind::Failed);
  EXPECT_EQ(failure.message, "inspect input '/tmp/x\xEF\xBF\xBD.png': NotFound: No such file");
  // The message shows U+FFFD for the bad byte, but `path` keeps the original bytes, so it still
  // names the file exactly.
  EXPECT_EQ(failure.path, std::filesystem::path(std::string("/tmp/x\xff.png")));
  EXPECT_EQ(failure.reason, std::nullopt);
  EXPECT_EQ(failure.exit_code(), 1);

  const CliFailure usage = cli_failure_from_error(
      core::error_new(core::ErrorKind::InvalidOptions, "validate parameters", {}, "bad width"),
      CliFailureKind::Usage);
  EXPECT_EQ(usage.message, "validate parameters: InvalidOptions: bad width");
  // An error without a path gives an empty path, not an absent one, and the message drops the
  // quoted part.
  ASSERT_TRUE(usage.path.has_value());
  EXPECT_TRUE(usage.path->empty());
  // The program's own staging entry is never named: its folder is.
  const CliFailure staged = cli_failure_from_error(
      core::error_new(core::ErrorKind::Io, "publish output", "/out/.quorvanta-Xy12ab", "rename /out/.quorvanta-Xy12ab"),
      CliFailureKind::Failed);
  // The staging name is cut from the detail as well as from the path, so both read /out.
  EXPECT_EQ(staged.message, "publish output '/out': Io: rename /out");
  EXPECT_EQ(usage.exit_code(), 2);
}

// A refusal says its sentence alone; the path stays for the JSON report.
TEST(CliFailureFromError, ARefusalIsItsSentence) {
  // The operation, path and kind that other errors put in front of the detail are missing from
  // this message.
  const CliFailure failure = cli_failure_from_error(
      core::refusal(core::ErrorKind::ValidationFailed, "/home/u/scan.pdf", "Nothing was written. Try again."),
      CliFailureKind::Failed);
  EXPECT_EQ(failure.message, "Nothing was written. Try again.");
  EXPECT_EQ(failure.path, std::filesystem::path("/home/u/scan.pdf"));
  EXPECT_EQ(failure.exit_code(), 1);
}

TEST(CliFailureConstructors, KindsAndExitCodes) {
  EXPECT_EQ(CliFailure::failed("a").exit_code(), 1);
  EXPECT_EQ(CliFailure::usage("b").exit_code(), 2);
  EXPECT_EQ(cli_failure_from_io(core::IoError::from_errno(ENOSPC)).kind, CliFailureKind::Failed);
}

}  // namespace
}  // namespace quorvanta::cli
