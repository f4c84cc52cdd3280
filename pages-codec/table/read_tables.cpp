#include "pages-codec/table/read_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/error/utf8.h"
#include "pages-codec/text/text_storage.h"
#include "pages-codec/table/field_reads.h"

namespace quorvanta::pages_codec {
namespace {

using field_reads::first_bytes;
using field_reads::first_reference;
using field_reads::first_varint;

// The parsed payloads of objects of the types iwork_each_parsed_object was
// asked for, by type and identifier, with the bytes they were parsed from.
struct KeptParsedObjects {
  struct Object {
    IwaPayload payload;
    std::optional<PbFields> fields;  // nothing: the payload does not parse
  };
  std::unordered_map<std::uint32_t, std::unordered_map<std::uint64_t, Object>> by_type;
};

// The shortest digits that read back as `value`, written without an
// exponent (1e33 as 1 and 33 zeros, 1e-7 as 0.0000001).
std::string shortest_fixed(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  std::string sign;
  std::size_t i = 0;
  if (text[i] == '-') {
    sign = "-";
    ++i;
  }
  std::string digits;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  int exponent = 0;
  if (i < text.size()) {
    std::string_view rest = text.substr(i + 1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
  }
  // The value is 0.d1d2d3... x 10^(exponent + 1).
  const long point = static_cast<long>(exponent) + 1;
  const auto count = static_cast<long>(digits.size());
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (point >= count) return sign + digits + std::string(static_cast<std::size_t>(point - count), '0');
  return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
         digits.substr(static_cast<std::size_t>(point));
}

std::string quoted(std::string_view text) { return core::debug_quote(text); }

// Proleptic Gregorian (year, month, day) of a day count from 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

void iwork_each_parsed_object(
    const IworkDocument& document, std::uint32_t type,
    const std::function<void(const IwaArchive&, const std::string&, const PbFields&)>& visit) {
  auto& kept = document.derived.get<KeptParsedObjects>().by_type[type];
  for (const IworkFoundObject& found : iwork_objects_of_type(document, type)) {
    const IwaArchive& archive = *found.archive;
    const IwaPayload& payload = archive.messages.front().payload;
    auto& object = kept[archive.identifier];
    if (object.payload != payload || (!object.fields && object.payload.empty())) {
      object.payload = payload;
      auto fields = iwa_parse_fields(payload);
      object.fields = fields ? std::optional<PbFields>(std::move(*fields)) : std::nullopt;
    }
    if (object.fields) visit(archive, *found.stream, *object.fields);
  }
}

namespace {

// One table info as last read, kept with the document: the bytes that decided
// its decoding and the table they gave (nothing when it did not decode).
struct KeptTable {
  std::uint64_t identifier = 0;
  std::string stream;
  IwaPayload info_payload;
  std::optional<std::string> sheet_name;
  // Every object the decoding read, as it was then; the streams the found
  // ones sit in, and the place in `read_streams` of each read's stream (past
  // its end for one that found nothing).
  std::vector<IworkObjectRead> reads;
  std::vector<std::string> read_streams;
  std::vector<std::size_t> read_stream_of;
  // The number KeptTables::stream_ids gives each of `read_streams`.
  std::vector<std::size_t> read_stream_ids;
  // The generation at which `reads` were last found as they are.
  std::uint64_t checked_at = 0;
  // The table as decoded alone, and as last handed out (with what steps 4
  // and 5 add from the other tables and the owner entries). A table without
  // a source differs from its decoding in its base owner UID alone, so once
  // served with another one, that copy stands in for the decoding too (a
  // kept table is not held twice): `decoded_base` is the UID it decoded with.
  std::shared_ptr<IworkTable> decoded;
  std::shared_ptr<IworkTable> served;
  // False for a table decoded for one caller only, which is not kept.
  bool keep = true;
  IworkUid decoded_base{0, 0};
};

// The tables of the last read. Reading every table anew for each call would
// make a run of calls that each add or change one table quadratic.
struct KeptTables {
  std::vector<KeptTable> tables;
  // What the last keeping read handed out, and the document's generation and
  // kind then: while both are the same, nothing it read can differ.
  std::vector<std::shared_ptr<IworkTable>> views;
  std::optional<std::pair<std::uint64_t, DocumentKind>> views_at;
  // A number for each stream a kept table read, and the generation at which
  // the last read checked the tables it kept.
  std::unordered_map<std::string, std::size_t> stream_ids;
  std::uint64_t checked_at = 0;
};

// What a read decodes of each table: all of it, or its outline (all but the
// data lists and the cells). Naming, selecting and registering tables look at
// outlines alone, and after a cell edit an outline reads again only the few
// objects it read rather than every cell. Each kind is kept apart.
enum class TableParts : std::uint8_t { Whole, Outline };
struct KeptWholeTables : KeptTables {};
struct KeptTableOutlines : KeptTables {};

KeptTables& kept_tables(const IworkDocument& document, TableParts parts) {
  if (parts == TableParts::Outline) return document.derived.get<KeptTableOutlines>();
  return document.derived.get<KeptWholeTables>();
}

// The streams noted as changed since `since`, by their numbers in
// KeptTables::stream_ids: worked out once per read rather than per table.
struct ChangedStreams {
  std::uint64_t since = 0;
  bool all = false;
  std::vector<bool> by_id;
};

ChangedStreams changed_streams(const IworkDocument& document, const KeptTables& kept) {
  ChangedStreams changed;
  changed.since = kept.checked_at;
  changed.all = document.changes.all_changed_at > changed.since;
  if (changed.all) return changed;
  changed.by_id.assign(kept.stream_ids.size(), false);
  const auto& noted = document.changes.by_generation;
  for (auto it = noted.upper_bound(changed.since); it != noted.end(); ++it) {
    if (const auto id = kept.stream_ids.find(it->second); id != kept.stream_ids.end()) {
      changed.by_id[id->second] = true;
    }
  }
  return changed;
}

// An owner entry of kind 35: its owner and base UIDs.
struct BaseOwnerFact {
  using Value = std::optional<std::pair<IworkUid, IworkUid>>;
  static Value derive(const PbFields& fields) {
    if (first_varint(fields, 3) != 35U) return std::nullopt;
    const std::string* owner = first_bytes(fields, 1);
    const std::string* base = first_bytes(fields, 12);
    if (owner == nullptr || base == nullptr) return std::nullopt;
    const auto owner_uid = iwork_read_varint_pair(*owner);
    const auto base_uid = iwork_read_varint_pair(*base);
    if (!owner_uid || !base_uid) return std::nullopt;
    return std::pair{*owner_uid, *base_uid};
  }
};

// Whether `read` finds the same thing in `document` now.
bool read_unchanged(IworkDocument& document, const IworkObjectRead& read) {
  const auto found = iwork_find_object(document, read.identifier);
  if (found.has_value() != read.found) return false;
  if (!found) return true;
  const auto& messages = found->archive->messages;
  if (messages.empty() != !read.payload.has_value()) return false;
  return !read.payload || messages.front().payload == *read.payload;
}

// Whether every read would find the same thing now. A found object whose
// stream has no change noted since the reads were last checked is found there
// still, as it was; the rest are looked up and compared.
bool reads_unchanged(IworkDocument& document, const KeptTable& kept,
                     const ChangedStreams* changed) {
  // For each stream read: 0 unchanged, 1 changed record by record (only the
  // records noted matter), 2 changed otherwise.
  std::vector<std::uint8_t> stream_changed(kept.read_streams.size());
  const bool known = changed != nullptr && kept.checked_at == changed->since &&
                     kept.read_stream_ids.size() == kept.read_streams.size();
  for (std::size_t i = 0; i < kept.read_streams.size(); ++i) {
    bool noted = false;
    if (!known) {
      noted = iwork_stream_changed_since(document, kept.read_streams[i], kept.checked_at);
    } else {
      const std::size_t id = kept.read_stream_ids[i];
      noted = changed->all || id >= changed->by_id.size() || changed->by_id[id];
    }
    if (noted) {
      stream_changed[i] =
          iwork_unplaced_change_since(document, &kept.read_streams[i], kept.checked_at) ? 2 : 1;
    }
  }
  const bool unplaced_anywhere = iwork_unplaced_change_since(document, nullptr, kept.checked_at);
  for (std::size_t i = 0; i < kept.reads.size(); ++i) {
    const std::size_t stream = kept.read_stream_of[i];
    const std::uint8_t state = stream < stream_changed.size() ? stream_changed[stream]
                                                             : (unplaced_anywhere ? 2 : 1);
    if (state == 0) continue;
    if (state == 1 &&
        !iwork_record_changed_since(document, kept.reads[i].identifier, kept.checked_at)) {
      continue;
    }
    if (!read_unchanged(document, kept.reads[i])) return false;
  }
  return true;
}

bool still_decodes_as_kept(IworkDocument& document, KeptTable& kept, const std::string& stream,
                           const IwaPayload& info_payload,
                           const std::optional<std::string>& sheet_name,
                           const ChangedStreams* changed) {
  if (kept.stream != stream || kept.info_payload != info_payload ||
      kept.sheet_name != sheet_name || !reads_unchanged(document, kept, changed)) {
    return false;
  }
  kept.checked_at = document.generation;
  return true;
}

// Notes in `kept` the stream of each object its reads found.
void note_read_streams(IworkDocument& document, KeptTable& kept,
                       std::unordered_map<std::string, std::size_t>& stream_ids) {
  kept.read_streams.clear();
  kept.read_stream_of.assign(kept.reads.size(), std::numeric_limits<std::size_t>::max());
  for (std::size_t i = 0; i < kept.reads.size(); ++i) {
    if (!kept.reads[i].found) continue;
    const auto found = iwork_find_object(document, kept.reads[i].identifier);
    if (!found) continue;
    auto at = std::ranges::find(kept.read_streams, *found->stream);
    if (at == kept.read_streams.end()) {
      kept.read_streams.push_back(*found->stream);
      at = std::prev(kept.read_streams.end());
    }
    kept.read_stream_of[i] = static_cast<std::size_t>(at - kept.read_streams.begin());
  }
  kept.read_stream_ids.clear();
  for (const std::string& name : kept.read_streams) {
    kept.read_stream_ids.push_back(stream_ids.try_emplace(name, stream_ids.size()).first->second);
  }
  kept.checked_at = document.generation;
}

// The name of the sheet holding each table info, Numbers documents only.
std::map<std::uint64_t, std::string> sheet_names(const IworkDocument& document) {
  std::map<std::uint64_t, std::string> sheets;
  if (document.kind != DocumentKind::Numbers) return sheets;
  iwork_each_parsed_object(document, kIworkSheetType,
                           [&](const IwaArchive&, const std::string&, const PbFields& fields) {
                             const std::string* name = first_bytes(fields, 1);
                             if (name == nullptr) return;
                             const std::string text = core::utf8_lossy(*name);
                             for (const PbField& field : fields) {
                               if (field.number != 2) continue;
                               const std::string* bytes = pb_bytes(field.value);
                               if (bytes == nullptr) continue;
                               if (const auto id = iwork_reference_id(*bytes)) {
                                 sheets.insert_or_assign(*id, text);
                               }
                             }
                           });
  return sheets;
}

std::optional<std::string> sheet_name_of(const std::map<std::uint64_t, std::string>& sheets,
                                         std::uint64_t info) {
  const auto it = sheets.find(info);
  return it == sheets.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// One table info to decode: where it is and its bytes.
struct Info {
  std::uint64_t identifier;
  const std::string* stream;
  const IwaPayload* payload;
};

// The table of `info` decoded afresh, with what the decoding read noted when
// it is to be kept; nothing when the info does not parse.
std::optional<KeptTable> decode_afresh(IworkDocument& document, const Info& info,
                                       const std::optional<std::string>& sheet_name,
                                       TableParts parts, bool keep,
                                       std::unordered_map<std::string, std::size_t>& stream_ids) {
  const auto parsed = iwa_parse_fields(*info.payload);
  if (!parsed) return std::nullopt;
  const PbFields& info_fields = *parsed;
  KeptTable fresh;
  fresh.identifier = info.identifier;
  fresh.stream = *info.stream;
  fresh.info_payload = *info.payload;
  fresh.sheet_name = sheet_name;
  fresh.keep = keep;
  std::optional<IworkObjectReadLog> log;
  if (keep) log.emplace(document);
  if (const auto model_id = first_reference(info_fields, 2)) {
    if (const auto model = iwork_object_message(document, *model_id)) {
      std::optional<std::uint64_t> parent;
      if (const std::string* drawable = first_bytes(info_fields, 1)) {
        if (const auto drawable_fields = iwa_parse_fields_lossless(*drawable)) {
          parent = first_reference(*drawable_fields, 2);
        }
      }
      TableDecodeInput input;
      input.identifier = info.identifier;
      input.model_identifier = *model_id;
      input.stream_name = *info.stream;
      input.info_fields = &info_fields;
      input.archive_fields = &*model;
      input.sheet_name = sheet_name;
      input.parent = parent;
      input.with_cells = parts == TableParts::Whole;
      if (auto table = iwork_decode_table(document, input)) {
        fresh.decoded_base = table->base_owner_uid;
        fresh.decoded = std::make_shared<IworkTable>(std::move(*table));
      }
    }
  }
  if (log) {
    fresh.reads = log->take();
    note_read_streams(document, fresh, stream_ids);
  }
  return fresh;
}

// The tables as iwork_read_tables reads them, whole or as outlines. With
// `keep`, what is decoded is kept for later reads; without, kept tables still
// serve but new decodings are handed to the caller alone (and nothing is
// noted for them).
std::vector<std::shared_ptr<IworkTable>> read_tables(IworkDocument& document, bool keep,
                                                     TableParts parts = TableParts::Whole) {
  const std::pair<std::uint64_t, DocumentKind> now{document.generation, document.kind};
  if (KeptTables& last = kept_tables(document, parts); last.views_at == now) {
    return last.views;
  }
  // 1. Sheet names, Numbers documents only.
  const std::map<std::uint64_t, std::string> sheets = sheet_names(document);

  // 2. Tables. Collect first: decoding looks objects up, which may rebuild
  // the index but never changes the streams. A table whose info, sheet name
  // and every object read for it are as they were is not decoded again.
  // A kept table's info parsed when it was kept, so it is parsed here only
  // when decoded afresh.
  std::vector<Info> infos;
  for (const IworkFoundObject& found : iwork_objects_of_type(document, kIworkTableInfoType)) {
    infos.push_back(
        {found.archive->identifier, found.stream, &found.archive->messages.front().payload});
  }
  KeptTables& last_read = kept_tables(document, parts);
  const ChangedStreams changed = changed_streams(document, last_read);
  std::vector<KeptTable> previous = std::move(last_read.tables);
  std::vector<bool> taken(previous.size(), false);
  // The kept tables come in the order of the infos they were read for, so the
  // one after the last taken is tried first; the rest are looked up by
  // identifier, (identifier, place) ascending, once one is needed.
  std::vector<std::pair<std::uint64_t, std::size_t>> previous_at;
  std::size_t next = 0;
  std::vector<KeptTable> kept;
  kept.reserve(infos.size());
  for (const Info& info : infos) {
    const std::optional<std::string> sheet_name = sheet_name_of(sheets, info.identifier);
    const auto reuse = [&](std::size_t i) {
      if (taken[i] || previous[i].identifier != info.identifier ||
          !still_decodes_as_kept(document, previous[i], *info.stream, *info.payload, sheet_name,
                                 &changed)) {
        return false;
      }
      taken[i] = true;
      next = i + 1;
      kept.push_back(std::move(previous[i]));
      return true;
    };
    while (next < previous.size() && taken[next]) ++next;
    bool reused = next < previous.size() && reuse(next);
    if (!reused && previous_at.empty() && !previous.empty()) {
      previous_at.reserve(previous.size());
      for (std::size_t i = 0; i < previous.size(); ++i) {
        previous_at.emplace_back(previous[i].identifier, i);
      }
      std::ranges::sort(previous_at);
    }
    for (auto it =
             std::ranges::lower_bound(previous_at, std::pair{info.identifier, std::size_t{0}});
         !reused && it != previous_at.end() && it->first == info.identifier; ++it) {
      reused = reuse(it->second);
    }
    if (reused) continue;
    if (auto fresh = decode_afresh(document, info, sheet_name, parts, keep, last_read.stream_ids)) {
      kept.push_back(std::move(*fresh));
    }
  }

  // 3.
  std::vector<KeptTable*> tables;
  for (KeptTable& table : kept) {
    if (table.decoded) tables.push_back(&table);
  }
  std::stable_sort(tables.begin(), tables.end(), [](const KeptTable* a, const KeptTable* b) {
    return a->decoded->identifier < b->decoded->identifier;
  });

  // 4. Base owner UIDs.
  // Owner UID -> base owner UID, the last entry of an owner deciding.
  std::vector<std::pair<IworkUid, IworkUid>> owners;
  iwork_each_object_fact<BaseOwnerFact>(
      document, kIworkOwnerRecordType,
      [&](const IwaArchive&, const std::string&, const BaseOwnerFact::Value& fact) {
        if (fact) owners.push_back(*fact);
      });
  std::ranges::stable_sort(owners, {}, &std::pair<IworkUid, IworkUid>::first);

  // 5. Source tables.
  struct Reference {
    std::string name;
    IworkUid owner;
    IworkUidMap columns;
  };
  std::vector<Reference> references;
  bool any_source = false;
  for (const KeptTable* table : tables) {
    any_source = any_source || table->decoded->source.has_value();
  }
  if (any_source) {
    references.reserve(tables.size());
    for (const KeptTable* table : tables) {
      references.push_back(
          {table->decoded->name, table->decoded->owner_uid, table->decoded->column_uid_map});
    }
  }
  const auto resolve_source = [&](SourceRecord& source) {
    const Reference* found = nullptr;
    std::size_t count = 0;
    const std::uint64_t key = source.source_uid.second;
    for (const Reference& reference : references) {
      if (reference.owner.second != 0 && reference.owner.second == key) {
        ++count;
        found = &reference;
      }
    }
    if (count != 1) {
      found = nullptr;
      for (const Reference& reference : references) {
        if (reference.name == source.source_name) {
          found = &reference;
          break;
        }
      }
      if (found == nullptr) return;
    }
    const auto resolve = [&](auto& records) {
      for (auto& record : records) {
        const auto it = found->columns.find(record.key);
        record.found = it != found->columns.end();
        if (record.found) record.index = it->second;
      }
    };
    resolve(source.matches_3);
    resolve(source.matches_4);
    resolve(source.extended_matches);
  };

  std::vector<std::shared_ptr<IworkTable>> views;
  views.reserve(tables.size());
  for (KeptTable* table : tables) {
    const IworkTable& decoded = *table->decoded;
    IworkUid base = table->decoded_base;
    const auto owner = std::ranges::upper_bound(owners, decoded.owner_uid, {},
                                                &std::pair<IworkUid, IworkUid>::first);
    if (owner != owners.begin() && std::prev(owner)->first == decoded.owner_uid) {
      base = std::prev(owner)->second;
    }
    if (decoded.source || !table->served || table->served->base_owner_uid != base) {
      if (!decoded.source && base == decoded.base_owner_uid) {
        table->served = table->decoded;
      } else {
        auto served = std::make_shared<IworkTable>(decoded);
        served->base_owner_uid = base;
        if (served->source) resolve_source(*served->source);
        table->served = std::move(served);
        if (!table->served->source) table->decoded = table->served;
      }
    }
    views.push_back(table->served);
  }
  std::erase_if(kept, [](const KeptTable& table) { return !table.keep; });
  KeptTables& last = kept_tables(document, parts);
  last.tables = std::move(kept);
  last.checked_at = document.generation;
  last.views_at.reset();
  if (keep && now == std::pair{document.generation, document.kind}) {
    last.views = views;
    last.views_at = now;
  } else {
    last.views.clear();
  }
  return views;
}

}  // namespace

std::vector<IworkTableView> iwork_read_table_views(IworkDocument& document) {
  std::vector<std::shared_ptr<IworkTable>> tables = read_tables(document, true);
  return {tables.begin(), tables.end()};
}

std::vector<IworkTableView> iwork_read_table_outlines(IworkDocument& document) {
  std::vector<std::shared_ptr<IworkTable>> tables =
      read_tables(document, true, TableParts::Outline);
  return {tables.begin(), tables.end()};
}

IworkTableView iwork_read_whole_table(IworkDocument& document, const IworkTable& outline) {
  const IworkFoundObject* info = nullptr;
  const std::vector<IworkFoundObject> infos = iwork_objects_of_type(document, kIworkTableInfoType);
  for (const IworkFoundObject& found : infos) {
    if (found.archive->identifier == outline.identifier && *found.stream == outline.stream_name) {
      info = &found;
      break;
    }
  }
  if (info == nullptr) return nullptr;
  const IwaPayload& payload = info->archive->messages.front().payload;
  const std::optional<std::string> sheet_name =
      sheet_name_of(sheet_names(document), outline.identifier);
  KeptTables& last = kept_tables(document, TableParts::Whole);
  // Only this table is checked, so the others keep the generation they were
  // last checked at, and the read of them all is not the one of now.
  for (KeptTable& kept : last.tables) {
    if (kept.identifier == outline.identifier &&
        still_decodes_as_kept(document, kept, *info->stream, payload, sheet_name, nullptr)) {
      return kept.decoded;
    }
  }
  auto fresh = decode_afresh(document, {outline.identifier, info->stream, &payload}, sheet_name,
                             TableParts::Whole, true, last.stream_ids);
  if (!fresh || !fresh->decoded) return nullptr;
  std::erase_if(last.tables, [&](const KeptTable& kept) {
    return kept.identifier == outline.identifier && kept.stream == *info->stream;
  });
  last.views_at.reset();
  last.views.clear();
  last.tables.push_back(std::move(*fresh));
  return last.tables.back().decoded;
}

std::vector<IworkTable> iwork_read_tables(IworkDocument& document) {
  std::vector<IworkTable> tables;
  for (std::shared_ptr<IworkTable>& table : read_tables(document, false)) {
    // A table decoded for this call alone is handed over, a kept one copied.
    if (table.use_count() == 1) {
      tables.push_back(std::move(*table));
    } else {
      tables.push_back(*table);
    }
  }
  return tables;
}

void iwork_fill_rich_text_cells(IworkDocument& document, IworkTable& table) {
  const auto model = iwork_object_message(document, table.model_identifier);
  if (!model) return;
  const std::string* store_bytes = first_bytes(*model, 4);
  if (store_bytes == nullptr) return;
  const auto store = iwa_parse_fields_lossless(*store_bytes);
  if (!store) return;
  const DataList list = iwork_read_data_list(document, *store, 17);
  // Cells sharing a rich-text key share its text: read each key once.
  std::map<std::uint32_t, std::string> texts;
  for (TableCell& cell : table.cells) {
    if (cell.value.kind != CellValueKind::RichText) continue;
    const auto id = iwork_cell_record_id(cell.record, kCellRichText);
    if (!id) {
      cell.value.text.clear();
      continue;
    }
    auto known = texts.find(*id);
    if (known == texts.end()) {
      std::string text;
      const auto entry = list.entries.find(*id);
      if (entry != list.entries.end() && entry->second.rich_text) {
        if (const auto payload = iwork_object_message(document, *entry->second.rich_text)) {
          if (const auto storage = first_reference(*payload, 1)) {
            if (auto storage_text = iwork_text_storage_text(document, *storage)) {
              text = std::move(*storage_text);
            }
          }
        }
      }
      known = texts.emplace(*id, std::move(text)).first;
    }
    cell.value.text = known->second;
  }
}

CellValue iwork_table_cell_at(const IworkTable& table, std::uint64_t row, std::uint64_t column) {
  const auto it = std::lower_bound(table.cells.begin(), table.cells.end(), std::pair{row, column},
                                   [](const TableCell& cell, const std::pair<std::uint64_t, std::uint64_t>& key) {
                                     return cell.row != key.first ? cell.row < key.first
                                                                  : cell.column < key.second;
                                   });
  if (it == table.cells.end() || it->row != row || it->column != column) return {};
  return it->value;
}

std::string iwork_cell_number_text(const IworkDecimal& decimal) {
  const IworkInt128 c = decimal.coefficient;
  const std::int32_t e = decimal.exponent;
  // A zero reads "0" whatever its exponent.
  if (c == 0) return "0";
  const bool negative = c < 0;
  const IworkUint128 magnitude =
      negative ? IworkUint128(0) - static_cast<IworkUint128>(c) : static_cast<IworkUint128>(c);
  std::string digits = fmt::format("{}", magnitude);
  const std::string sign = negative ? "-" : "";
  if (e == 0) return sign + digits;
  if (e >= 1 && e <= 32) return sign + digits + std::string(static_cast<std::size_t>(e), '0');
  if (e >= -40 && e <= -1) {
    const auto places = static_cast<std::size_t>(-e);
    if (digits.size() < places + 1) digits.insert(0, places + 1 - digits.size(), '0');
    const std::string integer = digits.substr(0, digits.size() - places);
    std::string fraction = digits.substr(digits.size() - places);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? sign + integer : sign + integer + "." + fraction;
  }
  const std::string text = fmt::format("{}e{}", c, e);
  return shortest_fixed(std::strtod(text.c_str(), nullptr));
}

std::string iwork_cell_date_text(double seconds) {
  std::int64_t whole = 0;
  if (std::isnan(seconds)) {
    whole = 0;
  } else {
    const double floored = std::floor(seconds);
    if (floored >= 0x1p63) {
      whole = std::numeric_limits<std::int64_t>::max();
    } else if (floored < -0x1p63) {
      whole = std::numeric_limits<std::int64_t>::min();
    } else {
      whole = static_cast<std::int64_t>(floored);
    }
  }
  std::int64_t days = whole / 86400;
  std::int64_t second = whole % 86400;
  if (second < 0) {
    second += 86400;
    days -= 1;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days + 11323, year, month, day);  // 2001-01-01 is day 11323 from 1970
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, second / 3600,
                     second / 60 % 60, second % 60);
}

std::string iwork_cell_display_text(const CellValue& value) {
  switch (value.kind) {
    case CellValueKind::Empty:
    case CellValueKind::Unset: return {};
    case CellValueKind::Text:
    case CellValueKind::RichText: return value.text;
    case CellValueKind::Number:
    case CellValueKind::Currency: return iwork_cell_number_text(value.decimal);
    case CellValueKind::Boolean: return value.boolean ? "true" : "false";
    case CellValueKind::Date: return iwork_cell_date_text(value.seconds);
    case CellValueKind::Duration: return shortest_fixed(value.seconds) + "s";
    case CellValueKind::Error: return "#ERROR";
    case CellValueKind::Unsupported: return fmt::format("#TYPE{}", value.type);
  }
  return {};
}

std::string iwork_table_selector_text(const TableSelector& selector) {
  if (const auto* by_name = std::get_if<TableByName>(&selector)) return quoted(by_name->name);
  if (const auto* by_sheet = std::get_if<TableBySheetAndName>(&selector)) {
    return fmt::format("{} on sheet {}", quoted(by_sheet->name), quoted(by_sheet->sheet));
  }
  return fmt::format("{}", std::get<TableByIdentifier>(selector).identifier);
}

std::optional<std::uint64_t> iwork_decimal_identifier(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

IworkResult<std::uint64_t> iwork_find_table(IworkDocument& document, const TableSelector& selector) {
  // Names, sheets and identifiers decide: cells are not needed.
  const std::vector<IworkTableView> tables = iwork_read_table_outlines(document);
  std::vector<const IworkTable*> matches;
  if (const auto* by_name = std::get_if<TableByName>(&selector)) {
    for (const IworkTableView& table : tables) {
      if (table->name == by_name->name) matches.push_back(table.get());
    }
    if (matches.empty()) {
      if (const auto id = iwork_decimal_identifier(by_name->name)) {
        for (const IworkTableView& table : tables) {
          if (table->identifier == *id) matches.push_back(table.get());
        }
      }
    }
  } else if (const auto* by_sheet = std::get_if<TableBySheetAndName>(&selector)) {
    for (const IworkTableView& table : tables) {
      if (table->name == by_sheet->name && table->sheet_name == by_sheet->sheet) {
        matches.push_back(table.get());
      }
    }
  } else {
    const std::uint64_t id = std::get<TableByIdentifier>(selector).identifier;
    for (const IworkTableView& table : tables) {
      if (table->identifier == id) matches.push_back(table.get());
    }
  }
  if (matches.size() == 1) return matches.front()->identifier;
  const std::string shown = iwork_table_selector_text(selector);
  if (matches.empty()) return std::unexpected(iwork_invalid(fmt::format("no table {}", shown)));
  std::string list;
  for (const IworkTable* table : matches) {
    if (!list.empty()) list += ", ";
    list += table->sheet_name ? fmt::format("{} on {}", table->identifier, quoted(*table->sheet_name))
                              : fmt::format("{}", table->identifier);
  }
  return std::unexpected(IworkError::Refused{fmt::format(
      "{} names {} tables ({}) \u2014 a sheet holds any number of tables and two sheets may hold "
      "one name, so say which: (\"sheet\", \"table\") or the identifier",
      shown, matches.size(), list)});
}

}  // namespace quorvanta::pages_codec
