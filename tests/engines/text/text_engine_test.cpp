// The text engine's runs on files taken in by intake: the operations each
// instance claims, the checks before anything is opened, the source identity
// check, the read cap, the staged output and its validator.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/textconv/text_cues.h"
#include "engines/text/text_engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::text {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

using quorvanta::testing::pin;

// Keeps the plan, context and result of one engine run together, so that the checks made
// afterwards see the same limits the run had.
struct TextRun {
  core::PlannedJob plan;
  core::JobContext context;
  // Starts as an error, so a TextRun whose engine was not run cannot pass for a successful one.
  core::Result<core::EngineOutput> output = std::unexpected(core::Error{});

  // The staged file's bytes.
  std::string staged() const {
    // Dereferences the result unchecked, so a test must assert output.has_value() before calling
    // staged() or validate(). std::get throws if the engine gave another kind of output than a
    // staged file.
    const auto& file = std::get<core::StagedFileOutput>(*output).file.file;
    return testing::read_file(file.path());
  }
  // The validator the engine attached, run as the framework runs it.
  core::Result<void> validate() const {
    const auto& staged = std::get<core::StagedFileOutput>(*output).file;
    const auto& custom = std::get<core::CustomValidator>(staged.validator);
    // Uses the intake limits as they stand in the context, including what `adjust` changed. The
    // same staged file can be validated more than once, which the test that alters a staged file
    // relies on.
    return custom.validator->validate(staged.file.fd(), staged.file.path(), context.intake_limits, {});
  }
};

