#include "pages-codec/document/object_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "pages-codec/iwa/iwa_chunks.h"

namespace quorvanta::pages_codec {

namespace {

void build_index(IworkDocument& document) {
  document.index.clear();
  for (const auto& [name, archives] : document.streams) {
    for (std::size_t i = 0; i < archives.size(); ++i) {
      document.index.try_emplace(archives[i].identifier, IworkObjectLocation{name, i});
    }
  }
  document.index_valid = true;
}

// The archive the index names for `identifier`, after checking that it is
// still there; a stale index is rebuilt once.
IwaArchive* locate(IworkDocument& document, std::uint64_t identifier,
                   const std::string** stream_name = nullptr) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!document.index_valid || attempt == 1) build_index(document);
    const auto hit = document.index.find(identifier);
    if (hit == document.index.end()) return nullptr;
    const auto stream = document.streams.find(hit->second.stream);
    if (stream != document.streams.end() && hit->second.position < stream->second.size() &&
        stream->second[hit->second.position].identifier == identifier) {
      if (stream_name != nullptr) *stream_name = &stream->first;
      return &stream->second[hit->second.position];
    }
  }
  return nullptr;
}

// Which streams hold records of each message type (by their first message),
// and the highest identifier of each stream: kept with the document and
// brought up to date stream by stream from the change notes. A document holds
// hundreds of one-record streams, and walking all of them for every lookup
// made a run of insertions quadratic.
struct KeptTypeIndex {
  struct Stream {
    std::vector<std::uint32_t> types;  // distinct, in order of first record
    std::uint64_t highest = 0;
  };
  bool filled = false;
  std::uint64_t synced = 0;
  std::map<std::string, Stream, std::less<>> streams;
  // For each type, the streams holding a record of it, in name order.
  std::unordered_map<std::uint32_t, std::set<std::string, std::less<>>> holders;
  // The highest identifier of all streams, while `highest_known`.
  std::uint64_t highest = 0;
  bool highest_known = true;
};

// The distinct first-message types of `archives` and their highest identifier.
KeptTypeIndex::Stream read_stream_types(const std::vector<IwaArchive>& archives) {
  KeptTypeIndex::Stream stream;
  std::unordered_set<std::uint32_t> many;  // used once the list grows long
  std::optional<std::uint32_t> last;
  for (const IwaArchive& archive : archives) {
    stream.highest = std::max(stream.highest, archive.identifier);
    if (archive.messages.empty()) continue;
    const std::uint32_t type = archive.messages.front().type;
    if (type == last) continue;
    last = type;
    if (stream.types.size() < 32) {
      if (std::ranges::find(stream.types, type) == stream.types.end()) {
        stream.types.push_back(type);
      }
      continue;
    }
    if (many.empty()) many.insert(stream.types.begin(), stream.types.end());
    if (many.insert(type).second) stream.types.push_back(type);
  }
  return stream;
}

void drop_holder(KeptTypeIndex& kept, std::uint32_t type, const std::string& name) {
  const auto holders = kept.holders.find(type);
  if (holders == kept.holders.end()) return;
  holders->second.erase(name);
  if (holders->second.empty()) kept.holders.erase(holders);
}

void index_stream(KeptTypeIndex& kept, const std::string& name,
                  const std::vector<IwaArchive>& archives) {
  KeptTypeIndex::Stream fresh = read_stream_types(archives);
  const auto [at, added] = kept.streams.try_emplace(name);
  if (!added) {
    for (const std::uint32_t type : at->second.types) {
      if (std::ranges::find(fresh.types, type) == fresh.types.end()) {
        drop_holder(kept, type, name);
      }
    }
    if (fresh.highest < at->second.highest && at->second.highest >= kept.highest) {
      kept.highest_known = false;
    }
  }
  for (const std::uint32_t type : fresh.types) {
    if (added || std::ranges::find(at->second.types, type) == at->second.types.end()) {
      kept.holders[type].insert(name);
    }
  }
  if (kept.highest_known) kept.highest = std::max(kept.highest, fresh.highest);
  at->second = std::move(fresh);
}

KeptTypeIndex& type_index(const IworkDocument& document) {
  auto& kept = document.derived.get<KeptTypeIndex>();
  if (kept.filled && kept.synced == document.generation) return kept;
  bool whole = !kept.filled || document.changes.all_changed_at > kept.synced;
  if (!whole) {
    const auto& noted = document.changes.by_generation;
    for (auto it = noted.upper_bound(kept.synced); it != noted.end(); ++it) {
      const auto stream = document.streams.find(it->second);
      if (stream != document.streams.end()) {
        index_stream(kept, stream->first, stream->second);
        continue;
      }
      const auto gone = kept.streams.find(it->second);
      if (gone == kept.streams.end()) continue;
      for (const std::uint32_t type : gone->second.types) drop_holder(kept, type, gone->first);
      if (gone->second.highest >= kept.highest) kept.highest_known = false;
      kept.streams.erase(gone);
    }
    // A stream that came or went without a note: read everything again.
    whole = kept.streams.size() != document.streams.size();
  }
  if (whole) {
    kept.streams.clear();
    kept.holders.clear();
    kept.highest = 0;
    kept.highest_known = true;
    for (const auto& [name, archives] : document.streams) index_stream(kept, name, archives);
  }
  kept.filled = true;
  kept.synced = document.generation;
  return kept;
}

// Calls visit(archive, stream name) for each record whose first message has
// `type`, in search order, until it returns false.
template <class Visit>
void each_of_type(const IworkDocument& document, std::uint32_t type, Visit&& visit) {
  KeptTypeIndex& kept = type_index(document);
  const auto holders = kept.holders.find(type);
  if (holders == kept.holders.end()) return;
  for (const std::string& name : holders->second) {
    const auto stream = document.streams.find(name);
    if (stream == document.streams.end()) continue;
    for (const IwaArchive& archive : stream->second) {
      if (archive.messages.empty() || archive.messages.front().type != type) continue;
      if (!visit(archive, stream->first)) return;
    }
  }
}

const IwaArchive* first_of_type(const IworkDocument& document, std::uint32_t type,
                                const std::string** stream_name = nullptr) {
  const IwaArchive* first = nullptr;
  each_of_type(document, type, [&](const IwaArchive& archive, const std::string& name) {
    first = &archive;
    if (stream_name != nullptr) *stream_name = &name;
    return false;
  });
  return first;
}

IwaArchive* first_of_type(IworkDocument& document, std::uint32_t type,
                          const std::string** stream_name = nullptr) {
  return const_cast<IwaArchive*>(first_of_type(std::as_const(document), type, stream_name));
}

std::string no_message_text(std::uint64_t identifier) {
  return fmt::format("object {} carries no message", identifier);
}

// Packed varints, read to the end; a malformed varint ends the list.
void read_packed(const std::string& bytes, std::vector<std::uint64_t>& out) {
  PbCursor cursor{bytes, 0};
  while (!cursor.at_end()) {
    const auto value = iwa_read_varint(cursor);
    if (!value) return;
    out.push_back(*value);
  }
}

std::string packed(const std::vector<std::uint64_t>& values) {
  std::string bytes;
  for (const std::uint64_t value : values) iwa_append_varint(bytes, value);
  return bytes;
}

