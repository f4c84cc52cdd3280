#include "pages-codec/text/text_storage.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/text/run_table_index.h"
#include "pages-codec/text/storage_text_facts.h"
#include "pages-codec/text/text_units.h"

namespace quorvanta::pages_codec {
namespace {

struct FoundArchive {
  IwaArchive* archive = nullptr;
  const std::string* stream = nullptr;
};

// The first object with `identifier` that `accept` takes, in search order.
template <class Accept>
std::optional<FoundArchive> find_accepted(IworkDocument& document, std::uint64_t identifier,
                                          Accept&& accept) {
  if (const auto first = iwork_find_object(document, identifier)) {
    if (accept(*first->archive)) {
      auto& archives = document.streams.at(*first->stream);
      const auto position = static_cast<std::size_t>(first->archive - archives.data());
      return FoundArchive{&archives[position], first->stream};
    }
  } else {
    return std::nullopt;
  }
  for (auto& [name, archives] : document.streams) {
    for (IwaArchive& archive : archives) {
      if (archive.identifier == identifier && accept(archive)) {
        return FoundArchive{&archive, &name};
      }
    }
  }
  return std::nullopt;
}

std::uint32_t type_of(const IwaArchive& archive) {
  return archive.messages.empty() ? 0 : archive.messages.front().type;
}

IworkError parse_failure(const std::string& stream, std::uint64_t storage,
                         const std::string& reason) {
  return iwork_invalid(fmt::format("{}: storage {}: {}", stream, storage, reason));
}

std::optional<char32_t> object_character(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == 0x04 || byte == 0x05 || byte == 0x0E) return char32_t{byte};
      ++i;
      continue;
    }
    const core::Utf8Step step = core::utf8_step(text, i);
    const std::size_t length = step.length == 0 ? 1 : step.length;
    if (step.valid && core::utf8_decode(text, i, length) == U'\uFFFC') return U'\uFFFC';
    i += length;
  }
  return std::nullopt;
}

// The references of the fields of table `after` that `before` does not hold
// byte for byte: everything a rewritten table can refer to that it did not.
std::vector<std::uint64_t> new_entry_references(std::string_view before, std::string_view after) {
  std::unordered_set<std::string_view> old_fields;
  PbCursor cursor{before};
  while (!cursor.at_end()) {
    const std::size_t from = cursor.offset;
    if (!iwa_read_field_view(cursor)) break;
    old_fields.insert(before.substr(from, cursor.offset - from));
  }
  std::vector<std::uint64_t> references;
  cursor = PbCursor{after};
  while (!cursor.at_end()) {
    const std::size_t from = cursor.offset;
    const auto view = iwa_read_field_view(cursor);
    if (!view) break;
    if (view->wire_type != 2 || old_fields.contains(after.substr(from, cursor.offset - from))) {
      continue;
    }
    const auto found = iwork_plain_references(PbFields{iwa_field_from_view(*view)});
    references.insert(references.end(), found.begin(), found.end());
  }
  return references;
}

// ---- The run-table write over the table's bytes ---------------------------
// Tables of runs grow with every formatted stretch, so the write reads and
// copies entries as bytes and parses only the one or two entries it makes.

// One entry of a table as read: its position and message bytes.
struct RawEntry {
  std::uint64_t index = 0;
  std::string_view bytes;
};

bool lossless_bytes(std::string_view bytes) {
  PbCursor cursor{bytes, 0};
  while (!cursor.at_end()) {
    const auto view = iwa_read_field_view(cursor);
    if (!view || !view->shortest) return false;
  }
  return !bytes.empty();
}

std::optional<std::uint64_t> entry_position(std::string_view bytes) {
  const auto entry = iwork_read_entry_view(bytes);
  return entry ? std::optional(entry->position) : std::nullopt;
}

// A copy of `entry` (or an empty entry) with its position set to `position`
// and, when `object` is given, its value to a reference to it.
std::string made_entry(std::optional<std::string_view> entry, std::uint64_t position,
                       std::optional<std::uint64_t> object) {
  PbFields fields;
  if (entry) fields = iwa_parse_fields(*entry).value_or(PbFields{});
  iwa_replace_or_append_field(fields, 1, PbVarint{position});
  if (object) iwa_replace_or_append_field(fields, 2, iwork_reference_value(*object));
  return iwa_encode_fields(fields);
}

