/*
 * Writes values into the cells of existing tables and keeps in step what counts or names those
 * cells: tile rows, reference counts of the data lists, header counts and, for texts in Pages
 * tables, the storage objects. write_into checks the edits and picks a way to undo a failure,
 * set_cells groups them by tile, write_tile rebuilds the rows, and write_cell turns one value into
 * a record and a set of list changes. List changes gather in IworkPendingEdits and are committed
 * after the tiles; header counts and new text objects follow. iwork_write_cell_rows keeps outlines
 * and targets in the document's edit cache, which is valid for one generation.
 */
#include "pages-codec/table/edit_cells.h"

#include <algorithm>
#include <any>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_objects.h"
#include "pages-codec/create/placeholder_builders.h"
#include "pages-codec/iwa/message_types.h"
#include "pages-codec/table/edit_support.h"
#include "pages-codec/table/field_reads.h"
#include "pages-codec/table/formula.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/text/pages_outline.h"

namespace quorvanta::pages_codec {
namespace {

using field_reads::first_bytes;
using field_reads::first_message;
using field_reads::first_reference;
using field_reads::first_varint;
using table_edit::apply_header_deltas;
using table_edit::apply_intern;
using table_edit::HeaderCaches;
using table_edit::Journal;
using table_edit::saturating_add;
using table_edit::string_index;
using table_edit::update_row_headers;

IworkError refused(std::string text) { return IworkError::Refused{std::move(text)}; }

// ---- Value slots -----------------------------------------------------------

// A value's format slot: 0 number, 1 currency, 2 duration, 3 date, 4 boolean, 5 text.
struct SlotSpec {
  std::uint16_t bit;        // in the record's format bits
  std::uint32_t id_flag;    // the record's format id
  std::uint32_t kind_code;  // the format kind
  std::string_view name;
};
// Indexed by slot, so the order must agree with slot_of_value. The kind codes run differently: a
// duration has slot 2 but code 4, and a date has slot 3 and code 3. Going from a code to a slot
// therefore takes slot_of_kind_code.
constexpr SlotSpec kSlots[6] = {
    {0x01, kCellNumberFormat, 1, "Number"},     {0x02, kCellCurrencyFormat, 2, "Currency"},
    {0x04, kCellDurationFormat, 4, "Duration"}, {0x08, kCellDateFormat, 3, "Date"},
    {0x20, kCellBooleanFormat, 6, "Boolean"},   {0x80, kCellTextFormat, 5, "Text"},
};

// write_cell dereferences the answer without a test. That works because Empty is handled before
// and refused_kind_name turns away the other kinds without a slot, so a new writable kind needs an
// entry here, in kSlots and in cell_type_of.
std::optional<std::size_t> slot_of_value(CellValueKind kind) {
  switch (kind) {
    case CellValueKind::Number:
      return 0;
    case CellValueKind::Currency:
      return 1;
    case CellValueKind::Duration:
      return 2;
    case CellValueKind::Date:
      return 3;
    case CellValueKind::Boolean:
      return 4;
    case CellValueKind::Text:
      return 5;
    default:
      return std::nullopt;
  }
}

// Answers nothing for a code outside the table; write_cell then leaves the formats the record
// already has alone.
std::optional<std::size_t> slot_of_kind_code(std::uint32_t code) {
  for (std::size_t slot = 0; slot < 6; ++slot) {
    if (kSlots[slot].kind_code == code) return slot;
  }
  return std::nullopt;
}

// Gives the word for the message when a kind cannot be written, and nothing when it can. Empty
// passes, as it means clearing the cell.
std::optional<std::string_view> refused_kind_name(CellValueKind kind) {
  switch (kind) {
    case CellValueKind::Unset:
      return "span";
    case CellValueKind::Error:
      return "error";
    case CellValueKind::RichText:
      return "rich text";
    case CellValueKind::Unsupported:
      return "unknown";
    default:
      return std::nullopt;
  }
}

std::uint8_t cell_type_of(CellValueKind kind) {
  switch (kind) {
    case CellValueKind::Text:
      return 3;
    case CellValueKind::Number:
      return 2;
    case CellValueKind::Currency:
      return 10;
    case CellValueKind::Boolean:
      return 6;
    case CellValueKind::Date:
      return 5;
    case CellValueKind::Duration:
      return 7;
    default:
      return 0;
  }
}

// ---- The table written to ------------------------------------------------

// The format ids the cells of a table hold, counted, so that the format a
// value copies is found without walking the cells.
struct FormatSummary {
  // Per slot: (0 for cells without any of the format bits 0xAF, else 1; id)
  // -> number of cells.
  std::array<std::map<std::pair<int, std::uint32_t>, std::uint64_t>, 6> holders;
  // Every format id of the six slots that a cell holds -> number of holdings.
  std::map<std::uint32_t, std::uint64_t> held;

  // Adds a record that joins the table or takes out one that leaves it. The record taken out must
  // be the very one that was counted, since its format bits decide the rank it was filed under. A
  // cell with format ids in several slots counts once for each of them.
  void count(const CellRecord& record, bool add) {
    // 0xAF is the six slot bits of kSlots together: 0x01, 0x02, 0x04, 0x08, 0x20 and 0x80. Rank 0
    // sorts before rank 1, so search_format prefers ids from cells that have none of these bits.
    const int rank = (record.format_bits & 0xAF) == 0 ? 0 : 1;
    for (std::size_t slot = 0; slot < 6; ++slot) {
      const auto id = iwork_cell_record_id(record, kSlots[slot].id_flag);
      if (!id) continue;
      change(holders[slot], std::pair{rank, *id}, add);
      change(held, *id, add);
    }
  }

