// Attribute tables of a text storage: decoding a table into its entries and
// writing it back without losing what is not understood, the run readers,
// and text edits: checking that every table can follow an edit, with the
// reason when one cannot, and moving, cutting and dropping every table's
// entries for it. Work is on parsed messages only. Pure functions; safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pages-codec/iwa/attribute_catalogue.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

// One recognised entry of a table: its parsed message and its position (the
// range start for range tables).
struct AttributeEntry {
  PbFields fields;
  std::uint64_t index = 0;
};

struct AttributeTable {
  std::vector<AttributeEntry> entries;
  PbFields others;                // every other field of the table, in order
  std::uint32_t entry_field = 1;  // the number the entries were found under
};

// (start, has value, value): the referenced object, or a paragraph-data value.
struct AttributeRun {
  std::uint64_t start = 0;
  bool has_value = false;
  std::uint64_t value = 0;
  bool operator==(const AttributeRun&) const = default;
};

// Replace [start, start + removed) by `inserted` units.
struct TextEdit {
  std::uint64_t start = 0;
  std::uint64_t removed = 0;
  std::uint64_t inserted = 0;
};

// What applying an edit did to the tables.
struct TextEditSummary {
  std::vector<std::uint32_t> changed_tables;
  std::uint64_t moved = 0;
  std::uint64_t removed = 0;
  std::uint64_t added = 0;
  bool operator==(const TextEditSummary&) const = default;
};

struct TextEditConflict {
  struct UnknownTableField {
    std::uint32_t field = 0;
  };
  struct UndecodableTable {
    std::uint32_t field = 0;
  };
  struct TextNotUtf8 {};
  struct TrackedChanges {
    std::uint32_t field = 0;
  };
  struct AnchoredObject {
    std::uint64_t index = 0;
    std::uint32_t field = 0;
    std::optional<std::uint64_t> object;
  };
  struct SectionBreak {
    std::uint64_t index = 0;  // the section entry's position, after the U+0004
    std::optional<std::uint64_t> section;
  };
  std::variant<UnknownTableField, UndecodableTable, TextNotUtf8, TrackedChanges, AnchoredObject,
               SectionBreak>
      value;
};

// The (start, length) of a range entry: its first field 1 a message whose
// first field 1 is a varint start and whose first field 2 is the length (0
// when absent or not a varint).
std::optional<std::pair<std::uint64_t, std::uint64_t>> iwork_entry_range(const PbFields& entry);

// The entries of a table's fields for its anchoring (Range reads range
// entries, every other anchoring positioned ones).
AttributeTable iwork_decode_attribute_table(const PbFields& table, IworkAnchoring anchoring);

// The other fields, then one field numbered `entry_field` per entry.
PbFields iwork_encode_table_entries(const std::vector<AttributeEntry>& entries,
                                    const PbFields& others, std::uint32_t entry_field);

// The object an entry refers to: its first field 2 holding exactly {1: id}.
std::optional<std::uint64_t> iwork_entry_object(const PbFields& entry);

// An entry message read in place: its position (its first field 1, a varint)
// and the object its first field 2 refers to. Nothing unless the message
// reads losslessly and has a position.
struct IworkEntryView {
  std::uint64_t position = 0;
  std::optional<std::uint64_t> object;
};
std::optional<IworkEntryView> iwork_read_entry_view(std::string_view entry);

// (object, position) of every entry of a table's bytes, in table order,
// read without copying; empty when the bytes do not read losslessly.
std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> iwork_table_references(
    std::string_view table);

// The runs of an object table and of a {first, second} table, in table order.
std::vector<AttributeRun> iwork_attribute_runs(const PbFields& table);
std::vector<AttributeRun> iwork_paragraph_data_runs(const PbFields& table);

// The anchored objects of tables 9 and 16 with start <= index < start + removed.
struct IworkAnchorInRange {
  std::uint64_t index = 0;
  std::uint32_t field = 0;
  std::optional<std::uint64_t> object;
};
std::vector<IworkAnchorInRange> iwork_anchors_in_range(const PbFields& storage, std::uint64_t start,
                                                       std::uint64_t removed);

// The section entries at i > 0 whose preceding unit i - 1 is a U+0004 inside
// [start, start + removed).
struct IworkSectionInRange {
  std::uint64_t index = 0;
  std::optional<std::uint64_t> section;
};
std::vector<IworkSectionInRange> iwork_section_breaks_in_range(const PbFields& storage,
                                                               std::string_view text,
                                                               std::uint64_t start,
                                                               std::uint64_t removed);

// The number of the first non-empty table field that does not parse.
std::optional<std::uint32_t> iwork_check_table_fields(const PbFields& storage);

// Whether the storage's tables can follow `edit`; the first reason they cannot.
std::optional<TextEditConflict> iwork_check_text_edit(const PbFields& storage,
                                                      const TextEdit& edit);

// The codec error for a refusal on storage `storage`.
IworkError iwork_text_edit_error(const TextEditConflict& conflict, std::uint64_t storage);

// Applies an accepted edit: every table follows it and `new_text` (the whole
// text after the edit) becomes the storage's one field 3.
TextEditSummary iwork_apply_text_edit(PbFields& storage, const TextEdit& edit,
                                      std::string_view new_text);

}  // namespace quorvanta::pages_codec