// The run-table write over a table's bytes (which read losslessly, or are
// empty): the new table's bytes.
std::string run_write(std::string_view table, std::uint64_t start, std::uint64_t end,
                      std::uint64_t object, std::uint64_t length,
                      std::vector<std::string>* made = nullptr) {
  start = std::min(start, length);
  end = std::min(end, length);
  if (end <= start) return std::string(table);

  std::vector<std::string_view> others;
  std::vector<RawEntry> entries;
  std::optional<std::uint32_t> entry_field;
  PbCursor cursor{table, 0};
  while (!cursor.at_end()) {
    const std::size_t from = cursor.offset;
    const auto view = iwa_read_field_view(cursor);
    if (!view) break;
    const std::string_view raw = table.substr(from, cursor.offset - from);
    const auto position = view->wire_type == 2 ? entry_position(view->bytes) : std::nullopt;
    if (!position) {
      others.push_back(raw);
      continue;
    }
    if (!entry_field) entry_field = view->number;
    entries.push_back({*position, view->bytes});
  }

  std::optional<std::string_view> at_start;
  std::optional<std::string_view> at_end;
  bool entry_at_end = false;
  for (const RawEntry& entry : entries) {
    if (entry.index <= start) at_start = entry.bytes;
    if (entry.index <= end) at_end = entry.bytes;
    if (entry.index == end) entry_at_end = true;
  }
  const std::string added = made_entry(at_start, start, object);
  std::optional<std::string> closing;
  if (end < length && !entry_at_end) closing = made_entry(at_end, end, std::nullopt);

  std::vector<RawEntry> list;
  list.reserve(entries.size() + 2);
  for (const RawEntry& entry : entries) {
    if (entry.index < start) list.push_back(entry);
  }
  list.push_back({start, added});
  if (closing) list.push_back({end, *closing});
  for (const RawEntry& entry : entries) {
    if (entry.index >= end) list.push_back(entry);
  }

  if (made != nullptr) {
    made->push_back(added);
    if (closing) made->push_back(*closing);
  }

  std::string out;
  out.reserve(table.size() + added.size() + 16);
  for (const std::string_view raw : others) out.append(raw);
  const std::uint64_t key = (static_cast<std::uint64_t>(entry_field.value_or(1)) << 3) | 2;
  IworkKeptEntryValue last;
  std::optional<std::uint64_t> last_index;
  for (const RawEntry& entry : list) {
    const std::string_view value = last.read(entry.bytes);
    if (last_index && (entry.index <= *last_index || value == last.value())) continue;
    iwa_append_varint(out, key);
    iwa_append_varint(out, entry.bytes.size());
    out.append(entry.bytes);
    last_index = entry.index;
    last.keep(value);
  }
  return out;
}

// The change a write made to a table's bytes: [cut, cut + removed) became
// `inserted`.
struct TableSplice {
  std::size_t cut = 0;
  std::size_t removed = 0;
  std::string inserted;
};

// Entry fields written again in place of a stretch of a table's entries,
// from byte `cut` on, with their offsets counted from the table's start.
struct Junction {
  std::size_t cut = 0;
  std::uint64_t key = 0;  // the key of the table's entry fields
  std::string bytes;
  std::vector<IworkRunTableEntry> entries;

  void append(std::string_view body, std::uint64_t position, std::optional<std::uint64_t> object) {
    IworkRunTableEntry entry{position, object, cut + bytes.size(), 0, 0};
    iwa_append_varint(bytes, key);
    iwa_append_varint(bytes, body.size());
    entry.body = cut + bytes.size();
    bytes.append(body);
    entry.end = cut + bytes.size();
    entries.push_back(entry);
  }
};

// Puts `junction` in place of the index's entries [first, rest), whose bytes
// run from the junction's cut up to `from`. The index no longer matches the
// document until the table is written back.
TableSplice splice_junction(IworkRunTableIndex& index, std::size_t first, std::size_t rest,
                            std::size_t from, Junction junction) {
  std::vector<IworkRunTableEntry>& entries = index.entries;
  const std::size_t moved_to = junction.cut + junction.bytes.size();
  for (std::size_t i = rest; i < entries.size(); ++i) {
    IworkRunTableEntry& entry = entries[i];
    entry.offset = entry.offset - from + moved_to;
    entry.body = entry.body - from + moved_to;
    entry.end = entry.end - from + moved_to;
  }
  index.bytes.replace(junction.cut, from - junction.cut, junction.bytes);
  index.generation = 0;
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(first),
                entries.begin() + static_cast<std::ptrdiff_t>(rest));
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(first), junction.entries.begin(),
                 junction.entries.end());
  return TableSplice{junction.cut, from - junction.cut, std::move(junction.bytes)};
}

