/*
 * Walks the streams of an open document to find objects again by identifier, type or owner key,
 * and turns decoded tables into matches, labels and summaries. Style lookups build the expected
 * style identifier from a slot name and compare it with the bytes stored in an archive. The owner
 * check first gathers the keys of the owner entries in sorted order, then tests the tables against
 * them by binary search. The streams are not changed, though the owner walk keeps its derived keys
 * with the document.
 */
#include "pages-codec/table/table_lookups.h"

#include <algorithm>

#include <fmt/format.h>

#include "pages-codec/iwa/message_types.h"
#include "pages-codec/iwa/table_style_names.h"
#include "pages-codec/table/read_tables.h"

namespace quorvanta::pages_codec {
namespace {

constexpr std::uint32_t kCellStyleType = 6004;
constexpr std::uint32_t kCalculationEngineType = 4000;

// The result runs parallel to `names`: the identifier at index i belongs to names[i]. One missing
// style drops the whole list, so a caller can index it by slot without looking for gaps. An empty
// `names` gives an empty list, not nothing.
std::optional<std::vector<std::uint64_t>> find_all(const IworkDocument& document,
                                                   std::uint32_t type,
                                                   std::span<const std::string_view> names,
                                                   std::string (*identifier_of)(std::string_view)) {
  std::vector<std::uint64_t> identifiers;
  for (const std::string_view name : names) {
    const auto found = iwork_find_style_by_identifier(document, type, identifier_of(name));
    if (!found) return std::nullopt;
    identifiers.push_back(*found);
  }
  return identifiers;
}

// An archive may hold no messages, so the emptiness test has to come before front().
bool first_type_is(const IwaArchive& archive, std::uint32_t type) {
  return !archive.messages.empty() && archive.messages.front().type == type;
}

}  // namespace

// `start` is a floor: with start 100 and identifiers 7 and 250 the answer is 250, and with no
// archives it is 100 itself.
std::uint64_t iwork_max_object_id(const IworkDocument& document, std::uint64_t start) {
  std::uint64_t largest = start;
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) largest = std::max(largest, archive.identifier);
  }
  return largest;
}

// The type is compared first, so payloads of other types are not parsed. After that a missing
// field, a value that is not length-delimited or bytes that do not parse all mean no match.
bool iwork_style_identifier_matches(const IwaArchive& archive, std::uint32_t type,
                                    std::string_view identifier) {
  if (!first_type_is(archive, type)) return false;
  const auto fields = iwa_parse_fields(archive.messages.front().payload);
  if (!fields) return false;
  const PbField* style = iwa_first_field(*fields, 1);
  const std::string* style_bytes = style == nullptr ? nullptr : pb_bytes(style->value);
  if (style_bytes == nullptr) return false;
  const auto style_fields = iwa_parse_fields_lossless(*style_bytes);
  if (!style_fields) return false;
  const PbField* name = iwa_first_field(*style_fields, 2);
  const std::string* name_bytes = name == nullptr ? nullptr : pb_bytes(name->value);
  return name_bytes != nullptr && *name_bytes == identifier;
}

