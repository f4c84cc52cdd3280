/*
 * Chooses the sentence shown when making a PDF searchable or putting images into a PDF fails. Both
 * public functions look the error's detail up in their own job's table first; when it has no row
 * there, the error's kind picks a broader sentence, with error_kind_text as the last resort. The
 * searchable job has one more step in between, for a missing recognition language. The image job
 * also names the picture concerned, for which its sentences carry a "{}" placeholder.
 */
#include "core/texts/pdf_refusal_text.h"

#include <fmt/format.h>

#include <array>
#include <span>
#include <utility>

#include "core/texts/error_kind_text.h"
#include "core/texts/path_name.h"

namespace quorvanta::core {
namespace {

using Sentences = std::span<const std::pair<std::string_view, std::string_view>>;

// Compares the whole detail byte for byte, so a changed word or full stop where the error is
// raised makes the lookup miss, and the broader sentence by kind appears instead. An empty view
// means no match, so no table may hold an empty sentence. The returned view points at a string
// literal and stays valid.
std::string_view sentence_for(Sentences table, std::string_view detail) {
  for (const auto& [known, sentence] : table) {
    if (known == detail) return sentence;
  }
  return {};
}

// tool.pdf.make_searchable: its own failures, those of reading the PDF and
// those of the recognition of a page.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kSearchable{{
    {"This PDF is already searchable.", "This PDF is already searchable."},
    {kNoRecognizedWordsText, kNoRecognizedWordsText},
    {"Text recognition is limited to 500 pages per job",
     "Text recognition is limited to 500 pages per job. Split the PDF and make each part searchable."},
    {"Searchable PDF text did not match recognized words",
     "The recognized words couldn’t be placed so that PDF readers find them, so nothing was written. Try a "
     "straighter or sharper scan."},
    {"Searchable PDF appearance changed",
     "Adding the text would change how the pages look, so nothing was written. Try a copy of the PDF saved again "
     "by a PDF reader."},
    {"Searchable PDF page count changed",
     "The searchable copy didn’t keep every page, so nothing was written. Try a copy of the PDF saved again by a "
     "PDF reader."},
    {"PDF page exceeds 72 DPI validation budget",
     "A page of this PDF is too large to check once the text is added. Try a PDF with smaller pages."},
    {"This PDF is password-protected or encrypted.",
     "This PDF is password-protected or encrypted. Remove the protection and try again."},
    {"PDF job deadline exceeded",
     "Making this PDF searchable took longer than a job may take. Split the PDF and make each part searchable."},
    {"PDF output byte limit exceeded",
     "The searchable PDF would be larger than a job may write. Split the PDF and make each part searchable."},
    {"Recognized text exceeds the per-page limit",
     "A page holds more recognized text than a job may keep. Split the PDF and make each part searchable."},
    {"Text recognition exceeded the page limit",
     "Recognizing a page went past its time or size limit. Try a scan with smaller or fewer pages."},
    {"Cannot recognize text in this raster",
     "A page of this PDF couldn’t be handed to text recognition. Try a copy of the PDF saved again by a PDF reader."},
    {"Text recognition couldn't start: the configured backend is unavailable",
     "Text recognition couldn’t start. Check that tesseract is installed, then try again."},
    {"Text recognition failed", "Text recognition failed on a page of this PDF. Try again, or try a clearer scan."},
    {"PDF rendering library is not installed",
     "PDF pages can’t be drawn because the PDF rendering library is not installed. Install it and try again."},
    {"Text recognition isn't included in this build",
     "Text recognition isn’t included in this build. Install tesseract and try again."},
}};

// Images to PDF ("{}": the image, "“name”" or "This image").
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kImages{{
    {"missing image source", "There is no image to put into a PDF. Add one and try again."},
    {"order must be a permutation of every item", "The page order must name every image once. Check it and try again."},
    {"image decoder is not available for this format",
     "{} is in a format that can’t be put into a PDF here. Convert it to PNG or JPEG first."},
    {"The image format could not be determined.",
     "{} isn’t a picture Quorvanta can read. Check the file, or export it again as PNG or JPEG."},
    {"image dimensions exceed limits", "{} is too large to put into a PDF. Try a smaller copy of it."},
    {"floating-point TIFF samples are not supported",
     "{} stores floating-point samples, which a PDF can’t hold. Save it with 8- or 16-bit samples and try again."},
    {"ICC profile does not match decoded image color space",
     "{} carries a color profile that doesn’t fit its colors. Save it without the profile and try again."},
    {"invalid image resolution",
     "{} records a resolution that gives no usable page size. Set its resolution and try again."},
    {"invalid TIFF IFD", "{} has a damaged page list. Export it again and try again."},
    {"cyclic TIFF page chain", "{} has a damaged page list. Export it again and try again."},
    {"invalid TIFF page directory", "{} has a damaged page list. Export it again and try again."},
    {"invalid TIFF next page offset", "{} has a damaged page list. Export it again and try again."},
    {"TIFF entry limit exceeded", "{} describes its pages with more entries than a job may read. Export it again."},
    {"PDF has no pages", "{} holds no pages. Export it again and try again."},
    {"PDF page count limit exceeded",
     "These images would make more pages than a PDF job may hold. Try fewer images at a time."},
    {"PDF output byte limit exceeded", "The PDF would be larger than a job may write. Try fewer images at a time."},
    {"PDF job deadline exceeded",
     "Putting these images into a PDF took longer than a job may take. Try fewer images at a time."},
    {"image PDF page count changed",
     "The PDF didn’t keep one page for every image, so nothing was written. Try again."},
}};