class TextEngineRun : public ::testing::Test {
 protected:
  // Runs `operation` on `inputs` with `engine`; `adjust` changes the context first.
  std::unique_ptr<TextRun> run(const core::Engine& engine, std::string_view operation,
                           std::vector<core::IntakeRecord> inputs,
                           const std::function<void(core::JobContext&)>& adjust = {}) {
    // Held on the heap, so the plan and context stay at one address from the run until the test
    // has finished with the output.
    auto result = std::make_unique<TextRun>();
    result->plan.inputs = std::move(inputs);
    result->plan.destination = dir_.path();
    result->plan.operation = core::find_operation(operation);
    // The context is built from the plan, so inputs, destination and operation have to be set
    // before this call.
    result->context = core::new_job_context(result->plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    // Runs after the context exists and before the engine sees it. Earlier there would be nothing
    // to change, and later the engine would already have used the default limits.
    if (adjust) adjust(result->context);
    result->output = engine.engine_run(result->plan, result->context);
    return result;
  }

  // ASSERT_FALSE returns only from this helper, so the calling test goes on to its next check. It
  // also keeps error() from being read on a run that succeeded.
  static void expect_error(const TextRun& run, ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(run.output.has_value());
    EXPECT_EQ(run.output.error().kind, kind) << run.output.error().detail;
    // Compares the whole detail text, so rewording a message in the engine means changing it here
    // too.
    EXPECT_EQ(run.output.error().detail, detail);
  }

  // No staged entry is left in the folder once the output is dropped.
  std::size_t staged_entries() const {
    // The folder holds the test's inputs as well as the engine's output, so only names with the
    // staging prefix count. Runs passed as `*run(...)` are temporaries, gone at the end of their
    // statement, so a count taken afterwards sees what dropped runs left behind.
    std::size_t count = 0;
    for (const auto& name : dir_.listing()) count += name.starts_with(".quorvanta-") ? 1 : 0;
    return count;
  }

  // Serves as both the input folder and the job's destination. Runs held in a test body are
  // destroyed before the fixture, so their staged files go while the folder still exists.
  testing::TempDir dir_;
  // Both instances are the same class. The domain given here decides the id and which operations
  // are claimed.
  TextEngine text_{core::EngineDomain::Documents};
  TextEngine subtitles_{core::EngineDomain::TextSubtitles};
};

TEST_F(TextEngineRun, EachInstanceDescribesItsOwnOperations) {
  const core::EngineDescriptor text = text_.engine_describe();
  EXPECT_EQ(text_.engine_id(), "text");
  EXPECT_EQ(text.display, "text 1.1.0");
  // Only the number and one sample operation are checked, so adding an operation to either
  // instance means updating its count.
  EXPECT_EQ(text.operations.size(), 6u);
  EXPECT_TRUE(text.operations.contains("convert.md.html"));
  const core::EngineDescriptor subtitles = subtitles_.engine_describe();
  EXPECT_EQ(subtitles_.engine_id(), "text-subtitles");
  EXPECT_EQ(subtitles_.engine_domain(), core::EngineDomain::TextSubtitles);
  EXPECT_EQ(subtitles.display, "text-subtitles 1.1.0");
  EXPECT_EQ(subtitles.operations.size(), 4u);
  EXPECT_TRUE(subtitles.operations.contains("convert.vtt.srt"));
  EXPECT_TRUE(text.notes.empty() && subtitles.notes.empty());
}

TEST_F(TextEngineRun, RefusesJobsOutsideTheInstanceBeforeOpeningAnything) {
  const auto a = pin(dir_.write("a.txt", "a"));
  const auto b = pin(dir_.write("b.txt", "b"));
  const auto film = pin(dir_.write("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n"));
  // The inputs are gone: a check that opened them would fail otherwise.
  fs::remove(a.path);
  fs::remove(film.path);
  // Two inputs make a known operation unsupported, while an empty input list, checked below, has
  // an error of its own. The second file still exists, but the first is gone, so the refusal comes
  // before reading.
  expect_error(*run(text_, "convert.txt.md", {a, b}), ErrorKind::UnsupportedConversion, "unsupported text operation");
  // The operation is a real one that the other instance accepts, so this checks the split between
  // instances and not the name lookup.
  expect_error(*run(subtitles_, "convert.txt.md", {a}), ErrorKind::UnsupportedConversion, "unsupported text operation");
  expect_error(*run(text_, "convert.srt.vtt", {film}), ErrorKind::UnsupportedConversion,
               "unsupported text operation");
  expect_error(*run(text_, "convert.txt.md", {}), ErrorKind::UnsupportedInput, "missing text input");
  // The input is already deleted, so getting the limit error and not a file error shows that the
  // entry limit is tested before the source is opened.
  expect_error(*run(text_, "convert.txt.md", {a}, [](core::JobContext& c) { c.engine_limits.max_output_entries = 0; }),
               ErrorKind::LimitsExceeded, "text entry/depth limit exceeded");
  EXPECT_EQ(staged_entries(), 0u);
}

TEST_F(TextEngineRun, ASourceChangedAfterIntakeIsRefused) {
  const auto touched = pin(dir_.write("touched.txt", "same"));
  // The first entry is the access time, left alone by UTIME_OMIT, and the second is the
  // modification time, moved ten seconds on. Content and size stay the same, so the time alone
  // must cause the refusal.
  const timespec later[2] = {{0, UTIME_OMIT}, {touched.modified.seconds + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, touched.path.c_str(), later, 0), 0);
  expect_error(*run(text_, "convert.txt.md", {touched}), ErrorKind::SourceChanged, "source changed since intake");

  const auto replaced = pin(dir_.write("replaced.txt", "same"));
  // Written while the pinned file still exists, so the two cannot share an inode. The bytes are
  // equal too, so neither size nor content can tell them apart.
  const fs::path other = dir_.write("other.txt", "same");
  // Copies the pinned modification time down to the nanosecond. Otherwise the time check could
  // refuse the file and the identity check would go untested.
  const timespec same_time[2] = {{0, UTIME_OMIT},
                                 {replaced.modified.seconds, static_cast<long>(replaced.modified.nanoseconds)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), same_time, 0), 0);
  // The rename puts the other file under the pinned path, leaving file identity as the difference
  // to be noticed.
  fs::rename(other, replaced.path);
  expect_error(*run(text_, "convert.txt.md", {replaced}), ErrorKind::SourceChanged, "source changed since intake");
  EXPECT_EQ(staged_entries(), 0u);
}

