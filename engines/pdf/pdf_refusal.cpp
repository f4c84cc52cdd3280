/*
 * Replaces the error of a failed PDF conversion with a sentence written for a person.
 * pdf_road_refusal picks the sentence by error kind, and for some kinds by the detail text; limits
 * go through limit_sentence, which also looks for a page number. pdf_road_outcome does this for a
 * failed outcome, and for a single staged file it wraps the custom validator, so that a check
 * failing later is reworded as well. The choice rests on the wording of details, so a detail
 * reworded where it is made falls through to a more general sentence here.
 */
#include "engines/pdf/pdf_refusal.h"

#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error/refusal.h"
#include "engines/pdf/pdf_engine.h"

namespace quorvanta::engines::pdf {
namespace {

using core::ErrorKind;

constexpr std::string_view kSplit = "Try splitting it into smaller PDFs and converting those.";

// The page a limit error names ("Page 3: ..."), and the detail after it.
std::pair<std::optional<std::uint64_t>, std::string_view> page_of(std::string_view detail) {
  // "Page 3: PDF text exceeds the per-page limit" gives 3 and the text after the colon. If the
  // part between "Page " and the colon isn't wholly a number that fits, the detail comes back
  // whole with no page.
  if (!detail.starts_with("Page ")) return {std::nullopt, detail};
  const std::size_t colon = detail.find(": ");
  std::uint64_t page = 0;
  // The 5 is the length of "Page ". The min keeps the end pointer inside the text when there is no
  // colon, as colon is then npos.
  const auto [end, failure] = std::from_chars(detail.data() + 5, detail.data() + std::min(colon, detail.size()), page);
  if (colon == std::string_view::npos || failure != std::errc() || end != detail.data() + colon) {
    return {std::nullopt, detail};
  }
  return {page, detail.substr(colon + 2)};
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string limit_sentence(std::string_view detail) {
  const auto [page, rest] = page_of(detail);
  const std::string what = page ? fmt::format("Page {} of this PDF", *page) : std::string("This PDF");
  // The literal is split after the dash's last byte because a hex escape would otherwise swallow
  // the digits of "500". The tests run from narrow to broad, and their order matters: "output byte
  // limit" also contains "limit" and would get the memory sentence if that test came first.
  if (rest == "Text extraction is limited to 500 pages per job" || has(rest, "limited to 1\xE2\x80\x93" "500 pages")) {
    return fmt::format("This PDF has more than 500 pages, more than one conversion reads. {}", kSplit);
  }
  if (rest == "PDF text exceeds the per-page limit" || rest == "Recognized text exceeds the per-page limit") {
    // This limit is per page, so without a page number the sentence still speaks of one page, not
    // of the PDF.
    return fmt::format("{} holds more than 4 MiB of text, more than one conversion reads. Try converting a copy of "
                       "the PDF without that page.",
                       page ? what : std::string("A page of this PDF"));
  }
  if (has(rest, "deadline")) {
    return fmt::format("Converting this PDF took longer than one conversion may take. {}", kSplit);
  }
  if (has(rest, "output byte limit") || has(rest, "row limit") || has(rest, "column limit")) {
    return fmt::format("{} would make a larger file than one conversion may write. {}", what, kSplit);
  }
  if (has(rest, "allocation") || has(rest, "decode") || has(rest, "limit")) {
    return fmt::format("{} needs more memory to convert than one conversion may use. {}", what, kSplit);
  }
  // Reached when the detail holds none of the known words.
  return fmt::format("Converting this PDF would go past the limits of one conversion. {}", kSplit);
}

std::string sentence_for(const core::Error& error) {
  const std::string_view detail = error.detail;
  // A kind without a case of its own, and an unsupported input whose detail matches none of the
  // texts below, both end at the last sentence, which calls the PDF damaged.
  switch (error.kind) {
    case ErrorKind::UnsupportedInput:
      // These details are compared whole, so one changed character at their source loses the
      // match.
      if (detail == "This PDF is password-protected or encrypted.") {
        return "This PDF is password-protected or encrypted. Try removing the password in a PDF viewer and "
               "converting the copy it saves.";
      }
      if (detail == "This PDF has no selectable text, and text recognition isn't included in this build.") {
        return "This PDF has no selectable text, and text recognition isn't included in this build. Install "
               "tesseract (Debian's tesseract-ocr) to read scanned pages.";
      }
      if (detail == "No text found in this PDF") {
        return "No text was found in this PDF, neither selectable text nor words that text recognition could "
               "read. If it is a scan, try a sharper or straighter one.";
      }
      if (detail == "PDF has no pages") return "This PDF has no pages, so there is nothing to convert.";
      if (detail == "expected one PDF source") return "This conversion takes one PDF at a time. Try them one by one.";
      break;
    case ErrorKind::LimitsExceeded:
      return limit_sentence(detail);
    case ErrorKind::SourceChanged:
      return "The PDF changed while it was being converted. Try again once nothing is writing to it.";
    case ErrorKind::ValidationFailed:
      return "The converted file did not read back as it was written, so it was not saved. Try the conversion "
             "again.";
    case ErrorKind::EncodeFailed:
      return "The converted file could not be made. Try the conversion again.";
    case ErrorKind::UnsupportedConversion:
      // A missing helper or engine is told in its own words, which say what
      // to install; PDFium's loader speaks of itself.
      if (detail.starts_with(kPdfiumNotInstalled) || has(detail, "PDFium")) {
        return "This build cannot convert PDFs: its PDF library is missing or could not be loaded. Try reinstalling "
               "Quorvanta.";
      }
      return std::string(detail);
    case ErrorKind::NotFound:
      return "The PDF is no longer where it was. Try adding it again.";
    case ErrorKind::StorageFull:
      return "The converted file did not fit on the disk. Try freeing some space or choosing another folder.";
    case ErrorKind::OutputNotWritable:
      return "The converted file could not be written to the output folder. Try another folder.";
    case ErrorKind::Io:
      return fmt::format("The PDF or the converted file could not be read or written ({}). Try again, or another "
                         "folder.",
                         detail);
    default:
      break;
  }
  return "This PDF is damaged and could not be read. Try opening it in a PDF viewer, saving a copy and converting "
         "the copy.";
}

// A staged output's own check, telling its failures as refusals.
class RefusingValidator final : public core::FileValidator {
 public:
  // Shares ownership of the wrapped validator, which must not be null: validate() calls it without
  // a test.
  explicit RefusingValidator(std::shared_ptr<const core::FileValidator> inner) : inner_(std::move(inner)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override {
    // The wrapped check gets the same arguments, and its success passes through; only an error is
    // changed.
    auto checked = inner_->validate(fd, path, limits, progress);
    if (!checked) return std::unexpected(pdf_road_refusal(std::move(checked).error()));
    return {};
  }

 private:
  std::shared_ptr<const core::FileValidator> inner_;
};

void refuse_in_checks(core::OutputValidator& validator) {
  // Only the two custom kinds carry a validator object to wrap. Others stay as they are.
  if (auto* custom = std::get_if<core::CustomValidator>(&validator)) {
    // The old pointer moves into the wrapper before the wrapper takes its place, so the output
    // keeps a single validator that leads to the first.
    custom->validator = std::make_shared<const RefusingValidator>(std::move(custom->validator));
  } else if (auto* weighed = std::get_if<core::CustomWithProgressValidator>(&validator)) {
    weighed->validator = std::make_shared<const RefusingValidator>(std::move(weighed->validator));
  }
}

}  // namespace

core::Error pdf_road_refusal(core::Error error) {
  // Because a refusal passes unchanged, an error already reworded by the validator can come
  // through here again without losing its sentence.
  if (core::is_refusal(error) || error.kind == ErrorKind::Cancelled) return error;
  // Kind and path are kept for the code that handles the error; the sentence takes the place of
  // the detail.
  return core::refusal(error.kind, error.path, sentence_for(error));
}

core::Result<core::EngineOutput> pdf_road_outcome(core::Result<core::EngineOutput> outcome) {
  if (!outcome) return std::unexpected(pdf_road_refusal(std::move(outcome).error()));
  // Only an outcome with a single staged file has its checks wrapped; other outcomes are returned
  // as they came.
  if (auto* single = std::get_if<core::StagedFileOutput>(&*outcome)) refuse_in_checks(single->file.validator);
  return outcome;
}

}  // namespace quorvanta::engines::pdf
