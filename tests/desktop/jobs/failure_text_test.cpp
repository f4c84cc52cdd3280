/*
 * Pins the wording a person sees when a desktop job fails, and whether a retry is offered. Errors
 * are built by hand and passed to job_failure_text and retry_can_help, while failure_title gets a
 * job title and a subject. Expected texts are compared character for character, so a changed full
 * stop or apostrophe fails here. The error's kind picks a fixed sentence in the plain case;
 * limits, invalid options, refusals and background removal let the error's own detail show
 * through. No job runs, and the paths are only text.
 */
#include "desktop/jobs/failure_text.h"

#include <gtest/gtest.h>

#include "core/error/refusal.h"

namespace quorvanta::desktop::jobs {
namespace {

using core::ErrorKind;

// The defaults stand for an ordinary convert failure, so a test names only what matters to it. The
// detail is moved into the error, which is why it is taken by value.
core::Error err(ErrorKind kind, std::string detail = "detail", std::string_view operation = "convert") {
  return core::error_new(kind, operation, "/in/photo.png", std::move(detail));
}

// Retry is offered only where running the job again can end otherwise.
TEST(JobFailureText, RetryIsForFailuresARetryCanFix) {
  struct Case {
    ErrorKind kind;
    bool helps;
  };
  for (const Case& c : {Case{ErrorKind::StorageFull, true}, Case{ErrorKind::OutputNotWritable, true},
                        Case{ErrorKind::Cancelled, true}, Case{ErrorKind::QueueFull, true},
                        Case{ErrorKind::EncodeFailed, true}, Case{ErrorKind::SourceChanged, true},
                        Case{ErrorKind::UnsupportedInput, false}, Case{ErrorKind::DecodeFailed, false},
                        Case{ErrorKind::InvalidOptions, false}, Case{ErrorKind::LimitsExceeded, false},
                        Case{ErrorKind::Shutdown, false}}) {
    // The kind is streamed as a number because all cases share this one line, and a bare
    // true/false mismatch would not tell which of them failed.
    EXPECT_EQ(retry_can_help(err(c.kind)), c.helps) << static_cast<int>(c.kind);
  }
}

TEST(JobFailureText, KindsGiveTheirSentenceWithTypographicApostrophesAndAdvice) {
  struct Case {
    ErrorKind kind;
    std::string_view text;
  };
  for (const Case& c : {
           Case{ErrorKind::StorageFull, "There isn’t enough free space. Free some space and try again."},
           Case{ErrorKind::DecodeFailed, "This file couldn’t be read. Try exporting the file again."},
           Case{ErrorKind::ValidationFailed, "The output didn’t pass verification. Try another output format."},
           Case{ErrorKind::NotFound,
                "The file or destination is missing. Choose an available folder you can write to and try again."},
           Case{ErrorKind::Shutdown, "The app is shutting down. Review the file and options, then try again."},
           // One piece of advice, the words every window shows for it.
           Case{ErrorKind::SourceChanged, "The original changed. Add the updated file again."},
       }) {
    // The default detail is the word "detail", and none of the expected sentences contains it: for
    // these kinds the text comes from the kind alone.
    EXPECT_EQ(job_failure_text(err(c.kind)), c.text);
  }
}

// The detail is trimmed and its closing dots become one full stop before advice is added, so "
// input exceeds budget..." gives "input exceeds budget." plus the advice. The word image, in
// capitals too, selects the advice about images. A detail that already ends in "Try ..." gets no
// second piece of advice.
TEST(JobFailureText, LimitsExceededBuildsOnTheDetail) {
  struct Case {
    std::string detail;
    std::string_view text;
  };
  for (const Case& c : {
           Case{"The IMAGE is too wide.", "The IMAGE is too wide. Try a smaller image."},
           Case{"  input exceeds budget...", "input exceeds budget. Try a smaller file or reduce the output size."},
           Case{" Too big. Try a smaller image. ", "Too big. Try a smaller image."},
           Case{"HEIC too big. Try JPEG or WEBP instead.", "HEIC too big. Try JPEG or WEBP instead."},
       }) {
    EXPECT_EQ(job_failure_text(err(ErrorKind::LimitsExceeded, c.detail)), c.text) << c.detail;
  }
}

// Invalid options name their cause and give the advice once.
TEST(JobFailureText, InvalidOptionsNameTheCauseOnce) {
  struct Case {
    std::string detail;
    std::string_view text;
  };
  // The first letter of the cause is raised to a capital. A detail of blanks counts as no cause,
  // leaving the advice alone with no stray space or full stop before it.
  for (const Case& c : {
           Case{"no destination folder was chosen.",
                "No destination folder was chosen. Review the selected options and try again."},
           Case{"  ", "Review the selected options and try again."},
       }) {
    EXPECT_EQ(job_failure_text(err(ErrorKind::InvalidOptions, c.detail)), c.text) << c.detail;
  }
}

TEST(JobFailureText, BackgroundRemoverDetailPassesUnchanged) {
  const std::string detail = "Couldn’t find a subject in photo.png.";
  EXPECT_EQ(job_failure_text(err(ErrorKind::Io, detail, "remove background")), detail);
  // The same kind and detail under another operation must give other words, which proves that the
  // operation name, not the Io kind, lets the detail pass.
  EXPECT_NE(job_failure_text(err(ErrorKind::Io, detail, "convert")), detail);
}

// A refusal already says what is wrong and what to try.
TEST(JobFailureText, ARefusalIsItsSentence) {
  const std::string sentence = "The PDF would be larger than a job may write. Try fewer images at a time.";
  EXPECT_EQ(job_failure_text(core::refusal(ErrorKind::LimitsExceeded, "/in/a.jpg", sentence)), sentence);
  EXPECT_EQ(job_failure_text(core::refusal(ErrorKind::ValidationFailed, "/in/a.pdf", "Nothing was written.")),
            "Nothing was written.");
}

// The start of the title selects the verb phrase, and the subject replaces the rest: "Compress 3
// items" with the subject "3 files" gives "Couldn’t compress 3 files". Background removal also
// needs its own joining words, "the background from". A title with no known start falls back to
// "complete".
TEST(FailureTitle, MatchesOperationsExactlyByPrefixOrFallsBack) {
  struct Case {
    std::string_view title, subject, expected;
  };
  for (const Case& c : {
           Case{"Convert PNG to JPEG", "photo.png", "Couldn’t convert photo.png"},
           Case{"Remove metadata · a.jpg", "a.jpg", "Couldn’t remove metadata a.jpg"},
           Case{"Extract frames clip.mp4", "clip.mp4", "Couldn’t extract frames clip.mp4"},
           Case{"Compress 3 items", "3 files", "Couldn’t compress 3 files"},
           Case{"Remove background · cat.png", "cat.png", "Couldn’t remove the background from cat.png"},
           Case{"Something else", "3 files", "Couldn’t complete 3 files"},
       }) {
    EXPECT_EQ(failure_title(c.title, c.subject), c.expected) << c.title;
  }
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