// The run write over a canonical table, made in place on its index, for
// start < end within the text: the entries before `start` and from `end` on
// stay as they are, and only those where they meet the new entries go
// through the merge run_write makes (in a canonical table nothing else can
// merge). The same bytes as run_write; false, changing nothing, when a made
// entry does not read back as an entry.
bool indexed_run_write(IworkRunTableIndex& index, std::uint64_t start, std::uint64_t end,
                       std::uint64_t object, std::uint64_t length, std::vector<std::string>& made,
                       TableSplice* splice = nullptr) {
  const std::string_view bytes = index.bytes;
  std::vector<IworkRunTableEntry>& entries = index.entries;
  const auto body_of = [&](const IworkRunTableEntry& entry) {
    return bytes.substr(entry.body, entry.end - entry.body);
  };
  const auto before = [&](std::uint64_t position) {
    return position == 0 ? std::size_t{0} : iwork_entries_through(index, position - 1);
  };
  const std::size_t through_start = iwork_entries_through(index, start);
  const std::size_t through_end = iwork_entries_through(index, end);
  const auto at_start = through_start > 0
                            ? std::optional<std::string_view>(body_of(entries[through_start - 1]))
                            : std::nullopt;
  const auto at_end = through_end > 0
                          ? std::optional<std::string_view>(body_of(entries[through_end - 1]))
                          : std::nullopt;
  const bool entry_at_end = through_end > 0 && entries[through_end - 1].position == end;
  const std::string added = made_entry(at_start, start, object);
  std::optional<std::string> closing;
  if (end < length && !entry_at_end) closing = made_entry(at_end, end, std::nullopt);

  const std::size_t prefix = before(start);
  const std::size_t suffix = before(end);
  const std::size_t cut = prefix < entries.size() ? entries[prefix].offset : bytes.size();

  // The entries that replace those from `prefix` up to `rest`.
  Junction junction{cut, (static_cast<std::uint64_t>(index.entry_field) << 3) | 2, {}, {}};
  IworkKeptEntryValue last;
  std::optional<std::uint64_t> last_index;
  const auto remember = [&](std::string_view value, std::uint64_t position) {
    last_index = position;
    last.keep(value);
  };
  if (prefix > 0) {
    remember(last.read(body_of(entries[prefix - 1])), entries[prefix - 1].position);
  }
  bool readable = true;
  // Appends an entry unless the merge drops it; whether it was appended.
  const auto emit = [&](std::string_view body, std::uint64_t position,
                        std::optional<std::optional<std::uint64_t>> known_object) {
    const std::string_view value = last.read(body);
    if (last_index && (position <= *last_index || value == last.value())) return false;
    std::optional<std::uint64_t> entry_object;
    if (known_object) {
      entry_object = *known_object;
    } else {
      const auto view = iwork_read_entry_view(body);
      if (!view || view->position != position) readable = false;
      if (view) entry_object = view->object;
    }
    junction.append(body, position, entry_object);
    remember(value, position);
    return true;
  };
  emit(added, start, std::nullopt);
  if (closing) emit(*closing, end, std::nullopt);
  std::size_t rest = suffix;
  while (rest < entries.size()) {
    const IworkRunTableEntry& entry = entries[rest++];
    if (emit(body_of(entry), entry.position, entry.object)) break;
  }
  if (!readable) return false;

  const std::size_t from = rest < entries.size() ? entries[rest].offset : bytes.size();
  TableSplice done = splice_junction(index, prefix, rest, from, std::move(junction));
  index.sorted = true;
  made.push_back(added);
  if (closing) made.push_back(*closing);
  if (splice != nullptr) *splice = std::move(done);
  return true;
}

// The run write of field `number` of storage `storage`, through the kept
// index of its table when the table has the form the write leaves.
std::string write_runs(IworkRunTableIndex& index, std::uint64_t start, std::uint64_t end,
                       std::uint64_t object, std::uint64_t length, std::vector<std::string>& made) {
  const std::uint64_t from = std::min(start, length);
  const std::uint64_t to = std::min(end, length);
  if (to > from && index.canonical && indexed_run_write(index, from, to, object, length, made)) {
    return index.bytes;
  }
  return run_write(index.bytes, start, end, object, length, &made);
}

// The first field 2 of an entry message when it is length-delimited: the
// value a paragraph write carries past the end of its range.
std::optional<std::string_view> carried_value(std::string_view entry) {
  PbCursor cursor{entry, 0};
  while (!cursor.at_end()) {
    const auto view = iwa_read_field_view(cursor);
    if (!view) return std::nullopt;
    if (view->number == 2) return view->wire_type == 2 ? std::optional(view->bytes) : std::nullopt;
  }
  return std::nullopt;
}

