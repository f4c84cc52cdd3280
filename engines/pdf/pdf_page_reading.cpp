/*
 * Turns the characters of a PDFium text page into lines and words without reordering them.
 * pdf_page_reading walks the characters by index, drops those outside the visible box or without a
 * usable size, and feeds the rest to a LineBuilder, which opens lines and words only when a
 * character arrives and pushes finished lines into the result vector. White space parts words, a
 * line break or the end of the page closes a line. load_reading_page comes before this, as the
 * text page has to be taken from the page it returns for flattened annotations to be read.
 */
#include "engines/pdf/pdf_page_reading.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/error/utf8.h"
#include "engines/pdf/pdf_render.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;

namespace {

// Sorts the caller's vector in place, so its order is lost. An even count averages the two middle
// values: 10, 12 gives 11.
double median_of(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool line_break(unsigned int code) { return code == 0x0A || code == 0x0D || code == 0x2028 || code == 0x2029; }

// The size a character is seen at whatever its turn: the font size times the
// length of the text matrix's vertical axis (a unit for our library, the
// vertical scale for PDFium's).
double seen_size(double font_size, const std::optional<FS_MATRIX>& matrix) {
  // The length of the axis doesn't change with rotation: a size of 1 under c = 0, d = 12 or under
  // c = -12, d = 0 comes out as 12 both times. A scale of zero or one that isn't finite falls back
  // to the bare font size.
  const double size = std::fabs(font_size);
  if (!matrix) return size;
  const double scale = std::hypot(static_cast<double>(matrix->c), static_cast<double>(matrix->d));
  return std::isfinite(scale) && scale > 0 ? size * scale : size;
}

// Holds the open line and word between calls. A word is open only while a line is, and end_line()
// must follow the last character or that line never reaches the vector.
class LineBuilder {
 public:
  explicit LineBuilder(std::vector<PdfReadingLine>& lines) : lines_(lines) {}

  void space() {
    end_word();
    space_ = true;
  }

  void add(char32_t code, double x, double y, double left, double bottom, double right, double top, double size,
           const std::optional<FS_MATRIX>& matrix) {
    // The first character alone sets the line's direction and baseline; the matrices of later ones
    // don't change them.
    if (!line_) {
      line_.emplace();
      const double a = matrix ? matrix->a : 1, b = matrix ? matrix->b : 0;
      const double norm = std::hypot(a, b);
      if (std::isfinite(norm) && norm > 0) {
        line_->cos = a / norm;
        line_->sin = b / norm;
      }
      // For level text this is y; for text running straight up (cos 0, sin 1) it is -x.
      line_->across = -x * line_->sin + y * line_->cos;
      space_ = false;
    }
    if (!word_) {
      // The space is written only when the next word opens, so a run of white space becomes one
      // space and a line neither starts nor ends with one.
      if (space_ && !line_->text.empty()) line_->text += ' ';
      word_.emplace(PdfReadingWord{{}, left, bottom, right, top, size});
    }
    space_ = false;
    const std::string utf8 = core::utf8_encode(code);
    word_->text += utf8;
    line_->text += utf8;
    word_->left = std::min(word_->left, left);
    word_->bottom = std::min(word_->bottom, bottom);
    word_->right = std::max(word_->right, right);
    word_->top = std::max(word_->top, top);
    sizes_.push_back(size);
  }

  void end_line() {
    end_word();
    // A break with no character since the last one adds no empty line.
    if (line_ && !line_->words.empty()) {
      line_->size = median_of(sizes_);
      lines_.push_back(std::move(*line_));
    }
    line_.reset();
    sizes_.clear();
    space_ = false;
  }

 private:
  void end_word() {
    if (word_ && line_) line_->words.push_back(std::move(*word_));
    word_.reset();
  }

  std::vector<PdfReadingLine>& lines_;
  std::optional<PdfReadingLine> line_;
  std::optional<PdfReadingWord> word_;
  std::vector<double> sizes_;
  bool space_ = false;
};

}  // namespace

std::expected<PdfiumPagePtr, PdfiumFailure> load_reading_page(const PdfiumApi& api, const PdfiumDocument& document,
                                                              int index) {
  auto page = load_page(api, document, index);
  // Only FLATTEN_SUCCESS means the page was changed. With nothing to flatten, or a failed
  // flattening, the page already loaded is returned, as is a load error.
  if (!page || api.FPDFPage_Flatten(page->get(), FLAT_NORMALDISPLAY) != FLATTEN_SUCCESS) return page;
  page->reset();
  return load_page(api, document, index);
}

bool readable_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    // A length of zero would keep the loop from advancing, so it ends the scan and counts as
    // readable.
    if (length == 0) return true;
    const char32_t c = core::utf8_decode(text, i, length);
    if (!core::is_unicode_white_space(c) && c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) return true;
    i += length;
  }
  return false;
}