// iwa_first_varint(iwa_parse_fields(bytes), number) without building the fields:
// nothing as well when the bytes do not parse.
// The value of the first field numbered `number` when it is a varint, read
// no further than that field: for a caller that reads the whole message when
// it wants more of it, and so passes over one that does not parse there.
std::optional<std::uint64_t> leading_varint(std::string_view bytes, std::uint32_t number) {
  PbCursor cursor{bytes, 0};
  while (!cursor.at_end()) {
    const auto field = iwa_read_field_view(cursor);
    if (!field) return std::nullopt;
    if (field->number != number) continue;
    return field->wire_type == 0 ? std::optional<std::uint64_t>(field->scalar) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> message_varint(std::string_view bytes, std::uint32_t number) {
  std::optional<std::uint64_t> value;
  bool met = false;
  PbCursor cursor{bytes, 0};
  while (!cursor.at_end()) {
    const auto field = iwa_read_field_view(cursor);
    if (!field) return std::nullopt;
    if (field->number != number || met) continue;
    met = true;
    if (field->wire_type == 0) value = field->scalar;
  }
  return value;
}

// Walks the nested messages of `fields` and calls visit(path, identifier) for
// every reference met on a path of at most `limit` numbers.
template <class Visit>
void walk_references(const PbFields& fields, std::vector<std::uint32_t>& path, std::size_t limit,
                     const Visit& visit) {
  for (const PbField& field : fields) {
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    path.push_back(field.number);
    if (path.size() <= limit) {
      if (const auto nested = iwa_parse_fields_lossless(*bytes)) {
        const auto single = nested->size() == 1 && nested->front().number == 1
                                ? pb_varint(nested->front().value)
                                : std::nullopt;
        if (single) {
          visit(path, *single);
        } else {
          walk_references(*nested, path, limit, visit);
        }
      }
    }
    path.pop_back();
  }
}

using ExclusionKey = std::pair<std::uint32_t, std::vector<std::uint32_t>>;

// The (message type, path) pairs whose references never enter field 5, in
// the form "type: path, path; type: ...".
constexpr std::string_view kExclusionTable =
    "5: 42; 7: 1.1.1.2; 8: 1; 9: 1.5; 10: 1.4; 25: 1, 2; 26: 1.5; 153: 1; 213: 1; "
    "401: 1, 5.1, 5.2, 8.1, 8.3.2, 14.1, 14.3.2; 633: 1.1.1.2; "
    "2001: 2, 5.1, 8.1, 11.1, 19.1, 20.1; 2011: 1.1.2, 3; 2021: 1.5, 11; 2022: 1.5, 11, 12; "
    "2023: 1.5; 2024: 1.5, 11.7.1; 2025: 1.1.5, 11, 11.4.1; 2026: 1.1.5; 2060: 2; "
    "2240: 1.1.1.2; 2410: 2; 3005: 1.2; 3006: 1.2; 3007: 1.2; 3008: 1.2; 3016: 1.5; 3045: 1; "
    "3061: 2; 4000: 7.1.3.1.2.1.2.1; "
    "4008: 6.1.1.2.1, 7.1.2.3, 8.1.2.3, 11, 14.1.2.1.2.1, 14.2.2.2.1.2.1; 4010: 2.2.2; "
    "4011: 2.1.2.1.2.1, 3.1.2.1.2.1, 7.1.2.1.2.1; 5021: 1.2, 10000.4; 5022: 1.5; 5024: 1.5; "
    "5026: 1.5; 5028: 1.5; 5030: 1.5; 6000: 1.2; "
    "6001: 47.2.3.2.1.1.40.3, 47.2.3.2.1.1.40.4, 48, 81.2.4.2.2.6, 81.2.4.2.2.7, "
    "81.2.4.2.3.2.6, 81.2.4.2.3.2.7; 6003: 1.5; 6004: 1.5; "
    "6005: 3.5.1.1, 3.5.1.1.40.1, 3.5.1.1.40.3, 3.5.1.1.40.4, 3.6; "
    "6010: 2.1.1.1.1, 3.1.1.7.1.1; 6030: 9; 6206: 2; 6316: 1; 6317: 1; 6318: 1; "
    "6373: 3.3.3.3.6.4.1, 3.3.3.3.8.1, 3.3.3.3.9.1, 3.3.3.6.4.1, 3.3.3.8.1, 3.3.3.9.1, "
    "3.3.6.4.1, 3.3.8.1, 3.3.9.1, 4.2.2.6, 4.2.2.7, 4.2.3.2.6, 4.2.3.2.7; "
    "6382: 2.2.6, 2.2.7, 2.3.2.6, 2.3.2.7; 6383: 6.4.1, 8.1, 9.1; 10001: 1.4; 10024: 1.5; "
    "10131: 5.1.14; 10132: 7; 11006: 3.6; 11008: 2; 12009: 1.4; 12028: 1; 12050: 1.5";

std::vector<ExclusionKey> parse_exclusion_table() {
  std::vector<ExclusionKey> table;
  std::uint32_t type = 0;
  std::vector<std::uint32_t> path;
  std::uint32_t number = 0;
  bool in_number = false;
  for (const char c : kExclusionTable) {
    if (c >= '0' && c <= '9') {
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
      in_number = true;
      continue;
    }
    if (c == ':') {
      type = number;
    } else if (c == '.') {
      path.push_back(number);
    } else if ((c == ',' || c == ';') && in_number) {
      path.push_back(number);
      table.emplace_back(type, std::move(path));
      path.clear();
    }
    if (c != ' ') {
      number = 0;
      in_number = false;
    }
  }
  path.push_back(number);
  table.emplace_back(type, std::move(path));
  std::sort(table.begin(), table.end());
  return table;
}

const std::vector<ExclusionKey>& exclusion_table() {
  static const std::vector<ExclusionKey> table = parse_exclusion_table();
  return table;
}

std::vector<std::uint64_t> listed_references(const IwaMessage& message) {
  std::vector<std::uint64_t> old;
  for (const PbField& field : message.extra_fields) {
    if (field.number != 5) continue;
    if (const std::string* bytes = pb_bytes(field.value)) read_packed(*bytes, old);
  }
  return old;
}

bool is_hex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::uint64_t hex_half(std::string_view text) {
  if (text.size() != 16 || !is_hex(text)) return 0;
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

// Where PlainInsertion::at_put(bytes, number) puts fields: after the last
// field numbered `number`, else before the first numbered above it, else at
// the end; nothing when some field does not parse or is not in its shortest
// form.
std::optional<std::size_t> plain_put_at(std::string_view bytes, std::uint32_t number) {
  std::optional<std::size_t> after_last;
  std::optional<std::size_t> first_greater;
  PbCursor cursor{bytes, 0};
  while (!cursor.at_end()) {
    const std::size_t start = cursor.offset;
    const auto view = iwa_read_field_view(cursor);
    if (!view || !view->shortest) return std::nullopt;
    if (view->number == number) {
      after_last = cursor.offset;
    } else if (view->number > number && !first_greater) {
      first_greater = start;
    }
  }
  return after_last ? *after_last : first_greater.value_or(bytes.size());
}

// A message as the encoded bytes of each of its fields, so that changing a
// few fields of a large message (the package metadata) copies the others as
// they are. A field read in its shortest form is kept as read, any other
// written anew, so encode() gives what iwa_encode_fields gives for the
// parsed fields with the same changes.
class SplicedMessage {
 public:
  struct Field {
    std::uint32_t number = 0;
    PbFieldView view;      // as read; unused once `owned` is set
    std::string_view raw;  // the bytes of the field as read
    std::optional<std::string> owned;
    // What entry_id and entry_put_at found in the field's bytes, once asked.
    std::optional<std::optional<std::uint64_t>> id;
    std::optional<std::optional<std::size_t>> put_at;
  };

  // Nothing when the bytes do not parse.
  static std::optional<SplicedMessage> read(std::string_view bytes) {
    SplicedMessage message;
    message.lineage = iwork_new_generation();
    PbCursor cursor{bytes, 0};
    while (!cursor.at_end()) {
      const std::size_t start = cursor.offset;
      auto view = iwa_read_field_view(cursor);
      if (!view) return std::nullopt;
      Field field;
      field.number = view->number;
      field.view = *view;
      if (view->shortest) {
        field.raw = bytes.substr(start, cursor.offset - start);
      } else {
        field.owned = iwa_encode_fields(PbFields{iwa_field_from_view(*view)});
      }
      if (field.number == 3) {
        message.entry_fields.push_back(message.fields.size());
        if (view->wire_type != 2) message.odd = true;
      }
      message.fields.push_back(std::move(field));
    }
    return message;
  }

  std::optional<std::size_t> first(std::uint32_t number) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].number == number) return i;
    }
    return std::nullopt;
  }

  void replace(std::size_t i, PbValue value) {
    ++pending;
    fields[i].owned = iwa_encode_fields(PbFields{PbField{fields[i].number, std::move(value)}});
    fields[i].id.reset();
    fields[i].put_at.reset();
  }

  // For a message field: the varint of its first field 1 (leading_varint).
  std::optional<std::uint64_t> entry_id(std::size_t i) {
    return remembered(fields[i].id, i,
                      [](std::string_view bytes) { return leading_varint(bytes, 1); });
  }
  // For a message field: where PlainInsertion::at_put(bytes, 6) puts the
  // declared references of a component entry, nothing when it would refuse
  // the bytes (it refuses them for any number alike).
  std::optional<std::size_t> entry_reference_place(std::size_t i) {
    return remembered(fields[i].put_at, i,
                      [](std::string_view bytes) { return plain_put_at(bytes, 6); });
  }
  // Field i's new bytes, whose entry_id and entry_reference_place are known.
  void replace_known(std::size_t i, PbValue value, std::optional<std::uint64_t> id,
                     std::optional<std::size_t> put_at) {
    replace(i, std::move(value));
    fields[i].id = id;
    fields[i].put_at = put_at;
  }

  // After `bytes` became encode()'s bytes (and live as long as this message
  // does), every field views them, as if the message had been read from them.
  void rebase(std::string_view bytes) {
    ++step;
    pending = 0;
    if (entry_log.size() > kEntryLogLimit || odd) {
      // Readers that kept entries read them all once more.
      lineage = iwork_new_generation();
      entry_log.clear();
    }
    entry_fields.clear();
    bool now_odd = false;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      Field& field = fields[i];
      const std::size_t size = field.owned ? field.owned->size() : field.raw.size();
      const std::string_view raw = bytes.substr(offset, size);
      if (field.number == 3) {
        if (field.owned) entry_log.emplace_back(step, entry_fields.size());
        entry_fields.push_back(i);
        // Written by iwa_encode_fields: the wire type is the first byte's low bits.
        const std::uint8_t tag = raw.empty() ? 0 : static_cast<std::uint8_t>(raw.front());
        if ((tag & 7U) != 2U) now_odd = true;
      }
      if (field.owned) {
        PbCursor cursor{raw, 0};
        field.view = *iwa_read_field_view(cursor);  // written by iwa_encode_fields
        field.owned.reset();
      } else if (field.view.wire_type == 2) {
        field.view.bytes =
            raw.substr(static_cast<std::size_t>(field.view.bytes.data() - field.raw.data()),
                       field.view.bytes.size());
      }
      field.raw = raw;
      offset += size;
    }
    // An entry of another wire type is no entry to readers, and places among
    // the entries would not hold: readers read them all again.
    if (now_odd) {
      lineage = iwork_new_generation();
      entry_log.clear();
    }
    odd = now_odd;
  }

  void append(std::uint32_t number, PbValue value) {
    ++pending;
    fields.insert(fields.end(), made(number, std::move(value)));
  }

  // Where iwa_put_field puts it: after the last field of that number, or
  // before the first of a greater number.
  void put(std::uint32_t number, PbValue value) {
    ++pending;
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(put_place(number)),
                  made(number, std::move(value)));
  }

  // The same as put(number, v) for each of `values` in turn, shifting the
  // fields behind them once.
  void put_all(std::uint32_t number, std::vector<PbValue> values) {
    if (values.empty()) return;
    ++pending;
    const std::size_t at = put_place(number);
    std::vector<Field> made_fields;
    made_fields.reserve(values.size());
    for (PbValue& value : values) made_fields.push_back(made(number, std::move(value)));
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at),
                  std::make_move_iterator(made_fields.begin()),
                  std::make_move_iterator(made_fields.end()));
  }

  // The bytes of field i when it has wire type 2.
  std::optional<std::string_view> bytes_of(std::size_t i) const {
    const Field& field = fields[i];
    if (!field.owned) {
      return field.view.wire_type == 2 ? std::optional<std::string_view>(field.view.bytes)
                                       : std::nullopt;
    }
    PbCursor cursor{*field.owned, 0};
    const auto view = iwa_read_field_view(cursor);
    if (!view || view->wire_type != 2) return std::nullopt;
    return view->bytes;
  }

  std::string encode() const {
    std::size_t size = 0;
    for (const Field& field : fields) size += field.owned ? field.owned->size() : field.raw.size();
    std::string out;
    out.reserve(size);
    for (const Field& field : fields)
      out += field.owned ? std::string_view(*field.owned) : field.raw;
    return out;
  }

  std::vector<Field> fields;

  // For readers that keep what they derived from the component entries
  // (fields 3). `lineage` names the read the message comes from; `step`
  // counts the encodings since (rebase). Fields keep their order and every
  // field is put in after the fields 3 before it, so an entry keeps its place
  // among the fields 3: `entry_log` holds, for each encoding, the places of
  // the entries written anew in it, ascending by step. As of the last
  // rebase, `entry_fields` gives the field of each entry, and `pending`
  // counts the changes made since.
  std::uint64_t lineage = 0;
  std::uint64_t step = 0;
  std::vector<std::pair<std::uint64_t, std::size_t>> entry_log;
  std::vector<std::size_t> entry_fields;
  std::size_t pending = 0;
  bool odd = false;  // some field 3 is not of wire type 2

 private:
  static constexpr std::size_t kEntryLogLimit = 1U << 16;

  // What `read` finds in the bytes of field i, read once into `slot`.
  template <class T, class Read>
  std::optional<T> remembered(std::optional<std::optional<T>>& slot, std::size_t i, Read read) {
    if (!slot) {
      const auto bytes = bytes_of(i);
      slot = bytes ? read(*bytes) : std::nullopt;
    }
    return *slot;
  }

  // Where put(number, …) puts a field.
  std::size_t put_place(std::uint32_t number) const {
    const auto last = std::find_if(fields.rbegin(), fields.rend(),
                                   [&](const Field& f) { return f.number == number; });
    if (last != fields.rend()) return static_cast<std::size_t>(fields.rend() - last);
    return static_cast<std::size_t>(
        std::find_if(fields.begin(), fields.end(),
                     [&](const Field& f) { return f.number > number; }) -
        fields.begin());
  }

  static Field made(std::uint32_t number, PbValue value) {
    Field field;
    field.number = number;
    field.owned = iwa_encode_fields(PbFields{PbField{number, std::move(value)}});
    return field;
  }
};

// Fields put into one message at one place, for a message SplicedMessage
// would write back byte for byte: every field parses and is in its shortest
// form. Large component entries gain fields this way without being split
// into fields.
class PlainInsertion {
 public:
  // Nothing when SplicedMessage would write some field anew (or the bytes do
  // not parse). Fields go where SplicedMessage::put(number, …) puts them.
  static std::optional<PlainInsertion> at_put(std::string_view bytes, std::uint32_t number) {
    const auto at = plain_put_at(bytes, number);
    if (!at) return std::nullopt;
    return PlainInsertion(bytes, *at);
  }
  // The same for bytes whose plain_put_at is known to be `at`.
  static PlainInsertion at_known(std::string_view bytes, std::size_t at) {
    return PlainInsertion(bytes, at);
  }
  std::size_t inserted_size() const { return inserted_.size(); }

  void add(std::uint32_t number, PbValue value) {
    iwa_append_fields(inserted_, PbFields{PbField{number, std::move(value)}});
  }

