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
// A column keeps its default width (about eight digits) for texts that fit it,
// and is at most about as wide as a page's print area: a longer text wraps.
constexpr double kDefaultCharacters = 8;
constexpr double kWidestColumn = 60;
// A wrapped line of 11-point Inter, with room to spare, and the tallest row
// a workbook may have, in points.
constexpr double kLinePoints = 15;
constexpr double kTallestRow = 409;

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
    each_character(text, [&](char32_t code_point) {
      if (code_point == U'\n') {
        line = 0;
        return;
      }
      line += advance(code_point);
      widest = std::max(widest, line);
    });
    // Half a digit on each side, as the cell's own padding leaves little.
    const double characters = widest + 1;
    return characters <= kDefaultCharacters ? 0 : std::min(characters, kWidestColumn);
  }

  // The lines `text` takes in a column `width` digits wide (0: the default
  // width), wrapped where words end and within words longer than a line.
  std::uint64_t lines(std::string_view text, double width) const {
    const double room = std::max((width > 0 ? width : kDefaultCharacters) - 1, 1.0);
    std::uint64_t count = 1;
    double line = 0;
    double word = 0;
    const auto end_word = [&] {
      if (line > 0 && line + word > room) {
        ++count;
        line = 0;
      }
      for (; word > room; word -= room) ++count;
      line += word;
      word = 0;
    };
    each_character(text, [&](char32_t code_point) {
      if (code_point == U'\n') {
        end_word();
        ++count;
        line = 0;
      } else if (code_point == U' ') {
        end_word();
        line += advance(code_point);
      } else {
        word += advance(code_point);
      }
    });
    end_word();
    return count;
  }

 private:
  // A character the face lacks is drawn in another font: a full em is the
  // widest it is likely to be.
  double advance(char32_t code_point) const {
    if (!glyphs_ || digit_ <= 0) return 1.5;
    const std::uint32_t glyph = glyphs_->glyph_for(code_point);
    return (glyph != 0 ? glyphs_->advance(glyph) : glyphs_->units_per_em()) / digit_;
  }

  template <typename Visit>
  static void each_character(std::string_view text, Visit&& visit) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
      visit(core::utf8_decode(text, i, length));
      i += length;
    }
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
    look.wrap_text = true;
    std::erase_if(page.cell_vector(),
                  [](const sheet::Cell& cell) { return cell.value.as_text().empty(); });
    page.fit_extent();
    look.column_widths.assign(page.column_count, 0);
    for (const sheet::Cell& cell : page.cells()) {
      QV_TRY(sheet::check_sheet_deadline(budget, path));
      double& width = look.column_widths[cell.column];
      width = std::max(width, widths.column_width(cell.value.as_text()));
    }
    // Rows as tall as their most wrapped text: LibreOffice keeps a row's
    // default height when it reads the workbook.
    look.row_heights.assign(page.row_count, 0);
    for (const sheet::Cell& cell : page.cells()) {
      QV_TRY(sheet::check_sheet_deadline(budget, path));
      const std::uint64_t lines =
          widths.lines(cell.value.as_text(), look.column_widths[cell.column]);
      if (lines < 2) continue;
      double& height = look.row_heights[cell.row];
      height = std::max(height, std::min(kTallestRow, kLinePoints * static_cast<double>(lines)));
    }
  }
  core::MemoryZipSink sink;
  QV_TRY(sheet::write_xlsx_package(workbook, layout, sink, path, budget));
  return sink.take();
}

}  // namespace quorvanta::engines::documents
