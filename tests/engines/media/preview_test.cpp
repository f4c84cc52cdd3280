// The streaming preview runner against stand-in FFmpeg scripts, and the
// framehash header reader of the decoded-geometry run.
#include "engines/media/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engines/media/media_error.h"
#include "tests/core/subprocess/child_fixture.h"
#include "tests/engines/media/media_fixture.h"

namespace quorvanta::engines::media {
namespace {

using testing::test_input;

// Small shell scripts play the part of FFmpeg, so a test can set exactly what the child writes,
// when it closes its output and how it exits. run() builds an input with a deadline and passes it
// to run_with(), which starts the preview and gathers what the sink received beside the returned
// result. The tests then check both halves, since bytes can reach the sink in a run that ends in
// an error. The tests at the end need no child: they feed framehash text to the header parser and
// sizes to the dimension check.
class PreviewRunner : public quorvanta::testing::ChildFixture {
 protected:
  struct Outcome {
    core::Result<std::string> result;
    std::string stdout;
  };

  // The default of 20 seconds is meant to outlast the scripts that finish by themselves, so a test
  // about the deadline passes its own shorter time.
  Outcome run(const std::filesystem::path& ffmpeg, std::uint64_t budget,
              std::chrono::nanoseconds left = std::chrono::seconds(20),
              core::CancelFlag cancel = core::new_cancel_flag()) {
    const MediaInput input = test_input(ffmpeg, left);
    return run_with(input, budget, cancel);
  }