  std::string encode() const {
    std::string out;
    out.reserve(bytes_.size() + inserted_.size());
    out += bytes_.substr(0, at_);
    out += inserted_;
    out += bytes_.substr(at_);
    return out;
  }

 private:
  PlainInsertion(std::string_view bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::string inserted_;
};

// The package metadata split into fields as the last edit left it, kept with
// the document: a run of edits splits the message once, and each edit writes
// back only the fields it changed beside the others' bytes.
struct KeptMetadataMessage {
  IwaPayload payload;  // the bytes `message` views
  std::optional<SplicedMessage> message;
};

// The message of `payload` split into fields: what was kept, when it was kept
// for these bytes, else read afresh. Nothing when the bytes do not parse.
std::optional<SplicedMessage> take_metadata_message(const IworkDocument& document,
                                                    const IwaPayload& payload) {
  auto& kept = document.derived.get<KeptMetadataMessage>();
  if (kept.message && kept.payload == payload) {
    std::optional<SplicedMessage> message = std::move(kept.message);
    kept.message.reset();
    return message;
  }
  return SplicedMessage::read(payload);
}

// The message kept for `payload`, split as it was read or written: every
// field's `view` is as read from `payload`. Nothing when none is kept for it.
const SplicedMessage* kept_metadata_message(const IworkDocument& document,
                                            const IwaPayload& payload) {
  const auto& kept = document.derived.get<KeptMetadataMessage>();
  return kept.message && kept.payload == payload ? &*kept.message : nullptr;
}

// Keeps a message taken and left unchanged, for the next edit.
void keep_metadata_message(const IworkDocument& document, const IwaPayload& payload,
                           SplicedMessage message) {
  // Changes not encoded leave no trace in the entry log: readers that kept
  // entries read them all again.
  if (message.pending != 0) message.lineage = iwork_new_generation();
  auto& kept = document.derived.get<KeptMetadataMessage>();
  kept.payload = payload;
  kept.message = std::move(message);
}

// The bytes of `message`, which is kept for the next edit.
IwaPayload encode_metadata_message(const IworkDocument& document, SplicedMessage message) {
  IwaPayload payload(message.encode());
  message.rebase(payload.view());
  keep_metadata_message(document, payload, std::move(message));
  return payload;
}

// A component entry gaining fields: in place when it can be, else field by
// field.
struct EntryEdit {
  std::optional<PlainInsertion> plain;
  std::optional<SplicedMessage> spliced;
  // The entry's entry_id and entry_reference_place before the edit.
  std::optional<std::uint64_t> id;
  std::optional<std::size_t> place;
};

}  // namespace

std::string_view iwork_kind_name(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Pages:
      return "Pages";
    case DocumentKind::Numbers:
      return "Numbers";
    case DocumentKind::Keynote:
      return "Keynote";
    case DocumentKind::Unknown:
      break;
  }
  return "unknown";
}

std::uint64_t iwork_kind_number(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Pages:
      return 835;
    case DocumentKind::Numbers:
      return 537;
    case DocumentKind::Keynote:
      return 2386;
    case DocumentKind::Unknown:
      break;
  }
  return 0;
}

std::uint64_t iwork_new_generation() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void iwork_note_payload_change(IworkDocument& document) {
  document.generation = iwork_new_generation();
  document.changes.all_changed_at = document.generation;
}

namespace {

// A new generation, noted against `stream`.
void note_stream(IworkDocument& document, std::string_view stream) {
  document.generation = iwork_new_generation();
  IworkStreamChanges& changes = document.changes;
  const auto at = changes.changed_at.find(std::string(stream));
  if (at != changes.changed_at.end()) {
    changes.by_generation.erase(at->second);
    at->second = document.generation;
  } else {
    changes.changed_at.emplace(std::string(stream), document.generation);
  }
  changes.by_generation.emplace(document.generation, std::string(stream));
}

// A change the store made to the record of `identifier` in `stream` alone.
void note_record_change(IworkDocument& document, std::string_view stream,
                        std::uint64_t identifier) {
  note_stream(document, stream);
  document.changes.record_changed_at.insert_or_assign(identifier, document.generation);
}

}  // namespace

void iwork_note_stream_change(IworkDocument& document, std::string_view stream) {
  note_stream(document, stream);
  IworkStreamChanges& changes = document.changes;
  changes.unplaced_at.insert_or_assign(std::string(stream), document.generation);
  changes.any_unplaced_at = document.generation;
}

bool iwork_unplaced_change_since(const IworkDocument& document, const std::string* stream,
                                 std::uint64_t generation) {
  const IworkStreamChanges& changes = document.changes;
  if (changes.all_changed_at > generation) return true;
  if (changes.any_unplaced_at <= generation) return false;
  if (stream == nullptr) return true;
  const auto at = changes.unplaced_at.find(*stream);
  return at != changes.unplaced_at.end() && at->second > generation;
}

bool iwork_record_changed_since(const IworkDocument& document, std::uint64_t identifier,
                                std::uint64_t generation) {
  const auto& noted = document.changes.record_changed_at;
  const auto at = noted.find(identifier);
  return at != noted.end() && at->second > generation;
}

void iwork_index_new_stream(IworkDocument& document, const std::string& name) {
  document.metadata_current = false;
  iwork_note_stream_change(document, name);
  // An identifier the document already holds may now be found elsewhere, which
  // no single stream's note tells: that counts as a change to every stream.
  const auto stream = document.streams.find(name);
  if (!document.index_valid || stream == document.streams.end()) {
    iwork_invalidate_object_index(document);
    return;
  }
  for (std::size_t i = 0; i < stream->second.size(); ++i) {
    const auto [hit, added] =
        document.index.try_emplace(stream->second[i].identifier, IworkObjectLocation{name, i});
    if (added) continue;
    if (hit->second.stream != name) iwork_note_payload_change(document);
    if (name < hit->second.stream) hit->second = IworkObjectLocation{name, i};
  }
}

bool iwork_stream_changed_since(const IworkDocument& document, const std::string& stream,
                                std::uint64_t generation) {
  if (document.changes.all_changed_at > generation) return true;
  const auto at = document.changes.changed_at.find(stream);
  return at != document.changes.changed_at.end() && at->second > generation;
}

void iwork_invalidate_object_index(IworkDocument& document) {
  iwork_note_payload_change(document);
  document.metadata_current = false;
  document.index.clear();
  document.index_valid = false;
}

std::optional<IworkFoundObject> iwork_find_object(IworkDocument& document,
                                                  std::uint64_t identifier) {
  const std::string* stream = nullptr;
  const IwaArchive* archive = locate(document, identifier, &stream);
  if (archive == nullptr) return std::nullopt;
  return IworkFoundObject{archive, stream};
}

std::optional<IworkFoundObject> iwork_find_object_linear(const IworkDocument& document,
                                                         std::uint64_t identifier) {
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (archive.identifier == identifier) return IworkFoundObject{&archive, &name};
    }
  }
  return std::nullopt;
}

IworkResult<PbFields> iwork_lookup_object(IworkDocument& document, std::uint64_t identifier) {
  const std::string* stream = nullptr;
  const IwaArchive* archive = locate(document, identifier, &stream);
  if (archive == nullptr) return std::unexpected(IworkError::MissingObject{identifier});
  if (archive->messages.empty()) return std::unexpected(iwork_invalid(no_message_text(identifier)));
  auto fields = iwa_parse_fields(archive->messages.front().payload);
  if (!fields) {
    return std::unexpected(
        iwork_invalid(fmt::format("{}: object {}: {}", *stream, identifier, fields.error())));
  }
  return std::move(*fields);
}

std::vector<IworkFoundObject> iwork_objects_of_type(const IworkDocument& document,
                                                    std::uint32_t type) {
  std::vector<IworkFoundObject> found;
  each_of_type(document, type, [&](const IwaArchive& archive, const std::string& name) {
    found.push_back({&archive, &name});
    return true;
  });
  return found;
}

std::optional<PbFields> iwork_package_metadata_fields(const IworkDocument& document) {
  const IwaArchive* metadata = first_of_type(document, kIworkPackageMetadataType);
  if (metadata == nullptr) return std::nullopt;
  auto fields = iwa_parse_fields(metadata->messages.front().payload);
  if (!fields) return std::nullopt;
  return std::move(*fields);
}

