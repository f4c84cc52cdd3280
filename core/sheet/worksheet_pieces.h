// Reading one large worksheet part in pieces side by side.
//
// A worksheet's rows follow one another inside <sheetData>. Where a row's end
// tag is followed at once by the next row's start tag, the part can be cut
// there. Each piece goes to a reader of its own, framed by the text before
// the root element and the start tags the rows sit in (and closed by their
// end tags), so that every piece must be well formed on its own. A cut in a
// wrong place (inside a comment, a CDATA section or a tag, or at another
// depth) leaves some piece ill formed. Then, and whenever a piece fails for
// any other reason, the part is read again whole: results and errors are
// always those of the whole read. The pieces' cells are stored in document
// order with the same checks as the whole read's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/sheet/sheet_budget.h"
#include "core/sheet/workbook_readers.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::core::sheet {

enum class WorksheetReading : std::uint8_t { Whole, Pieces };

// Parts of less than two of these are read whole.
inline constexpr std::size_t kWorksheetPieceBytes = std::size_t{1} << 20;

// Makes the handler of one piece, which hands its cells to `sink`.
// `continuation`: the piece does not start the part, so the number of a row
// without one before the piece's first numbered row is unknown there; the
// handler must then fail, and the part is read whole.
using WorksheetHandlerFactory =
    std::function<std::unique_ptr<xml::XmlHandler>(CellSink& sink, bool continuation)>;

// Reads the worksheet part `text` into `builder`: in pieces when the part is
// large, there are processors to spare and the budget runs on the steady
// clock; else, or when the pieces fail, whole.
Result<WorksheetReading> read_worksheet_part(std::string_view text, std::string_view part,
                                             SheetBuilder& builder,
                                             const WorksheetHandlerFactory& make_handler,
                                             const std::filesystem::path& path,
                                             const SheetBudget& budget,
                                             std::size_t piece_bytes = kWorksheetPieceBytes);

// Offsets from `from` on where a row's start tag follows at once an end tag
// of the same name, with nothing or white space between ("</row><row ",
// "</x:row>\n  <x:row>"): for each of
// `pieces - 1` evenly spaced targets the first such offset at or after it,
// ascending, without repeats. Candidates only: the readers decide.
std::vector<std::size_t> worksheet_row_boundaries(std::string_view text, std::size_t from,
                                                  std::size_t pieces);

// What an XLSX worksheet's cells are read with: the workbook's shared
// strings, the number format kind of each cell format, its date system.
struct XlsxSheetContext {
  const std::vector<std::string>& strings;
  const std::vector<NumberFormatKind>& formats;
  DateSystem system = DateSystem::Base1900;
};

// The XLSX reader's worksheet step: the cells of the worksheet part `text`
// into `builder`, through read_worksheet_part.
Result<WorksheetReading> read_xlsx_worksheet(std::string_view text, std::string_view part,
                                             SheetBuilder& builder, const XlsxSheetContext& context,
                                             const std::filesystem::path& path,
                                             const SheetBudget& budget,
                                             std::size_t piece_bytes = kWorksheetPieceBytes);

}  // namespace quorvanta::core::sheet
