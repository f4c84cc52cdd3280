/*
 * Maps how recognition ended to nothing, for a usable page, or to one error with its kind and
 * sentence. Only the three usable outcomes have their text measured, so a failed page keeps its
 * own reason whatever its size.
 */
#include "ocr/ocr_outcome.h"

#include <string>

#include "ocr/ocr_languages.h"

namespace quorvanta::ocr {

namespace {

constexpr std::string_view kOperation = "recognize text";

// Adds up line texts only; token texts are not counted. A 10-byte line costs 12 and an empty one
// 2, and a total equal to the budget still passes.
bool within_text_budget(const OcrPage& page) {
  std::uint64_t total = 0;
  for (const Block& block : page.blocks) {
    for (const Line& line : block.lines) {
      const std::uint64_t count = static_cast<std::uint64_t>(line.text.size()) + 2;
      // A sum that wraps could look small, so overflow counts as over budget.
      if (__builtin_add_overflow(total, count, &total)) return false;
    }
  }
  return total <= kPageTextBudget;
}

}  // namespace

std::optional<core::Error> ocr_error_user_text(const OcrPage& page, std::string_view language,
                                               const std::filesystem::path& path) {
  using core::ErrorKind;
  const auto failure = [&](ErrorKind kind, std::string detail) {
    return core::error_new(kind, kOperation, path, std::move(detail));
  };
  switch (page.outcome) {
    case OcrOutcome::complete:
    case OcrOutcome::partial:
    case OcrOutcome::no_text_detected:
      if (within_text_budget(page)) return std::nullopt;
      return failure(ErrorKind::LimitsExceeded, "Recognized text exceeds the per-page limit");
    case OcrOutcome::missing_language_pack:
    case OcrOutcome::unsupported_language:
      // A language code outside the table appears in the sentence as given.
      return failure(ErrorKind::UnsupportedConversion,
                     "Recognizing " + std::string(ocr_language_display_name(language)) +
                         " needs the extra language pack, which isn't included in this build");
    case OcrOutcome::resource_limit:
      return failure(ErrorKind::LimitsExceeded, "Text recognition exceeded the page limit");
    case OcrOutcome::cancelled:
      return failure(ErrorKind::Cancelled, "Text recognition cancelled");
    case OcrOutcome::invalid_input:
      return failure(ErrorKind::UnsupportedInput, "Cannot recognize text in this raster");
    case OcrOutcome::initialization_failure:
      return failure(ErrorKind::DecodeFailed,
                     "Text recognition couldn't start: the configured backend is unavailable");
    // Leaves the switch for the general failure below, which also answers a value outside the
    // enumeration.
    case OcrOutcome::engine_failure:
      break;
  }
  return failure(ErrorKind::DecodeFailed, "Text recognition failed");
}

}  // namespace quorvanta::ocr
