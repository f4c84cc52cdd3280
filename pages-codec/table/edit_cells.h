// Writing values into the cells of an existing table, in place.
//
// Cell records are changed inside the row storage of the table's tiles, rows
// the tiles do not store yet are inserted, texts are interned in the strings
// list with reference counts (in a Pages document, whose tables keep their
// words in text storages, a text becomes a new storage of its own, listed in
// the table's rich-text list and drawn with the table's body cell style and
// paragraph style, as the app writes it), formats are copied from cells of the table (never
// invented) and the row and column header counts follow the cells created and
// removed. The table's size, merges, styles and formulas are never changed. A
// write the codec would have to guess at is refused with a sentence saying why.
// One call is one transaction: on any failure the document's streams are put
// back exactly as they were. What a write read of the tables is kept with the
// document (IworkDocument::edit_cache) for the next write while the streams
// stay as they were, so that filling a table in many calls stays linear. The
// document is used by one thread for the call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/table/cell_storage.h"
#include "pages-codec/table/table_model.h"

namespace quorvanta::pages_codec {

// One requested cell write; row and column count from 0.
struct IworkCellEdit {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  CellValue value;
};

// What the editor reads from a table model's data store.
struct IworkTableStorage {
  std::optional<std::uint64_t> strings;         // data store field 4
  std::optional<std::uint64_t> formats;         // field 22
  std::optional<std::uint64_t> controls;        // field 21
  std::optional<std::uint64_t> formulas;        // field 6
  std::optional<std::uint64_t> styles;          // field 5
  std::optional<std::uint64_t> column_headers;  // field 2
  std::optional<std::uint64_t> rich_texts;      // field 17
  // The model's body cell style (field 18) and body paragraph style (field
  // 24), which the text cells of a Pages table are drawn with.
  std::optional<std::uint64_t> body_cell_style;
  std::optional<std::uint64_t> body_text_style;
  std::vector<std::uint64_t> row_header_buckets;
  std::uint64_t tile_size = 256;                 // never 0
  std::map<std::uint64_t, std::uint64_t> tiles;  // tile number -> tile object
};

// Writes `rows` from the A1-style `anchor` (value j of row i at anchor row + i,
// anchor column + j) into the table `selector` names; answers the number of
// cells written.
IworkResult<std::uint64_t> iwork_set_cells_at(IworkDocument& document, std::string_view selector,
                                              std::string_view anchor,
                                              const std::vector<std::vector<CellValue>>& rows);

// The same from a (row, column) anchor counted from 0.
IworkResult<std::uint64_t> iwork_write_cell_rows(IworkDocument& document, std::string_view selector,
                                                 std::uint64_t first_row,
                                                 std::uint64_t first_column,
                                                 std::vector<std::vector<CellValue>> rows);

// The table a writer names: a table of that name, else, when the text is a
// decimal identifier ("12", "+12"), the table with that identifier. Several
// tables of the name are refused, naming their identifiers.
IworkResult<IworkTable> iwork_find_table_for_edit(IworkDocument& document, std::string_view text);

// Writes `edits` into `table`, the model as read before the call, through
// `pending`; answers the number of cells written.
IworkResult<std::uint64_t> iwork_set_cells(IworkDocument& document, const IworkTable& table,
                                           const std::vector<IworkCellEdit>& edits,
                                           IworkPendingEdits pending);

IworkResult<IworkTableStorage> iwork_table_storage(IworkDocument& document,
                                                   const IworkTable& table);

// The object's fields inside `pending`, looked up on first use.
IworkResult<PbFields*> iwork_pending_fields(IworkPendingEdits& pending, IworkDocument& document,
                                            std::uint64_t identifier);

// Adds (`delta` +1) or removes (-1) one reference to entry `key` of a data
// list; an entry whose count reaches 0 is removed.
IworkResult<void> iwork_adjust_list_reference(IworkPendingEdits& pending, IworkDocument& document,
                                              std::uint64_t list, std::uint32_t key, int delta);

// Hands each row's change of its stored cell count to the header bucket that
// holds the row (or the first bucket) and applies them.
IworkResult<void> iwork_update_row_headers(IworkDocument& document,
                                           const std::vector<std::uint64_t>& buckets,
                                           const std::map<std::uint64_t, std::int64_t>& deltas);

// Changes the cell counts of the headers of object `header` by index; counts
// never go below 0 and headers are added for positive deltas.
IworkResult<void> iwork_apply_header_deltas(IworkDocument& document, std::uint64_t header,
                                            std::map<std::uint64_t, std::int64_t> deltas);

// The objects whose archive holds messages of type 0 (version patches), with
// their number, in store order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> iwork_objects_with_patches(
    const IworkDocument& document);

}  // namespace quorvanta::pages_codec
