/*
 * Edits the entries of a table's data lists inside the pending edits. An entry is a field 3 of the
 * list, with its key in field 1, its reference count in field 2 and a text or an object reference
 * behind them. The functions get a list through iwork_pending_fields, so each sees what earlier
 * ones changed, and those that change it add it to the dirty set. Two indexes are kept beside the
 * fields, entry positions by key and string keys by text, and a change to the entries has to
 * update or drop them.
 */
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/edit_support.h"
#include "pages-codec/table/field_reads.h"

namespace quorvanta::pages_codec {
namespace table_edit {
namespace {

using field_reads::first_bytes;
using field_reads::first_varint;

// Keeps the low 32 bits of the stored key, so 4294967301 is read as 5. An entry without field 1
// has no key.
std::optional<std::uint32_t> entry_key(const PbFields& entry) {
  const auto key = first_varint(entry, 1);
  if (!key) return std::nullopt;
  return static_cast<std::uint32_t>(*key);
}

// The position of the first entry of each key in a list's fields.
std::unordered_map<std::uint32_t, std::size_t>& entry_positions(IworkPendingEdits& pending,
                                                                std::uint64_t list,
                                                                const PbFields& fields) {
  // The index is built on the first call for a list and then trusted as it is, so whoever moves
  // entries has to erase it.
  auto [it, inserted] = pending.entry_positions.try_emplace(list);
  if (inserted) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].number != 3) continue;
      const std::string* bytes = pb_bytes(fields[i].value);
      if (bytes == nullptr) continue;
      const auto entry = iwa_parse_fields_lossless(*bytes);
      if (!entry) continue;
      // The first entry of a key wins, and an entry without a key is filed under 0.
      it->second.try_emplace(entry_key(*entry).value_or(0), i);
    }
  }
  return it->second;
}

// Adds `entry` of `key` as the list's last entry, moving its next key past
// `key`; no entry before it moves.
void append_entry(PbFields& fields, std::unordered_map<std::uint32_t, std::size_t>& positions,
                  std::uint32_t key, const PbFields& entry) {
  // The next key is set whatever it was before, so key should be one that next_list_key or the
  // string index gave. The sum is made in 64 bits, so the greatest 32-bit key does not wrap to 0.
  iwa_set_field(fields, 2, PbVarint{std::uint64_t{key} + 1});
  iwa_put_field(fields, 3, PbBytes{iwa_encode_fields(entry)});
  // The new entry is looked up from the back, as the last field 3 need not be the last field of
  // the list.
  for (std::size_t i = fields.size(); i-- > 0;) {
    if (fields[i].number == 3) {
      positions.try_emplace(key, i);
      break;
    }
  }
}

// Replaces field 2 (the reference count) of the entry at `position`.
void set_entry_count(PbFields& fields, std::size_t position, PbFields entry, std::uint64_t count) {
  iwa_set_field(entry, 2, PbVarint{count});
  // Only the value is replaced, so the indexed positions stay right.
  fields[position].value = PbBytes{iwa_encode_fields(entry)};
}

}  // namespace

// Answers the index of a strings list from text to key, read once from the entries and then kept
// in the pending edits. apply_intern and iwork_adjust_list_reference update it as texts come and
// go.
IworkResult<IworkStringIndex*> string_index(IworkPendingEdits& pending, IworkDocument& document,
                                            std::uint64_t list) {
  if (auto it = pending.string_indexes.find(list); it != pending.string_indexes.end()) {
    return &it->second;
  }
  auto fields = iwork_pending_fields(pending, document, list);
  if (!fields) return std::unexpected(fields.error());
  IworkStringIndex index;
  std::optional<std::uint64_t> greatest;
  for (const PbField& field : **fields) {
    if (field.number != 3) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    const auto entry = iwa_parse_fields_lossless(*bytes);
    if (!entry) continue;
    const auto key = first_varint(*entry, 1);
    if (!key) continue;
    const auto low = static_cast<std::uint32_t>(*key);
    greatest = std::max(greatest.value_or(0), std::uint64_t{low});
    // If a text occurs in several entries, the key of the last one is kept. Entries without a text
    // still count for the greatest key.
    if (const std::string* text = first_bytes(*entry, 3)) index.keys.insert_or_assign(*text, low);
  }
  // The next key must lie past every key in use, even where the list's own field 2 lags behind.
  // Keys 3 and 7 with a field 2 of 5 give 8, with a field 2 of 12 they give 12, and an empty list
  // without field 2 gives 1.
  const std::uint64_t after = greatest ? saturating_add(*greatest, 1) : 1;
  index.next_key = std::max(first_varint(**fields, 2).value_or(0), after);
  return &pending.string_indexes.emplace(list, std::move(index)).first->second;
}