 private:
  template <class Map, class Key>
  static void change(Map& map, const Key& key, bool add) {
    if (add) {
      ++map[key];
      return;
    }
    // An entry that falls to zero must go, because search_format takes the first key of the map
    // and would otherwise offer a format that no cell holds any more.
    const auto it = map.find(key);
    if (it != map.end() && --it->second == 0) map.erase(it);
  }
};

// The parts of a table that a write reads: the model as read before the call.
struct EditTarget {
  std::uint64_t identifier = 0;
  std::uint64_t model_identifier = 0;
  std::string name;
  std::uint64_t row_count = 0;
  std::uint64_t column_count = 0;
  std::vector<MergeRegion> merge_regions;
  FormatSummary formats;
  // The header objects' fields as last written, filled when first needed.
  HeaderCaches headers;
};

// Counts the formats from table.cells, so the table must have been read with its cells. A table
// without them gives an empty summary, and new values would find no format to copy from a cell.
EditTarget target_of(const IworkTable& table) {
  EditTarget target{table.identifier,   table.model_identifier, table.name, table.row_count,
                    table.column_count, table.merge_regions,    {},         {}};
  for (const TableCell& cell : table.cells) target.formats.count(cell.record, true);
  return target;
}

// ---- Message texts ---------------------------------------------------------

std::string cell_text(const EditTarget& table, std::uint64_t row, std::uint64_t column) {
  // A column too large for a signed 64-bit number is passed as -1 instead of wrapping. The row is
  // printed counting from one, so row 4 appears as 5.
  const auto letters = iwork_cell_reference_text(
      column > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
          ? -1
          : static_cast<std::int64_t>(column));
  return fmt::format("{} {}{}", table.name, letters, row + 1);
}

std::string tile_context(const EditTarget& table, std::uint64_t row) {
  // The row is printed counting from zero here, unlike in cell_text.
  return fmt::format("{} r{}", table.name, row);
}

// ---- Writing ---------------------------------------------------------------

// A payload that holds a table cell's text storage.
constexpr std::uint32_t kRichTextPayloadType = 6218;
// The storage kind of a table cell's text.
constexpr std::uint64_t kCellStorageKind = 5;

// One text cell that waits for its two objects. The list entry names the payload, and the payload
// names the storage.
struct NewRichText {
  std::uint64_t storage = 0;
  std::uint64_t payload = 0;
  std::string text;
};

// How a call writes texts as rich text: the new objects' identifiers come
// from `insertion`, and the objects are made once every record is written.
struct RichTextPlan {
  IworkInsertion insertion;
  std::uint64_t stylesheet = 0;
  std::optional<std::uint64_t> list_style;
  std::vector<NewRichText> texts;
};

// The state of one call of iwork_set_cells.
struct CallState {
  IworkDocument& document;
  const EditTarget& table;
  const IworkTableStorage& storage;
  IworkPendingEdits& pending;
  Journal& journal;
  // The identifiers of objects that carry version patches, gathered once per call. Writes that
  // would touch one of them are refused.
  std::unordered_set<std::uint64_t> patched;
  // The net change in the number of cell records by row and by column. Overwriting a cell changes
  // neither, and a cell that appears or disappears counts as +1 or -1. The header counts are
  // brought up to date from these once the tiles are written.
  std::map<std::uint64_t, std::int64_t> row_deltas;
  std::map<std::uint64_t, std::int64_t> column_deltas;
  std::uint64_t written = 0;
  // Each written cell's record before and after (nothing: no record).
  std::vector<std::pair<std::optional<CellRecord>, std::optional<CellRecord>>> records;
  std::optional<RichTextPlan> rich;
};

// One planned change to a data list. write_cell collects the changes of a cell and applies them
// only after its checks have passed, so a refused cell has altered no reference count.
struct ListChange {
  // AddStyle adds an entry naming style `object`; AddRichText one naming the
  // new payload `object`, which will hold the new storage `storage`.
  enum class Kind : std::uint8_t { Acquire, Release, Intern, AddStyle, AddRichText } kind;
  std::uint64_t list = 0;
  std::uint32_t key = 0;
  std::string text;
  bool is_new = false;
  std::uint64_t object = 0;
  std::uint64_t storage = 0;