namespace {

// One component entry (metadata field 3) as read.
struct ComponentEntry {
  IworkComponent component;
  std::string stream;  // iwork_component_stream_name
  std::optional<std::uint64_t> identifier;
  // The targets of its external references, ascending and distinct.
  std::vector<std::uint64_t> declared;
  // Where each of its fields ends.
  std::vector<std::size_t> ends;
};

// What the package metadata says of components, kept with the document. Each
// component entry is kept with its bytes: when entries are only added at the
// end, or change without changing their identifier, locators or any
// reference they declare, the entries that differ are read alone and the
// index is mended in place.
// Insertions and the upkeep ask for this many times per edit, and it grows
// with the document.
struct KeptComponents {
  bool filled = false;
  std::uint64_t version = 0;  // counts the changes below
  // Where the payload was and the document's generation when it last matched.
  const IwaArchive* archive = nullptr;
  std::string stream;
  std::uint64_t checked_at = 0;
  std::vector<IworkComponent> components;
  // iwork_component_index without object_to_component, which the streams decide.
  IworkComponentIndex index;
  // Stream name -> the first component it names.
  std::unordered_map<std::string, std::uint64_t> first_component_of_stream;
  // index.stream_to_component and index.declared_references again, hashed:
  // the upkeep looks each referenced object up in them.
  std::unordered_map<std::string, std::uint64_t> last_component_of_stream;
  std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> declared_by_component;
  // Counts the times the entries were read afresh rather than mended; since
  // the last, mends only added components, declared references and root
  // components, and `remapped` lists each stream whose last component then
  // changed (or appeared), in order.
  std::uint64_t rebuilds = 0;
  std::vector<std::string> remapped;
  struct Entry {
    std::string bytes;
    std::optional<ComponentEntry> read;  // nothing: the bytes do not parse
    std::size_t slot = 0;                // its place in `components` when read
  };
  std::vector<Entry> entries;
  // The metadata message (SplicedMessage::lineage and step) the entries were
  // last brought to; lineage 0 when they were read from the payload.
  std::uint64_t lineage = 0;
  std::uint64_t step = 0;
};

// The target (field 2) or else the holder (field 1) a declared reference
// names, each taken from the first field of its number when that is a
// varint; nothing when the bytes do not parse.
std::optional<std::uint64_t> declared_target(std::string_view bytes) {
  std::optional<std::uint64_t> target;
  std::optional<std::uint64_t> holder;
  bool met_target = false;
  bool met_holder = false;
  PbCursor cursor{bytes, 0};
  while (!cursor.at_end()) {
    const auto field = iwa_read_field_view(cursor);
    if (!field) return std::nullopt;
    if (field->number == 2 && !met_target) {
      met_target = true;
      if (field->wire_type == 0) target = field->scalar;
    } else if (field->number == 1 && !met_holder) {
      met_holder = true;
      if (field->wire_type == 0) holder = field->scalar;
    }
  }
  return target ? target : holder;
}

// One pass over the entry's fields, each nested reference read in place: the
// metadata is read again after every change, and one component's entry
// grows with the document.
std::optional<ComponentEntry> read_component_entry(std::string_view bytes) {
  ComponentEntry entry;
  IworkComponent& component = entry.component;
  // The first field 2 and 3, when they have wire type 2.
  std::optional<std::string_view> texts[2];
  bool met[4] = {false, false, false, false};
  PbCursor cursor{bytes, 0};
  while (!cursor.at_end()) {
    const auto field = iwa_read_field_view(cursor);
    if (!field) return std::nullopt;
    if (field->number >= 1 && field->number <= 3 && !met[field->number]) {
      met[field->number] = true;
      if (field->number == 1) {
        if (field->wire_type == 0) entry.identifier = field->scalar;
      } else if (field->wire_type == 2) {
        texts[field->number - 2] = field->bytes;
      }
    } else if (field->number == 6) {
      ++component.external_reference_count;
      if (field->wire_type != 2) continue;
      if (const auto target = declared_target(field->bytes)) entry.declared.push_back(*target);
    }
    entry.ends.push_back(cursor.offset);
  }
  component.identifier = entry.identifier.value_or(0);
  if (texts[0]) component.preferred_locator = core::utf8_lossy(*texts[0]);
  if (texts[1]) component.locator = core::utf8_lossy(*texts[1]);
  entry.stream = iwork_component_stream_name(component);
  std::sort(entry.declared.begin(), entry.declared.end());
  entry.declared.erase(std::unique(entry.declared.begin(), entry.declared.end()),
                       entry.declared.end());
  return entry;
}

// The entry `bytes` hold when they are the bytes `before` was read from with
// whole fields put in at one place, none numbered 1 to 3 (the upkeep adds
// references and objects so): only the fields put in are read. Nothing when
// the change is not of that kind.
std::optional<ComponentEntry> read_grown_entry(const ComponentEntry& before,
                                               std::string_view old_bytes, std::string_view bytes) {
  if (bytes.size() <= old_bytes.size()) return std::nullopt;
  const std::size_t grown = bytes.size() - old_bytes.size();
  // The common start (compared a block at a time), cut back to the end of a
  // field.
  std::size_t common = 0;
  constexpr std::size_t kBlock = 64;
  while (common + kBlock <= old_bytes.size() &&
         std::memcmp(old_bytes.data() + common, bytes.data() + common, kBlock) == 0) {
    common += kBlock;
  }
  while (common < old_bytes.size() && old_bytes[common] == bytes[common]) ++common;
  const auto kept_fields = static_cast<std::size_t>(
      std::upper_bound(before.ends.begin(), before.ends.end(), common) - before.ends.begin());
  const std::size_t at = kept_fields == 0 ? 0 : before.ends[kept_fields - 1];
  if (bytes.substr(at + grown) != old_bytes.substr(at)) return std::nullopt;
  ComponentEntry entry = before;
  entry.ends.resize(kept_fields);
  const std::size_t first_new = entry.declared.size();
  PbCursor cursor{bytes.substr(0, at + grown), at};
  while (!cursor.at_end()) {
    const auto field = iwa_read_field_view(cursor);
    if (!field || (field->number >= 1 && field->number <= 3)) return std::nullopt;
    if (field->number == 6) {
      ++entry.component.external_reference_count;
      if (field->wire_type == 2) {
        if (const auto target = declared_target(field->bytes)) entry.declared.push_back(*target);
      }
    }
    entry.ends.push_back(cursor.offset);
  }
  for (std::size_t i = kept_fields; i < before.ends.size(); ++i) {
    entry.ends.push_back(before.ends[i] + grown);
  }
  const auto middle = entry.declared.begin() + static_cast<std::ptrdiff_t>(first_new);
  std::sort(middle, entry.declared.end());
  std::inplace_merge(entry.declared.begin(), middle, entry.declared.end());
  entry.declared.erase(std::unique(entry.declared.begin(), entry.declared.end()),
                       entry.declared.end());
  return entry;
}

// Whether `after` may stand in for `before` without rebuilding the index:
// the same component and stream, declaring at least what it declared.
bool mendable(const std::optional<ComponentEntry>& before,
              const std::optional<ComponentEntry>& after) {
  return before && after && before->identifier == after->identifier &&
         before->stream == after->stream &&
         before->component.preferred_locator == after->component.preferred_locator &&
         before->component.locator == after->component.locator &&
         std::includes(after->declared.begin(), after->declared.end(), before->declared.begin(),
                       before->declared.end());
}

// Adds a component entry read from the payload behind those already kept.
void keep_entry(KeptComponents& kept, std::string_view bytes, std::optional<ComponentEntry> read) {
  KeptComponents::Entry& entry = kept.entries.emplace_back();
  entry.bytes = std::string(bytes);
  entry.read = std::move(read);
  if (!entry.read) return;
  const ComponentEntry& component_entry = *entry.read;
  const IworkComponent& component = component_entry.component;
  IworkComponentIndex& index = kept.index;
  entry.slot = kept.components.size();
  kept.components.push_back(component);
  index.component_ids.insert(component.identifier);
  if (component.preferred_locator == "Document" ||
      component.preferred_locator == "DocumentMetadata") {
    index.root_components.insert(component.identifier);
  }
  index.stream_to_component[component_entry.stream] = component.identifier;
  kept.first_component_of_stream.try_emplace(component_entry.stream, component.identifier);
  const auto [last, added] =
      kept.last_component_of_stream.try_emplace(component_entry.stream, component.identifier);
  if (added || last->second != component.identifier) {
    last->second = component.identifier;
    kept.remapped.push_back(component_entry.stream);
  }
  if (component_entry.identifier) {
    index.declared_references[*component_entry.identifier].insert(component_entry.declared.begin(),
                                                                  component_entry.declared.end());
    kept.declared_by_component[*component_entry.identifier].insert(
        component_entry.declared.begin(), component_entry.declared.end());
  }
}

// Brings `kept` to `count` entries when they only add entries or mend kept
// ones: `bytes[k]` are the bytes of entry `places[k]` (ascending), and every
// entry not in `places` has the bytes kept for it, which must include every
// entry past those kept. False (and `kept` untouched) otherwise.
bool mend_components(KeptComponents& kept, const std::vector<std::size_t>& places,
                     const std::vector<std::string_view>& bytes, std::size_t count,
                     bool& mended) {
  if (!kept.filled || count < kept.entries.size()) return false;
  std::vector<std::pair<std::size_t, std::optional<ComponentEntry>>> changed;
  std::size_t k = 0;
  for (; k < places.size() && places[k] < kept.entries.size(); ++k) {
    const std::size_t i = places[k];
    if (kept.entries[i].bytes == bytes[k]) continue;
    std::optional<ComponentEntry> read;
    if (kept.entries[i].read) {
      read = read_grown_entry(*kept.entries[i].read, kept.entries[i].bytes, bytes[k]);
    }
    if (!read) read = read_component_entry(bytes[k]);
    if (!mendable(kept.entries[i].read, read)) return false;
    changed.emplace_back(k, std::move(read));
  }
  // The entries past those kept, in order.
  if (places.size() - k != count - kept.entries.size()) return false;
  for (std::size_t j = k; j < places.size(); ++j) {
    if (places[j] != kept.entries.size() + (j - k)) return false;
  }
  for (auto& [at, read] : changed) {
    KeptComponents::Entry& entry = kept.entries[places[at]];
    kept.components[entry.slot] = read->component;
    if (read->identifier) {
      // Only what it declares anew: the rest is in the set already.
      std::vector<std::uint64_t> added;
      std::set_difference(read->declared.begin(), read->declared.end(),
                          entry.read->declared.begin(), entry.read->declared.end(),
                          std::back_inserter(added));
      kept.index.declared_references[*read->identifier].insert(added.begin(), added.end());
      kept.declared_by_component[*read->identifier].insert(added.begin(), added.end());
    }
    entry.bytes.assign(bytes[at]);
    entry.read = std::move(read);
  }
  mended = !changed.empty() || count > kept.entries.size();
  for (; k < places.size(); ++k) keep_entry(kept, bytes[k], read_component_entry(bytes[k]));
  return true;
}

// The places and bytes of the entries of `message` written after `step`, and
// of those past the first `kept` entries; nothing when some cannot be told.
std::optional<std::pair<std::vector<std::size_t>, std::vector<std::string_view>>> entries_since(
    const SplicedMessage& message, std::uint64_t step, std::size_t kept) {
  std::vector<std::size_t> places;
  const auto from = std::upper_bound(
      message.entry_log.begin(), message.entry_log.end(), step,
      [](std::uint64_t s, const std::pair<std::uint64_t, std::size_t>& e) { return s < e.first; });
  for (auto it = from; it != message.entry_log.end(); ++it) places.push_back(it->second);
  for (std::size_t i = kept; i < message.entry_fields.size(); ++i) places.push_back(i);
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  std::vector<std::string_view> bytes;
  bytes.reserve(places.size());
  for (const std::size_t place : places) {
    if (place >= message.entry_fields.size()) return std::nullopt;
    const SplicedMessage::Field& field = message.fields[message.entry_fields[place]];
    if (field.owned || field.view.wire_type != 2) return std::nullopt;
    bytes.push_back(field.view.bytes);
  }
  return std::pair{std::move(places), std::move(bytes)};
}

// The components of the metadata payload, or nothing when there is no
// metadata object or its payload does not parse.
const KeptComponents* kept_components(const IworkDocument& document) {
  const std::string* stream = nullptr;
  const IwaArchive* archive = first_of_type(document, kIworkPackageMetadataType, &stream);
  if (archive == nullptr) return nullptr;
  const IwaPayload& payload = archive->messages.front().payload;
  KeptComponents& kept = document.derived.get<KeptComponents>();
  if (kept.filled && kept.archive == archive && kept.stream == *stream &&
      !iwork_stream_changed_since(document, *stream, kept.checked_at)) {
    return &kept;
  }
  kept.archive = archive;
  kept.stream = *stream;
  kept.checked_at = document.generation;
  const SplicedMessage* message = kept_metadata_message(document, payload);
  bool changed = true;
  // The message as the last edits of the metadata left it tells which
  // entries they wrote: only those are compared with the kept ones.
  if (message != nullptr && kept.filled && message->lineage == kept.lineage &&
      message->step >= kept.step && !message->odd && message->pending == 0) {
    if (const auto since = entries_since(*message, kept.step, kept.entries.size());
        since && mend_components(kept, since->first, since->second,
                                 message->entry_fields.size(), changed)) {
      kept.step = message->step;
      if (changed) ++kept.version;
      return &kept;
    }
  }
  kept.lineage = message != nullptr ? message->lineage : 0;
  kept.step = message != nullptr ? message->step : 0;
  // The component entries, in order; the walk fails where parsing would. The
  // message as the last edit of the metadata left it has them split out.
  std::vector<std::string_view> entry_bytes;
  if (message != nullptr) {
    for (const SplicedMessage::Field& field : message->fields) {
      if (field.number == 3 && field.view.wire_type == 2) entry_bytes.push_back(field.view.bytes);
    }
  } else {
    PbCursor cursor{payload, 0};
    while (!cursor.at_end()) {
      const auto field = iwa_read_field_view(cursor);
      if (!field) {
        kept.filled = false;
        return nullptr;
      }
      if (field->number == 3 && field->wire_type == 2) entry_bytes.push_back(field->bytes);
    }
  }
  std::vector<std::size_t> places(entry_bytes.size());
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
  if (!mend_components(kept, places, entry_bytes, entry_bytes.size(), changed)) {
    std::vector<KeptComponents::Entry> previous = std::move(kept.entries);
    kept.entries.clear();
    kept.components.clear();
    kept.index = IworkComponentIndex{};
    kept.first_component_of_stream.clear();
    kept.last_component_of_stream.clear();
    kept.declared_by_component.clear();
    kept.remapped.clear();
    ++kept.rebuilds;
    for (std::size_t i = 0; i < entry_bytes.size(); ++i) {
      if (i < previous.size() && previous[i].bytes == entry_bytes[i]) {
        keep_entry(kept, entry_bytes[i], std::move(previous[i].read));
      } else {
        keep_entry(kept, entry_bytes[i], read_component_entry(entry_bytes[i]));
      }
    }
  }
  kept.filled = true;
  if (changed) ++kept.version;
  return &kept;
}

}  // namespace