// Finds a free key but does not reserve it: until an entry is added with it, a second call answers
// the same key.
IworkResult<std::uint32_t> next_list_key(IworkPendingEdits& pending, IworkDocument& document,
                                         std::uint64_t list) {
  auto fields = iwork_pending_fields(pending, document, list);
  if (!fields) return std::unexpected(fields.error());
  // Starts at 1 or higher, so 0, under which entries without a key are filed, is not given out.
  std::uint64_t next = std::max<std::uint64_t>(first_varint(**fields, 2).value_or(1), 1);
  for (const auto& [key, position] : entry_positions(pending, list, **fields)) {
    next = std::max(next, saturating_add(key, 1));
  }
  // A next key of 4294967295 still fits, 4294967296 is refused rather than cut down to 0.
  if (next > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(iwork_invalid(fmt::format(
        "list {}'s next key {} does not fit the 32 bits a TableDataList key has", list, next)));
  }
  return static_cast<std::uint32_t>(next);
}

// Searches the list in order for the first entry whose field 4 refers to the style. An empty
// optional is a success and means that no entry names it, or that the one found has no key; an
// error means that the list could not be read.
IworkResult<std::optional<std::uint32_t>> style_entry_key(IworkPendingEdits& pending,
                                                          IworkDocument& document,
                                                          std::uint64_t list, std::uint64_t style) {
  auto fields = iwork_pending_fields(pending, document, list);
  if (!fields) return std::unexpected(fields.error());
  for (const PbField& field : **fields) {
    if (field.number != 3) continue;
    const std::string* bytes = pb_bytes(field.value);
    const auto entry = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
    if (!entry) continue;
    const std::string* named = first_bytes(*entry, 4);
    if (named != nullptr && iwork_reference_id(*named) == style) return entry_key(*entry);
  }
  return std::optional<std::uint32_t>();
}

// The entry starts with a count of 1, which stands for the caller's own reference. The field that
// holds the object reference is chosen by number; style_entry_key looks in field 4. Whether the
// key is already taken is not checked, so it should come from next_list_key.
IworkResult<void> add_referring_entry(IworkPendingEdits& pending, IworkDocument& document,
                                      std::uint64_t list, std::uint32_t key, std::uint32_t number,
                                      std::uint64_t object) {
  auto fields_result = iwork_pending_fields(pending, document, list);
  if (!fields_result) return std::unexpected(fields_result.error());
  PbFields& fields = **fields_result;
  pending.dirty.insert(list);
  auto& positions = entry_positions(pending, list, fields);
  const PbFields reference{{1, PbVarint{object}}};
  append_entry(fields, positions, key,
               PbFields{{1, PbVarint{key}}, {2, PbVarint{1}}, {number, PbBytes{iwa_encode_fields(reference)}}});
  return {};
}

