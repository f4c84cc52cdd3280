// Reference-level helpers of the text model: object runs of attribute-table
// entries, the list information of each paragraph, named paragraph styles,
// finding a stream by its package path, and inserting a new style beside an
// existing child in the stylesheet's parent-children map. A reference is
// always the message {1: identifier}; anything else in its place is none.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/field_paths.h"
#include "pages-codec/text/attribute_tables.h"
#include "pages-codec/text/text_units.h"

namespace quorvanta::pages_codec {

// One paragraph of a storage with its list information.
struct IworkParagraph {
  std::optional<std::uint64_t> list_style;
  std::string text;  // terminator included
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t level = 0;  // 0 when none is in force
  // The number the paragraph's list starts again at (the first value of the
  // paragraph-start table, field 14, entered at this very paragraph); 0 when
  // the list goes on counting.
  std::uint64_t list_start = 0;
  bool operator==(const IworkParagraph&) const = default;
};
using ParagraphListInfo = IworkParagraph;

// (has value, identifier) of an entry's first field 2 when it is a reference.
std::pair<bool, std::uint64_t> iwork_field2_reference(const PbFields& entry);

// One run per keyed entry, in order.
std::vector<AttributeRun> iwork_entry_object_runs(const std::vector<IwaKeyedEntry>& entries);
// The object runs of a table message.
std::vector<AttributeRun> iwork_table_object_runs(const PbFields& table);

// The fields of a reference: {1: identifier}.
PbFields iwa_reference_fields(std::uint64_t identifier);

// One record per paragraph: the level and list style of the last run at or
// before its start that has a value (runs without one are passed over), and
// its text.
std::vector<IworkParagraph> iwork_paragraph_list_info(const std::vector<IworkUnitRange>& paragraphs,
                                                      const std::vector<AttributeRun>& data_runs,
                                                      const std::vector<AttributeRun>& list_runs,
                                                      std::string_view text);

// A style of the stylesheet: kind 1 is a paragraph style.
struct IworkStyleRecord {
  std::uint8_t kind = 0;
  std::optional<std::string> name;
  std::uint64_t identifier = 0;
  bool operator==(const IworkStyleRecord&) const = default;
};
// The paragraph styles that have a name, in order.
std::vector<IworkStyleRecord> iwork_named_paragraph_styles(
    std::span<const IworkStyleRecord> styles);

// The first stream whose package path ("Index/{name}.iwa") equals `path`.
const IworkComponent* iwork_find_stream_by_path(std::span<const IworkComponent> streams,
                                                std::string_view path);

// Owned copies of reference records.
std::vector<IworkReferenceFixup> iwork_own_reference_records(
    std::span<const IworkReferenceFixup> records);

// The first identifier of `sequence` that is in `listed` and not in `taken`.
std::optional<std::uint64_t> iwork_first_unlisted_id(
    std::span<const std::uint64_t> sequence, const std::unordered_set<std::uint64_t>& listed,
    const std::set<std::uint64_t>& taken);

// In the first stylesheet entry whose first field refers to `parent` and
// that refers to `child`, adds a reference to `added` right after the one to
// `child`, with the same field number. False, changing nothing, without one.
bool iwork_insert_child_style(PbFields& stylesheet, std::uint64_t parent, std::uint64_t child,
                              std::uint64_t added);

}  // namespace quorvanta::pages_codec