  // For Acquire and Release, which need nothing beyond the list and the key.
  static ListChange reference(Kind kind, std::uint64_t list, std::uint32_t key) {
    return ListChange{kind, list, key, {}, false, 0, 0};
  }
};

// Plans `text` as the rich text of `record`: a new entry of the rich-text
// list, and the body cell style and paragraph style the cell does not have
// yet, each entered once in the style list.
IworkResult<void> plan_rich_text(CallState& state, const std::string& text, CellRecord& record,
                                 std::vector<ListChange>& changes) {
  // Only plans: the keys put into `record` do not exist in the lists until write_cell applies
  // `changes`. That must happen before the next cell is planned, or next_list_key would hand out
  // the same key again. The lists and body styles are dereferenced without a test, since
  // rich_text_plan makes no plan when one of them is missing.
  const IworkTableStorage& storage = state.storage;
  auto key = table_edit::next_list_key(state.pending, state.document, *storage.rich_texts);
  if (!key) return std::unexpected(key.error());
  ListChange add{ListChange::Kind::AddRichText, *storage.rich_texts, *key, text, true, 0, 0};
  add.storage = iwork_insertion_next_id(state.rich->insertion);
  add.object = iwork_insertion_next_id(state.rich->insertion);
  changes.push_back(std::move(add));
  // Replaces the type that write_cell has just set for a plain text.
  record.cell_type = 9;
  iwork_set_cell_record_id(record, kCellRichText, *key);

  std::optional<std::uint32_t> added;
  const std::pair<std::uint32_t, std::uint64_t> looks[] = {
      {kCellCellStyle, *storage.body_cell_style}, {kCellTextStyle, *storage.body_text_style}};
  for (const auto& [flag, style] : looks) {
    // A style the cell already has is kept, and its reference count stays as it is.
    if (iwork_cell_record_id(record, flag)) continue;
    auto found = table_edit::style_entry_key(state.pending, state.document, *storage.styles, style);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      // The style has an entry in the list already, so the cell takes one more reference to it
      // instead of a second entry.
      changes.push_back(ListChange::reference(ListChange::Kind::Acquire, *storage.styles, **found));
      iwork_set_cell_record_id(record, flag, **found);
      continue;
    }
    // Two styles new to the list in one cell take consecutive keys.
    std::uint32_t fresh = 0;
    if (added) {
      fresh = *added + 1;
    } else {
      auto next = table_edit::next_list_key(state.pending, state.document, *storage.styles);
      if (!next) return std::unexpected(next.error());
      fresh = *next;
    }
    // Remembered because the list does not know the new key yet. If the next free key is 7 and
    // both styles are new, the cell style takes 7 and the paragraph style 8; asking the list again
    // would give 7 twice.
    added = fresh;
    changes.push_back({ListChange::Kind::AddStyle, *storage.styles, fresh, {}, true, style, 0});
    iwork_set_cell_record_id(record, flag, fresh);
  }
  return {};
}

// The text storage of one cell's words: one paragraph style over them all,
// line feeds ending the cell's paragraphs.
PbFields cell_text_storage(const RichTextPlan& plan, std::uint64_t paragraph_style,
                           const std::string& text) {
  PbFields fields = iwork_text_storage_fields(kCellStorageKind, plan.stylesheet, paragraph_style,
                                              plan.list_style.value_or(0));
  // The builder was given identifier 0 for the missing list style. Taking the field out keeps a
  // reference to object 0 from being written.
  if (!plan.list_style) iwa_remove_field(fields, 7);
  iwa_set_field(fields, 3, PbBytes{text});
  return fields;
}

// The payload a rich-text entry names: the storage, and the layout the app
// leaves to be measured again.
PbFields rich_text_payload(std::uint64_t storage) {
  const PbFields unmeasured{iwa_varint_field(2, 32767), iwa_varint_field(3, 2147483647)};
  return PbFields{iwa_encode_reference(1, storage),
                  iwa_message_from_fields(3, PbFields{{1, PbFixed32{0x00FFFFFFU}},
                                                      iwa_message_from_fields(2, unmeasured)})};
}

// Makes the storages and payloads the call's rich texts name, beside the
// rich-text list.
IworkResult<void> make_rich_texts(const IworkTableStorage& storage, RichTextPlan plan) {
  // Each new object is anchored on the one made before it. For two texts the anchors run list,
  // storage 1, payload 1, storage 2, so a storage must be added before the payload anchored on it.
  std::uint64_t anchor = *storage.rich_texts;
  for (const NewRichText& text : plan.texts) {
    if (auto added = iwork_insertion_add_object(
            plan.insertion, anchor, text.storage, kIworkTextStorageType,
            cell_text_storage(plan, *storage.body_text_style, text.text));
        !added) {
      return added;
    }
    if (auto added = iwork_insertion_add_object(plan.insertion, text.storage, text.payload,
                                                kRichTextPayloadType,
                                                rich_text_payload(text.storage));
        !added) {
      return added;
    }
    anchor = text.payload;
  }
  // Committing consumes the insertion, which is why the plan is taken by value and not used
  // afterwards.
  if (auto committed = iwork_insert_new_object(std::move(plan.insertion)); !committed) {
    return std::unexpected(committed.error());
  }
  return {};
}

// A format of `slot` to copy, searched in the table as read before the call.
std::optional<std::uint32_t> search_format(CallState& state, std::size_t slot) {
  // First choice is a format that a cell holds in this slot: the map's first key, so rank 0 before
  // rank 1 and then the lowest id. Only when no cell has one does the search turn to the format
  // list.
  const FormatSummary& summary = state.table.formats;
  if (!summary.holders[slot].empty()) return summary.holders[slot].begin()->first.second;

  auto fields = iwork_pending_fields(state.pending, state.document, *state.storage.formats);
  // A format list that cannot be read counts as having no format to offer. The caller then refuses
  // the write with a message that names the cell.
  if (!fields) return std::nullopt;
  const DataList list = iwork_decode_data_list(**fields);
  auto type_of = [&](std::uint32_t key) -> std::optional<std::uint64_t> {
    const auto it = list.entries.find(key);
    if (it == list.entries.end() || !it->second.format) return std::nullopt;
    return first_varint(*it->second.format, 1);
  };
  for (const auto& [id, holdings] : summary.held) {
    // The fallback applies only while the formats held by the table's cells are of type 260; a
    // single one of another type ends the search. An id whose entry or type is not found does not
    // count against it.
    const auto type = type_of(id);
    if (type && *type != 260) return std::nullopt;
  }
  for (const auto& [key, entry] : list.entries) {
    if (type_of(key) == 260U) return key;
  }
  return std::nullopt;
}

// Searches once for each slot and keeps the answer in the pending edits, a failed search too. All
// cells written with the same pending edits thus copy the same format for a slot, and the list is
// not searched again for each cell.
IworkResult<std::optional<std::uint32_t>> format_choice(CallState& state, std::size_t slot) {
  for (const IworkFormatChoice& choice : state.pending.format_choices) {
    if (choice.slot == slot) {
      return choice.found ? std::optional<std::uint32_t>(choice.key) : std::nullopt;
    }
  }
  const auto found = search_format(state, slot);
  state.pending.format_choices.push_back(
      {static_cast<std::uint8_t>(slot), found.has_value(), found.value_or(0)});
  return found;
}

// Slots of one row: each column's record bytes, or nothing.
struct RowSlots {
  std::vector<std::optional<std::string>> slots;
  // Whether the row's offsets are in the wide form. The row must be written back in the form it
  // was split with.
  bool wide = false;
  bool changed = false;
};

// Writes one cell into `row`; answers whether it was counted.
IworkResult<void> write_cell(CallState& state, RowSlots& row, std::uint64_t row_number,
                             std::uint64_t column, const CellValue& value, std::uint64_t tile_id) {
  // Plans the new record and its list changes, checks them, and only then applies them. An error
  // before step 11 leaves the reference counts alone; from step 11 on, some changes may already be
  // made, and the caller has to undo the whole call.
  const EditTarget& table = state.table;
  const IworkTableStorage& storage = state.storage;
  const std::string cell = cell_text(table, row_number, column);
  // 1.
  if (column >= row.slots.size()) {
    // A column inside the table can still lie past the end of the row's offset array, and the
    // array is not lengthened here.
    return std::unexpected(refused(
        fmt::format("{}: the row's offset array names only {} columns", cell, row.slots.size())));
  }
  std::optional<std::string>& slot_bytes = row.slots[column];
  // 2.
  std::optional<CellRecord> old;
  if (slot_bytes) {
    std::string failure;
    old = iwork_decode_cell_record(*slot_bytes, failure);
    // A record that does not decode is an error even when it would be replaced, since its
    // references to strings and formats could not be released.
    if (!old) return std::unexpected(iwork_invalid(fmt::format("{}: {}", cell, failure)));
    if (iwork_cell_record_id(*old, kCellFormula)) {
      return std::unexpected(refused(fmt::format(
          "{}: holds a formula, and taking one out means editing the calculation engine \u2014 "
          "not this phase's job",
          cell)));
    }
    if (old->cell_type == 9 || iwork_cell_record_id(*old, kCellRichText)) {
      return std::unexpected(refused(fmt::format(
          "{}: holds rich text, whose words are in a TSWP storage rather than in the table",
          cell)));
    }
  } else if (value.kind == CellValueKind::Empty) {
    // Clearing a cell that has no record changes nothing. The row's `changed` stays false, and the
    // cell is not counted as written.
    return {};
  }

  // 3.
  CellRecord record = old.value_or(CellRecord{});
  std::vector<ListChange> changes;
  bool removed = false;
  // 4.
  const auto old_string = old ? iwork_cell_record_id(*old, kCellString) : std::nullopt;
  if (old_string && !storage.strings) {
    return std::unexpected(refused(fmt::format("{}: the table has no string list", cell)));
  }
  // Queues the release instead of doing it, so each branch can decide where it stands among the
  // other changes.
  auto release_old_string = [&] {
    if (old_string)
      changes.push_back(
          ListChange::reference(ListChange::Kind::Release, *storage.strings, *old_string));
  };

  if (value.kind == CellValueKind::Empty) {
    // 5.
    release_old_string();
    // `old` is set in this branch, because an Empty value for a cell without a record has returned
    // in step 2. Each reference the old record held and the new one will not is released, so the
    // list counts stay true.
    if (storage.formats) {
      for (const std::uint32_t flag : {kCellNumberFormat, kCellCurrencyFormat, kCellDateFormat,
                                       kCellDurationFormat, kCellTextFormat, kCellBooleanFormat}) {
        if (const auto id = iwork_cell_record_id(*old, flag)) {
          changes.push_back(
              ListChange::reference(ListChange::Kind::Release, *storage.formats, *id));
        }
      }
    }
    if (storage.controls) {
      if (const auto id = iwork_cell_record_id(*old, kCellControl)) {
        changes.push_back(ListChange::reference(ListChange::Kind::Release, *storage.controls, *id));
      }
    }
    const auto cell_style = iwork_cell_record_id(*old, kCellCellStyle);
    const auto text_style = iwork_cell_record_id(*old, kCellTextStyle);
    const auto conditional = iwork_cell_record_id(*old, kCellConditionalStyle);
    // A cell that still has a style of one of these three kinds keeps a record that holds nothing
    // else, and the styles keep their references. Without such a style the record goes away, and
    // the cell counts as removed.
    if (!cell_style && !text_style && !conditional) {
      removed = true;
    } else {
      record = CellRecord{};
      record.version = 5;
      iwork_set_cell_record_id(record, kCellCellStyle, cell_style);
      iwork_set_cell_record_id(record, kCellTextStyle, text_style);
      iwork_set_cell_record_id(record, kCellConditionalStyle, conditional);
    }
  } else {
    // 6.
    const std::size_t slot = *slot_of_value(value.kind);
    // `record` began as a copy of the old one, so styles, controls and formats carry over.
    // Whatever held the old value is cleared, as the new value may be of another kind and would
    // otherwise leave two values in one record.
    record.version = 5;
    record.decimal.reset();
    record.double_value.reset();
    record.seconds.reset();
    for (const std::uint32_t flag : {kCellString, kCellRichText, kCellFormula, kCellFormulaError}) {
      iwork_set_cell_record_id(record, flag, std::nullopt);
    }
    record.cell_type = cell_type_of(value.kind);
    // Bit 0x800 follows the new kind alone: set for a currency, cleared for the rest. A cell with
    // bits 0x802 that turns into a plain number is left with 0x002.
    if (value.kind == CellValueKind::Currency) {
      record.format_bits = static_cast<std::uint16_t>(record.format_bits | 0x800);
    } else {
      record.format_bits = static_cast<std::uint16_t>(record.format_bits & ~0x800);
    }
    switch (value.kind) {
      case CellValueKind::Number:
      case CellValueKind::Currency:
        record.decimal = value.decimal;
        break;
      case CellValueKind::Boolean:
        // Booleans and durations share double_value, and the cell type tells them apart. Dates go
        // into `seconds` instead.
        record.double_value = value.boolean ? 1.0 : 0.0;
        break;
      case CellValueKind::Date:
        record.seconds = value.seconds;
        break;
      case CellValueKind::Duration:
        record.double_value = value.seconds;
        break;
      case CellValueKind::Text: {
        // With a plan the text goes into a storage of its own and the string list gets no new
        // entry. A string the cell held before is still released below.
        if (state.rich) {
          if (auto planned = plan_rich_text(state, value.text, record, changes); !planned) {
            return planned;
          }
          break;
        }
        if (!storage.strings) {
          return std::unexpected(refused(fmt::format("{}: the table has no string list", cell)));
        }
        auto index = string_index(state.pending, state.document, *storage.strings);
        if (!index) return std::unexpected(index.error());
        std::uint32_t key = 0;
        // A text the list already has is shared: the cell takes the existing key, and no second
        // entry is made.
        if (const auto it = (*index)->keys.find(value.text); it != (*index)->keys.end()) {
          key = it->second;
          changes.push_back({ListChange::Kind::Intern, *storage.strings, key, value.text, false});
        } else {
          // Kept in 64 bits so that running out of keys is noticed. After key 4294967295 the next
          // would be 4294967296, which cut to 32 bits is 0 and would name a different entry.
          const std::uint64_t next = (*index)->next_key;
          if (next > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(iwork_invalid(fmt::format(
                "{}: the string list's next key {} does not fit the 32 bits a TableDataList key "
                "has, so a new string cannot be interned",
                cell, next)));
          }
          key = static_cast<std::uint32_t>(next);
          changes.push_back({ListChange::Kind::Intern, *storage.strings, key, value.text, true});
        }
        iwork_set_cell_record_id(record, kCellString, key);
        break;
      }
      default:
        break;
    }
    // Queued after the new string's own change. If the cell is the only holder of a string and
    // gets the same text again, the count goes from 1 to 2 and back to 1; the other order would
    // take it through 0.
    release_old_string();
    // 7.
    const SlotSpec& spec = kSlots[slot];
    // A record that already has a format for this slot keeps it, so writing a new number leaves
    // the look of the cell alone. Only a cell without one copies a format.
    if (!iwork_cell_record_id(record, spec.id_flag)) {
      if (!storage.formats) {
        return std::unexpected(refused(fmt::format("{}: the table has no format list", cell)));
      }
      auto found = format_choice(state, slot);
      if (!found) return std::unexpected(found.error());
      if (!*found) {
        return std::unexpected(refused(fmt::format(
            "{}: no cell in this table carries a {} format to copy, and one invented here would "
            "be a format the document never defined",
            cell, spec.name)));
      }
      changes.push_back(
          ListChange::reference(ListChange::Kind::Acquire, *storage.formats, **found));
      iwork_set_cell_record_id(record, spec.id_flag, **found);
      const auto old_kind = iwork_cell_record_id(record, kCellFormatKind);
      // The kind code still describes the old value here, as it is set further down. When a number
      // cell without a date format gets a date, code 1 leads to slot 0, whose format is released
      // and whose bit 0x01 is cleared.
      const auto other = old_kind ? slot_of_kind_code(*old_kind) : std::nullopt;
      if (other && *other != slot) {
        const SlotSpec& other_spec = kSlots[*other];
        if (const auto id = iwork_cell_record_id(record, other_spec.id_flag)) {
          changes.push_back(
              ListChange::reference(ListChange::Kind::Release, *storage.formats, *id));
          iwork_set_cell_record_id(record, other_spec.id_flag, std::nullopt);
        }
        record.format_bits = static_cast<std::uint16_t>(record.format_bits & ~other_spec.bit);
      }
    }
    // Must follow the block above, which reads the previous code to find the format to release.
    iwork_set_cell_record_id(record, kCellFormatKind, spec.kind_code);
    if (value.kind == CellValueKind::Currency) {
      record.format_bits = static_cast<std::uint16_t>(record.format_bits | 0x02);
    }
  }

  // 9.
  const bool created = !old.has_value();
  std::vector<std::uint64_t> touched;
  // Lists the objects this cell's write would change. Header objects matter only when a record
  // appears or disappears, since overwriting leaves the counts alone; then all row buckets are
  // checked, not just the one for this row.
  for (const ListChange& change : changes) touched.push_back(change.list);
  if (created || removed) {
    touched.insert(touched.end(), storage.row_header_buckets.begin(),
                   storage.row_header_buckets.end());
    if (storage.column_headers) touched.push_back(*storage.column_headers);
  }
  touched.push_back(tile_id);
  for (const std::uint64_t object : touched) {
    if (state.patched.contains(object)) {
      return std::unexpected(refused(fmt::format(
          "{}: object {} carries version patches, and rewriting it would leave them describing "
          "the cell as it used to be",
          cell, object)));
    }
  }
  // 10.
  std::optional<std::string> encoded;
  if (!removed) {
    std::string failure;
    // Encoded before any list is changed, so a record that cannot be written fails while the
    // reference counts are still untouched.
    encoded = iwork_encode_cell_record(record, failure);
    if (!encoded) return std::unexpected(iwork_invalid(fmt::format("{}: {}", cell, failure)));
  }
  // 11.
  for (const ListChange& change : changes) {
    IworkResult<void> applied;
    switch (change.kind) {
      case ListChange::Kind::Acquire:
        applied =
            iwork_adjust_list_reference(state.pending, state.document, change.list, change.key, +1);
        break;
      case ListChange::Kind::Release:
        applied =
            iwork_adjust_list_reference(state.pending, state.document, change.list, change.key, -1);
        break;
      case ListChange::Kind::Intern:
        applied = apply_intern(state.pending, state.document, change.text, change.list, change.key,
                               change.is_new);
        break;
      case ListChange::Kind::AddStyle:
        applied = table_edit::add_referring_entry(state.pending, state.document, change.list,
                                                  change.key, 4, change.object);
        break;
      case ListChange::Kind::AddRichText:
        applied = table_edit::add_referring_entry(state.pending, state.document, change.list,
                                                  change.key, 9, change.object);
        // Noted only once the list entry is in place. make_rich_texts later makes one storage and
        // one payload for each text noted here.
        if (applied) state.rich->texts.push_back({change.storage, change.object, change.text});
        break;
    }
    if (!applied) return applied;
  }
  // 12.
  state.records.emplace_back(std::move(old), removed ? std::nullopt : std::optional(record));
  // For a removed cell `encoded` is empty, which empties the slot.
  slot_bytes = std::move(encoded);
  row.changed = true;
  ++state.written;
  if (created) {
    ++state.row_deltas[row_number];
    ++state.column_deltas[column];
  } else if (removed) {
    --state.row_deltas[row_number];
    --state.column_deltas[column];
  }
  return {};
}

using RowEdits = std::vector<std::pair<std::uint64_t, const CellValue*>>;

// Writes the edits of one tile: the rows passed in must all belong to the tile of `first_row`. The
// tile is parsed once, changed in memory row by row and handed to the journal once at the end, and
// only if a row changed.
IworkResult<void> write_tile(CallState& state, std::uint64_t first_row,
                             const std::vector<std::pair<std::uint64_t, const RowEdits*>>& rows) {
  const EditTarget& table = state.table;
  const std::uint64_t tile_size = state.storage.tile_size;
  const std::string context = tile_context(table, first_row);
  // 1, 2.
  const auto tile_entry = state.storage.tiles.find(first_row / tile_size);
  if (tile_entry == state.storage.tiles.end()) {
    return std::unexpected(refused(fmt::format("{}: no tile covers row {}", context, first_row)));
  }
  const std::uint64_t tile_id = tile_entry->second;
  if (state.patched.contains(tile_id)) {
    return std::unexpected(refused(fmt::format(
        "{}: tile {} carries version patches, and rewriting it would leave them describing the "
        "cell as it used to be",
        context, tile_id)));
  }
  // 3.
  auto tile_result = iwork_lookup_object(state.document, tile_id);
  if (!tile_result) return std::unexpected(tile_result.error());
  // Refers to the copy held by tile_result. The document does not see the edits below until the
  // journal writes them, so an early return leaves the stored tile alone.
  PbFields& tile = *tile_result;
  // 4, 5.
  std::map<std::uint64_t, std::size_t> row_positions;
  std::optional<std::uint64_t> widest;
  for (std::size_t i = 0; i < tile.size(); ++i) {
    if (tile[i].number != 5) continue;
    const std::string* bytes = pb_bytes(tile[i].value);
    if (bytes == nullptr) continue;
    const auto row = iwa_parse_fields_lossless(*bytes);
    if (!row) continue;
    if (const auto index = first_varint(*row, 1)) row_positions.insert_or_assign(*index, i);
    if (const std::string* offsets = first_bytes(*row, 7)) {
      // Offsets take two bytes per column, so 510 bytes stand for 255 columns. The widest row of
      // the tile sets the width of rows added below.
      widest = std::max(widest.value_or(0), std::uint64_t{offsets->size() / 2});
    }
  }
  const bool tile_wide = first_varint(tile, 8).value_or(0) != 0;
  bool tile_changed = false;

  // 6.
  for (const auto& [row_number, edits] : rows) {
    // With 256 rows to a tile, row 600 lies in tile 2 at index 600 - 512 = 88. table_storage has
    // refused a tile size of 0, so the division is defined.
    const std::uint64_t row_index = row_number % tile_size;
    RowSlots slots;
    std::optional<PbFields> row_fields;
    bool old_follows = false;
    const auto existing = row_positions.find(row_index);
    if (existing != row_positions.end()) {
      const std::string* bytes = pb_bytes(tile[existing->second].value);
      row_fields = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
      if (!row_fields) {
        return std::unexpected(
            iwork_invalid(fmt::format("{}: row storage does not decode", context)));
      }
      const std::string* cell_storage = first_bytes(*row_fields, 6);
      const std::string* offsets = first_bytes(*row_fields, 7);
      if (cell_storage == nullptr || offsets == nullptr) {
        return std::unexpected(iwork_invalid(fmt::format(
            "{}: row {} of this tile has no version-5 cell storage", context, row_index)));
      }
      slots.wide = tile_wide || first_varint(*row_fields, 8).value_or(0) != 0;
      // An older storage that says nothing of its own follows the cells;
      // one with values of its own is left as it is.
      const std::string* old_storage = first_bytes(*row_fields, 3);
      const std::string* old_offsets = first_bytes(*row_fields, 4);
      // Has to be decided here, while both pairs of buffers are still as they were read. For a
      // wide row the answer is no, and its fields 3 and 4 stay as they are.
      old_follows = !slots.wide && (old_storage == nullptr || old_offsets == nullptr ||
                                    iwork_old_storage_follows(*old_storage, *old_offsets,
                                                              *cell_storage, *offsets));
      // Makes one slot for each slice in column order, empty where the column has no record, so
      // that a slot's position is its column number.
      for (const RowCellSlice& slice : iwork_split_row_cells(*cell_storage, *offsets, slots.wide)) {
        if (slice.range) {
          slots.slots.emplace_back(
              cell_storage->substr(slice.range->first, slice.range->second - slice.range->first));
        } else {
          slots.slots.emplace_back();
        }
      }
    } else {
      // A new row is made as wide as the widest one in the tile, or 255 columns when there is none
      // to go by. write_cell refuses columns past this width.
      slots.slots.resize(widest ? *widest : 255);
      slots.wide = tile_wide;
    }
    for (const auto& [column, value] : *edits) {
      if (auto written = write_cell(state, slots, row_number, column, *value, tile_id); !written) {
        return written;
      }
    }
    // Happens when the edits only clear cells that have no record. Skipping the row here also
    // keeps an empty new row out of the tile.
    if (!slots.changed) continue;
    std::string failure;
    const auto buffers = iwork_write_row_cells(slots.slots, slots.wide, failure);
    if (!buffers) return std::unexpected(iwork_invalid(fmt::format("{}: {}", context, failure)));
    if (row_fields) {
      // The count, the storage and the offsets come from one result and have to be replaced
      // together, or the offsets would point into the wrong bytes.
      iwa_replace_or_append_field(*row_fields, 2, PbVarint{buffers->cell_count});
      if (old_follows) {
        iwa_replace_or_append_field(*row_fields, 3, PbBytes{buffers->old_storage});
        iwa_replace_or_append_field(*row_fields, 4, PbBytes{buffers->old_offsets});
      }
      iwa_replace_or_append_field(*row_fields, 6, PbBytes{buffers->storage});
      iwa_replace_or_append_field(*row_fields, 7, PbBytes{buffers->offsets});
      tile[existing->second].value = PbBytes{iwa_encode_fields(*row_fields)};
    } else {
      PbFields fields;
      iwa_set_field(fields, 1, PbVarint{row_index});
      iwa_set_field(fields, 2, PbVarint{buffers->cell_count});
      iwa_set_field(fields, 3, PbBytes{buffers->old_storage});
      iwa_set_field(fields, 4, PbBytes{slots.wide ? buffers->offsets : buffers->old_offsets});
      iwa_set_field(fields, 5, PbVarint{5});
      iwa_set_field(fields, 6, PbBytes{buffers->storage});
      iwa_set_field(fields, 7, PbBytes{buffers->offsets});
      std::size_t position = tile.size();
      // Keeps the rows in ascending order: the new one goes before the next higher index, else
      // behind the highest, else before the first field numbered 6 or more. With rows 2 and 7 at
      // positions 4 and 5, a new row 5 goes to position 5.
      if (const auto above = row_positions.upper_bound(row_index); above != row_positions.end()) {
        position = above->second;
      } else if (!row_positions.empty()) {
        position = row_positions.rbegin()->second + 1;
      } else {
        for (std::size_t i = 0; i < tile.size(); ++i) {
          if (tile[i].number >= 6) {
            position = i;
            break;
          }
        }
      }
      tile.insert(tile.begin() + static_cast<std::ptrdiff_t>(position),
                  PbField{5, PbBytes{iwa_encode_fields(fields)}});
      // The insertion moved the fields behind it by one, so the remembered positions must follow,
      // or the next edited row would overwrite the wrong field. In the example above, row 7 moves
      // on to position 6.
      for (auto& [index, at] : row_positions) {
        if (at >= position) ++at;
      }
      row_positions.emplace(row_index, position);
      // Only a new row raises this count. A row whose last cell was cleared stays in the tile, so
      // nothing is taken off for it.
      const std::uint64_t count = saturating_add(first_varint(tile, 4).value_or(0), 1);
      iwa_replace_or_append_field(tile, 4, PbVarint{count});
    }
    tile_changed = true;
  }
  if (tile_changed) return state.journal.write(tile_id, tile);
  return {};
}

// Does the work for write_into, which has checked the edits. The tiles come first, then the
// pending list edits, the header counts and the new text objects, and the format summary is
// updated last. An error may leave the document half written, and undoing that is left to
// write_into.
IworkResult<std::uint64_t> set_cells(IworkDocument& document, EditTarget& table,
                                     const std::vector<IworkCellEdit>& edits,
                                     IworkPendingEdits& pending, Journal& journal,
                                     const IworkTableStorage& storage,
                                     std::optional<RichTextPlan> rich) {
  // 4. Rows by tile; the row map is ascending.
  std::map<std::uint64_t, RowEdits> row_map;
  // Stores pointers into `edits`, which must not change while the map is in use. Sorting by row
  // puts the rows of one tile next to each other.
  for (const IworkCellEdit& edit : edits) row_map[edit.row].emplace_back(edit.column, &edit.value);
  // 5.
  CallState state{document, table, storage, pending, journal, {}, {}, {}, 0, {}, std::move(rich)};
  for (const auto& [identifier, count] : iwork_objects_with_patches(document)) {
    state.patched.insert(identifier);
  }
  // 6.
  std::vector<std::pair<std::uint64_t, const RowEdits*>> group;
  std::uint64_t group_tile = 0;
  for (const auto& [row, row_edits] : row_map) {
    const std::uint64_t tile = row / storage.tile_size;
    // A change of tile closes the group. With 256 rows to a tile, rows 10, 200 and 300 make the
    // groups {10, 200} and {300}; the last group is written after the loop.
    if (!group.empty() && tile != group_tile) {
      if (auto written = write_tile(state, group.front().first, group); !written) {
        return std::unexpected(written.error());
      }
      group.clear();
    }
    group_tile = tile;
    group.emplace_back(row, &row_edits);
  }
  if (!group.empty()) {
    if (auto written = write_tile(state, group.front().first, group); !written) {
      return std::unexpected(written.error());
    }
  }
  // 7.
  for (const std::uint64_t identifier : pending.dirty) journal.save(identifier);
  // The loop above had to save the dirty objects first, because the commit overwrites them and
  // takes `pending` by move. Nothing may use `pending` after this.
  if (auto committed = iwork_commit_dirty_objects(std::move(pending), document); !committed) {
    return std::unexpected(committed.error());
  }
  // 8.
  if (state.written != 0) {
    // One update with the net change of each row, not one for each cell. table.headers keeps the
    // header objects' fields, so later calls with the same target need not read them again.
    if (auto rows = update_row_headers(document, journal, table.headers, storage.row_header_buckets,
                                       state.row_deltas);
        !rows) {
      return std::unexpected(rows.error());
    }
    if (storage.column_headers) {
      if (auto columns = apply_header_deltas(document, journal, table.headers,
                                             *storage.column_headers, state.column_deltas);
          !columns) {
        return std::unexpected(columns.error());
      }
    }
  }
  if (state.rich && !state.rich->texts.empty()) {
    // The records and list entries already name these objects by the identifiers drawn earlier, so
    // a failure here must undo the whole call.
    if (auto made = make_rich_texts(storage, std::move(*state.rich)); !made) {
      return std::unexpected(made.error());
    }
  }
  // The call succeeded: its cells count in the table's formats from now on.
  for (const auto& [before, after] : state.records) {
    if (before) table.formats.count(*before, false);
    if (after) table.formats.count(*after, true);
  }
  return state.written;
}

// Declared ahead because write_into uses it; the definition stands after the public functions.
IworkResult<IworkTableStorage> table_storage(IworkDocument& document, std::uint64_t model_id,
                                             const std::string& name);

// How texts are written as rich text, when `edits` write texts into a table
// of a Pages document that has a rich-text list and body styles to draw them
// with; nothing otherwise.
std::optional<RichTextPlan> rich_text_plan(IworkDocument& document,
                                           const IworkTableStorage& storage,
                                           const std::vector<IworkCellEdit>& edits) {
  if (document.kind != DocumentKind::Pages || !storage.rich_texts || !storage.styles ||
      !storage.body_cell_style || !storage.body_text_style) {
    return std::nullopt;
  }
  // Without a text among the edits no object is added, so write_into can do with the journal and
  // need not undo the write as a whole edit.
  if (std::none_of(edits.begin(), edits.end(), [](const IworkCellEdit& edit) {
        return edit.value.kind == CellValueKind::Text;
      })) {
    return std::nullopt;
  }
  const auto style = iwork_object_message(document, *storage.body_text_style);
  const auto header = style ? first_message(*style, 1) : std::nullopt;
  const auto stylesheet = header ? first_reference(*header, 5) : std::nullopt;
  // A new storage has to name a stylesheet, which is found through the body text style. Without
  // one there is no plan, and the texts go into the string list as in other documents.
  if (!stylesheet) return std::nullopt;
  RichTextPlan plan;
  plan.insertion = iwork_insertion_begin(document);
  plan.stylesheet = *stylesheet;
  // The cell storages take the list style the body text starts with.
  if (const auto outline = iwork_pages_outline(document); outline && outline->body_storage) {
    const auto body = iwork_object_message(document, *outline->body_storage);
    const auto lists = body ? first_message(*body, 7) : std::nullopt;
    const auto first = lists ? first_message(*lists, 1) : std::nullopt;
    // Stays unset when a step on the way is missing; cell_text_storage then leaves the list style
    // field out.
    if (first) plan.list_style = first_reference(*first, 2);
  }
  return plan;
}

// Writes `edits` into `table`; on success `table.formats` counts the cells
// as written.
IworkResult<std::uint64_t> write_into(IworkDocument& document, EditTarget& table,
                                      const std::vector<IworkCellEdit>& edits,
                                      IworkPendingEdits& pending) {
  // 1. Every edit is checked before anything is read or changed.
  std::map<std::uint64_t, std::set<std::uint64_t>> named;
  for (const IworkCellEdit& edit : edits) {
    const std::string cell = cell_text(table, edit.row, edit.column);
    if (edit.row >= table.row_count || edit.column >= table.column_count) {
      return std::unexpected(refused(
          fmt::format("{}: the table is {}\u00D7{}", cell, table.row_count, table.column_count)));
    }
    for (const MergeRegion& region : table.merge_regions) {
      // Saturates so that a region with a huge span reaches to the limit and does not wrap round
      // to a small end. Start 2 with span 3 gives end 5 and covers rows 2 to 4.
      const std::uint64_t row_end = saturating_add(region.first_start, region.first_span);
      const std::uint64_t column_end = saturating_add(region.second_start, region.second_span);
      const bool covers = edit.row >= region.first_start && edit.row < row_end &&
                          edit.column >= region.second_start && edit.column < column_end;
      if (!covers) continue;
      // The first cell of a merge carries its value and may be written; the cells it covers may
      // not.
      if (edit.row == region.first_start && edit.column == region.second_start) break;
      return std::unexpected(
          refused(fmt::format("{}: covered by the merge that begins at row {} column {}", cell,
                              region.first_start, region.second_start)));
    }
    if (const auto name = refused_kind_name(edit.value.kind)) {
      return std::unexpected(
          refused(fmt::format("{}: this codec does not write {} cells", cell, *name)));
    }
    // insert answers false for a column already named in this row. write_cell therefore meets each
    // cell at most once per call, and its old record is the one from before the call.
    if (!named[edit.row].insert(edit.column).second) {
      return std::unexpected(refused(fmt::format("{}: named twice in one write", cell)));
    }
  }
  // 2.
  auto storage = table_storage(document, table.model_identifier, table.name);
  if (!storage) return std::unexpected(storage.error());
  // Texts in a Pages table become storages of their own, which adds objects:
  // such a write is undone as a whole edit.
  if (auto rich = rich_text_plan(document, *storage, edits)) {
    return iwork_edit_with_rollback(document, [&](IworkDocument& edited) {
      Journal journal(edited);
      return set_cells(edited, table, edits, pending, journal, *storage, std::move(rich));
    });
  }
  // 3. Instead of a copy of every stream, the payloads overwritten are kept.
  Journal journal(document);
  auto written = set_cells(document, table, edits, pending, journal, *storage, std::nullopt);
  // Puts back the objects saved so far. The pending edits may be half filled or already moved from
  // and are not fit for another write.
  if (!written) journal.restore();
  return written;
}

const IworkTable& named_table(const IworkTableView& table) { return *table; }

// The one table of `tables` a writer's text names (see iwork_find_table_for_edit).
template <class Table>
IworkResult<std::size_t> select_for_edit(const std::vector<Table>& tables, std::string_view text) {
  // The exact name comes first, and the identifier is tried only when no table has that name: a
  // table named "42" wins over the table with identifier 42. Several tables of one name are
  // refused with their identifiers, so the writer can pick one. The answer is an index into
  // `tables`.
  std::vector<std::size_t> named;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (named_table(tables[i]).name == text) named.push_back(i);
  }
  if (named.size() == 1) return named.front();
  if (named.size() > 1) {
    std::string identifiers;
    for (const std::size_t i : named) {
      if (!identifiers.empty()) identifiers += ", ";
      identifiers += fmt::format("{}", named_table(tables[i]).identifier);
    }
    return std::unexpected(
        refused(fmt::format("'{}' names {} tables ({}) \u2014 write by identifier to say which",
                            text, named.size(), identifiers)));
  }
  if (const auto identifier = iwork_decimal_identifier(text)) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (named_table(tables[i]).identifier == *identifier) return i;
    }
  }
  return std::unexpected(refused(fmt::format("no table called '{}'", text)));
}

