// Finding things again in a document's object streams: the highest object
// identifier, table styles by their style identifiers, the calculation
// engine, tables by identifier or name and tables whose owner has no entry
// yet; with the labels and summaries shown for tables. Lookups answer nothing
// found rather than failing; archives whose payload does not parse are passed
// over. Every walk goes through the streams in path order and each stream's
// archives in stream order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/table/table_model.h"

namespace quorvanta::pages_codec {

// The largest of `start` and every archive identifier.
std::uint64_t iwork_max_object_id(const IworkDocument& document, std::uint64_t start);

// Whether the archive's first message has `type` and its style message
// (field 1) holds `identifier` in its field 2.
bool iwork_style_identifier_matches(const IwaArchive& archive, std::uint32_t type,
                                    std::string_view identifier);

// The first archive that matches, or nothing.
std::optional<std::uint64_t> iwork_find_style_by_identifier(const IworkDocument& document,
                                                            std::uint32_t type,
                                                            std::string_view identifier);

// The 17 cell styles "tableCell-0-{slot}" (type 6004) and the 9 table-text
// paragraph styles (type 2022) in order, or nothing as soon as one is missing.
std::optional<std::vector<std::uint64_t>> iwork_find_cell_styles(const IworkDocument& document);
std::optional<std::vector<std::uint64_t>> iwork_find_table_paragraph_styles(
    const IworkDocument& document);

// The first archive whose first message has `type`.
std::optional<std::uint64_t> iwork_first_object_of_type(const IworkDocument& document,
                                                        std::uint32_t type);

// The first archive whose first message has type 4000.
std::optional<std::uint64_t> iwork_find_calculation_engine(const IworkDocument& document);

// The tables whose identifier is `identifier` (when given) or whose name is
// `name`, byte for byte.
std::vector<std::uint64_t> iwork_table_ids_matching(std::span<const IworkTable> tables,
                                                    std::optional<std::uint64_t> identifier,
                                                    std::string_view name);
// The first such table, or null.
const IworkTable* iwork_first_matching_table(std::span<const IworkTable> tables,
                                             std::optional<std::uint64_t> identifier,
                                             std::string_view name);

// (model identifier, owner key halves) of every table with a non-zero owner
// key for which no owner entry (type 4008) holds that key.
std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> iwork_tables_lacking_entry(
    std::span<const IworkTable> tables, const IworkDocument& document);
std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> iwork_tables_lacking_entry(
    std::span<const IworkTableView> tables, const IworkDocument& document);

// "{identifier} on {sheet}", or the identifier alone without a sheet.
std::vector<std::string> iwork_table_labels(std::span<const IworkTable> tables);

// What a table summary shows: its name, owner key and the identifier lists
// of its column and row states, when they hold any.
struct IworkTableSummary {
  std::string name;
  IworkUid key{0, 0};
  std::optional<std::vector<IworkUid>> column_uids;
  std::optional<std::vector<IworkUid>> row_uids;
  bool operator==(const IworkTableSummary&) const = default;
};
std::vector<IworkTableSummary> iwork_table_summaries(std::span<const IworkTable> tables);

// Plain decimal digits of each value.
std::vector<std::string> iwork_decimal_strings(std::span<const std::uint64_t> values);

}  // namespace quorvanta::pages_codec
