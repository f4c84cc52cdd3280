#include "engines/documents/delimited_sheet.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "assets/fonts/fonts.h"
#include "core/detect/zip_writer.h"
#include "core/error/utf8.h"
#include "core/fonts/embedded.h"
#include "core/fonts/glyphs.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_writing.h"

namespace quorvanta::engines::documents {
namespace {

namespace sheet = core::sheet;

constexpr std::string_view kSheetFont = "Inter";
// A column keeps its default width (about eight digits) for texts that fit it.
constexpr double kDefaultCharacters = 8;
constexpr double kWidestColumn = 255;

// Widths of texts set in the sheet's face, in widths of its digit zero: the
// unit a column width is given in.
class TextWidths {
 public:
  TextWidths()
      : glyphs_(core::fonts::GlyphSet::open(core::fonts::FaceSource{
            core::fonts::embedded_face_bytes(assets::FontFace::InterRegular), 0})) {
    if (glyphs_) {
      const std::uint32_t zero = glyphs_->glyph_for(U'0');
      digit_ = zero != 0 ? glyphs_->advance(zero) : 0;
    }
  }

  // The column width that shows `text`'s widest line whole, or 0 (the
  // default) when that line fits the default width.
  double column_width(std::string_view text) const {
    double widest = 0;
    double line = 0;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
      const char32_t code_point = core::utf8_decode(text, i, length);
      i += length;
      if (code_point == U'\n') {
        line = 0;
        continue;
      }
      line += advance(code_point);
      widest = std::max(widest, line);
    }
    // Half a digit on each side, as the cell's own padding leaves little.
    const double characters = widest + 1;
    return characters <= kDefaultCharacters ? 0 : std::min(characters, kWidestColumn);
  }

 private:
  // A character the face lacks is drawn in another font: a full em is the
  // widest it is likely to be.
  double advance(char32_t code_point) const {
    if (!glyphs_ || digit_ <= 0) return 1.5;
    const std::uint32_t glyph = glyphs_->glyph_for(code_point);
    return (glyph != 0 ? glyphs_->advance(glyph) : glyphs_->units_per_em()) / digit_;
  }

  std::optional<core::fonts::GlyphSet> glyphs_;
  double digit_ = 0;
};

}  // namespace

core::Result<std::string> delimited_sheet_package(std::string_view bytes, std::string_view format,
                                                  std::string_view title,
                                                  const std::filesystem::path& path,
                                                  const sheet::SheetBudget& budget) {
  sheet::Workbook workbook = QV_TRY(sheet::read_workbook_bytes(bytes, path, format, budget));
  const TextWidths widths;
  sheet::XlsxLayout layout;
  layout.font = kSheetFont;
  for (sheet::Worksheet& page : workbook.sheets) {
    sheet::XlsxSheetLayout& look = layout.sheets.emplace_back();
    look.page_header = title;
    std::erase_if(page.cell_vector(),
                  [](const sheet::Cell& cell) { return cell.value.as_text().empty(); });
    page.fit_extent();
    look.column_widths.assign(page.column_count, 0);
    for (const sheet::Cell& cell : page.cells()) {
      QV_TRY(sheet::check_sheet_deadline(budget, path));
      double& width = look.column_widths[cell.column];
      width = std::max(width, widths.column_width(cell.value.as_text()));
    }
  }
  core::MemoryZipSink sink;
  QV_TRY(sheet::write_xlsx_package(workbook, layout, sink, path, budget));
  return sink.take();
}

}  // namespace quorvanta::engines::documents