// What the editor keeps with a document between calls: the outline of every
// table as read at `generation`, which is all selecting needs, and the
// target of each table written since, as written. Reading all tables anew
// for each call would make filling a table in many calls quadratic; only a
// chosen table is read whole, and only when no target for it is kept.
struct EditCache {
  using Key = std::pair<std::uint64_t, std::string>;  // identifier and stream
  std::uint64_t generation = 0;
  std::vector<IworkTableView> outlines;
  std::map<Key, EditTarget> targets;
};

EditCache::Key key_of(const IworkTable& table) { return {table.identifier, table.stream_name}; }

// Gives the cache for the document's present generation. An empty cache or one of another
// generation is rebuilt from scratch, which also drops the kept targets, since they may no longer
// describe the streams.
EditCache& edit_cache(IworkDocument& document) {
  auto* cache = std::any_cast<EditCache>(&document.edit_cache);
  if (cache == nullptr || cache->generation != document.generation) {
    EditCache fresh;
    fresh.outlines = iwork_read_table_outlines(document);
    // Taken after the outlines are read, so the number kept is the one the document has at the
    // moment the cache is stored.
    fresh.generation = document.generation;
    document.edit_cache = std::move(fresh);
    // Asked for again because the pointer must lead to the object stored in the document, not to
    // the local one that was moved from.
    cache = std::any_cast<EditCache>(&document.edit_cache);
  }
  return *cache;
}