// Built to open a sentence, hence the capital in "This image": a path ending in "photo.tif" gives
// "“photo.tif” is too large to put into a PDF." An empty path, or one through the program's
// working entries, has no name to show and gives "This image".
std::string image_subject(const Error& error) {
  if (const auto name = user_file_name(error.path)) return fmt::format("“{}”", *name);
  return "This image";
}

}  // namespace

std::string searchable_pdf_refusal_text(const Error& error) {
  // The table comes before the kind because it is more precise. The same detail can have a row in
  // both tables with different advice: "PDF output byte limit exceeded" suggests splitting the PDF
  // here, but fewer images in image_pdf_refusal_text.
  if (const std::string_view sentence = sentence_for(kSearchable, error.detail); !sentence.empty()) {
    return std::string(sentence);
  }
  // Only the two ends are fixed; the words between them vary, so an exact table row can't match
  // this detail.
  if (error.detail.starts_with("Recognizing ") && error.detail.ends_with(" which isn't included in this build")) {
    // The language pack sentence of the recognition, with what to try.
    std::string text = error.detail;
    // The ends_with test guarantees that the last 28 bytes are this phrase, so the position can't
    // underflow. The 5 bytes of "isn't" give way to "isn’t" with the curly apostrophe the other
    // sentences use, which takes 7 bytes in UTF-8.
    text.replace(text.size() - std::string_view("isn't included in this build").size(), 5, "isn’t");
    // The detail ends without a full stop, so the addition brings its own.
    return text + ". Choose another language and try again.";
  }
  // Reached when the detail matched nothing above. It is dropped from here on, so a library's own
  // wording can't reach the user.
  switch (error.kind) {
    case ErrorKind::DecodeFailed:
      return "This PDF couldn’t be read; it may be damaged. Try a copy of it saved again by a PDF reader.";
    case ErrorKind::LimitsExceeded:
      return "This PDF is larger or more complex than a job may handle. Split the PDF and make each part "
             "searchable.";
    case ErrorKind::ValidationFailed:
      return "The searchable copy didn’t pass its check, so nothing was written. Try a copy of the PDF saved again "
             "by a PDF reader.";
    case ErrorKind::UnsupportedInput:
      return "This PDF can’t be made searchable. Try a copy of it saved again by a PDF reader.";
    case ErrorKind::EncodeFailed: return "The searchable PDF couldn’t be written. Try again.";
    default: return std::string(error_kind_text(error.kind));
  }
}

std::string image_pdf_refusal_text(const Error& error) {
  const std::string subject = image_subject(error);
  if (const std::string_view sentence = sentence_for(kImages, error.detail); !sentence.empty()) {
    // The sentence is chosen at run time, so fmt::runtime turns off the compile-time check: a row
    // may use "{}" once and must double any literal brace, or formatting throws. Rows without "{}"
    // simply ignore the subject. Braces in a file name are copied as they are, because the subject
    // is an argument and not part of the format.
    return fmt::format(fmt::runtime(sentence), subject);
  }
  switch (error.kind) {
    case ErrorKind::DecodeFailed:
      return fmt::format("{} couldn’t be read; it may be damaged or incomplete. Try exporting it again.", subject);
    // Speaks of the images together and leaves the subject out, since the advice is about their
    // number and size.
    case ErrorKind::LimitsExceeded:
      return "These images need more memory than a job may use. Try fewer or smaller images at a time.";
    case ErrorKind::UnsupportedInput:
      return fmt::format("{} can’t be put into a PDF here. Convert it to PNG or JPEG first.", subject);
    case ErrorKind::ValidationFailed: return "The PDF didn’t pass its check, so nothing was written. Try again.";
    case ErrorKind::EncodeFailed: return "The PDF couldn’t be written. Try again.";
    default: return std::string(error_kind_text(error.kind));
  }
}

}  // namespace quorvanta::core