TEST_F(TextEngineRun, ReadsUpToTheReadCap) {
  const auto input = pin(dir_.write("cap.txt", std::string(100, 'x')));
  // The inner lambda captures `bytes` by value because it is called after the outer one has
  // returned.
  const auto cap = [](std::uint64_t bytes) {
    return [bytes](core::JobContext& c) { c.intake_limits.max_input_bytes = bytes; };
  };
  // The cap is inclusive: 100 bytes pass a cap of 100 and are refused at 99. The output equals the
  // input, so no newline is added at the end either.
  const auto exact = run(text_, "convert.txt.md", {input}, cap(100));
  ASSERT_TRUE(exact->output.has_value()) << exact->output.error().detail;
  EXPECT_EQ(exact->staged(), std::string(100, 'x'));
  expect_error(*run(text_, "convert.txt.md", {input}, cap(99)), ErrorKind::LimitsExceeded,
               "text input/output byte or allocation limit exceeded");
}

TEST_F(TextEngineRun, RefusesTextThatIsNotUtf8OrMarkedUtf16) {
  // In UTF-8 the byte E9 opens a three-byte sequence, and the newline after it cannot continue
  // one, so the text is invalid.
  const auto latin1 = pin(dir_.write("latin1.txt", "caf\xE9\n"));
  expect_error(*run(text_, "convert.txt.html", {latin1}), ErrorKind::UnsupportedInput,
               "unsupported encoding: expected UTF-8 or BOM-marked UTF-16 LE/BE (encrypted documents are unsupported)");
  const auto broken = pin(dir_.write("broken.srt", "1\n00:00:05,000 --> 00:00:02,000\nHi\n"));
  expect_error(*run(subtitles_, "convert.srt.vtt", {broken}), ErrorKind::DecodeFailed,
               "invalid subtitle header, cue or timestamp at line 2");
  EXPECT_EQ(staged_entries(), 0u);
}

TEST_F(TextEngineRun, EmptyInputsGiveEmptyMarkdownAndThePageSkeleton) {
  const auto empty = pin(dir_.write("empty.txt", ""));
  const auto md = run(text_, "convert.txt.md", {empty});
  ASSERT_TRUE(md->output.has_value());
  // An empty result is still a success with a staged file, and the validator has to accept zero
  // bytes.
  EXPECT_EQ(md->staged(), "");
  EXPECT_TRUE(md->validate());
  const auto html = run(text_, "convert.txt.html", {empty});
  ASSERT_TRUE(html->output.has_value());
  // With no text to show, the 119 bytes are page markup alone, so any change in the length of that
  // markup changes this number.
  EXPECT_EQ(html->staged().size(), 119u);
  EXPECT_TRUE(html->validate());
  EXPECT_TRUE(html->context.job_notes.empty());
}