// The dot product of two unit vectors is the cosine of the angle between them: above 0.99 they
// differ by about 8 degrees at most, and opposite lines give -1.
bool same_direction(const PdfReadingLine& a, const PdfReadingLine& b) { return a.cos * b.cos + a.sin * b.sin > 0.99; }

core::Result<std::vector<PdfReadingLine>> pdf_page_reading(const PdfiumApi& api, FPDF_TEXTPAGE text_page,
                                                           const core::PdfBoxRect& visible,
                                                           const core::PdfBudget& budget, const fs::path& path) {
  const double x0 = std::min(visible[0], visible[2]), x1 = std::max(visible[0], visible[2]);
  const double y0 = std::min(visible[1], visible[3]), y1 = std::max(visible[1], visible[3]);
  std::vector<PdfReadingLine> lines;
  LineBuilder builder(lines);
  std::uint64_t kept = 0;
  const int count = std::max(api.FPDFText_CountChars(text_page), 0);
  for (int i = 0; i < count; ++i) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    const unsigned int code = api.FPDFText_GetUnicode(text_page, i);
    // Surrogates and values past the Unicode range are skipped without ending the word around
    // them.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) continue;
    if (line_break(code)) {
      builder.end_line();
      continue;
    }
    // A control character stands where a space was drawn in fonts whose
    // space glyph maps to one (0x02 is common): it parts words as a space.
    if (core::is_unicode_white_space(code) || code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      builder.space();
      continue;
    }
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!api.FPDFText_GetCharBox(text_page, i, &left, &right, &bottom, &top)) {
      return std::unexpected(pdfium_error(path, PdfiumFailure{"FPDFText_GetCharBox", "character box not read"}));
    }
    double x = 0, y = 0;
    if (!api.FPDFText_GetCharOrigin(text_page, i, &x, &y)) {
      return std::unexpected(pdfium_error(path, PdfiumFailure{"FPDFText_GetCharOrigin", "character origin not read"}));
    }
    const double cx = (left + right) / 2, cy = (bottom + top) / 2;
    // The negated test also drops a character whose centre is NaN, as comparisons with NaN are
    // false.
    if (!(cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) || !std::isfinite(x) || !std::isfinite(y)) continue;
    FS_MATRIX read{};
    std::optional<FS_MATRIX> matrix;
    if (api.FPDFText_GetMatrix(text_page, i, &read)) matrix = read;
    const double size = seen_size(api.FPDFText_GetFontSize(text_page, i), matrix);
    if (!std::isfinite(size) || !(size > 0)) continue;
    builder.add(static_cast<char32_t>(code), x, y, left, bottom, right, top, size, matrix);
    ++kept;
    // Charges the running total, not one step: the third character kept charges 768.
    QV_TRY(core::pdf_charge_allocation(budget, core::pdf_saturating_mul(kept, 256), path));
  }
  // The text need not end in a line break, so the last line is closed here.
  builder.end_line();
  return lines;
}

}  // namespace quorvanta::engines::pdf