// The target for the table `outline` stands for: the kept one, else one
// made from the table's whole read.
IworkResult<EditTarget*> edit_target(IworkDocument& document, EditCache& cache,
                                     const IworkTable& outline) {
  // The pointer given back leads into cache.targets. Adding targets for other tables does not move
  // it, but replacing or dropping the cache ends it.
  const EditCache::Key key = key_of(outline);
  if (const auto kept = cache.targets.find(key); kept != cache.targets.end()) {
    return &kept->second;
  }
  const IworkTableView whole = iwork_read_whole_table(document, outline);
  if (whole == nullptr) {
    return std::unexpected(iwork_invalid(fmt::format("table {} no longer reads", outline.name)));
  }
  return &cache.targets.insert_or_assign(key, target_of(*whole)).first->second;
}

}  // namespace

// The anchor names the cell that takes rows[0][0]; `first` of the parsed name is the row and
// `second` the column. The values are copied here, as the caller keeps its rows.
IworkResult<std::uint64_t> iwork_set_cells_at(IworkDocument& document, std::string_view selector,
                                              std::string_view anchor,
                                              const std::vector<std::vector<CellValue>>& rows) {
  const auto cell = iwork_parse_cell_name(anchor);
  if (!cell) {
    return std::unexpected(
        iwork_invalid(fmt::format("{} is not a cell reference like B3", anchor)));
  }
  return iwork_write_cell_rows(document, selector, cell->first, cell->second, rows);
}

