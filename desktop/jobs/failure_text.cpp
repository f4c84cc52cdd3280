/*
 * Turns a core::Error into words for the user, tells by error kind whether a retry is worth
 * offering, and builds the "Couldn’t …" title of a failed batch. job_failure_text tries its
 * special cases in a fixed order and falls back to a table indexed by error kind. failure_title
 * works backwards from the batch's title to the catalog operation behind it. Nothing is kept
 * between calls.
 */
#include "desktop/jobs/failure_text.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "core/catalog/operation_catalog.h"
#include "core/error/refusal.h"
#include "core/error/utf8.h"
#include "core/texts/error_kind_text.h"
#include "core/texts/operation_titles.h"

namespace quorvanta::desktop::jobs {
namespace {

using core::ErrorKind;

struct KindWords {
  std::string_view sentence;
  std::string_view advice;
};

constexpr std::string_view kRetryAdvice = "Review the file and options, then try again.";
constexpr std::string_view kFolderAdvice = "Choose an available folder you can write to and try again.";
constexpr std::string_view kExportAdvice = "Try exporting the file again.";
constexpr std::string_view kFormatAdvice = "Try another output format.";

// Indexed by the numeric value of ErrorKind, so the rows must stay in the enum's order and a new
// kind needs its row at the same place. Missing rows at the end would still compile and read as
// empty text. The two blank rows are never read, because job_failure_text returns for those kinds
// before the lookup.
constexpr std::array<KindWords, core::kErrorKindCount> kWords{{
    {"The file or destination is missing.", kFolderAdvice},
    {"This operation needs a regular file.", kRetryAdvice},
    {"This file format isn't supported.", kExportAdvice},
    {"This conversion isn't available.", kFormatAdvice},
    {"", ""},  // LimitsExceeded: built from the detail
    {"This file couldn't be read.", kExportAdvice},
    {"The output couldn't be created.", kFormatAdvice},
    {"Choose a folder you can write to.", kFolderAdvice},
    {"There isn't enough free space.", "Free some space and try again."},
    {"All available output names are taken.", "Choose another output name or folder."},
    {"", ""},  // SourceChanged: the shared sentence, which is its own advice
    {"The output didn't pass verification.", kFormatAdvice},
    {"The operation was canceled.", kRetryAdvice},
    {"A file could not be accessed.", kFolderAdvice},
    {"Review the selected options and try again.", kRetryAdvice},
    {"The job couldn't continue. Try again.", kRetryAdvice},
    {"The queue is full. Wait for a job to finish.", kRetryAdvice},
    {"The app is shutting down.", kRetryAdvice},
}};

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty: an empty pattern matches everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Covers exactly the three contractions used in kWords. A sentence with another one keeps its
// straight apostrophe until a line is added here.
std::string typographic(std::string_view sentence) {
  std::string text(sentence);
  replace_all(text, "couldn't", "couldn’t");
  replace_all(text, "isn't", "isn’t");
  replace_all(text, "didn't", "didn’t");
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, which bytes above 127 can be where char is
  // signed, hence the cast first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

// The detail itself is the sentence, and the word "image" in it picks the advice. "The image is
// too large." becomes "The image is too large. Try a smaller image."; trailing periods are cut
// first so that the format's own does not double them. A detail that already ends with this
// advice, or names JPEG or WEBP as the way out, is returned with only its outer white space
// removed.
std::string limits_text(const core::Error& error) {
  const std::string_view advice = ascii_lower(error.detail).find("image") != std::string::npos
                                      ? "Try a smaller image."
                                      : "Try a smaller file or reduce the output size.";
  std::string_view d = trim(error.detail);
  if (d.ends_with(advice) || error.detail.find("Try JPEG or WEBP instead.") != std::string::npos) {
    return std::string(d);
  }
  while (d.ends_with('.')) d.remove_suffix(1);
  return fmt::format("{}. {}", d, advice);
}

}  // namespace

std::string job_failure_text(const core::Error& error) {
  // Stands before the tests by kind, so a refusal keeps its own sentence whatever kind it carries.
  if (core::is_refusal(error)) return error.detail;
  // Matched by wording, curly apostrophe included. failed_line in hud_model.cpp repeats this test,
  // so the two have to change together.
  if (error.operation == "remove background" &&
      (error.detail.starts_with("Couldn’t find a subject in ") ||
       error.detail.starts_with("Couldn’t find a person in "))) {
    return error.detail;
  }
  if (error.kind == ErrorKind::LimitsExceeded) return limits_text(error);
  if (error.kind == ErrorKind::SourceChanged) return std::string(core::error_kind_text(error.kind));
  const KindWords& words = kWords[static_cast<std::size_t>(error.kind)];
  if (error.kind == ErrorKind::InvalidOptions) {
    // The sentence is advice already: said once, after the cause.
    std::string_view cause = trim(error.detail);
    while (cause.ends_with('.')) cause.remove_suffix(1);
    // With a detail of "width must be positive." the result is "Width must be positive. Review the
    // selected options and try again."; a blank detail leaves the second sentence alone.
    if (cause.empty()) return std::string(words.sentence);
    std::string text(cause);
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return fmt::format("{}. {}", typographic(text), words.sentence);
  }
  // Only the sentence needs typographic, since no advice text holds a contraction.
  return fmt::format("{} {}", typographic(words.sentence), words.advice);
}

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The last return catches values outside the enum.
bool retry_can_help(const core::Error& error) {
  switch (error.kind) {
    case ErrorKind::NotFound:
    case ErrorKind::OutputNotWritable:
    case ErrorKind::StorageFull:
    case ErrorKind::OutputNameExhausted:
    case ErrorKind::Cancelled:
    case ErrorKind::Io:
    case ErrorKind::EncodeFailed:  // an encoder that ran out of memory may not next time
    case ErrorKind::InvalidTransition:
    case ErrorKind::QueueFull:
    case ErrorKind::SourceChanged: return true;  // the retry reads the changed original again
    case ErrorKind::NotRegularFile:
    case ErrorKind::UnsupportedInput:
    case ErrorKind::UnsupportedConversion:
    case ErrorKind::LimitsExceeded:
    case ErrorKind::DecodeFailed:
    case ErrorKind::ValidationFailed:
    case ErrorKind::InvalidOptions:
    case ErrorKind::Shutdown: return false;
  }
  return false;
}

// Finds the operation in two passes. The first wants an exact title, either whole or with the
// subject cut off the end: "Resize photo.jpg" with subject "photo.jpg" is looked up as "Resize".
// The second accepts a title that merely begins with an operation's title and keeps the longest
// operation title, the later record winning a tie. With no match the text is a plain "Couldn’t
// complete …".
std::string failure_title(std::string_view batch_title, std::string_view subject) {
  std::string_view stripped = batch_title;
  if (stripped.ends_with(subject)) stripped.remove_suffix(subject.size());
  stripped = core::trim_unicode_white_space(stripped);

  const core::OperationRecord* chosen = nullptr;
  for (const core::OperationRecord& record : core::operation_catalog()) {
    const std::string title = core::job_operation_title(record.id, std::nullopt);
    if (title == batch_title || title == stripped) {
      chosen = &record;
      break;
    }
  }
  if (!chosen) {
    std::size_t best = 0;
    for (const core::OperationRecord& record : core::operation_catalog()) {
      if (record.id.starts_with("convert.")) continue;
      const std::string title = core::job_operation_title(record.id, std::nullopt);
      // The length test comes first because it makes the index after the title valid. Requiring a
      // space there keeps an operation's title from matching the start of a longer word.
      if (batch_title.size() <= title.size() || !batch_title.starts_with(title) ||
          batch_title[title.size()] != ' ') {
        continue;
      }
      const std::size_t length = core::operation_title(record.id).size();
      if (!chosen || length >= best) {
        chosen = &record;
        best = length;
      }
    }
  }
  if (!chosen) return fmt::format("Couldn’t complete {}", subject);
  // This title needs words in the middle of the phrase, which the general "verb subject" form
  // below cannot give.
  if (chosen->id == "tool.image.remove_background") {
    return fmt::format("Couldn’t remove the background from {}", subject);
  }
  // All conversions share one verb, so the target format does not appear in the title.
  const std::string verb = chosen->id.starts_with("convert.") ? "convert" : core::operation_title(chosen->id);
  return fmt::format("Couldn’t {} {}", ascii_lower(verb), subject);
}

std::string core_error_text(const core::Error& error) { return core::error_text(error); }

}  // namespace quorvanta::desktop::jobs