TEST_F(TextEngineRun, UtfSixteenSubtitlesConvertLikeTheirUtf8Form) {
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,500\nH\u00e9llo\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n";
  std::string utf16 = "\xFF\xFE";
  // Writes each character as two bytes, low byte first, to match the FF FE mark above.
  for (std::size_t i = 0; i < srt.size(); ++i) {
    // Goes through unsigned char because a plain char may be signed, and a byte such as C3 would
    // then widen to a huge value.
    char32_t c = static_cast<unsigned char>(srt[i]);
    // The letter is stored as C3 A9: A9 & 3F is 29, and C0 | 29 gives E9, its code point. The ++i
    // skips the second byte. This works only for the lead byte C3, so other letters added to the
    // text would need real decoding.
    if (c == 0xC3) c = 0xC0 | (static_cast<unsigned char>(srt[++i]) & 0x3F);  // the one two-byte letter
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  const auto from_utf8 = run(subtitles_, "convert.srt.vtt", {pin(dir_.write("a.srt", srt))});
  const auto from_utf16 = run(subtitles_, "convert.srt.vtt", {pin(dir_.write("b.srt", utf16))});
  ASSERT_TRUE(from_utf8->output.has_value());
  ASSERT_TRUE(from_utf16->output.has_value()) << from_utf16->output.error().detail;
  EXPECT_EQ(from_utf16->staged(), from_utf8->staged());
  // Equal outputs alone could both have lost the accented letter, so its presence is checked as
  // well.
  EXPECT_NE(from_utf8->staged().find("H\u00e9llo"), std::string::npos);
  EXPECT_TRUE(from_utf16->validate());
}

TEST_F(TextEngineRun, CuesFromProseCarryTheTimingNote) {
  const auto prose = pin(dir_.write("talk.txt", "First sentence here. Second one follows.\n\nA new paragraph.\n"));
  const auto srt = run(text_, "convert.txt.srt", {prose});
  ASSERT_TRUE(srt->output.has_value()) << srt->output.error().detail;
  // The prose holds no times, so the cue times are estimates and exactly one note says so. The
  // transcript below supplies its own times and gets no note.
  ASSERT_EQ(srt->context.job_notes.size(), 1u);
  EXPECT_EQ(srt->context.job_notes[0],
            (core::ReportNote{core::ReportNoteCode::Other, std::string(core::kEstimatedCueTimingsNote)}));
  EXPECT_TRUE(srt->validate());

  const auto transcript = pin(dir_.write("transcript.txt", "00:00:01 Hello\n00:00:03 World\n"));
  const auto vtt = run(text_, "convert.txt.vtt", {transcript});
  ASSERT_TRUE(vtt->output.has_value());
  // A cue lasts until the next one starts, so the first runs from 1 s to 3 s. The last has no
  // successor and here gets one second, 3 s to 4 s.
  EXPECT_EQ(vtt->staged(), "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nHello\n\n00:00:03.000 --> 00:00:04.000\nWorld\n\n");
  EXPECT_TRUE(vtt->context.job_notes.empty());

  const auto plain = run(subtitles_, "convert.srt.txt", {pin(dir_.write("c.srt", "1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i> &amp; bye\n"))});
  ASSERT_TRUE(plain->output.has_value());
  // Markup is dropped and the entity decoded, so the tags vanish and &amp; becomes a plain
  // ampersand.
  EXPECT_EQ(plain->staged(), "Hi & bye\n");
  EXPECT_TRUE(plain->validate());
}

TEST_F(TextEngineRun, TextAlreadyHoldingCuesKeepsTheirTimes) {
  // Saved as .txt, detected as the subtitles they are.
  const auto srt_text = pin(dir_.write("talk.txt", "1\n00:00:01,500 --> 00:00:04,000\nHello there.\n\n"
                                                   "2\n00:00:05,000 --> 00:00:07,250\nSecond cue.\n"));
  const auto srt = run(text_, "convert.txt.srt", {srt_text});
  ASSERT_TRUE(srt->output.has_value()) << srt->output.error().detail;
  // Times come through unchanged and the file ends with a blank line after the last cue, which the
  // input did not have.
  EXPECT_EQ(srt->staged(), "1\n00:00:01,500 --> 00:00:04,000\nHello there.\n\n2\n00:00:05,000 --> 00:00:07,250\n"
                           "Second cue.\n\n");
  EXPECT_TRUE(srt->context.job_notes.empty());
  EXPECT_TRUE(srt->validate());

  const auto vtt_text = pin(dir_.write("cues.txt", "WEBVTT\n\n00:01.000 --> 00:03.000\nHi\n"));
  const auto vtt = run(text_, "convert.txt.vtt", {vtt_text});
  ASSERT_TRUE(vtt->output.has_value()) << vtt->output.error().detail;
  // Times without hours are accepted, but written out in full: 00:01.000 becomes 00:00:01.000.
  EXPECT_EQ(vtt->staged(), "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nHi\n\n");
  EXPECT_TRUE(vtt->validate());
}

// A broken cue among good ones is left out with a note naming its line, as
// players read such files; control characters inside a cue are dropped.
TEST_F(TextEngineRun, SubtitlesWithABrokenCueOrControlCharactersConvert) {
  const auto broken = pin(dir_.write("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03;000 --> 00:00:04,000\n"
                                                 "Two\n\n3\n00:00:05,000 --> 00:00:06,000\nThree\n"));
  const auto vtt = run(subtitles_, "convert.srt.vtt", {broken});
  ASSERT_TRUE(vtt->output.has_value()) << vtt->output.error().detail;
  EXPECT_EQ(vtt->staged(), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n\n00:00:05.000 --> 00:00:06.000\nThree\n\n");
  ASSERT_EQ(vtt->context.job_notes.size(), 1u);
  EXPECT_EQ(vtt->context.job_notes[0].message, "Skipped the cue at line 6, which is not a valid cue.");
  EXPECT_TRUE(vtt->validate());

  // The bell and escape characters must go while the tab between the words stays. The header line
  // also carries a title after a tab, which must not stop the file from being read.
  const auto controls = pin(dir_.write("bell.vtt", "WEBVTT\tTitle\n\n00:01.000 --> 00:02.000\nRing\x07 the\tbell\x1B\n"));
  for (const char* operation : {"convert.vtt.srt", "convert.vtt.txt"}) {
    SCOPED_TRACE(operation);
    const auto out = run(subtitles_, operation, {controls});
    ASSERT_TRUE(out->output.has_value()) << out->output.error().detail;
    // Searches for the line and not the whole output, because the two target formats put different
    // text around it.
    EXPECT_NE(out->staged().find("Ring the\tbell\n"), std::string::npos) << out->staged();
    EXPECT_TRUE(out->validate());
  }
}

// A line of white space other than spaces and tabs is text to a Markdown
// reader: written unchanged, a tab or four spaces before it make a code
// block. Its leading space or tab is escaped like any line's; lines of
// spaces and tabs alone stay the blank lines they are.
TEST_F(TextEngineRun, LiteralMarkdownOfLinesOfOtherWhiteSpaceStaysText) {
  const struct {
    const char* name;
    // A std::string and not a char pointer, because the first case contains a NUL. The explicit
    // length of 4 keeps the bytes after it, 09 00 09 20, which read as little-endian units are
    // 0009 and 2009.
    std::string text;
    // Escaping one character is enough: with the first of four spaces written as &#32; no literal
    // indent is left at the start of the line. The blank line before it matters, as indented code
    // cannot interrupt a paragraph.
    std::string markdown;
  } cases[] = {
      // Tab, NUL, tab, space: UTF-16LE without a mark, a tab and a thin space.
      {"unmarked UTF-16", std::string("\t\0\t ", 4), "&#9;\u2009"},
      {"tab and thin space", "\t\u2009\n", "&#9;\u2009\n"},
      {"four spaces and an ideographic space", "a\n\n    \u3000\n", "a\n\n&#32;   \u3000\n"},
      {"spaces and tabs only", "a\n \t \nb", "a\n \t \nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = pin(dir_.write("lines.txt", c.text));
    const auto md = run(text_, "convert.txt.md", {input});
    ASSERT_TRUE(md->output.has_value()) << md->output.error().detail;
    EXPECT_EQ(md->staged(), c.markdown);
    const auto checked = md->validate();
    EXPECT_TRUE(checked) << checked.error().detail;
  }
}

TEST_F(TextEngineRun, TheValidatorRefusesAStagedFileChangedAfterWriting) {
  const auto input = pin(dir_.write("notes.md", "# Title\n\nSome *text*.\n"));
  const auto html = run(text_, "convert.md.html", {input});
  ASSERT_TRUE(html->output.has_value());
  // Passing here first shows that the later refusal is due to the written byte and nothing else.
  EXPECT_TRUE(html->validate());
  const auto& staged = std::get<core::StagedFileOutput>(*html->output).file.file;
  // Writes through the staged file's own descriptor, at offset 120. pwrite leaves the descriptor's
  // position alone, so the refusal cannot come from a moved read position.
  ASSERT_EQ(::pwrite(staged.fd(), "X", 1, 120), 1);
  const auto refused = html->validate();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "text output changed after encoding");
}

}  // namespace
}  // namespace quorvanta::engines::text