IworkResult<std::uint64_t> iwork_write_cell_rows(IworkDocument& document, std::string_view selector,
                                                 std::uint64_t first_row,
                                                 std::uint64_t first_column,
                                                 std::vector<std::vector<CellValue>> rows) {
  // rows[i][j] goes to row first_row + i and column first_column + j, and the rows may differ in
  // length. At row 2, column 1 the rows {a, b} and {c} fill (2, 1), (2, 2) and (3, 1). A position
  // that would overflow stays at the maximum, which write_into refuses as outside the table.
  std::vector<IworkCellEdit> edits;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      edits.push_back(
          {saturating_add(first_row, i), saturating_add(first_column, j), std::move(rows[i][j])});
    }
  }
  EditCache& cache = edit_cache(document);
  const auto chosen = select_for_edit(cache.outlines, selector);
  if (!chosen) return std::unexpected(chosen.error());
  const IworkTableView outline = cache.outlines[*chosen];
  const auto target = edit_target(document, cache, *outline);
  if (!target) return std::unexpected(target.error());
  IworkPendingEdits pending;
  const auto written = write_into(document, **target, edits, pending);
  // After a success the cache describes the streams as written (a cell write
  // changes no name or identifier); after a failure, which may have left the
  // target half updated, it is dropped.
  if (auto* kept = std::any_cast<EditCache>(&document.edit_cache)) {
    if (written) {
      // Takes over the generation the document has after the write, so the next call finds the
      // cache valid and does not read the outlines again.
      kept->generation = document.generation;
    } else {
      document.edit_cache.reset();
    }
  }
  return written;
}

