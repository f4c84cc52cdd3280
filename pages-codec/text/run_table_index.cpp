/*
 * Scans a run table once into entries held as byte offsets and keeps the result in the document's
 * derived data, one index per storage and field number. A lookup reuses the kept index when
 * generation and size match or when the bytes compare equal, and otherwise builds it again. The
 * position search works on such an index and needs its entries sorted.
 */
#include "pages-codec/text/run_table_index.h"

#include <algorithm>
#include <map>
#include <utility>

#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/text/attribute_tables.h"

namespace quorvanta::pages_codec {
namespace {

// A std::map, so a reference handed out stays valid when other tables are added.
struct KeptIndexes {
  std::map<std::pair<std::uint64_t, std::uint32_t>, IworkRunTableIndex> tables;
};

}  // namespace

std::string_view iwork_entry_value_bytes(std::string_view entry, std::string& scratch) {
  PbCursor cursor{entry, 0};
  std::size_t first_end = 0;
  bool first_is_one = false;
  bool other_one = false;
  bool first = true;
  while (!cursor.at_end()) {
    const auto view = iwa_read_field_view(cursor);
    if (!view) break;
    if (first) {
      first_is_one = view->number == 1;
      first_end = cursor.offset;
      first = false;
    } else if (view->number == 1) {
      other_one = true;
    }
  }
  // With fields 1, 2 the result is a view starting at field 2. With 2, 1 or 1, 2, 1 field 2 is
  // copied out, and the result lasts only while `scratch` is unchanged.
  if (!other_one) return first_is_one ? entry.substr(first_end) : entry;
  scratch.clear();
  cursor = PbCursor{entry, 0};
  while (!cursor.at_end()) {
    const std::size_t from = cursor.offset;
    const auto view = iwa_read_field_view(cursor);
    if (!view) break;
    if (view->number != 1) scratch.append(entry.substr(from, cursor.offset - from));
  }
  return scratch;
}

IworkRunTableIndex iwork_make_run_table_index(std::string_view table) {
  IworkRunTableIndex index;
  index.bytes = std::string(table);
  index.lossless = true;
  bool one_number = true;
  bool entries_only = true;
  std::optional<std::uint32_t> number;
  // Reads the index's own copy, and entries keep offsets rather than views, so they stay right
  // when the index is moved.
  PbCursor cursor{index.bytes, 0};
  const std::string_view bytes = index.bytes;
  while (!cursor.at_end()) {
    const std::size_t from = cursor.offset;
    const auto view = iwa_read_field_view(cursor);
    if (!view) {
      index.lossless = false;
      break;
    }
    if (!view->shortest) index.lossless = false;
    const auto entry = view->wire_type == 2 ? iwork_read_entry_view(view->bytes) : std::nullopt;
    if (!entry) {
      entries_only = false;
      continue;
    }
    if (!number) number = view->number;
    if (*number != view->number) one_number = false;
    index.entries.push_back({entry->position, entry->object, from,
                             static_cast<std::size_t>(view->bytes.data() - bytes.data()),
                             cursor.offset});
  }
  index.entry_field = number.value_or(1);
  index.sorted = std::is_sorted(index.entries.begin(), index.entries.end(),
                                [](const IworkRunTableEntry& a, const IworkRunTableEntry& b) {
                                  return a.position < b.position;
                                });
  index.plain = index.lossless && entries_only && one_number;
  // Stricter than the sorted test: positions 0, 5, 5 are sorted but not plain.
  for (std::size_t i = 1; index.plain && i < index.entries.size(); ++i) {
    if (index.entries[i].position <= index.entries[i - 1].position) index.plain = false;
  }
  index.canonical = index.plain;
  IworkKeptEntryValue last;
  for (std::size_t i = 0; index.canonical && i < index.entries.size(); ++i) {
    const IworkRunTableEntry& entry = index.entries[i];
    const std::string_view value = last.read(bytes.substr(entry.body, entry.end - entry.body));
    // The kept value starts out empty, so without the test on i a first entry with an empty value
    // would count as a repeat.
    if (i > 0 && value == last.value()) index.canonical = false;
    last.keep(value);
  }
  return index;
}

IworkRunTableIndex& iwork_run_table_index(IworkDocument& document, std::uint64_t storage,
                                          std::uint32_t number, std::string_view table) {
  auto& tables = document.derived.get<KeptIndexes>().tables;
  auto [at, made] = tables.try_emplace({storage, number});
  IworkRunTableIndex& index = at->second;
  const bool current =
      !made && index.generation == document.generation && index.bytes.size() == table.size();
  // A new generation alone does not rebuild: equal bytes keep the index. Rebuilding overwrites it
  // in place, so an earlier reference to it sees the new contents.
  if (!current && (made || index.bytes != table)) index = iwork_make_run_table_index(table);
  index.generation = document.generation;
  return index;
}

// With entries at 0, 5 and 9, position 5 gives 2, so entry 1 is in force; 0 means that no entry
// starts early enough.
std::size_t iwork_entries_through(const IworkRunTableIndex& index, std::uint64_t position) {
  const auto after = std::upper_bound(
      index.entries.begin(), index.entries.end(), position,
      [](std::uint64_t p, const IworkRunTableEntry& entry) { return p < entry.position; });
  return static_cast<std::size_t>(after - index.entries.begin());
}

}  // namespace quorvanta::pages_codec
