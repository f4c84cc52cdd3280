/*
 * Checks how failures of two PDF jobs, making a PDF searchable and building one from images, are
 * turned into sentences with a next step. Each row builds an Error from a kind and a detail text,
 * passes it to the function under test and compares the whole sentence. Known details choose their
 * own sentence and unknown ones fall back to one for the kind. The loops also check that the
 * folder path doesn't leak into the text.
 */
#include "core/texts/pdf_refusal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvanta::core {
namespace {

// Builds an Error in which usually just kind and detail vary. The default path lies below /home/u
// on purpose, so the searches for that prefix have something to find if a sentence ever includes
// the path.
Error failure(ErrorKind kind, std::string detail, std::string_view operation = "process PDF",
              std::filesystem::path path = "/home/u/scans/scan.pdf") {
  return error_new(kind, operation, std::move(path), std::move(detail));
}

// Shared by both tests; the detail is an owned string because it is copied into each Error, while
// the sentence only views a literal.
struct Case {
  ErrorKind kind;
  std::string detail;
  std::string_view sentence;
};

// The jobs' own failures each have their sentence; the others read by kind.
// No sentence names the kind, the operation or the path.
TEST(SearchablePdfRefusalText, EveryFailureReadsAsASentenceWithWhatToTry) {
  // The detail is part of the contract: a job that rewords its message drops to the sentence for
  // the kind. LimitsExceeded shows this with three results, one for the page limit, one for the
  // deadline and one for any other limit. ValidationFailed likewise has a sentence for misplaced
  // words and a general one.
  const Case cases[] = {
      {ErrorKind::UnsupportedInput, std::string(kNoRecognizedWordsText),
       "Text recognition found no words in this PDF. If its pages hold text, straighten the scan and try again."},
      {ErrorKind::UnsupportedInput, "This PDF is already searchable.", "This PDF is already searchable."},
      {ErrorKind::ValidationFailed, "Searchable PDF text did not match recognized words",
       "The recognized words couldn’t be placed so that PDF readers find them, so nothing was written. Try a "
       "straighter or sharper scan."},
      {ErrorKind::LimitsExceeded, "Text recognition is limited to 500 pages per job",
       "Text recognition is limited to 500 pages per job. Split the PDF and make each part searchable."},
      {ErrorKind::LimitsExceeded, "PDF job deadline exceeded",
       "Making this PDF searchable took longer than a job may take. Split the PDF and make each part searchable."},
      {ErrorKind::UnsupportedInput, "This PDF is password-protected or encrypted.",
       "This PDF is password-protected or encrypted. Remove the protection and try again."},
      {ErrorKind::DecodeFailed, "Text recognition failed",
       "Text recognition failed on a page of this PDF. Try again, or try a clearer scan."},
      {ErrorKind::UnsupportedConversion,
       "Recognizing Russian needs the extra language pack, which isn't included in this build",
       "Recognizing Russian needs the extra language pack, which isn’t included in this build. Choose another "
       "language and try again."},
      // By kind: a reader's own words and unknown limits.
      {ErrorKind::DecodeFailed, "qpdf: xref not found",
       "This PDF couldn’t be read; it may be damaged. Try a copy of it saved again by a PDF reader."},
      {ErrorKind::LimitsExceeded, "PDF object count limit exceeded",
       "This PDF is larger or more complex than a job may handle. Split the PDF and make each part searchable."},
      {ErrorKind::ValidationFailed, "something else",
       "The searchable copy didn’t pass its check, so nothing was written. Try a copy of the PDF saved again by a "
       "PDF reader."},
      {ErrorKind::StorageFull, "No space left on device",
       "There isn’t enough disk space. Free some space and retry."},
  };
  for (const Case& c : cases) {
    // The operation stays at its default, since the expected sentences don't depend on it.
    const std::string text = searchable_pdf_refusal_text(failure(c.kind, c.detail));
    EXPECT_EQ(text, c.sentence) << c.detail;
    EXPECT_EQ(text.find("/home/u"), std::string::npos);
    // Guards against the internal name of the kind reaching the user, even if a sentence in the
    // table were changed to contain it.
    EXPECT_EQ(text.find(error_kind_name(c.kind)), std::string::npos) << text;
  }
}

TEST(ImagePdfRefusalText, TheImageIsNamedByItsFileName) {
  const std::filesystem::path photo = "/home/u/Pictures/IMG_0042.jpg";
  // Failures of one picture quote its file name, while those of the whole job, such as the output
  // size, memory or page order, speak of the PDF or the images and leave the name out even though
  // the error carries a path.
  const Case cases[] = {
      {ErrorKind::UnsupportedInput, "image decoder is not available for this format",
       "“IMG_0042.jpg” is in a format that can’t be put into a PDF here. Convert it to PNG or JPEG first."},
      {ErrorKind::LimitsExceeded, "image dimensions exceed limits",
       "“IMG_0042.jpg” is too large to put into a PDF. Try a smaller copy of it."},
      {ErrorKind::UnsupportedInput, "ICC profile does not match decoded image color space",
       "“IMG_0042.jpg” carries a color profile that doesn’t fit its colors. Save it without the profile and try "
       "again."},
      {ErrorKind::DecodeFailed, "cyclic TIFF page chain",
       "“IMG_0042.jpg” has a damaged page list. Export it again and try again."},
      {ErrorKind::LimitsExceeded, "PDF output byte limit exceeded",
       "The PDF would be larger than a job may write. Try fewer images at a time."},
      {ErrorKind::LimitsExceeded, "PDF allocation limit exceeded",
       "These images need more memory than a job may use. Try fewer or smaller images at a time."},
      {ErrorKind::InvalidOptions, "order must be a permutation of every item",
       "The page order must name every image once. Check it and try again."},
      // A decoder's own words.
      {ErrorKind::DecodeFailed, "Premature end of JPEG file",
       "“IMG_0042.jpg” couldn’t be read; it may be damaged or incomplete. Try exporting it again."},
  };
  for (const Case& c : cases) {
    const std::string text = image_pdf_refusal_text(failure(c.kind, c.detail, "process PDF", photo));
    EXPECT_EQ(text, c.sentence) << c.detail;
    EXPECT_EQ(text.find("/home/u"), std::string::npos);
  }
  // With an empty path there is no name to quote, so the sentence starts with “This image” and
  // otherwise reads the same.
  EXPECT_EQ(image_pdf_refusal_text(failure(ErrorKind::DecodeFailed, "bad Huffman table", "process PDF", {})),
            "This image couldn’t be read; it may be damaged or incomplete. Try exporting it again.");
}

}  // namespace
}  // namespace quorvanta::core