std::vector<IworkComponent> iwork_list_components(const IworkDocument& document) {
  const KeptComponents* kept = kept_components(document);
  return kept == nullptr ? std::vector<IworkComponent>{} : kept->components;
}

std::optional<std::uint64_t> iwork_stream_component(const IworkDocument& document,
                                                    const std::string& stream) {
  const KeptComponents* kept = kept_components(document);
  if (kept == nullptr) return std::nullopt;
  const auto found = kept->first_component_of_stream.find(stream);
  if (found == kept->first_component_of_stream.end()) return std::nullopt;
  return found->second;
}

std::string iwork_component_stream_name(const IworkComponent& component) {
  return fmt::format("Index/{}.iwa",
                     component.locator.empty() ? component.preferred_locator : component.locator);
}

namespace {

// The object_to_component of iwork_component_index for `index`.
std::unordered_map<std::uint64_t, std::uint64_t> objects_to_components(
    const IworkDocument& document, const IworkComponentIndex& index) {
  std::unordered_map<std::uint64_t, std::uint64_t> objects;
  for (const auto& [name, archives] : document.streams) {
    const auto component = index.stream_to_component.find(name);
    if (component == index.stream_to_component.end()) continue;
    for (const IwaArchive& archive : archives) objects[archive.identifier] = component->second;
  }
  return objects;
}

// The component objects_to_components gives `identifier`, found without
// building the whole map.
std::optional<std::uint64_t> component_of_object(const IworkDocument& document,
                                                 const IworkComponentIndex& index,
                                                 std::uint64_t identifier) {
  std::optional<std::uint64_t> found;
  for (const auto& [name, archives] : document.streams) {
    const auto component = index.stream_to_component.find(name);
    if (component == index.stream_to_component.end()) continue;
    for (const IwaArchive& archive : archives) {
      if (archive.identifier == identifier) found = component->second;
    }
  }
  return found;
}

}  // namespace

std::optional<IworkComponentIndex> iwork_component_index(const IworkDocument& document) {
  const KeptComponents* kept = kept_components(document);
  if (kept == nullptr) return std::nullopt;
  IworkComponentIndex index = kept->index;
  index.object_to_component = objects_to_components(document, index);
  return index;
}

std::uint64_t iwork_next_object_id(const IworkDocument& document) {
  KeptTypeIndex& kept = type_index(document);
  if (!kept.highest_known) {
    kept.highest = 0;
    for (const auto& [name, stream] : kept.streams) {
      kept.highest = std::max(kept.highest, stream.highest);
    }
    kept.highest_known = true;
  }
  std::uint64_t highest = kept.highest;
  // Field 1 of the metadata, when all of it parses: the message kept for the
  // payload parsed whole, and has it split out.
  if (const IwaArchive* metadata = first_of_type(document, kIworkPackageMetadataType)) {
    const IwaPayload& payload = metadata->messages.front().payload;
    std::optional<std::uint64_t> last;
    if (const SplicedMessage* message = kept_metadata_message(document, payload);
        message != nullptr && message->pending == 0) {
      if (const auto at = message->first(1); at && message->fields[*at].view.wire_type == 0) {
        last = message->fields[*at].view.scalar;
      }
    } else {
      last = message_varint(payload, 1);
    }
    if (last) highest = std::max(highest, *last);
  }
  return highest + 1;
}

IworkResult<void> iwork_update_object_message(IworkDocument& document, std::uint64_t identifier,
                                              const PbFields& fields) {
  return iwork_update_object_payload(document, identifier, iwa_encode_fields(fields));
}

namespace {

IworkResult<void> update_payload(IworkDocument& document, std::uint64_t identifier,
                                 IwaPayload payload) {
  document.metadata_current = false;
  const std::string* stream = nullptr;
  IwaArchive* archive = locate(document, identifier, &stream);
  if (archive == nullptr) return std::unexpected(IworkError::MissingObject{identifier});
  if (archive->messages.empty()) return std::unexpected(iwork_invalid(no_message_text(identifier)));
  archive->messages.front().payload = std::move(payload);
  note_record_change(document, *stream, identifier);
  return {};
}

}  // namespace

IworkResult<void> iwork_update_object_payload(IworkDocument& document, std::uint64_t identifier,
                                              std::string payload) {
  return update_payload(document, identifier, IwaPayload(std::move(payload)));
}


IworkResult<void> iwork_insert_object_after(IworkDocument& document, std::uint64_t template_id,
                                            std::uint64_t new_id, std::uint32_t message_type,
                                            const PbFields& payload,
                                            const std::vector<std::uint64_t>& data_references) {
  document.metadata_current = false;
  if (locate(document, new_id) != nullptr) {
    return std::unexpected(
        iwork_invalid(fmt::format("object {} is already in the document", new_id)));
  }
  if (locate(document, template_id) == nullptr) {
    return std::unexpected(IworkError::MissingObject{template_id});
  }
  const IworkObjectLocation where = document.index.at(template_id);
  std::vector<IwaArchive>& archives = document.streams.at(where.stream);
  const IwaArchive& original = archives[where.position];
  if (original.messages.empty()) {
    return std::unexpected(iwork_invalid(no_message_text(template_id)));
  }
  IwaArchive created;
  created.identifier = new_id;
  created.extra_fields = original.extra_fields;
  IwaMessage message;
  message.versions = original.messages.front().versions;
  message.type = message_type;
  message.payload = iwa_encode_fields(payload);
  if (!data_references.empty()) {
    message.extra_fields.push_back(PbField{6, PbBytes{packed(data_references)}});
  }
  created.messages.push_back(std::move(message));
  const std::size_t position = where.position + 1;
  archives.insert(archives.begin() + static_cast<std::ptrdiff_t>(position), std::move(created));
  // Records behind the new one moved one place down.
  for (std::size_t i = position + 1; i < archives.size(); ++i) {
    const auto hit = document.index.find(archives[i].identifier);
    if (hit != document.index.end() && hit->second.stream == where.stream &&
        hit->second.position == i - 1) {
      hit->second.position = i;
    }
  }
  document.index[new_id] = IworkObjectLocation{where.stream, position};
  note_record_change(document, where.stream, new_id);
  return {};
}

namespace {

// The streams as the outermost running edit found them, and the generation
// they match.
struct StreamShadow {
  bool filled = false;
  std::uint64_t synced = 0;
  IworkStreams streams;
  int running = 0;  // edits begun and not ended
};

// Makes each stream noted after `since` in `to` as it is in `from`: a copy,
// or gone where `from` has no such stream. A stream both hold has only the
// records that differ copied: a large stream usually gains a few records
// between two edits.
void copy_noted_streams(const IworkStreams& from, IworkStreams& to,
                        const IworkStreamChanges& changes, std::uint64_t since) {
  for (auto it = changes.by_generation.upper_bound(since); it != changes.by_generation.end();
       ++it) {
    const auto stream = from.find(it->second);
    if (stream == from.end()) {
      to.erase(it->second);
      continue;
    }
    const auto [copy, added] = to.try_emplace(stream->first, stream->second);
    if (added) continue;
    std::vector<IwaArchive>& records = copy->second;
    const std::vector<IwaArchive>& source = stream->second;
    if (records.size() > source.size()) records.resize(source.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!(records[i] == source[i])) records[i] = source[i];
    }
    records.insert(records.end(), source.begin() + static_cast<std::ptrdiff_t>(records.size()),
                   source.end());
  }
}

}  // namespace

IworkRollbackPoint iwork_rollback_point(IworkDocument& document) {
  auto& shadow = document.derived.get<StreamShadow>();
  if (shadow.running++ > 0) {
    return IworkRollbackPoint{document.generation, document.package, document.streams};
  }
  if (!shadow.filled || document.changes.all_changed_at > shadow.synced) {
    shadow.streams = document.streams;
  } else {
    copy_noted_streams(document.streams, shadow.streams, document.changes, shadow.synced);
    if (shadow.streams.size() != document.streams.size()) shadow.streams = document.streams;
  }
  shadow.filled = true;
  shadow.synced = document.generation;
  return IworkRollbackPoint{document.generation, document.package, std::nullopt};
}

void iwork_keep_edit(IworkDocument& document) {
  auto& shadow = document.derived.get<StreamShadow>();
  if (shadow.running > 0) --shadow.running;
}

void iwork_roll_back(IworkDocument& document, IworkRollbackPoint point) {
  auto& shadow = document.derived.get<StreamShadow>();
  if (shadow.running > 0) --shadow.running;
  if (point.streams) {
    document.streams = std::move(*point.streams);
  } else if (document.changes.all_changed_at > point.generation) {
    document.streams = shadow.streams;
  } else {
    // Only the streams noted since the start differ from the copy.
    copy_noted_streams(shadow.streams, document.streams, document.changes, point.generation);
  }
  document.package = std::move(point.package);
  iwork_invalidate_object_index(document);
}

IworkResult<void> iwork_commit_dirty_objects(IworkPendingEdits pending, IworkDocument& document) {
  for (const std::uint64_t identifier : pending.dirty) {
    const auto edited = pending.edited.find(identifier);
    if (edited == pending.edited.end()) continue;
    if (auto written = iwork_update_object_message(document, identifier, edited->second);
        !written) {
      return written;
    }
  }
  return {};
}

std::pair<std::uint64_t, std::uint64_t> iwork_random_uuid_halves(const IworkRandomSource& source) {
  std::string digits = iwork_random_uuid(source);
  std::erase(digits, '-');
  if (digits.size() < 32) digits.resize(32, 'x');
  return {hex_half(std::string_view(digits).substr(0, 16)),
          hex_half(std::string_view(digits).substr(16, 16))};
}

std::pair<std::uint64_t, std::uint64_t> iwork_random_uuid_halves() {
  return iwork_random_uuid_halves(iwork_system_random);
}

PbField iwa_encode_uuid(std::uint64_t identifier, const IworkRandomSource& source) {
  const auto [upper, lower] = iwork_random_uuid_halves(source);
  return iwa_uuid_entry(identifier, upper, lower);
}

PbField iwa_uuid_entry(std::uint64_t identifier, std::uint64_t upper, std::uint64_t lower) {
  const PbFields value{{1, PbVarint{upper}}, {2, PbVarint{lower}}};
  const PbFields entry{{1, PbVarint{identifier}}, {2, PbBytes{iwa_encode_fields(value)}}};
  return PbField{11, PbBytes{iwa_encode_fields(entry)}};
}