  // The sink accepts whatever it is given, so a failed result comes from the runner and not from
  // the sink. It appends to the outcome by reference, which keeps the bytes read before a failure.
  Outcome run_with(const MediaInput& input, std::uint64_t budget, const core::CancelFlag& cancel) {
    const auto source = dir().write("source.bin", "data");
    Outcome outcome;
    const ArgumentList args = {core::text_arg("-hide_banner")};
    outcome.result = start_media_preview(input, args, source, cancel, budget, [&](std::string_view chunk) -> core::Result<void> {
      outcome.stdout.append(chunk);
      return {};
    });
    return outcome;
  }
};

TEST_F(PreviewRunner, ExactlyTheBudgetPassesAndOneByteMoreKillsTheChild) {
  // The output equals the budget to the byte, so an off-by-one in the comparison would fail here.
  // The banner goes to stderr, and that text is the value of a successful run.
  const auto exact = script("ff", "/usr/bin/head -c 5000 /dev/zero\necho banner >&2\nexit 0");
  const Outcome ok = run(exact, 5000);
  ASSERT_TRUE(ok.result.has_value()) << core::error_text(ok.result.error());
  EXPECT_EQ(ok.stdout.size(), 5000u);
  EXPECT_EQ(*ok.result, "banner\n");

  // The one extra byte must end the run. The sleep of 30 seconds outlasts both the 20-second
  // deadline and the 10-second check below, so a quick return can come only from the budget. With
  // exec the sleep takes over the shell's process, and killing the child ends it too.
  const auto over = script("ff2", "/usr/bin/head -c 5001 /dev/zero\nexec /bin/sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const Outcome failed = run(over, 5000);
  ASSERT_FALSE(failed.result.has_value());
  EXPECT_EQ(failed.result.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_TRUE(failed.result.error().detail.starts_with("preview stdout exceeded byte budget")) << failed.result.error().detail;
  // An upper bound is enough here: a failing run need not hand over the full 5000 bytes, but it
  // may not hand over more.
  EXPECT_LE(failed.stdout.size(), 5000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // killed, not waited for
}

TEST_F(PreviewRunner, AKeepingRunStopsAtTheBudgetAndSucceedsWithWhatItRead) {
  const auto over = script("ff", "/usr/bin/head -c 70000 /dev/zero\necho banner >&2\nexec /bin/sleep 30");
  const auto source = dir().write("source.bin", "data");
  std::string read;
  const auto start = std::chrono::steady_clock::now();
  // Same overrun as in the test above, but StopAndKeep turns the end of the budget into success.
  // The call is made directly because run_with() does not pass this last argument.
  const auto kept = start_media_preview(test_input(over, std::chrono::seconds(20)), {core::text_arg("-hide_banner")},
                                        source, core::new_cancel_flag(), 50000,
                                        [&](std::string_view chunk) -> core::Result<void> {
                                          read.append(chunk);
                                          return {};
                                        },
                                        PreviewBudgetEnd::StopAndKeep);
  ASSERT_TRUE(kept.has_value()) << core::error_text(kept.error());
  // The script offers 70000 bytes, so 20000 must be held back. A chunk that would cross the 50000
  // mark has to be cut short or read short, not passed on whole.
  EXPECT_EQ(read.size(), 50000u) << "exactly the budget reaches the sink";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // killed, not waited for
}

// One input with a broken lock serves three runs, which fixes the order of the checks:
// cancellation, then deadline, then lock. If the lock were taken first, the first two runs would
// report the lock failure instead.
TEST_F(PreviewRunner, CancelledOrLateRunSpawnsNothingAndTakesNoLock) {
  const auto marker = dir() / "started";
  // The script's sole effect is to create the marker, so the file's absence shows that no child
  // ran.
  const auto ffmpeg = script("ff", "touch '" + marker.string() + "'");
  MediaInput input = test_input(ffmpeg);
  try {  // a holder that ended abnormally leaves the lock broken
    // The guard must still be held when the exception is thrown. Letting it go normally first
    // would leave the lock usable, and the last run of this test would have nothing to fail on.
    auto guard = input.invocation_lock->take("x");
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const Outcome cancelled = run_with(input, 10, cancel);
  ASSERT_FALSE(cancelled.result.has_value());
  EXPECT_EQ(cancelled.result.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.result.error().detail, "cancellation requested");

  // The cancelled flag is not used again; a fresh one below leaves the expired deadline as the
  // first reason to refuse.
  input.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const Outcome late = run_with(input, 10, core::new_cancel_flag());
  ASSERT_FALSE(late.result.has_value());
  EXPECT_EQ(late.result.error().detail, "preview deadline exceeded");
  EXPECT_FALSE(std::filesystem::exists(marker));

  // Moving the deadline ahead again leaves the broken lock as the one remaining obstacle.
  input.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const Outcome locked = run_with(input, 10, core::new_cancel_flag());
  ASSERT_FALSE(locked.result.has_value());
  EXPECT_EQ(locked.result.error().detail, "media invocation lock failed");
}

TEST_F(PreviewRunner, ChildThatClosesItsOutputIsKilledAtTheDeadline) {
  // Closing descriptor 1 ends the preview stream at once while the process lives on for 30
  // seconds. A runner that stopped watching the clock at end of output would hang here far beyond
  // the 400 ms it was given.
  const auto ffmpeg = script("ff", "exec 1>&-\necho still-decoding >&2\nexec /bin/sleep 30");
  const Outcome outcome = run(ffmpeg, 100, std::chrono::milliseconds(400));
  ASSERT_FALSE(outcome.result.has_value());
  EXPECT_EQ(outcome.result.error().kind, core::ErrorKind::LimitsExceeded);
  // The exact text shows that stderr was still collected after stdout closed, including the
  // newline that echo adds.
  EXPECT_EQ(outcome.result.error().detail, "preview deadline exceeded; stderr tail: still-decoding\n");
}

TEST_F(PreviewRunner, ChildThatClosesItsOutputEarlyIsWaitedForItsExit) {
  // Output done is not the end of the run: its exit status still decides.
  struct Case {
    const char* status;
    bool succeeds;
  };
  for (const Case c : {Case{"0", true}, Case{"1", false}}) {
    // The 64 bytes just fill the budget, so the budget cannot be the cause of a failure. The
    // 0.2-second sleep opens a gap between end of output and exit, so the status is not yet there
    // when reading ends.
    const auto ffmpeg = script("ff", std::string("/usr/bin/head -c 64 /dev/zero\nexec 1>&-\n/bin/sleep 0.2\nexit ") + c.status);
    const Outcome outcome = run(ffmpeg, 64);
    EXPECT_EQ(outcome.result.has_value(), c.succeeds) << c.status;
    EXPECT_EQ(outcome.stdout.size(), 64u);
    if (!c.succeeds) {
      EXPECT_EQ(outcome.result.error().kind, core::ErrorKind::DecodeFailed);
    }
  }
}

TEST_F(PreviewRunner, FailedExitIsClassifiedByItsDiagnostics) {
  struct Case {
    const char* body;
    core::ErrorKind kind;
    const char* detail;
  };
  // Both bodies exit with 1, so the stderr text alone decides the kind. The allocation message is
  // recognised with its words capitalised and gains a leading explanation; the other message stays
  // a plain decode failure with just the tail.
  const Case cases[] = {
      {"echo 'frame: Cannot Allocate Memory' >&2\nexit 1", core::ErrorKind::LimitsExceeded,
       "Video is too large for the decode limits; stderr tail: frame: Cannot Allocate Memory\n"},
      {"echo 'Invalid data found' >&2\nexit 1", core::ErrorKind::DecodeFailed, "stderr tail: Invalid data found\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(script("ff", c.body), 100);
    ASSERT_FALSE(outcome.result.has_value()) << c.body;
    EXPECT_EQ(outcome.result.error().kind, c.kind) << c.body;
    EXPECT_EQ(outcome.result.error().operation, "decode media preview");
    EXPECT_EQ(outcome.result.error().detail, c.detail);
  }
}

TEST_F(PreviewRunner, FiveMebibytesOfDiagnosticsExceedTheCaptureBound) {
  // 5 × 1048576 = 5242880 bytes go to stderr, and tr turns the zero bytes into printable text. The
  // script leaves stdout empty and ends with status 0, so the size of the diagnostics is what
  // makes the run fail.
  const auto ffmpeg = script("ff", "/usr/bin/head -c 5242880 /dev/zero | /usr/bin/tr '\\0' 'x' >&2\nexit 0");
  const Outcome outcome = run(ffmpeg, 100);
  ASSERT_FALSE(outcome.result.has_value());
  const std::string& detail = outcome.result.error().detail;
  EXPECT_TRUE(detail.starts_with("media header exceeded capture bound; stderr tail: ")) << detail.substr(0, 80);
  // However much the child wrote, the error carries at most kStderrTailBytes of it after the fixed
  // prefix.
  EXPECT_LE(detail.size(), std::string("media header exceeded capture bound; stderr tail: ").size() + kStderrTailBytes);
}

// A complete header with one frame row, from which the broken variants are made. The row's size
// fits the dimensions: 320 × 240 × 1.5 = 115200 bytes, one 4:2:0 frame.
constexpr std::string_view kFramehash =
    "#format: frame checksums\n#version: 2\n#hash: SHA256\n#tb 0: 1/25\n#media_type 0: video\n"
    "#codec_id 0: rawvideo\n#dimensions 0: 320x240\n#sar 0: 16/11\n#stream#, dts, pts, duration, size, hash\n"
    "0,          0,          0,        1,   115200, 0123abcd\n";

std::string replaced(std::string_view from, std::string_view to) {
  std::string text(kFramehash);
  // Replaces the first occurrence only. If the wanted text is absent, find returns npos and
  // replace throws std::out_of_range, so a stale pattern fails the test instead of quietly parsing
  // the unchanged header.
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(FramehashHeader, ReadsSizeAndAspectAndRefusesBrokenHeaders) {
  const auto good = parse_framehash_geometry("/in.mp4", kFramehash, "banner");
  ASSERT_TRUE(good.has_value()) << core::error_text(good.error());
  EXPECT_EQ(good->width, 320u);
  EXPECT_EQ(good->height, 240u);
  EXPECT_DOUBLE_EQ(good->sample_aspect_ratio, 16.0 / 11.0);
  EXPECT_EQ(good->stderr, "banner");
  // An aspect of 0/1 means that it is unknown. It has to read as square pixels, 1.0, since a
  // factor of zero would wipe out the width.
  const auto square = parse_framehash_geometry("/in.mp4", replaced("16/11", "0/1"), "");
  ASSERT_TRUE(square.has_value());
  EXPECT_DOUBLE_EQ(square->sample_aspect_ratio, 1.0);

  // Each variant changes one thing: a missing aspect line, a codec name that merely begins with
  // rawvideo, a wrong separator, another format line, a frame of zero bytes and a signed width.
  const std::string broken[] = {
      replaced("#sar 0: 16/11\n", ""),
      replaced("rawvideo", "rawvideo2"),
      replaced("320x240", "320-240"),
      replaced("#format: frame checksums", "#format: checksums"),
      replaced("115200", "0"),
      replaced("320x240", "-320x240"),
  };
  for (const std::string& text : broken) {
    const auto parsed = parse_framehash_geometry("/in.mp4", text, "tail");
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().kind, core::ErrorKind::DecodeFailed);
    EXPECT_EQ(parsed.error().detail, "Incomplete or invalid decoded frame checksum header; stderr tail: tail");
  }
  // Zero width reads fine and is refused by the size check.
  const auto zero = parse_framehash_geometry("/in.mp4", replaced("320x240", "0x480"), "");
  ASSERT_TRUE(zero.has_value());
  // The parser and the size check divide the work: 0x480 is well-formed text, so callers must run
  // this check before they use the numbers.
  EXPECT_FALSE(check_decoded_dimensions(testing::kGiB, 16384, "/in.mp4", zero->width, zero->height).has_value());
}

TEST(FramehashHeader, DecodedSizeIsBoundBySideAndPixelLimit) {
  // 16384 × 8192 = 134217728 pixels pass and one more row, 134234112 pixels, does not, although
  // both sides stay within 16384.
  EXPECT_TRUE(check_decoded_dimensions(testing::kGiB, 16384, "/v", 16384, 8192).has_value());
  const auto over = check_decoded_dimensions(testing::kGiB, 16384, "/v", 16384, 8193);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(over.error().detail, "Video is too large: decoded dimensions exceed decode limits");
  // 16385 × 2 is just 32770 pixels, so this refusal comes from the side limit and not from the
  // pixel count.
  EXPECT_FALSE(check_decoded_dimensions(testing::kGiB, 16384, "/v", 16385, 2).has_value());
}

}  // namespace
}  // namespace quorvanta::engines::media