std::optional<std::uint64_t> iwork_find_style_by_identifier(const IworkDocument& document,
                                                            std::uint32_t type,
                                                            std::string_view identifier) {
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (iwork_style_identifier_matches(archive, type, identifier)) return archive.identifier;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint64_t>> iwork_find_cell_styles(const IworkDocument& document) {
  return find_all(document, kCellStyleType, kIworkTableStyleSlotNames,
                  &iwork_cell_style_identifier);
}

std::optional<std::vector<std::uint64_t>> iwork_find_table_paragraph_styles(
    const IworkDocument& document) {
  return find_all(document, kIworkParagraphStyleType, kIworkTableTextStyleNames,
                  &iwork_table_text_style_identifier);
}

std::optional<std::uint64_t> iwork_first_object_of_type(const IworkDocument& document,
                                                        std::uint32_t type) {
  const auto found = iwork_objects_of_type(document, type);
  if (found.empty()) return std::nullopt;
  return found.front().archive->identifier;
}

std::optional<std::uint64_t> iwork_find_calculation_engine(const IworkDocument& document) {
  return iwork_first_object_of_type(document, kCalculationEngineType);
}

// An empty `identifier` compares unequal to every number, so then the name alone decides. A table
// that meets both tests is listed once, and tables sharing a name are all listed.
std::vector<std::uint64_t> iwork_table_ids_matching(std::span<const IworkTable> tables,
                                                    std::optional<std::uint64_t> identifier,
                                                    std::string_view name) {
  std::vector<std::uint64_t> identifiers;
  for (const IworkTable& table : tables) {
    if (table.identifier == identifier || table.name == name) {
      identifiers.push_back(table.identifier);
    }
  }
  return identifiers;
}

// Span order decides, not the kind of match: for identifier 9 and name "A", a table 5 named "A"
// that stands before table 9 is returned. The pointer goes into the caller's span and holds only
// while those tables stay in place.
const IworkTable* iwork_first_matching_table(std::span<const IworkTable> tables,
                                             std::optional<std::uint64_t> identifier,
                                             std::string_view name) {
  for (const IworkTable& table : tables) {
    if (table.identifier == identifier || table.name == name) return &table;
  }
  return nullptr;
}

namespace {

// The keys that owner entries hold, gathered in one walk.
// The key of an owner entry, when both its halves are varints.
struct OwnerKeyFact {
  using Value = std::optional<IworkUid>;
  // The result is kept by payload bytes, so it may depend on nothing but `fields`. A missing half
  // gives no key instead of reading as 0, and that empty result is kept too, so the same bytes are
  // not derived again.
  static Value derive(const PbFields& fields) {
    const PbField* key = iwa_first_field(fields, 1);
    const std::string* key_bytes = key == nullptr ? nullptr : pb_bytes(key->value);
    if (key_bytes == nullptr) return std::nullopt;
    const auto key_fields = iwa_parse_fields_lossless(*key_bytes);
    if (!key_fields) return std::nullopt;
    const PbField* first = iwa_first_field(*key_fields, 1);
    const PbField* second = iwa_first_field(*key_fields, 2);
    const auto a = first == nullptr ? std::nullopt : pb_varint(first->value);
    const auto b = second == nullptr ? std::nullopt : pb_varint(second->value);
    if (!a || !b) return std::nullopt;
    return IworkUid{*a, *b};
  }
};

// Ascending.
std::vector<IworkUid> owner_entry_keys(const IworkDocument& document) {
  std::vector<IworkUid> entries;
  iwork_each_object_fact<OwnerKeyFact>(
      document, kIworkOwnerRecordType,
      [&](const IwaArchive&, const std::string&, const OwnerKeyFact::Value& key) {
        if (key) entries.push_back(*key);
      });
  // note_if_lacking uses binary search, which needs this order; equal keys may remain and do no
  // harm there.
  std::ranges::sort(entries);
  return entries;
}

void note_if_lacking(
    const IworkTable& table, const std::vector<IworkUid>& entries,
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>& lacking) {
  if (table.owner_uid == IworkUid{0, 0} || std::ranges::binary_search(entries, table.owner_uid)) {
    return;
  }
  // The report names the table by its model identifier, not by the identifier the lookups above
  // return.
  lacking.emplace_back(table.model_identifier, table.owner_uid.first, table.owner_uid.second);
}

}  // namespace

std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> iwork_tables_lacking_entry(
    std::span<const IworkTable> tables, const IworkDocument& document) {
  const std::vector<IworkUid> entries = owner_entry_keys(document);
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> lacking;
  for (const IworkTable& table : tables) note_if_lacking(table, entries, lacking);
  return lacking;
}

std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> iwork_tables_lacking_entry(
    std::span<const IworkTableView> tables, const IworkDocument& document) {
  const std::vector<IworkUid> entries = owner_entry_keys(document);
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> lacking;
  for (const IworkTableView& table : tables) note_if_lacking(*table, entries, lacking);
  return lacking;
}

// Labels keep the order of `tables`, one for one; table 12 on sheet "Costs" reads "12 on Costs".
std::vector<std::string> iwork_table_labels(std::span<const IworkTable> tables) {
  std::vector<std::string> labels;
  for (const IworkTable& table : tables) {
    labels.push_back(table.sheet_name ? fmt::format("{} on {}", table.identifier, *table.sheet_name)
                                      : fmt::format("{}", table.identifier));
  }
  return labels;
}

std::vector<IworkTableSummary> iwork_table_summaries(std::span<const IworkTable> tables) {
  std::vector<IworkTableSummary> summaries;
  for (const IworkTable& table : tables) {
    IworkTableSummary summary{table.name, table.owner_uid, std::nullopt, std::nullopt};
    // An empty UID list becomes nothing rather than an empty vector. The two differ under the
    // summary's operator==.
    if (!table.column_states.uids.empty()) summary.column_uids = table.column_states.uids;
    if (!table.row_states.uids.empty()) summary.row_uids = table.row_states.uids;
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

std::vector<std::string> iwork_decimal_strings(std::span<const std::uint64_t> values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const std::uint64_t value : values) texts.push_back(fmt::format("{}", value));
  return texts;
}

}  // namespace quorvanta::pages_codec