namespace {

// Raises field 1 of the metadata message (the last object identifier) to
// `last_id`; whether it changed.
bool raise_last_object_id(SplicedMessage& message, std::uint64_t last_id) {
  if (const auto last = message.first(1)) {
    const PbFieldView& view = message.fields[*last].view;
    if (view.wire_type == 0) {
      if (view.scalar >= last_id) return false;
    } else if (last_id == 0) {
      return false;
    }
    message.replace(*last, PbVarint{last_id});
    return true;
  }
  if (last_id == 0) return false;
  message.append(1, PbVarint{last_id});
  return true;
}

// Adds the component entries of `components` to the metadata message, and
// the identity entries of `pairs` (component, object) to the entries of
// their components.
void register_into(const IworkDocument& document, SplicedMessage& message,
                   const std::vector<IworkNewComponent>& components,
                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs,
                   const IworkRandomSource& source) {
  std::vector<PbValue> entries_added;
  entries_added.reserve(components.size());
  for (const IworkNewComponent& component : components) {
    PbFields entry{{1, PbVarint{component.identifier}}, {2, PbBytes{component.preferred_locator}}};
    if (component.locator != component.preferred_locator) {
      entry.push_back({3, PbBytes{component.locator}});
    }
    entry.push_back({4, PbBytes{packed({2, 0, 0})}});
    entry.push_back({5, PbBytes{packed({2, 0, 0})}});
    for (const std::uint64_t object : component.objects) {
      entry.push_back(iwa_encode_uuid(object, source));
    }
    entry.push_back({10, PbVarint{0}});
    entry.push_back({12, PbVarint{iwork_kind_number(document.kind)}});
    entries_added.emplace_back(PbBytes{iwa_encode_fields(entry)});
  }
  message.put_all(3, std::move(entries_added));
  // Each component entry is read once, however many objects join it.
  std::map<std::size_t, EntryEdit> entries;  // field position -> entry
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_component;
  if (!pairs.empty()) {
    std::unordered_set<std::uint64_t> sought;
    for (const auto& pair : pairs) sought.insert(pair.first);
    for (std::size_t i = 0; i < message.fields.size(); ++i) {
      const auto bytes = message.fields[i].number == 3 ? message.bytes_of(i) : std::nullopt;
      if (!bytes) continue;
      // Read only the entries of the components sought.
      const auto id = message.entry_id(i);
      if (!id || !sought.contains(*id)) continue;
      // Fields appended to an entry leave its first field 1 and the place of
      // its declared references where they were.
      const auto place = message.entry_reference_place(i);
      EntryEdit edit{place ? std::optional<PlainInsertion>(PlainInsertion::at_known(*bytes, bytes->size()))
                           : std::nullopt,
                     std::nullopt, id, place};
      if (!edit.plain) {
        edit.spliced = SplicedMessage::read(*bytes);
        if (!edit.spliced) continue;
      }
      by_component[*id].push_back(i);
      entries.emplace(i, std::move(edit));
    }
  }
  std::set<std::size_t> changed;
  for (const auto& [component_id, object_id] : pairs) {
    const auto found = by_component.find(component_id);
    if (found == by_component.end()) continue;
    for (const std::size_t i : found->second) {
      PbField uuid = iwa_encode_uuid(object_id, source);
      EntryEdit& edit = entries.at(i);
      if (edit.plain) {
        edit.plain->add(uuid.number, std::move(uuid.value));
      } else {
        edit.spliced->append(uuid.number, std::move(uuid.value));
      }
      changed.insert(i);
    }
  }
  for (const std::size_t i : changed) {
    const EntryEdit& edit = entries.at(i);
    if (edit.plain) {
      message.replace_known(i, PbBytes{edit.plain->encode()}, edit.id, edit.place);
    } else {
      message.replace(i, PbBytes{edit.spliced->encode()});
    }
  }
}

// The metadata object, or the error that says why there is none to write.
IworkResult<const IwaArchive*> metadata_for_new_objects(IworkDocument& document) {
  const IwaArchive* metadata = first_of_type(document, kIworkPackageMetadataType);
  if (metadata == nullptr) {
    return std::unexpected(
        iwork_invalid("no TSP.PackageMetadata: cannot allocate an object identifier safely"));
  }
  return metadata;
}

IworkError unreadable_metadata(const IwaArchive& metadata) {
  const auto fields = iwa_parse_fields(metadata.messages.front().payload);
  return iwork_invalid(
      fmt::format("package metadata: {}", fields ? std::string("unreadable") : fields.error()));
}

}  // namespace

IworkResult<void> iwork_record_last_object_id(IworkDocument& document, std::uint64_t last_id) {
  document.metadata_current = false;
  const std::string* stream = nullptr;
  IwaArchive* metadata = first_of_type(document, kIworkPackageMetadataType, &stream);
  if (metadata == nullptr) {
    return std::unexpected(
        iwork_invalid("no TSP.PackageMetadata: cannot allocate an object identifier safely"));
  }
  IwaPayload& payload = metadata->messages.front().payload;
  // Field 1 is written anew beside the other fields' bytes (a field not in
  // its shortest form is written anew too, as iwa_encode_fields would).
  auto message = take_metadata_message(document, payload);
  if (!message) return std::unexpected(unreadable_metadata(*metadata));
  if (raise_last_object_id(*message, last_id)) {
    payload = encode_metadata_message(document, std::move(*message));
    note_record_change(document, *stream, metadata->identifier);
  } else {
    keep_metadata_message(document, payload, std::move(*message));
  }
  return {};
}

IworkResult<void> iwork_register_new_objects(
    IworkDocument& document, const std::vector<IworkNewComponent>& components,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs,
    const IworkRandomSource& source) {
  document.metadata_current = false;
  const IwaArchive* metadata = first_of_type(document, kIworkPackageMetadataType);
  if (metadata == nullptr) return std::unexpected(iwork_invalid("no TSP.PackageMetadata"));
  const std::uint64_t metadata_id = metadata->identifier;
  const IwaArchive* stored = locate(document, metadata_id);
  auto message = stored == nullptr || stored->messages.empty()
                     ? std::nullopt
                     : take_metadata_message(document, stored->messages.front().payload);
  // The message views these bytes when it has to be read from its fields.
  std::string rebuilt;
  if (!message) {
    auto fields = iwork_lookup_object(document, metadata_id);
    if (!fields) return std::unexpected(fields.error());
    rebuilt = iwa_encode_fields(*fields);
    message = SplicedMessage::read(rebuilt);
    if (!message) return std::unexpected(iwork_invalid("package metadata does not parse"));
  }
  register_into(document, *message, components, pairs, source);
  return update_payload(document, metadata_id,
                        encode_metadata_message(document, std::move(*message)));
}

IworkResult<void> iwork_record_new_objects(
    IworkDocument& document, std::uint64_t last_id,
    const std::vector<IworkNewComponent>& components,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs,
    const IworkRandomSource& source) {
  document.metadata_current = false;
  const auto metadata = metadata_for_new_objects(document);
  if (!metadata) return std::unexpected(metadata.error());
  const std::uint64_t metadata_id = (*metadata)->identifier;
  auto message = take_metadata_message(document, (*metadata)->messages.front().payload);
  if (!message) return std::unexpected(unreadable_metadata(**metadata));
  raise_last_object_id(*message, last_id);
  register_into(document, *message, components, pairs, source);
  return update_payload(document, metadata_id,
                        encode_metadata_message(document, std::move(*message)));
}

std::vector<std::uint64_t> iwork_plain_references(const PbFields& fields) {
  std::vector<std::uint64_t> references;
  std::vector<std::uint32_t> path;
  walk_references(fields, path, 16, [&](const std::vector<std::uint32_t>&, std::uint64_t id) {
    references.push_back(id);
  });
  return references;
}