// The paragraph write over a plain table with an entry at every paragraph
// start and nowhere else, made in place on its index: only the entries in
// [start, end) and the one after them, when it takes over the value in
// force, are written again. The same bytes as iwork_set_paragraph_value;
// false, changing nothing, when the table is not of that form or a written
// entry does not read back as one.
bool indexed_paragraph_write(IworkRunTableIndex& index, std::uint64_t start, std::uint64_t end,
                             std::uint64_t object, const std::vector<std::uint64_t>& starts,
                             std::uint64_t length, std::vector<std::string>& made) {
  std::vector<IworkRunTableEntry>& entries = index.entries;
  if (!index.plain || entries.size() != starts.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].position != starts[i]) return false;
  }
  start = std::min(start, length);
  end = std::min(end, length);
  if (start >= end) return true;
  const std::string_view bytes = index.bytes;
  const auto body_of = [&](const IworkRunTableEntry& entry) {
    return bytes.substr(entry.body, entry.end - entry.body);
  };
  const auto at = [&](std::uint64_t position) {
    return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), position) -
                                    starts.begin());
  };
  const std::size_t first = at(start);
  const std::size_t last = at(end);  // the paragraph after the range, when there is one
  const auto rewritten = [&](std::size_t i, PbValue value) {
    PbFields fields = iwa_parse_fields(body_of(entries[i])).value_or(PbFields{});
    iwa_set_field(fields, 2, std::move(value));
    return iwa_encode_fields(fields);
  };
  std::vector<std::string> bodies;
  for (std::size_t i = first; i < last; ++i) {
    bodies.push_back(rewritten(i, iwork_reference_value(object)));
  }
  // The paragraph after the range keeps the value in force before the write.
  if (last < entries.size() && !carried_value(body_of(entries[last]))) {
    for (std::size_t i = last; i-- > 0;) {
      if (const auto value = carried_value(body_of(entries[i]))) {
        bodies.push_back(rewritten(last, PbBytes{std::string(*value)}));
        break;
      }
    }
  }
  if (bodies.empty()) return true;

  const std::size_t stop = first + bodies.size();
  Junction junction{
      entries[first].offset, (static_cast<std::uint64_t>(index.entry_field) << 3) | 2, {}, {}};
  for (std::size_t i = first; i < stop; ++i) {
    const std::string& body = bodies[i - first];
    const auto view = iwork_read_entry_view(body);
    if (!view || view->position != entries[i].position) return false;
    junction.append(body, view->position, view->object);
  }
  splice_junction(index, first, stop, entries[stop - 1].end, std::move(junction));
  index.canonical = false;
  for (std::string& body : bodies) made.push_back(std::move(body));
  return true;
}