// Reads the tables afresh instead of using the edit cache, and leaves the cache as it is.
IworkResult<IworkTable> iwork_find_table_for_edit(IworkDocument& document, std::string_view text) {
  const std::vector<IworkTableView> tables = iwork_read_table_views(document);
  const auto chosen = select_for_edit(tables, text);
  if (!chosen) return std::unexpected(chosen.error());
  // A copy, so that filling in the rich text does not alter the table behind the shared view.
  IworkTable table = *tables[*chosen];
  iwork_fill_rich_text_cells(document, table);
  return table;
}

// Bounds, merges and formats come from `table` as the caller read it, so it must still describe
// the document and must have been read with its cells. The target lives for this call only: after
// writing, the caller's table is out of date and has to be read again before formats or merges are
// taken from it.
IworkResult<std::uint64_t> iwork_set_cells(IworkDocument& document, const IworkTable& table,
                                           const std::vector<IworkCellEdit>& edits,
                                           IworkPendingEdits pending) {
  EditTarget target = target_of(table);
  return write_into(document, target, edits, pending);
}

IworkResult<IworkTableStorage> iwork_table_storage(IworkDocument& document,
                                                   const IworkTable& table) {
  return table_storage(document, table.model_identifier, table.name);
}

namespace {

IworkResult<IworkTableStorage> table_storage(IworkDocument& document, std::uint64_t model_id,
                                             const std::string& name) {
  // Collects the identifiers of the objects a write may touch. The data store, its tiles and a
  // usable tile size are required; the lists and styles stay unset when the model lacks them, and
  // write_cell refuses later if a cell needs a missing string or format list.
  auto model = iwork_lookup_object(document, model_id);
  if (!model) return std::unexpected(model.error());
  const auto store = first_message(*model, 4);
  if (!store) {
    return std::unexpected(iwork_invalid(fmt::format("{}: the model has no data store", name)));
  }
  const auto tiles = first_message(*store, 3);
  if (!tiles) {
    return std::unexpected(iwork_invalid(fmt::format("{}: the data store has no tiles", name)));
  }
  IworkTableStorage storage;
  storage.tile_size = first_varint(*tiles, 2).value_or(256);
  // A size of 0 is refused here because rows are divided by it to find their tile. A missing size
  // was read as 256.
  if (storage.tile_size == 0) {
    return std::unexpected(
        iwork_invalid(fmt::format("{}: the tile storage says a tile covers no rows at all", name)));
  }
  for (const PbField& field : *tiles) {
    if (field.number != 1) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    const auto entry = iwa_parse_fields_lossless(*bytes);
    if (!entry) continue;
    const auto number = first_varint(*entry, 1);
    const auto tile = first_reference(*entry, 2);
    // An entry that lacks its number or its reference is left out, and a repeated number keeps the
    // later tile. A row whose tile is not in the map is refused by write_tile.
    if (number && tile) storage.tiles.insert_or_assign(*number, *tile);
  }
  storage.strings = first_reference(*store, 4);
  storage.formats = first_reference(*store, 22);
  storage.controls = first_reference(*store, 21);
  storage.formulas = first_reference(*store, 6);
  storage.styles = first_reference(*store, 5);
  storage.column_headers = first_reference(*store, 2);
  storage.rich_texts = first_reference(*store, 17);
  // The two body styles are fields of the model itself, while the lists above belong to its data
  // store.
  storage.body_cell_style = first_reference(*model, 18);
  storage.body_text_style = first_reference(*model, 24);
  if (const auto rows = first_message(*store, 1)) {
    for (const PbField& field : *rows) {
      if (field.number != 2) continue;
      const std::string* bytes = pb_bytes(field.value);
      if (bytes == nullptr) continue;
      if (const auto bucket = iwork_reference_id(*bytes)) {
        storage.row_header_buckets.push_back(*bucket);
      }
    }
  }
  return storage;
}

}  // namespace

// Lists the objects that have messages of type 0, with how many they have: message types 5, 0, 0
// give a count of 2. set_cells uses only the identifiers, to refuse writes to such objects.
std::vector<std::pair<std::uint64_t, std::uint64_t>> iwork_objects_with_patches(
    const IworkDocument& document) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> objects;
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      const auto count = static_cast<std::uint64_t>(
          std::count_if(archive.messages.begin(), archive.messages.end(),
                        [](const IwaMessage& message) { return message.type == 0; }));
      if (count > 0) objects.emplace_back(archive.identifier, count);
    }
  }
  return objects;
}

}  // namespace quorvanta::pages_codec
