// The one reading of a page's text that every road out of a PDF lays out:
// PDFium's characters in its reading order, kept where the page's visible
// box shows them, cut into the lines that order gives (a line ends at a line
// break) and each line into its words (a word ends at white space or a
// control character). Spaces stand where the reading put them, turned and
// upside-down lines keep their place in the order, and nothing is sorted
// again by position.
//
// Plain text is this reading as PDFium writes it out; Markdown, HTML and the
// documents made from them join its lines into paragraphs and headings, and
// the workbooks place its words.
//
// Every PDFium call happens with the lock held by the caller.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_page_geometry.h"
#include "engines/pdf/pdf_render.h"
#include "engines/pdf/pdfium_library.h"

namespace quorvanta::engines::pdf {

// A word with its box in the page's own space.
struct PdfReadingWord {
  std::string text;
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  double size = 0;  // the font size of its first character, as seen on the page
};

struct PdfReadingLine {
  std::string text;  // its words, with the spaces the reading put between them
  std::vector<PdfReadingWord> words;
  // The writing direction in page space, a unit vector.
  double cos = 1;
  double sin = 0;
  // Where the first character's baseline lies across the writing direction
  // (along its upward normal), in page units: the next line of a paragraph
  // has a smaller value.
  double across = 0;
  double size = 0;  // the median size of its characters
};

// Page `index` as the reading takes it: with its annotations and form fields
// flattened into it, so that a filled form's answers are read where they
// stand, as their appearance streams draw them. A page that had any is
// loaded again after the flattening, as PDFium asks.
std::expected<PdfiumPagePtr, PdfiumFailure> load_reading_page(const PdfiumApi& api, const PdfiumDocument& document,
                                                              int index);

// The lines of a loaded text page, within `visible` (left, bottom, right,
// top in page space: a character counts when the centre of its box is
// inside). Charges 256 bytes a character kept.
core::Result<std::vector<PdfReadingLine>> pdf_page_reading(const PdfiumApi& api, FPDF_TEXTPAGE text_page,
                                                           const core::PdfBoxRect& visible,
                                                           const core::PdfBudget& budget,
                                                           const std::filesystem::path& path);

// Whether a page's text holds anything to read: a character that is neither
// white space nor a control character (glyphs a font maps to no text come
// out as control characters).
bool readable_text(std::string_view text);

// Whether two lines run the same way.
bool same_direction(const PdfReadingLine& a, const PdfReadingLine& b);

}  // namespace quorvanta::engines::pdf