// A style write made on the storage's payload in place: when every field of
// the payload is in its shortest form (so that parsing and writing it back
// gives the same bytes), only the table's field is replaced, or added where
// the general write adds it. The text's length and paragraphs come from the
// kept facts, so the cost does not grow with the text. The bytes are those of
// the general write. Nothing when the general write must run; it also gives
// every failure.
std::optional<IworkResult<void>> style_in_place(IworkDocument& document, std::uint64_t storage,
                                                std::uint32_t number, std::uint64_t start,
                                                std::uint64_t end, std::uint64_t style) {
  const auto first = iwork_find_object(document, storage);
  if (!first || type_of(*first->archive) != kIworkTextStorageType) return std::nullopt;
  const IworkStorageTextFacts* facts = iwork_storage_text_facts(document, storage, number != 8);
  if (facts == nullptr) return std::nullopt;
  const std::uint64_t length = facts->length;
  if (std::max(start, end) > length) return std::nullopt;
  auto& archives = document.streams.at(*first->stream);
  IwaArchive& archive = archives[static_cast<std::size_t>(first->archive - archives.data())];
  IwaPayload& stored = archive.messages.front().payload;
  const std::string_view payload = stored;

  // The table's field: where its length varint starts and where it ends.
  std::optional<std::size_t> length_at;
  std::size_t field_end = 0;
  std::string_view table;
  // Where a missing table goes: before the first field numbered above it.
  std::size_t insert_at = payload.size();
  bool insert_seen = false;
  PbCursor cursor{payload, 0};
  while (!cursor.at_end()) {
    const std::size_t from = cursor.offset;
    const auto view = iwa_read_field_view(cursor);
    if (!view || !view->shortest) return std::nullopt;
    if (view->number == number && !length_at) {
      if (view->wire_type != 2) return std::nullopt;
      std::string key;
      iwa_append_varint(key, (std::uint64_t{number} << 3) | 2);
      length_at = from + key.size();
      field_end = cursor.offset;
      table = view->bytes;
    } else if (view->number > number && !insert_seen) {
      insert_seen = true;
      insert_at = from;
    }
  }

  // Entries a run write makes; only they can refer to anything new.
  std::vector<std::string> made;
  std::vector<std::uint64_t> added;
  // A kept index the write left equal to the new table.
  IworkRunTableIndex* written_index = nullptr;
  if (number == 8) {
    // Only a table of the form a run write leaves is written in place.
    if (!length_at || table.empty() || end <= start) return std::nullopt;
    IworkRunTableIndex& index = iwork_run_table_index(document, storage, number, table);
    if (!index.canonical) return std::nullopt;
    const std::size_t value_at = static_cast<std::size_t>(table.data() - payload.data());
    TableSplice splice;
    if (!indexed_run_write(index, start, end, style, length, made, &splice)) return std::nullopt;
    std::string table_length;
    iwa_append_varint(table_length, index.bytes.size());
    const std::size_t length_start = *length_at;
    stored.edit([&](std::string& bytes) {
      bytes.replace(value_at + splice.cut, splice.removed, splice.inserted);
      bytes.replace(length_start, value_at - length_start, table_length);
    });
    written_index = &index;
  } else {
    IworkRunTableIndex& index = iwork_run_table_index(document, storage, number, table);
    if (!table.empty() && !index.lossless) return std::nullopt;
    const std::vector<std::uint64_t>& starts = *facts->paragraph_starts;
    const auto [from, to] = iwork_widen_to_paragraphs(starts, length, start, end);
    std::string bytes;
    if (number == 7) {
      bytes = write_runs(index, from, to, style, length, made);
    } else if (indexed_paragraph_write(index, from, to, style, starts, length, made)) {
      bytes = index.bytes;
      written_index = &index;
    } else {
      PbFields parsed = iwa_parse_fields(table).value_or(PbFields{});
      iwork_set_paragraph_value(parsed, from, to, style, starts, length);
      bytes = iwa_encode_fields(parsed);
      added = new_entry_references(table, bytes);
    }
    // The field from its length varint on, or the whole field when it is added.
    std::string field;
    if (!length_at) iwa_append_varint(field, (std::uint64_t{number} << 3) | 2);
    iwa_append_varint(field, bytes.size());
    field.append(bytes);
    stored.edit([&](std::string& bytes) {
      if (length_at) {
        bytes.replace(*length_at, field_end - *length_at, field);
      } else {
        bytes.insert(insert_at, field);
      }
    });
  }
  iwork_note_stream_change(document, *first->stream);

  for (const std::string& entry : made) {
    const auto found = iwork_plain_references(PbFields{{1, PbBytes{entry}}});
    added.insert(added.end(), found.begin(), found.end());
  }
  const bool metadata_was_current = document.metadata_current;
  document.metadata_current = false;
  iwork_update_package_metadata_after_edit(document, storage, added, metadata_was_current);
  // The upkeep changes no text storage.
  if (written_index != nullptr) written_index->generation = document.generation;
  return IworkResult<void>{};
}
}  // namespace

IworkResult<PbFields> iwork_object_fields(IworkDocument& document, std::uint64_t storage) {
  const auto found = iwork_find_object(document, storage);
  if (!found) return std::unexpected(IworkError::MissingObject{storage});
  if (type_of(*found->archive) != kIworkTextStorageType) {
    return std::unexpected(iwork_invalid(fmt::format("object {} is not a text storage", storage)));
  }
  auto fields = iwa_parse_fields(found->archive->messages.front().payload);
  if (!fields) return std::unexpected(parse_failure(*found->stream, storage, fields.error()));
  return std::move(*fields);
}

IworkResult<IworkStorageParts> iwork_storage_parts(IworkDocument& document, std::uint64_t storage,
                                                   std::uint32_t table, bool with_length) {
  const auto found = iwork_find_object(document, storage);
  if (found && type_of(*found->archive) == kIworkTextStorageType) {
    const IwaPayload& payload = found->archive->messages.front().payload;
    IworkStorageParts parts;
    bool head_seen = false;
    bool table_seen = false;
    bool read = true;
    PbCursor cursor{payload, 0};
    while (read && !cursor.at_end()) {
      const auto view = iwa_read_field_view(cursor);
      if (!view) {
        read = false;
      } else if (view->number == 3 && view->wire_type == 2) {
        // The text: its length comes from the kept facts.
      } else if (view->number == 2 && !head_seen) {
        head_seen = true;
        parts.head.push_back(iwa_field_from_view(*view));
      } else if (view->number == table && !table_seen) {
        table_seen = true;
        if (view->wire_type == 2) parts.table = view->bytes;
      }
    }
    if (read && with_length) {
      const IworkStorageTextFacts* facts = iwork_storage_text_facts(document, storage, false);
      if (facts == nullptr) {
        read = false;
      } else {
        parts.length = facts->length;
      }
    }
    if (read) return parts;
  }
  // The general reader gives the failure: it reads fields as the views do.
  auto fields = iwork_object_fields(document, storage);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return std::unexpected(iwork_invalid(fmt::format("storage {} does not read", storage)));
}