// Takes one reference to a text, under the key the string index gave for it. A new text gets an
// entry with a count of 1, a known one has its count raised by 1.
IworkResult<void> apply_intern(IworkPendingEdits& pending, IworkDocument& document,
                               const std::string& text, std::uint64_t list, std::uint32_t key,
                               bool is_new) {
  auto fields_result = iwork_pending_fields(pending, document, list);
  if (!fields_result) return std::unexpected(fields_result.error());
  PbFields& fields = **fields_result;
  pending.dirty.insert(list);
  auto& positions = entry_positions(pending, list, fields);
  if (!is_new) {
    // The entry of that key normally holds the text; a list with the text
    // under another key is searched from the start.
    std::optional<std::size_t> position;
    std::optional<PbFields> entry;
    if (const auto it = positions.find(key); it != positions.end()) {
      const std::string* bytes = pb_bytes(fields[it->second].value);
      entry = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
      const std::string* held = entry ? first_bytes(*entry, 3) : nullptr;
      if (held != nullptr && *held == text) position = it->second;
    }
    // Needed when entries share a key. With "a" and then "b" both under 5, the position index
    // leads to "a", so "b" is found only here. The loop ends at the match, which leaves its fields
    // in entry for the count below.
    for (std::size_t i = 0; !position && i < fields.size(); ++i) {
      if (fields[i].number != 3) continue;
      const std::string* bytes = pb_bytes(fields[i].value);
      entry = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
      const std::string* held = entry ? first_bytes(*entry, 3) : nullptr;
      if (held != nullptr && *held == text) position = i;
    }
    if (!position) {
      return std::unexpected(iwork_invalid(fmt::format(
          "string entry for {} vanished before it could be interned", core::debug_quote(text))));
    }
    const std::uint64_t count = first_varint(*entry, 2).value_or(0);
    set_entry_count(fields, *position, std::move(*entry), count + 1);
    return {};
  }
  append_entry(fields, positions, key, PbFields{{1, PbVarint{key}}, {2, PbVarint{1}}, {3, PbBytes{text}}});
  // string_index must have been called for the list before, since an index created here would hold
  // this one text and later be taken for the complete one.
  IworkStringIndex& index = pending.string_indexes[list];
  index.keys.insert_or_assign(text, key);
  index.next_key = std::max(index.next_key, std::uint64_t{key} + 1);
  return {};
}

}  // namespace table_edit

using field_reads::first_bytes;
using field_reads::first_varint;
using table_edit::entry_positions;
using table_edit::saturating_add;
using table_edit::set_entry_count;

// The first call moves the object's fields into the pending edits and later calls answer the same
// fields, changes included. Looking them up does not mark the object dirty; a caller that changes
// them has to.
IworkResult<PbFields*> iwork_pending_fields(IworkPendingEdits& pending, IworkDocument& document,
                                            std::uint64_t identifier) {
  if (auto it = pending.edited.find(identifier); it != pending.edited.end()) return &it->second;
  auto fields = iwork_lookup_object(document, identifier);
  if (!fields) return std::unexpected(fields.error());
  return &pending.edited.emplace(identifier, std::move(*fields)).first->second;
}

// Only the sign of delta counts, and the step is 1 each way.
IworkResult<void> iwork_adjust_list_reference(IworkPendingEdits& pending, IworkDocument& document,
                                              std::uint64_t list, std::uint32_t key, int delta) {
  auto fields_result = iwork_pending_fields(pending, document, list);
  if (!fields_result) return std::unexpected(fields_result.error());
  PbFields& fields = **fields_result;
  pending.dirty.insert(list);
  auto& positions = entry_positions(pending, list, fields);
  const auto it = positions.find(key);
  // A cell cannot refer to an entry that is not there, but giving up such a reference leaves
  // nothing to do.
  if (it == positions.end()) {
    if (delta > 0) {
      return std::unexpected(
          iwork_invalid(fmt::format("list {} has no entry {} to take a reference to", list, key)));
    }
    return {};
  }
  const std::size_t position = it->second;
  const std::string* bytes = pb_bytes(fields[position].value);
  auto entry = bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
  if (!entry) {
    pending.entry_positions.erase(list);
    return std::unexpected(iwork_invalid(fmt::format("list {} changed under its index", list)));
  }
  const std::uint64_t count = first_varint(*entry, 2).value_or(0);
  // Lowering a count of 3 gives 2. A count of 1 or 0 goes on to the removal below, so the
  // subtraction cannot wrap.
  if (delta > 0 || count > 1) {
    set_entry_count(fields, position, std::move(*entry),
                    delta > 0 ? saturating_add(count, 1) : count - 1);
    return {};
  }
  // The text has to leave the string index too, or a later write of it would be given the key of
  // the removed entry.
  if (const std::string* text = first_bytes(*entry, 3)) {
    if (auto index = pending.string_indexes.find(list); index != pending.string_indexes.end()) {
      index->second.keys.erase(*text);
    }
  }
  fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(position));
  // The erase moved every later field down by one, so the positions are dropped and built again on
  // the next use.
  pending.entry_positions.erase(list);
  return {};
}

}  // namespace quorvanta::pages_codec
