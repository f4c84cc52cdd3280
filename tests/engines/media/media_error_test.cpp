// Media errors: classification of failed FFmpeg runs, the stderr tail, the
// audio duration check and the lock that breaks when its holder fails.
#include "engines/media/media_error.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engines/media/media_lock.h"

namespace quorvanta::engines::media {
namespace {

using core::ErrorKind;
using core::ProcessFailureKind;

// Only the kind and the stderr text vary between cases; the other fields are fixed so that they
// cannot explain a different result.
core::ProcessFailure failure_with(ProcessFailureKind kind, std::string stderr) {
  core::ProcessFailure failure;
  failure.program = "/usr/bin/ffmpeg";
  failure.kind = kind;
  failure.detail = "FFmpeg failed";
  failure.status = 256;
  failure.stderr = std::move(stderr);
  return failure;
}

// The expected kind and the detail prefix are separate fields because they are chosen separately.
// A timeout whose stderr says "matches no streams" becomes LimitsExceeded, yet its detail still
// begins with the missing audio stream. Cancellation likewise keeps its kind while the prefix
// follows the text.
struct ClassifyCase {
  const char* name;
  ProcessFailureKind failure;
  std::string stderr;
  ErrorKind kind;
  std::string detail_prefix;  // before the failure's text; "" for the text alone
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ClassifyCase. It makes a failing case show its name instead of a dump of the struct.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, KindAndDetailFollowTheStderr) {
  const ClassifyCase& c = GetParam();
  const core::ProcessFailure failure = failure_with(c.failure, c.stderr);
  const std::string text = core::process_failure_text(failure);
  // EncodeFailed is the default passed in here, so an Exit case that expects it, with an empty
  // prefix, shows that no pattern matched.
  const core::Error error =
      classify_ffmpeg_failure(failure, "/in/a.mp4", "run FFmpeg media", ErrorKind::EncodeFailed);
  EXPECT_EQ(error.kind, c.kind);
  EXPECT_EQ(error.operation, "run FFmpeg media");
  EXPECT_EQ(error.path, "/in/a.mp4");
  EXPECT_EQ(error.detail, c.detail_prefix + text);
  EXPECT_FALSE(error.io_kind.has_value());
}

// Each prefix ends in "; " because the text of the process failure follows it directly.
const std::string kNoStream = "source has no audio stream; ";
// "Picture size" is not enough on its own: "picture size 10x10 ok" keeps the default, while the
// same words together with "INVALID" or an exceeded maximum pixel count give this prefix.
const std::string kTooLarge = "Video is too large for the decode limits; ";
// Words that hint at encryption count only in context: "DRM" on a line that opens with a bracket
// after optional space, or "enca" on the same line as "Audio:". A plain sentence about DRM, or
// "(enca)" on the next line, keeps the default.
const std::string kEncrypted = "encrypted/password-protected audio is unsupported; ";

// The order of the rules decides, not the order of the text: with "Invalid size" on the first line
// and "MATCHES NO STREAMS" on the second, the missing stream still wins. Matching ignores case,
// the ideographic space U+3000 counts as leading space, and a broken UTF-8 byte does not hide a
// pattern after it. The names become parts of the test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Classify,
    ::testing::Values(
        ClassifyCase{"EmptyStderrTakesTheDefault", ProcessFailureKind::Exit, "",
                     ErrorKind::EncodeFailed, ""},
        ClassifyCase{"TimeoutWinsTheKindNotTheDetail", ProcessFailureKind::Timeout,
                     "Stream map '0:a:0' matches no streams.", ErrorKind::LimitsExceeded, kNoStream},
        ClassifyCase{"CancelledKeepsItsKind", ProcessFailureKind::Cancelled, "max_pixels",
                     ErrorKind::Cancelled, kTooLarge},
        ClassifyCase{"NoStream", ProcessFailureKind::Exit,
                     "Output file #0 does not contain any stream", ErrorKind::UnsupportedInput,
                     kNoStream},
        ClassifyCase{"NoStreamBeforeDecodeLimit", ProcessFailureKind::Exit,
                     "Invalid size\nMATCHES NO STREAMS", ErrorKind::UnsupportedInput, kNoStream},
        ClassifyCase{"PictureSizeInvalidInAnyCase", ProcessFailureKind::Exit,
                     "[h264] Picture size 99999x99999 is INVALID", ErrorKind::LimitsExceeded,
                     kTooLarge},
        ClassifyCase{"PictureSizeAlone", ProcessFailureKind::Exit, "picture size 10x10 ok",
                     ErrorKind::EncodeFailed, ""},
        ClassifyCase{"CannotAllocate", ProcessFailureKind::Exit, "Cannot allocate memory",
                     ErrorKind::LimitsExceeded, kTooLarge},
        ClassifyCase{"PixelCountOverTheLimit", ProcessFailureKind::Exit,
                     "[png @ 0x1] [IMGUTILS @ 0x2] Picture size 300x300 exceeds specified max "
                     "pixel count 10000, see the documentation if you wish to increase it",
                     ErrorKind::LimitsExceeded, kTooLarge},
        ClassifyCase{"ExpressionError", ProcessFailureKind::Exit,
                     "Error when evaluating the expression 'w*2'", ErrorKind::LimitsExceeded,
                     kTooLarge},
        ClassifyCase{"BracketedDrmLine", ProcessFailureKind::Exit,
                     "header\n  [mov,mp4 @ 0x1] DRM protected stream\n", ErrorKind::UnsupportedInput,
                     kEncrypted},
        ClassifyCase{"DrmOffABracketedLine", ProcessFailureKind::Exit,
                     "the DRM of this file\n", ErrorKind::EncodeFailed, ""},
        ClassifyCase{"EncryptedAudioStream", ProcessFailureKind::Exit,
                     "Stream #0:0: Audio: aac (enca / 0x61636E65)\r\n", ErrorKind::UnsupportedInput,
                     kEncrypted},
        ClassifyCase{"WordsSplitAcrossLines", ProcessFailureKind::Exit,
                     "Audio: aac\n(enca)\n", ErrorKind::EncodeFailed, ""},
        ClassifyCase{"UnicodeSpaceBeforeTheBracket", ProcessFailureKind::Exit,
                     "\xe3\x80\x80[aac] password required", ErrorKind::UnsupportedInput, kEncrypted},
        // U+0130 lower-cases to "i" + U+0307, U+212A to "k": neither makes a
        // pattern match, in full or in ASCII lower-casing.
        ClassifyCase{"DottedCapitalINeverMatches", ProcessFailureKind::Exit,
                     "\xc4\xb0NVALID SIZE", ErrorKind::EncodeFailed, ""},
        ClassifyCase{"KelvinSignNeverMatches", ProcessFailureKind::Exit,
                     "[x] \xe2\x84\xaa" "EY", ErrorKind::EncodeFailed, ""},
        ClassifyCase{"InvalidUtf8IsReplaced", ProcessFailureKind::Exit, "\xff max_pixels",
                     ErrorKind::LimitsExceeded, kTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

// InvalidCommand behaves like Exit: with nothing in stderr to match, the kind is whatever default
// the caller passes, here Io instead of EncodeFailed.
TEST(ClassifyFailure, PrepareFailureTakesItsOwnDefault) {
  core::ProcessFailure failure = failure_with(ProcessFailureKind::InvalidCommand, "");
  failure.detail = "executable must be absolute";
  const core::Error error = classify_ffmpeg_failure(failure, "/in/a.mp4", "prepare FFmpeg",
                                                    ErrorKind::Io);
  EXPECT_EQ(error.kind, ErrorKind::Io);
  EXPECT_EQ(error.operation, "prepare FFmpeg");
}

TEST(StderrTail, KeepsTheLastBytesAndCutsInBytes) {
  const core::Error base = media_limit_error("/out", "media file exceeds byte bound");
  EXPECT_EQ(base.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(base.operation, "check media resource limits");
  // The label is appended even when stderr is empty, so the detail then ends right after it.
  EXPECT_EQ(append_stderr_tail(base, "").detail, "media file exceeds byte bound; stderr tail: ");
  // "é" is two bytes; the tail starts with its second byte.
  const std::string stderr = "head\xc3\xa9" + std::string(16383, 'x');
  const core::Error error = append_stderr_tail(base, stderr);
  // The leftover second byte is not valid UTF-8 alone and becomes U+FFFD, which takes three bytes.
  // The limit applies before this replacement, so the shown tail is 16386 bytes long.
  EXPECT_EQ(error.detail,
            "media file exceeds byte bound; stderr tail: \xef\xbf\xbd" + std::string(16383, 'x'));
}

TEST(AudioDuration, AcceptsWithinTheTolerance) {
  // The durations are unsigned, so a plain source minus decoded would wrap for 1000000 and
  // 1200000. The first two cases check that a gap of exactly 200000 passes in both directions; one
  // microsecond more fails. A zero on either side is refused even when the gap lies within the
  // tolerance, as with 0 and 0.
  struct Case {
    std::uint64_t source, decoded;
    bool ok;
  };
  for (const Case c : {Case{1000000, 1200000, true}, Case{1200000, 1000000, true},
                       Case{1000000, 1200001, false}, Case{0, 100000, false},
                       Case{100000, 0, false}, Case{0, 0, false}}) {
    const auto checked = validate_audio_duration("/o.m4a", c.source, c.decoded);
    // Stops the test on a mismatch, because the checks below read error(), which needs a result
    // without a value.
    ASSERT_EQ(checked.has_value(), c.ok) << c.source << " " << c.decoded;
    if (!c.ok) {
      EXPECT_EQ(checked.error().kind, ErrorKind::ValidationFailed);
      EXPECT_EQ(checked.error().operation, "validate audio duration");
      EXPECT_EQ(checked.error().detail,
                "decoded duration " + std::to_string(c.decoded) + " us differs from source " +
                    std::to_string(c.source) + " us (tolerance 200000 us)");
    }
  }
}

TEST(MediaLockTest, BreaksWhenItsHolderUnwinds) {
  MediaLock lock("media invocation lock failed");
  { ASSERT_TRUE(lock.take("/a").has_value()); }
  EXPECT_TRUE(lock.take("/a").has_value()) << "a normal release keeps the lock whole";
  // The exception destroys the held guard during unwinding. That release, unlike the normal ones
  // above, breaks the lock. The earlier guards were temporaries that ended with their statements,
  // so the lock is free when this block takes it.
  EXPECT_THROW(
      {
        auto held = lock.take("/a");
        throw std::runtime_error("fault while holding");
      },
      std::runtime_error);
  // A broken lock answers with an error instead of being handed out again, and the detail is the
  // message given to the constructor.
  const auto again = lock.take("/a");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(again.error().operation, "check media resource limits");
  EXPECT_EQ(again.error().detail, "media invocation lock failed");
}

}  // namespace
}  // namespace quorvanta::engines::media