IworkResult<std::string> iwork_text_storage_text(IworkDocument& document, std::uint64_t storage) {
  auto fields = iwork_object_fields(document, storage);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return iwork_storage_text(*fields);
}

std::vector<IworkSmartFieldRun> iwork_list_link_runs(IworkDocument& document) {
  std::vector<IworkSmartFieldRun> runs;
  std::vector<std::pair<std::uint64_t, PbFields>> storages;
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (type_of(archive) != kIworkTextStorageType) continue;
      auto fields = iwa_parse_fields(archive.messages.front().payload);
      if (!fields) continue;
      const PbField* table = iwa_first_field(*fields, 11);
      if (table == nullptr || pb_bytes(table->value) == nullptr) continue;
      storages.emplace_back(archive.identifier, std::move(*fields));
    }
  }
  for (const auto& [identifier, fields] : storages) {
    const std::string* bytes = pb_bytes(iwa_first_field(fields, 11)->value);
    const auto table = iwa_parse_fields_lossless(*bytes);
    if (!table) continue;
    const std::string text = iwork_storage_text(fields);
    const std::uint64_t length = iwork_utf16_length(text);
    const std::vector<AttributeRun> entries = iwork_attribute_runs(*table);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].has_value) continue;
      IworkSmartFieldRun run;
      run.storage = identifier;
      run.field = entries[i].value;
      run.start = entries[i].start;
      run.end = i + 1 < entries.size() ? entries[i + 1].start : length;
      if (const auto object = iwork_find_object(document, run.field);
          object && !object->archive->messages.empty()) {
        run.type = type_of(*object->archive);
        if (const auto payload = iwa_parse_fields(object->archive->messages.front().payload)) {
          const PbField* target = iwa_first_field(*payload, 2);
          const std::string* value = target == nullptr ? nullptr : pb_bytes(target->value);
          if (value != nullptr) run.target = core::utf8_lossy(*value);
        }
      }
      run.text = iwork_utf16_substring(text, run.start, run.end);
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

IworkResult<std::vector<IworkParagraph>> iwork_list_paragraphs(IworkDocument& document,
                                                               std::uint64_t storage) {
  auto fields = iwork_lookup_object(document, storage);
  if (!fields) return std::unexpected(std::move(fields.error()));
  const std::string text = iwork_storage_text(*fields);
  const auto table_of = [&](std::uint32_t number) -> std::optional<PbFields> {
    const PbField* field = iwa_first_field(*fields, number);
    const std::string* bytes = field == nullptr ? nullptr : pb_bytes(field->value);
    if (bytes == nullptr) return std::nullopt;
    return iwa_parse_fields_lossless(*bytes);
  };
  std::vector<AttributeRun> levels;
  if (const auto table = table_of(6)) levels = iwork_paragraph_data_runs(*table);
  std::vector<AttributeRun> lists;
  if (const auto table = table_of(7)) lists = iwork_attribute_runs(*table);
  std::vector<IworkParagraph> paragraphs =
      iwork_paragraph_list_info(iwork_paragraph_ranges(text), levels, lists, text);
  // A list starts again only where an entry of the start table sits at the
  // paragraph itself; the entry that follows it sets the count going again.
  if (const auto table = table_of(14)) {
    std::map<std::uint64_t, std::uint64_t> starts;
    for (const AttributeRun& run : iwork_paragraph_data_runs(*table)) {
      if (run.has_value) starts.insert_or_assign(run.start, run.value);
    }
    for (IworkParagraph& paragraph : paragraphs) {
      if (const auto found = starts.find(paragraph.start); found != starts.end()) {
        paragraph.list_start = found->second;
      }
    }
  }
  return paragraphs;
}