namespace {

// What the upkeep needs of each stream, kept with the document and brought up
// to date stream by stream: only streams the change notes name again are read
// again, and within them only objects whose payloads differ from the bytes
// kept. The upkeep runs several times per insertion, and reading every object
// each time would make a run of insertions quadratic.
struct KeptStreamReferences {
  struct Object {
    std::uint64_t identifier = 0;
    std::vector<IwaPayload> payloads;
    // The sorted, distinct references its payloads hold.
    std::vector<std::uint64_t> referenced;
    // Its data list as last read, and the references of `referenced` not in
    // it (ascending).
    std::vector<std::uint64_t> data;
    std::vector<std::uint64_t> outward;
  };
  struct Stream {
    const std::string* name = nullptr;
    std::vector<std::uint64_t> identifiers;
    // The component index.stream_to_component gives `name`, as of `version`.
    std::optional<std::uint64_t> component;
    std::uint64_t version = 0;
    bool resolved = false;
    // Read when `stale` is false:
    std::vector<Object> objects;
    // How many objects refer to each target outside their data lists:
    // whether a reference needs declaring depends on its target alone, so
    // each target is judged once.
    std::unordered_map<std::uint64_t, std::size_t> targets;
    bool stale = true;
    // What the last judging of the targets found, and against which
    // component; `fresh` holds the targets that gained a first referrer
    // since (some may have lost it again).
    bool judged = false;
    std::uint64_t judged_component = 0;
    std::vector<std::uint64_t> undeclared;
    std::vector<std::uint64_t> fresh;
    // The document's generation when `objects` were last brought up to date.
    std::uint64_t read_at = 0;
  };
  bool filled = false;
  std::uint64_t synced = 0;  // the document's generation when last brought up to date
  std::map<std::string, Stream, std::less<>> streams;
  // Object -> the last stream (in name order) that holds it, while no object
  // sits in two streams; `shared` says one does, and then holders are found
  // by walking the streams.
  std::unordered_map<std::uint64_t, Stream*> holders;
  bool shared = false;
  // For judging only what may have changed: the objects whose holder changed
  // since the last judging, and the component entries that judging saw
  // (KeptComponents::rebuilds and how much of KeptComponents::remapped).
  std::unordered_set<std::uint64_t> moved;
  std::uint64_t rebuilds_seen = 0;
  std::size_t remaps_seen = 0;
  bool components_seen = false;
  // So that a judging looks at the few streams that may judge differently
  // rather than at every stream: for each target, the streams counting it;
  // and the streams read again since the last judging or left with targets
  // to declare by it.
  std::unordered_map<std::uint64_t, std::vector<Stream*>> referrers;
  std::vector<Stream*> attention;
};

bool same_payloads(const KeptStreamReferences::Object& kept, const IwaArchive& archive) {
  if (kept.payloads.size() != archive.messages.size()) return false;
  for (std::size_t i = 0; i < kept.payloads.size(); ++i) {
    if (kept.payloads[i] != archive.messages[i].payload) return false;
  }
  return true;
}

KeptStreamReferences::Object read_object(const IwaArchive& archive) {
  KeptStreamReferences::Object object;
  object.identifier = archive.identifier;
  for (const IwaMessage& message : archive.messages) {
    object.payloads.push_back(message.payload);
    if (const auto payload = iwa_parse_fields(message.payload)) {
      const auto found = iwork_plain_references(*payload);
      object.referenced.insert(object.referenced.end(), found.begin(), found.end());
    }
  }
  std::sort(object.referenced.begin(), object.referenced.end());
  object.referenced.erase(std::unique(object.referenced.begin(), object.referenced.end()),
                          object.referenced.end());
  return object;
}

// The data list of `archive`: the packed field 6 of its messages' infos.
void read_data_list(const IwaArchive& archive, std::vector<std::uint64_t>& data) {
  data.clear();
  for (const IwaMessage& message : archive.messages) {
    for (const PbField& field : message.extra_fields) {
      const std::string* bytes = field.number == 6 ? pb_bytes(field.value) : nullptr;
      if (bytes != nullptr) read_packed(*bytes, data);
    }
  }
}

// Notes that stream `name` changed: its objects' holders now, its references
// when next asked for (streams outside every component are never asked).
// Whether `identifiers` are those of `archives` with none, some or all of
// the records left out, in order.
bool is_subsequence(const std::vector<std::uint64_t>& identifiers,
                    const std::vector<IwaArchive>& archives) {
  if (identifiers.size() > archives.size()) return false;
  std::size_t next = 0;
  for (const IwaArchive& archive : archives) {
    if (next < identifiers.size() && identifiers[next] == archive.identifier) ++next;
  }
  return next == identifiers.size();
}

void reread_stream(KeptStreamReferences& kept, const std::string& name,
                   const std::vector<IwaArchive>& archives) {
  auto slot = kept.streams.find(name);
  if (slot == kept.streams.end())
    slot = kept.streams.emplace(name, KeptStreamReferences::Stream{}).first;
  KeptStreamReferences::Stream* key = &slot->second;
  KeptStreamReferences::Stream& stream = slot->second;
  stream.name = &slot->first;
  stream.stale = true;
  kept.attention.push_back(key);
  // Records whose payloads alone changed leave every holder as it was.
  if (stream.identifiers.size() == archives.size() &&
      std::equal(archives.begin(), archives.end(), stream.identifiers.begin(),
                 [](const IwaArchive& archive, std::uint64_t identifier) {
                   return archive.identifier == identifier;
                 })) {
    return;
  }
  // Records only put in among those there were, while no object sits in two
  // streams: every object there was is held here still, and only those put
  // in are taken (each one held nowhere before has moved here).
  if (!kept.shared && is_subsequence(stream.identifiers, archives)) {
    std::vector<std::uint64_t> identifiers;
    identifiers.reserve(archives.size());
    std::size_t next = 0;
    for (const IwaArchive& archive : archives) {
      identifiers.push_back(archive.identifier);
      if (next < stream.identifiers.size() && stream.identifiers[next] == archive.identifier) {
        ++next;
        continue;
      }
      const auto [holder, added] = kept.holders.try_emplace(archive.identifier, key);
      if (added) {
        kept.moved.insert(archive.identifier);
      } else if (holder->second != key) {
        kept.shared = true;
        if (*holder->second->name < *stream.name) {
          holder->second = key;
          kept.moved.insert(archive.identifier);
        }
      }
    }
    stream.identifiers = std::move(identifiers);
    return;
  }
  const std::vector<std::uint64_t> previous = std::move(stream.identifiers);
  std::vector<std::uint64_t> released;
  for (const std::uint64_t identifier : previous) {
    const auto holder = kept.holders.find(identifier);
    if (holder != kept.holders.end() && holder->second == key) {
      kept.holders.erase(holder);
      released.push_back(identifier);
    }
  }
  stream.identifiers.clear();
  stream.identifiers.reserve(archives.size());
  std::vector<std::uint64_t> taken;  // held here again, or anew
  for (const IwaArchive& archive : archives) {
    stream.identifiers.push_back(archive.identifier);
    const auto [holder, added] = kept.holders.try_emplace(archive.identifier, key);
    if (!added && holder->second != key) {
      kept.shared = true;
      if (*holder->second->name < *stream.name) {
        holder->second = key;
        kept.moved.insert(archive.identifier);
      }
    } else if (added) {
      taken.push_back(archive.identifier);
    }
  }
  // The objects whose holder changed: those taken that were not released,
  // and those released and not taken again. Records are mostly only added
  // at the end, and then every released object is taken again first.
  const bool appended =
      previous.size() <= stream.identifiers.size() &&
      std::equal(previous.begin(), previous.end(), stream.identifiers.begin());
  if (appended && released.size() <= taken.size() &&
      std::equal(released.begin(), released.end(), taken.begin())) {
    kept.moved.insert(taken.begin() + static_cast<std::ptrdiff_t>(released.size()), taken.end());
  } else {
    std::sort(released.begin(), released.end());
    std::sort(taken.begin(), taken.end());
    std::vector<std::uint64_t> changed;
    std::set_symmetric_difference(released.begin(), released.end(), taken.begin(), taken.end(),
                                  std::back_inserter(changed));
    kept.moved.insert(changed.begin(), changed.end());
  }
  stream.stale = true;
}

// Brings the references of `stream` to `archives`, reusing the objects whose
// payloads are unchanged; the target counts change by the objects that
// differ alone.
void read_references(const IworkDocument& document, KeptStreamReferences& kept,
                     KeptStreamReferences::Stream& stream,
                     const std::vector<IwaArchive>& archives) {
  if (!stream.stale) return;
  // Kept objects whose records had no change since are taken as they are.
  const std::uint64_t read_at = stream.read_at;
  const bool noted_by_record =
      read_at != 0 && !iwork_unplaced_change_since(document, stream.name, read_at);
  using Object = KeptStreamReferences::Object;
  std::vector<Object> previous = std::move(stream.objects);
  std::vector<bool> taken(previous.size(), false);
  // Kept objects by identifier, built only when records moved.
  std::optional<std::unordered_multimap<std::uint64_t, std::size_t>> reusable;
  const auto count = [&](const Object& object, bool add) {
    for (const std::uint64_t v : object.outward) {
      if (add) {
        if (++stream.targets[v] == 1) {
          stream.fresh.push_back(v);
          kept.referrers[v].push_back(&stream);
        }
      } else if (const auto it = stream.targets.find(v); it != stream.targets.end() &&
                                                           --it->second == 0) {
        stream.targets.erase(it);
        if (const auto referring = kept.referrers.find(v); referring != kept.referrers.end()) {
          std::erase(referring->second, &stream);
          if (referring->second.empty()) kept.referrers.erase(referring);
        }
      }
    }
  };
  std::vector<Object> objects;
  objects.reserve(archives.size());
  std::vector<std::uint64_t> data;
  const auto kept_as = [&](std::size_t i, const IwaArchive& archive) {
    return i < previous.size() && !taken[i] && previous[i].identifier == archive.identifier &&
           same_payloads(previous[i], archive);
  };
  // Records keep their order: the kept object expected next is tried first,
  // and a record put in before it (one of a short run put in together) is
  // read afresh without looking further.
  constexpr std::size_t kRunPutIn = 8;
  const auto put_in_before_next = [&](std::size_t at, std::size_t next) {
    const std::size_t end = std::min(archives.size(), at + 1 + kRunPutIn);
    for (std::size_t later = at + 1; later < end; ++later) {
      if (kept_as(next, archives[later])) return true;
    }
    return false;
  };
  std::size_t next = 0;
  for (std::size_t at = 0; at < archives.size(); ++at) {
    const IwaArchive& archive = archives[at];
    std::optional<std::size_t> reuse;
    while (next < previous.size() && taken[next]) ++next;
    if (kept_as(next, archive)) {
      reuse = next;
    } else if (kept_as(at, archive)) {
      reuse = at;
    } else if (put_in_before_next(at, next)) {
      // Read afresh below.
    } else {
      if (!reusable) {
        reusable.emplace();
        for (std::size_t i = 0; i < previous.size(); ++i) {
          if (!taken[i]) reusable->emplace(previous[i].identifier, i);
        }
      }
      const auto [first, last] = reusable->equal_range(archive.identifier);
      for (auto it = first; it != last; ++it) {
        if (taken[it->second] || !same_payloads(previous[it->second], archive)) continue;
        reuse = it->second;
        reusable->erase(it);
        break;
      }
    }
    if (reuse && noted_by_record &&
        !iwork_record_changed_since(document, archive.identifier, read_at)) {
      taken[*reuse] = true;
      next = *reuse + 1;
      objects.emplace_back(std::move(previous[*reuse]));
      continue;
    }
    read_data_list(archive, data);
    if (reuse) {
      taken[*reuse] = true;
      next = *reuse + 1;
      Object& object = objects.emplace_back(std::move(previous[*reuse]));
      if (object.data == data) continue;
      count(object, false);
      object.data = data;
    } else {
      objects.push_back(read_object(archive));
      objects.back().data = data;
    }
    Object& object = objects.back();
    object.outward.clear();
    for (const std::uint64_t v : object.referenced) {
      if (std::find(data.begin(), data.end(), v) == data.end()) object.outward.push_back(v);
    }
    count(object, true);
  }
  for (std::size_t i = 0; i < previous.size(); ++i) {
    if (!taken[i]) count(previous[i], false);
  }
  stream.objects = std::move(objects);
  stream.stale = false;
  stream.read_at = document.generation;
}

// The kept references of `document`, brought up to date.
KeptStreamReferences& stream_references(const IworkDocument& document) {
  auto& kept = document.derived.get<KeptStreamReferences>();
  if (kept.filled && kept.synced == document.generation) return kept;
  if (!kept.filled || document.changes.all_changed_at > kept.synced) {
    kept.streams.clear();
    kept.holders.clear();
    kept.shared = false;
    kept.moved.clear();  // every stream is judged afresh
    kept.referrers.clear();
    kept.attention.clear();
  }
  if (kept.streams.empty()) {
    for (const auto& [name, archives] : document.streams) reread_stream(kept, name, archives);
  } else {
    const auto& noted = document.changes.by_generation;
    for (auto it = noted.upper_bound(kept.synced); it != noted.end(); ++it) {
      const auto stream = document.streams.find(it->second);
      if (stream != document.streams.end()) reread_stream(kept, stream->first, stream->second);
    }
  }
  if (kept.streams.size() != document.streams.size()) {
    // A stream went away without a note: read everything again.
    kept.filled = false;
    return stream_references(document);
  }
  kept.filled = true;
  kept.synced = document.generation;
  return kept;
}

// The component index.stream_to_component gives the stream.
std::optional<std::uint64_t> stream_component(KeptStreamReferences::Stream& stream,
                                              const KeptComponents& components) {
  if (!stream.resolved || stream.version != components.version) {
    const auto found = components.last_component_of_stream.find(*stream.name);
    stream.component = found == components.last_component_of_stream.end()
                           ? std::nullopt
                           : std::optional<std::uint64_t>(found->second);
    stream.version = components.version;
    stream.resolved = true;
  }
  return stream.component;
}

// The component objects_to_components gives `identifier`.
std::optional<std::uint64_t> holding_component(const IworkDocument& document,
                                               const KeptStreamReferences& kept,
                                               const KeptComponents& components,
                                               std::uint64_t identifier) {
  if (kept.shared) return component_of_object(document, components.index, identifier);
  const auto holder = kept.holders.find(identifier);
  if (holder == kept.holders.end()) return std::nullopt;
  return stream_component(*holder->second, components);
}

}  // namespace