IworkResult<IworkTextEdit> iwork_replace_text_range(IworkDocument& document, std::uint64_t storage,
                                                    std::uint64_t start, std::uint64_t end,
                                                    std::string_view text) {
  if (const auto character = object_character(text)) {
    return std::unexpected(IworkError::ObjectCharacter{*character});
  }
  const auto found = find_accepted(document, storage, [](const IwaArchive& archive) {
    return type_of(archive) == kIworkTextStorageType;
  });
  if (!found) return std::unexpected(IworkError::MissingObject{storage});
  IwaPayload& payload = found->archive->messages.front().payload;
  auto fields = iwa_parse_fields(payload);
  if (!fields) return std::unexpected(parse_failure(*found->stream, storage, fields.error()));

  const std::string old_text = iwork_storage_text(*fields);
  const std::uint64_t length = iwork_utf16_length(old_text);
  const std::uint64_t e = std::max(start, end);
  if (e > length) return std::unexpected(IworkError::CharacterOutOfRange{storage, e, length});
  const auto b0 = iwork_utf16_offset_to_byte(old_text, start);
  if (!b0) return std::unexpected(IworkError::SurrogateSplit{storage, start});
  const auto b1 = iwork_utf16_offset_to_byte(old_text, e);
  if (!b1) return std::unexpected(IworkError::SurrogateSplit{storage, e});

  const TextEdit edit{start, e - start, iwork_utf16_length(text)};
  if (const auto conflict = iwork_check_text_edit(*fields, edit)) {
    return std::unexpected(iwork_text_edit_error(*conflict, storage));
  }
  std::string new_text;
  new_text.reserve(old_text.size() - (*b1 - *b0) + text.size());
  new_text.append(old_text, 0, *b0);
  new_text.append(text);
  new_text.append(old_text, *b1);

  IworkTextEdit report;
  report.adjustment = iwork_apply_text_edit(*fields, edit, new_text);
  report.storage = storage;
  report.start = start;
  report.removed = edit.removed;
  report.inserted = edit.inserted;
  std::string encoded = iwa_encode_fields(*fields);
  if (encoded != payload) {
    payload = std::move(encoded);
    iwork_note_stream_change(document, *found->stream);
  }
  return report;
}

IworkResult<IworkTextEdit> iwork_set_storage_text(IworkDocument& document, std::uint64_t storage,
                                                  std::string_view text) {
  auto old_text = iwork_text_storage_text(document, storage);
  if (!old_text) return std::unexpected(std::move(old_text.error()));
  return iwork_replace_text_range(document, storage, 0, iwork_utf16_length(*old_text), text);
}

IworkResult<void> iwork_apply_style_to_range(IworkDocument& document, std::uint64_t storage,
                                             std::uint64_t start, std::uint64_t end,
                                             std::uint64_t style) {
  const auto found = find_accepted(document, style, [](const IwaArchive& archive) {
    const std::uint32_t type = type_of(archive);
    return (type == kIworkCharacterStyleType || type == kIworkParagraphStyleType ||
            type == kIworkListStyleType) &&
           iwa_parse_fields(archive.messages.front().payload).has_value();
  });
  if (!found) return std::unexpected(IworkError::MissingTextStyle{style});
  const std::uint32_t type = type_of(*found->archive);
  const std::uint32_t number = type == kIworkCharacterStyleType   ? 8
                               : type == kIworkParagraphStyleType ? 5
                                                                  : 7;
  // Neither write changes the text: what is kept of it stays current.
  const std::uint64_t before = document.generation;
  if (auto written = style_in_place(document, storage, number, start, end, style)) {
    if (*written) iwork_keep_storage_text_facts(document, storage, before);
    return std::move(*written);
  }

  auto fields = iwork_object_fields(document, storage);
  if (!fields) return std::unexpected(std::move(fields.error()));
  const std::string text = iwork_storage_text(*fields);
  const std::uint64_t length = iwork_utf16_length(text);
  const std::uint64_t e = std::max(start, end);
  if (e > length) return std::unexpected(IworkError::CharacterOutOfRange{storage, e, length});

  const PbField* old_field = iwa_first_field(*fields, number);
  const std::string* old_bytes = old_field == nullptr ? nullptr : pb_bytes(old_field->value);
  const std::string_view old_table = old_bytes == nullptr ? std::string_view() : *old_bytes;
  // Run tables are read through their kept index.
  IworkRunTableIndex* index =
      number == 5 ? nullptr : &iwork_run_table_index(document, storage, number, old_table);
  if (!old_table.empty() && !(index != nullptr ? index->lossless : lossless_bytes(old_table))) {
    return std::unexpected(iwork_invalid(
        fmt::format("storage {}: field {} is not an attribute table", storage, number)));
  }
  std::string new_bytes;
  // Entries a run write makes; only they can refer to anything new.
  std::optional<std::vector<std::string>> made;
  if (number == 8) {
    made.emplace();
    new_bytes = write_runs(*index, start, end, style, length, *made);
  } else {
    const auto paragraphs = iwork_paragraph_ranges(text);
    std::uint64_t from = start;
    std::uint64_t to = end;
    for (const auto& [s, _] : paragraphs) {
      if (s <= start) from = s;
    }
    for (const auto& [_, p_end] : paragraphs) {
      if (p_end >= end) {
        to = p_end;
        break;
      }
    }
    to = std::max(to, from);
    if (number == 5) {
      std::vector<std::uint64_t> starts;
      starts.reserve(paragraphs.size());
      for (const auto& [s, _] : paragraphs) starts.push_back(s);
      PbFields table = iwa_parse_fields(old_table).value_or(PbFields{});
      iwork_set_paragraph_value(table, from, to, style, starts, length);
      new_bytes = iwa_encode_fields(table);
    } else {
      made.emplace();
      new_bytes = write_runs(*index, from, to, style, length, *made);
    }
  }
  std::vector<std::uint64_t> added;
  if (made) {
    for (const std::string& entry : *made) {
      const auto found = iwork_plain_references(PbFields{{1, PbBytes{entry}}});
      added.insert(added.end(), found.begin(), found.end());
    }
  } else {
    added = new_entry_references(old_table, new_bytes);
  }
  iwa_set_field(*fields, number, PbBytes{std::move(new_bytes)});
  const bool metadata_was_current = document.metadata_current;
  if (auto written = iwork_update_object_message(document, storage, *fields); !written) {
    return written;
  }
  iwork_update_package_metadata_after_edit(document, storage, added, metadata_was_current);
  iwork_keep_storage_text_facts(document, storage, before);
  return {};
}

void iwork_set_run_value(PbFields& table, std::uint64_t start, std::uint64_t end,
                         std::uint64_t object, std::uint64_t length) {
  const std::string bytes = iwa_encode_fields(table);
  std::string written = run_write(bytes, start, end, object, length);
  if (written != bytes) table = iwa_parse_fields(written).value_or(PbFields{});
}

void iwork_set_paragraph_value(PbFields& table, std::uint64_t start, std::uint64_t end,
                               std::uint64_t object,
                               const std::vector<std::uint64_t>& paragraph_starts,
                               std::uint64_t length) {
  start = std::min(start, length);
  end = std::min(end, length);
  if (start >= end) return;
  const std::uint32_t entry_field = iwa_first_keyed_field_number(table);
  AttributeTable decoded = iwork_decode_attribute_table(table, IworkAnchoring::Paragraph);
  std::vector<AttributeEntry> entries = std::move(decoded.entries);
  const auto by_index = [](const AttributeEntry& a, const AttributeEntry& b) {
    return a.index < b.index;
  };
  if (!std::is_sorted(entries.begin(), entries.end(), by_index)) {
    std::stable_sort(entries.begin(), entries.end(), by_index);
  }
  // Every paragraph start gets an entry, in position order.
  {
    std::vector<AttributeEntry> merged;
    merged.reserve(entries.size() + paragraph_starts.size());
    std::size_t k = 0;
    for (const std::uint64_t p : paragraph_starts) {
      while (k < entries.size() && entries[k].index < p) merged.push_back(std::move(entries[k++]));
      if (k < entries.size() && entries[k].index == p) continue;
      merged.push_back(AttributeEntry{PbFields{{1, PbVarint{p}}}, p});
    }
    while (k < entries.size()) merged.push_back(std::move(entries[k++]));
    entries = std::move(merged);
  }
  const auto has_object_value = [](const AttributeEntry& entry) {
    const PbField* value = iwa_first_field(entry.fields, 2);
    return value != nullptr && pb_bytes(value->value) != nullptr;
  };
  // The paragraph after the range keeps the value it had.
  const auto after = std::lower_bound(paragraph_starts.begin(), paragraph_starts.end(), end);
  if (after != paragraph_starts.end()) {
    const std::uint64_t p = *after;
    const PbField* in_force = nullptr;
    AttributeEntry* at_p = nullptr;
    for (AttributeEntry& entry : entries) {
      if (entry.index > p) break;
      if (has_object_value(entry)) in_force = iwa_first_field(entry.fields, 2);
      if (entry.index == p && at_p == nullptr) at_p = &entry;
    }
    if (in_force != nullptr && at_p != nullptr && !has_object_value(*at_p)) {
      const PbValue value = in_force->value;
      iwa_set_field(at_p->fields, 2, value);
    }
  }
  for (AttributeEntry& entry : entries) {
    if (entry.index >= start && entry.index < end &&
        std::binary_search(paragraph_starts.begin(), paragraph_starts.end(), entry.index)) {
      iwa_set_field(entry.fields, 2, iwork_reference_value(object));
    }
  }
  table = iwork_encode_table_entries(entries, decoded.others, entry_field);
}

}  // namespace quorvanta::pages_codec