std::vector<IworkExternalReference> iwork_missing_external_references(
    const IworkDocument& document) {
  std::vector<IworkExternalReference> missing;
  const KeptComponents* components = kept_components(document);
  if (components == nullptr) return missing;
  const IworkComponentIndex& index = components->index;
  KeptStreamReferences& kept = stream_references(document);
  // What the judgings kept may no longer hold: with an object in two streams,
  // or after the component entries were read afresh, every target is judged
  // again; otherwise those whose holder's component may differ now.
  const bool judge_all = kept.shared || !kept.components_seen ||
                         kept.rebuilds_seen != components->rebuilds;
  if (!judge_all) {
    for (std::size_t i = kept.remaps_seen; i < components->remapped.size(); ++i) {
      const auto stream = kept.streams.find(components->remapped[i]);
      if (stream == kept.streams.end()) continue;
      kept.moved.insert(stream->second.identifiers.begin(), stream->second.identifiers.end());
    }
  }
  // The streams to judge, in name order. Short of judging all, a stream
  // neither read again, nor left with targets to declare, nor referring to
  // an object that moved, nor in a component that changed judges as it did.
  std::vector<std::pair<KeptStreamReferences::Stream*, const std::vector<IwaArchive>*>> visits;
  if (judge_all) {
    auto archives = document.streams.begin();  // both hold the same names now
    for (auto& [name, stream] : kept.streams) visits.emplace_back(&stream, &(archives++)->second);
  } else {
    std::vector<KeptStreamReferences::Stream*> streams = std::move(kept.attention);
    for (std::size_t i = kept.remaps_seen; i < components->remapped.size(); ++i) {
      const auto stream = kept.streams.find(components->remapped[i]);
      if (stream != kept.streams.end()) streams.push_back(&stream->second);
    }
    for (const std::uint64_t v : kept.moved) {
      if (const auto referring = kept.referrers.find(v); referring != kept.referrers.end()) {
        streams.insert(streams.end(), referring->second.begin(), referring->second.end());
      }
    }
    std::sort(streams.begin(), streams.end(),
              [](const auto* a, const auto* b) { return *a->name < *b->name; });
    streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
    for (KeptStreamReferences::Stream* stream : streams) {
      const auto records = document.streams.find(*stream->name);
      if (records != document.streams.end()) visits.emplace_back(stream, &records->second);
    }
  }
  kept.attention.clear();
  std::vector<std::uint64_t> undeclared;
  std::vector<std::uint64_t> candidates;
  for (const auto& [visited, archives] : visits) {
    KeptStreamReferences::Stream& stream = *visited;
    const std::vector<IwaArchive>& records = *archives;
    // Most streams refer nowhere else: their component is not looked up.
    if (!stream.stale && stream.targets.empty()) continue;
    const auto component = stream_component(stream, *components);
    if (!component) {
      stream.judged = false;
      continue;
    }
    const std::uint64_t c = *component;
    const auto declared = components->declared_by_component.find(c);
    read_references(document, kept, stream, records);
    const auto needs_declaring = [&](std::uint64_t v) {
      const auto holder = holding_component(document, kept, *components, v);
      if (!holder || *holder == c) return false;
      if (index.root_components.contains(v)) return false;
      return declared == components->declared_by_component.end() ||
             !declared->second.contains(v);
    };
    undeclared.clear();
    if (judge_all || !stream.judged || stream.judged_component != c) {
      for (const auto& [v, referrers] : stream.targets) {
        if (needs_declaring(v)) undeclared.push_back(v);
      }
    } else {
      // A target judged declared (or held in this component, or nowhere)
      // stays so while its holder's component is the same: mends only add
      // declarations and root components.
      candidates = stream.undeclared;
      candidates.insert(candidates.end(), stream.fresh.begin(), stream.fresh.end());
      if (kept.moved.size() < stream.targets.size()) {
        for (const std::uint64_t v : kept.moved) {
          if (stream.targets.contains(v)) candidates.push_back(v);
        }
      } else {
        for (const auto& [v, referrers] : stream.targets) {
          if (kept.moved.contains(v)) candidates.push_back(v);
        }
      }
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      for (const std::uint64_t v : candidates) {
        if (stream.targets.contains(v) && needs_declaring(v)) undeclared.push_back(v);
      }
    }
    std::sort(undeclared.begin(), undeclared.end());
    stream.undeclared = undeclared;
    stream.fresh.clear();
    stream.judged = true;
    stream.judged_component = c;
    if (undeclared.empty()) continue;
    kept.attention.push_back(&stream);
    // In record order, each object's references ascending. Targets to
    // declare are mostly objects just put in, with identifiers above all
    // that older objects refer to: an object whose references all lie
    // outside their range is passed over whole.
    for (const KeptStreamReferences::Object& object : stream.objects) {
      if (object.outward.empty() || object.outward.back() < undeclared.front() ||
          object.outward.front() > undeclared.back()) {
        continue;
      }
      for (const std::uint64_t v : object.outward) {
        if (std::binary_search(undeclared.begin(), undeclared.end(), v)) {
          missing.emplace_back(c, object.identifier, v);
        }
      }
    }
  }
  kept.moved.clear();
  kept.components_seen = true;
  kept.rebuilds_seen = components->rebuilds;
  kept.remaps_seen = components->remapped.size();
  return missing;
}

std::size_t iwork_update_package_metadata(IworkDocument& document) {
  const auto missing = iwork_missing_external_references(document);
  // Whatever follows, a second run would find nothing more to add.
  document.metadata_current = true;
  if (missing.empty()) return 0;
  const KeptComponents* components = kept_components(document);
  const std::string* stream = nullptr;
  IwaArchive* metadata = first_of_type(document, kIworkPackageMetadataType, &stream);
  if (components == nullptr || metadata == nullptr) return 0;
  // The holders and component ids are taken before the metadata changes.
  const KeptStreamReferences& kept = stream_references(document);
  std::map<std::uint64_t, std::map<std::uint64_t, PbFields>>
      additions;  // component -> target -> entry
  for (const auto& [holder, object, v] : missing) {
    auto& entry = additions[holder][v];
    if (!entry.empty()) continue;
    entry.push_back({1, PbVarint{*holding_component(document, kept, *components, v)}});
    if (!components->index.component_ids.contains(v)) entry.push_back({2, PbVarint{v}});
  }
  IwaPayload& payload = metadata->messages.front().payload;
  auto message = take_metadata_message(document, payload);
  if (!message) return 0;
  std::size_t added = 0;
  for (std::size_t i = 0; i < message->fields.size(); ++i) {
    if (message->fields[i].number != 3) continue;
    const auto id = message->entry_id(i);
    if (!id) continue;
    const auto targets = additions.find(*id);
    if (targets == additions.end()) continue;
    const auto bytes = message->bytes_of(i);
    if (!bytes) continue;
    if (const auto place = message->entry_reference_place(i)) {
      PlainInsertion plain = PlainInsertion::at_known(*bytes, *place);
      for (const auto& [v, entry] : targets->second) {
        plain.add(6, PbBytes{iwa_encode_fields(entry)});
        ++added;
      }
      // The references added go after the last one: the next go after them.
      message->replace_known(i, PbBytes{plain.encode()}, id, *place + plain.inserted_size());
      continue;
    }
    auto component = SplicedMessage::read(*bytes);
    if (!component) continue;
    for (const auto& [v, entry] : targets->second) {
      component->put(6, PbBytes{iwa_encode_fields(entry)});
      ++added;
    }
    message->replace(i, PbBytes{component->encode()});
  }
  if (added > 0) {
    payload = encode_metadata_message(document, std::move(*message));
    note_record_change(document, *stream, metadata->identifier);
  } else {
    keep_metadata_message(document, payload, std::move(*message));
  }
  return added;
}

std::size_t iwork_update_package_metadata_after_edit(IworkDocument& document,
                                                     std::uint64_t referrer,
                                                     const std::vector<std::uint64_t>& added,
                                                     bool was_current) {
  const auto needs_declaring = [&]() {
    const KeptComponents* components = kept_components(document);
    if (components == nullptr) return false;  // without metadata nothing is ever declared
    const IworkComponentIndex* index = &components->index;
    const std::string* stream = nullptr;
    const IwaArchive* archive = locate(document, referrer, &stream);
    if (archive == nullptr) return false;
    const auto component = index->stream_to_component.find(*stream);
    if (component == index->stream_to_component.end()) return false;
    const std::uint64_t c = component->second;
    std::vector<std::uint64_t> data;
    for (const IwaMessage& message : archive->messages) {
      for (const PbField& field : message.extra_fields) {
        const std::string* bytes = field.number == 6 ? pb_bytes(field.value) : nullptr;
        if (bytes != nullptr) read_packed(*bytes, data);
      }
    }
    const auto declared = index->declared_references.find(c);
    const KeptStreamReferences& kept = stream_references(document);
    for (const std::uint64_t v : added) {
      if (std::find(data.begin(), data.end(), v) != data.end()) continue;
      const auto holder = holding_component(document, kept, *components, v);
      if (!holder || *holder == c) continue;
      if (index->root_components.contains(v)) continue;
      if (declared != index->declared_references.end() && declared->second.contains(v)) continue;
      return true;
    }
    return false;
  };
  if (was_current && !needs_declaring()) {
    document.metadata_current = true;
    return 0;
  }
  return iwork_update_package_metadata(document);
}

bool iwork_reference_excluded(std::uint32_t type, const std::vector<std::uint32_t>& path) {
  const auto& table = exclusion_table();
  return std::binary_search(table.begin(), table.end(), ExclusionKey{type, path});
}

std::optional<std::vector<std::uint64_t>> iwork_recompute_object_references(
    const IwaArchive& archive, const std::set<std::uint64_t>& identifiers) {
  if (archive.messages.size() != 1) return std::nullopt;
  const IwaMessage& message = archive.messages.front();
  const auto payload = iwa_parse_fields(message.payload);
  if (!payload) return std::nullopt;
  std::set<std::uint64_t> included;
  std::set<std::uint64_t> excluded;
  std::vector<std::uint32_t> path;
  walk_references(*payload, path, 24, [&](const std::vector<std::uint32_t>& at, std::uint64_t id) {
    (iwork_reference_excluded(message.type, at) ? excluded : included).insert(id);
  });
  const std::vector<std::uint64_t> old_list = listed_references(message);
  const std::set<std::uint64_t> old(old_list.begin(), old_list.end());
  std::set<std::uint64_t> fresh = included;
  for (const std::uint64_t id : old) {
    if (!included.contains(id) && !excluded.contains(id) && identifiers.contains(id)) {
      fresh.insert(id);
    }
  }
  if (fresh == old) return std::nullopt;
  return std::vector<std::uint64_t>(fresh.begin(), fresh.end());
}

std::vector<IworkReferenceFixup> iwork_object_reference_fixups(const IworkDocument& document) {
  std::set<std::uint64_t> identifiers;
  for (const auto& [name, archives] : document.streams) {
    for (const IwaArchive& archive : archives) identifiers.insert(archive.identifier);
  }
  std::vector<IworkReferenceFixup> fixups;
  for (const auto& [name, archives] : document.streams) {
    for (std::size_t i = 0; i < archives.size(); ++i) {
      if (auto references = iwork_recompute_object_references(archives[i], identifiers)) {
        fixups.push_back({name, i, std::move(*references)});
      }
    }
  }
  return fixups;
}

std::size_t iwork_refresh_object_references(IworkDocument& document) {
  const auto fixups = iwork_object_reference_fixups(document);
  for (const IworkReferenceFixup& fixup : fixups) {
    IwaArchive& archive = document.streams.at(fixup.stream).at(fixup.position);
    iwa_set_object_references(archive, fixup.references);
    note_record_change(document, fixup.stream, archive.identifier);
  }
  return fixups.size();
}

namespace {

bool stored_stream_equals(const IworkPackageEntry* entry, std::string_view encoded) {
  if (entry == nullptr) return false;
  const auto stored = iwa_decompress_stream(entry->bytes);
  return stored && *stored == encoded;
}

const IworkPackageEntry* first_entry_named(const IworkPackage& package, std::string_view name) {
  for (const IworkPackageEntry& entry : package.entries) {
    if (entry.path == name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool iwork_stream_unchanged(const IworkDocument& document, std::string_view name,
                            std::string_view encoded) {
  return stored_stream_equals(first_entry_named(document.package, name), encoded);
}

IworkPackage iwork_save_document(const IworkDocument& document) {
  IworkPackage result = document.package;
  const auto fixups = iwork_object_reference_fixups(document);
  auto next_fixup = fixups.begin();
  std::unordered_map<std::string_view, const IworkPackageEntry*> stored;
  for (const IworkPackageEntry& entry : document.package.entries) {
    stored.try_emplace(entry.path, &entry);
  }
  for (const auto& [name, archives] : document.streams) {
    std::string encoded;
    if (next_fixup != fixups.end() && next_fixup->stream == name) {
      std::vector<IwaArchive> fixed = archives;
      for (; next_fixup != fixups.end() && next_fixup->stream == name; ++next_fixup) {
        iwa_set_object_references(fixed[next_fixup->position], next_fixup->references);
      }
      encoded = iwa_write_archives(fixed);
    } else {
      encoded = iwa_write_archives(archives);
    }
    const auto entry = stored.find(name);
    if (stored_stream_equals(entry == stored.end() ? nullptr : entry->second, encoded)) continue;
    iwork_put_package_entry(result.entries, name, iwa_compress_stream(encoded));
  }
  return result;
}

}  // namespace quorvanta::pages_codec
