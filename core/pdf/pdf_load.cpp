#include "core/pdf/pdf_load.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_page_tree_repair.h"
#include "core/pdf/pdf_qpdf.h"
#include "core/pdf/pdf_raw_scan.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_stream_decode.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kEncrypted = "This PDF is password-protected or encrypted.";
// The most any stream qpdf decodes while reading may produce.
constexpr std::uint64_t kReaderDecodeCeiling = 33554432;
// How many objects are converted between two deadline checks.
constexpr std::size_t kObjectsPerCheck = 256;

Error encrypted_error(const std::filesystem::path& path) {
  return pdf_error(ErrorKind::UnsupportedInput, path, kEncrypted);
}

Error library_error(PdfLibraryError error, const std::filesystem::path& path) {
  return pdf_library_error(error, path);
}

std::span<const std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::size_t from,
                                    std::size_t to) {
  return bytes.subspan(from, to - from);
}

// The data of a stream the raw scan found: its direct Length when that fits
// the file, else up to the next "endstream".
std::span<const std::uint8_t> raw_stream_data(std::span<const std::uint8_t> bytes,
                                              const PdfDictionary& dictionary, std::size_t data) {
  if (const PdfObject* length = dictionary.find("Length")) {
    if (const std::int64_t* value = length->get_if<std::int64_t>();
        value != nullptr && *value >= 0 &&
        static_cast<std::uint64_t>(*value) <= bytes.size() - data) {
      return slice(bytes, data, data + static_cast<std::size_t>(*value));
    }
  }
  constexpr std::string_view kEnd = "endstream";
  const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(data), bytes.end(),
                              kEnd.begin(), kEnd.end());
  return slice(bytes, data, static_cast<std::size_t>(it - bytes.begin()));
}

// Every cross-reference stream of the file decodes to at most `limit` bytes,
// or the load fails before qpdf decodes any of them. Streams we cannot decode
// are left to qpdf, which then fails or recovers on its own.
Result<void> measure_xref_streams(std::span<const std::uint8_t> bytes,
                                  const std::vector<PdfRawXrefStream>& found, std::uint64_t limit,
                                  const PdfBudget& budget, const std::filesystem::path& path) {
  if (found.empty()) return {};
  QPDF scratch;
  try {
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
  } catch (const std::exception& error) {
    return std::unexpected(library_error(pdf_qpdf_failure(error), path));
  }
  const PdfLibraryError over{PdfLibraryFailure::DecompressionLimit,
                             "PDF cross-reference stream decompression limit exceeded"};
  for (const PdfRawXrefStream& raw : found) {
    QV_TRY(pdf_check_deadline(budget, path));
    const auto text = slice(bytes, raw.dictionary, raw.data);
    PdfResult<PdfObject> parsed = pdf_parse_object_text(
        scratch, std::string(text.begin(), text.end()), "cross-reference stream dictionary");
    if (!parsed || parsed->get_if<PdfDictionary>() == nullptr) continue;
    PdfStream stream;
    stream.dictionary = std::move(*parsed->get_if<PdfDictionary>());
    const auto data = raw_stream_data(bytes, stream.dictionary, raw.data);
    if (pdf_plain_flate(stream.dictionary)) {
      std::uint64_t count = 0;
      Result<void> inflated =
          pdf_inflate_steps(data, budget, path, [&](std::span<const std::uint8_t> step) -> Result<void> {
            count += step.size();
            if (count > limit) return std::unexpected(library_error(over, path));
            return {};
          });
      if (!inflated && inflated.error().kind != ErrorKind::DecodeFailed) return inflated;
      continue;
    }
    stream.content.assign(data.begin(), data.end());
    const auto decoded = pdf_decode_stream_limited(stream, nullptr, limit, false);
    if (!decoded && decoded.error().failure == PdfLibraryFailure::DecompressionLimit) {
      return std::unexpected(library_error(over, path));
    }
  }
  return {};
}

// What the object-stream passes leave for the reachability check.
struct ObjectStreamState {
  ObjectStreamDecodeBudget decode;
  std::map<std::uint32_t, Error> failures;       // by object-stream number
  std::map<PdfObjectId, std::uint64_t> lengths;  // decoded length by stream id
  PdfIdSet declared;
};

// Converts every object qpdf finds through an uncompressed entry. qpdf never
// reads a compressed entry: each one holds a null in its cache first, so a
// reference through it (a stream Length, say) cannot make qpdf expand an
// object stream. An object qpdf can only answer with a warning and a null is
// left out, for the reachability check to judge.
// Clears qpdf's warnings; true when one of them says qpdf repaired the file
// (rebuilt its cross-reference table or found a stream's true length). Other
// warnings (an object without "endobj", say) leave the file's positions as
// they were.
bool take_warnings(QPDF& qpdf) {
  if (!qpdf.anyWarnings()) return false;
  bool repaired = false;
  for (const QPDFExc& warning : qpdf.getWarnings()) {
    const std::string& message = warning.getMessageDetail();
    repaired = repaired || message.find("file is damaged") != std::string::npos ||
               message.find("reconstruct cross-reference table") != std::string::npos ||
               message.find("recover stream length") != std::string::npos;
  }
  return repaired;
}

Result<void> read_uncompressed_objects(QPDF& qpdf, PdfDocument& document,
                                       std::uint64_t source_size, const PdfSource& mapped,
                                       const PdfBudget& budget,
                                       const std::filesystem::path& path) {
  std::set<QPDFObjGen> read;
  for (int pass = 0; pass < 2; ++pass) {
    std::map<QPDFObjGen, QPDFXRefEntry> table;
    try {
      table = qpdf.getXRefTable();
      for (const auto& [og, entry] : table) {
        if (entry.getType() == 2 && pass == 0) qpdf.replaceObject(og, QPDFObjectHandle::newNull());
      }
    } catch (const std::exception& error) {
      return std::unexpected(library_error(pdf_qpdf_failure(error), path));
    }
    std::size_t converted = 0;
    bool added = false;
    for (const auto& [og, entry] : table) {
      const auto number = static_cast<std::uint32_t>(og.getObj());
      const auto generation = static_cast<std::uint16_t>(og.getGen());
      if (entry.getType() == 2) {
        document.xref[number] = PdfXrefEntry::compressed(
            static_cast<std::uint32_t>(entry.getObjStreamNumber()),
            static_cast<std::uint32_t>(entry.getObjStreamIndex()));
        continue;
      }
      if (entry.getType() != 1) continue;
      document.xref[number] =
          PdfXrefEntry::normal(static_cast<std::uint64_t>(entry.getOffset()), generation);
      if (!read.insert(og).second) continue;
      added = true;
      if (++converted % kObjectsPerCheck == 0) QV_TRY(pdf_check_deadline(budget, path));
      if (take_warnings(qpdf)) document.repaired = true;
      PdfResult<PdfObject> object = [&]() -> PdfResult<PdfObject> {
        try {
          const PdfStreamSource source{mapped, static_cast<std::uint64_t>(entry.getOffset())};
          return pdf_from_qpdf(qpdf.getObject(og), source_size, mapped ? &source : nullptr);
        } catch (const std::exception& error) {
          return std::unexpected(pdf_qpdf_failure(error));
        }
      }();
      if (!object || (object->is_null() && qpdf.anyWarnings())) continue;
      document.objects.insert_or_assign(PdfObjectId{number, generation}, std::move(*object));
    }
    // A damaged file may make qpdf rebuild its table while objects are read;
    // one more pass takes the objects the rebuilt table adds.
    if (!added || pass == 1) break;
    try {
      if (qpdf.getXRefTable().size() == table.size()) break;
    } catch (const std::exception& error) {
      return std::unexpected(library_error(pdf_qpdf_failure(error), path));
    }
  }
  return {};
}

// The decoded length of one object stream, charged to the allowance.
Result<std::uint64_t> measure_object_stream(const PdfStream& stream, const PdfDocument& document,
                                            ObjectStreamDecodeBudget& decode,
                                            const PdfBudget& budget,
                                            const std::filesystem::path& path) {
  const std::uint64_t before = decode.decoded;
  if (pdf_plain_flate(stream.dictionary)) {
    QV_TRY(pdf_inflate_steps(stream.content, budget, path,
                             [&](std::span<const std::uint8_t> step) {
                               return pdf_charge_object_stream_decode(decode, step.size(), budget,
                                                                      path);
                             }));
  } else {
    const auto decoded =
        pdf_decode_stream_limited(stream, &document, pdf_object_stream_room(decode), false);
    if (!decoded) return std::unexpected(library_error(decoded.error(), path));
    QV_TRY(pdf_charge_object_stream_decode(decode, decoded->size, budget, path));
  }
  return decode.decoded - before;
}

Result<std::vector<std::uint8_t>> decode_object_stream(const PdfStream& stream,
                                                       const PdfDocument& document,
                                                       std::uint64_t length,
                                                       const PdfBudget& budget,
                                                       const std::filesystem::path& path) {
  if (pdf_plain_flate(stream.dictionary)) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    QV_TRY(pdf_inflate_steps(stream.content, budget, path,
                             [&](std::span<const std::uint8_t> step) -> Result<void> {
                               if (step.size() > length - bytes.size()) {
                                 return std::unexpected(library_error(
                                     PdfLibraryError{PdfLibraryFailure::DecompressionLimit,
                                                     "PDF stream decompression limit exceeded"},
                                     path));
                               }
                               bytes.insert(bytes.end(), step.begin(), step.end());
                               return {};
                             }));
    return bytes;
  }
  auto decoded = pdf_decode_stream_limited(stream, &document, length, true);
  if (!decoded) return std::unexpected(library_error(decoded.error(), path));
  return std::move(decoded->bytes);
}

template <class T>
std::optional<T> decimal_token(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.front() == '-' || token.front() == '+') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

bool ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The objects one object stream holds, each parsed alone from its own slice.
Result<std::map<PdfObjectId, PdfObject>> expand_object_stream(
    PdfObjectId id, const PdfStream& stream, std::uint64_t length, const PdfDocument& document,
    QPDF& scratch, PdfIdSet& declared, const PdfBudget& budget,
    const std::filesystem::path& path) {
  const std::vector<std::uint8_t> content =
      QV_TRY(decode_object_stream(stream, document, length, budget, path));
  const PdfObject* first_value =
      QV_TRY(pdf_library_result(stream.dictionary.get("First"), path));
  const std::int64_t first = QV_TRY(pdf_library_result(first_value->as_integer(), path));
  if (first < 0 || static_cast<std::uint64_t>(first) > content.size()) {
    return std::unexpected(
        pdf_error(ErrorKind::DecodeFailed, path, "invalid PDF object-stream index offset"));
  }
  const std::string_view decoded(reinterpret_cast<const char*>(content.data()), content.size());
  const std::string_view index = decoded.substr(0, static_cast<std::size_t>(first));
  if (const auto fault = find_utf8_fault(index)) {
    return std::unexpected(pdf_error(ErrorKind::DecodeFailed, path,
                                     "decode PDF object-stream index: " + utf8_fault_text(*fault)));
  }
  const std::uint64_t data_length = content.size() - static_cast<std::uint64_t>(first);
  const std::uint64_t entry_ceiling = pdf_object_count_ceiling(budget);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;  // (position, number)
  PdfIdSet numbers;
  std::size_t cursor = 0;
  // Comments (from "%" to the line end) count as white space: qpdf's QDF
  // output puts one before every object, inside the index when First says so.
  const auto next_token = [&]() -> std::optional<std::string_view> {
    while (cursor < index.size()) {
      if (ascii_whitespace(index[cursor])) {
        ++cursor;
      } else if (index[cursor] == '%') {
        while (cursor < index.size() && index[cursor] != '\n' && index[cursor] != '\r') ++cursor;
      } else {
        break;
      }
    }
    if (cursor >= index.size()) return std::nullopt;
    const std::size_t start = cursor;
    while (cursor < index.size() && !ascii_whitespace(index[cursor]) && index[cursor] != '%') ++cursor;
    return index.substr(start, cursor - start);
  };
  while (true) {
    QV_TRY(pdf_check_deadline(budget, path));
    const auto number_token = next_token();
    if (!number_token) break;
    const auto number = decimal_token<std::uint32_t>(*number_token);
    const auto offset_token = next_token();
    const auto offset =
        offset_token ? decimal_token<std::uint64_t>(*offset_token) : std::optional<std::uint64_t>();
    if (!number || !offset) {
      return std::unexpected(
          pdf_error(ErrorKind::DecodeFailed, path, "invalid PDF object-stream index pair"));
    }
    const PdfObjectId entry_id{*number, 0};
    if (!numbers.insert(entry_id).second || *offset >= data_length) {
      return std::unexpected(pdf_error(ErrorKind::DecodeFailed, path,
                                       "duplicate object or invalid offset in PDF object-stream index"));
    }
    declared.insert(entry_id);
    entries.emplace_back(static_cast<std::uint64_t>(first) + *offset, *number);
    if (entries.size() > entry_ceiling) {
      return std::unexpected(pdf_error(ErrorKind::LimitsExceeded, path,
                                       "PDF object-stream object count limit exceeded"));
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<PdfObjectId, PdfObject> objects;
  const std::string description = fmt::format("object stream {} {}", id.number, id.generation);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t start = entries[i].first;
    const std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].first : content.size();
    if (start >= end) {
      return std::unexpected(pdf_error(ErrorKind::DecodeFailed, path,
                                       "overlapping offsets in PDF object-stream index"));
    }
    PdfObject object = QV_TRY(pdf_library_result(
        pdf_parse_object_text(scratch,
                              std::string(decoded.substr(static_cast<std::size_t>(start),
                                                         static_cast<std::size_t>(end - start))),
                              description),
        path));
    objects.insert_or_assign(PdfObjectId{entries[i].second, 0}, std::move(object));
  }
  return objects;
}

// Takes the objects of one expanded stream that the cross-reference entries
// place there.
void merge_expanded(PdfDocument& document, PdfObjectId stream_id,
                    std::map<PdfObjectId, PdfObject>&& objects, PdfIdSet& declared) {
  for (auto& [id, object] : objects) {
    const auto entry = document.xref.find(id.number);
    const bool taken =
        entry == document.xref.end()
            ? document.xref_kind == PdfXrefKind::Table
            : entry->second.kind == PdfXrefEntryKind::Compressed &&
                  entry->second.container == stream_id.number;
    if (!taken) continue;
    document.objects.insert_or_assign(id, std::move(object));
    declared.erase(id);
  }
}

Result<void> expand_object_streams(PdfDocument& document, std::uint64_t input_charge,
                                   ObjectStreamState& state, const PdfBudget& budget,
                                   const std::filesystem::path& path) {
  std::vector<PdfObjectId> streams;
  for (const auto& [id, object] : document.objects) {
    const PdfStream* stream = object.get_if<PdfStream>();
    if (stream == nullptr) continue;
    const PdfObject* type = stream->dictionary.find("Type");
    if (type != nullptr && type->get_if<PdfName>() != nullptr &&
        type->get_if<PdfName>()->bytes == "ObjStm") {
      streams.push_back(id);
    }
  }
  state.decode.total = budget.allocation_limit;
  state.decode.used = input_charge;
  for (const PdfObjectId id : streams) {
    QV_TRY(pdf_check_deadline(budget, path));
    const PdfStream& stream = *document.objects.at(id).get_if<PdfStream>();
    Result<std::uint64_t> length = measure_object_stream(stream, document, state.decode, budget, path);
    if (length) {
      state.lengths[id] = *length;
    } else if (length.error().kind == ErrorKind::DecodeFailed) {
      state.failures.insert_or_assign(id.number, std::move(length).error());
    } else {
      return std::unexpected(std::move(length).error());
    }
  }
  if (state.lengths.empty()) return {};
  QPDF scratch;
  try {
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
  } catch (const std::exception& error) {
    return std::unexpected(library_error(pdf_qpdf_failure(error), path));
  }
  for (const auto& [id, length] : state.lengths) {
    Result<std::map<PdfObjectId, PdfObject>> objects = [&] {
      const PdfStream& stream = *document.objects.at(id).get_if<PdfStream>();
      return expand_object_stream(id, stream, length, document, scratch, state.declared, budget,
                                  path);
    }();
    if (!objects) {
      state.failures.insert_or_assign(id.number, std::move(objects).error());
      continue;
    }
    merge_expanded(document, id, std::move(*objects), state.declared);
  }
  return {};
}

// Whether the document reaches an object its cross-reference entry names
// but that could not be parsed. Readers take such an object as null, as
// qpdf's repair does, so the load goes on and the document counts as
// repaired. A reachable object of an object stream that could not be
// decoded or indexed still fails the load with that stream's failure.
Result<bool> check_reachable(const PdfDocument& document, const ObjectStreamState& state,
                             const PdfBudget& budget, const std::filesystem::path& path) {
  const PdfIdSet dangling = QV_TRY(pdf_walk_catalog(document, PdfCatalogWalk::AllEntries, budget, path));
  const PdfOrderedIdSet ordered(dangling.begin(), dangling.end());
  bool damaged = false;
  for (const PdfObjectId id : ordered) {
    const auto entry = document.xref.find(id.number);
    const bool has_entry = entry != document.xref.end();
    if (has_entry && entry->second.kind == PdfXrefEntryKind::Compressed && id.generation == 0) {
      const auto failure = state.failures.find(entry->second.container);
      if (failure != state.failures.end()) return std::unexpected(failure->second);
    }
    const bool declared_only = !has_entry && state.declared.contains(id) &&
                               document.xref_kind == PdfXrefKind::Table;
    const bool expected =
        has_entry && ((entry->second.kind == PdfXrefEntryKind::Normal &&
                       entry->second.generation == id.generation) ||
                      (entry->second.kind == PdfXrefEntryKind::Compressed && id.generation == 0));
    damaged = damaged || declared_only || expected;
  }
  return damaged;
}

// The stream data a document keeps as slices of its mapped source.
std::uint64_t borrowed_bytes(const PdfDocument& document) {
  std::uint64_t total = 0;
  for (const auto& [id, object] : document.objects) {
    const PdfStream* stream = object.get_if<PdfStream>();
    if (stream != nullptr && stream->content.source()) total += stream->content.size();
  }
  return total;
}

}  // namespace

std::uint64_t pdf_load_charge(const PdfSource& source, const PdfDocument& document) {
  const std::uint64_t size = source->bytes().size();
  if (!source->mapped()) return pdf_saturating_mul(32, size);
  return pdf_saturating_mul(32, size - std::min<std::uint64_t>(size, borrowed_bytes(document)));
}

namespace {

// Loads `bytes`; with `mapped` (whose bytes they are) stream data stays in the
// mapping, and the parse is charged for the rest of the file only, once the
// objects are read: the pages of a mapping are the kernel's, not the job's.
Result<PdfDocument> load_document(std::span<const std::uint8_t> bytes, const PdfSource& mapped,
                                  const PdfBudget& budget, const std::filesystem::path& path) {
  QV_TRY(pdf_check_deadline(budget, path));
  const PdfRawNames names = pdf_scan_raw_names(bytes, mapped.get());
  // The scan read the whole file; its pages go back until they are needed.
  if (mapped) mapped->release_all();
  if (names.encrypt) return std::unexpected(encrypted_error(path));
  std::uint64_t input_charge = mapped ? 0 : pdf_saturating_mul(32, bytes.size());
  QV_TRY(pdf_charge_allocation(budget, input_charge, path));
  ObjectStreamState state;
  state.decode.total = budget.allocation_limit;
  state.decode.used = input_charge;
  const std::uint64_t reader_limit =
      std::min(pdf_object_stream_room(state.decode), kReaderDecodeCeiling);
  QV_TRY(measure_xref_streams(bytes, names.xref_streams, reader_limit, budget, path));

  PdfDocument document;
  QPDF qpdf;
  try {
    qpdf.setSuppressWarnings(true);
    qpdf.setAttemptRecovery(true);
    qpdf.processMemoryFile(path.filename().c_str(), reinterpret_cast<const char*>(bytes.data()),
                           bytes.size());
    document.version = qpdf.getPDFVersion();
    document.repaired = take_warnings(qpdf);
  } catch (const std::exception& error) {
    return std::unexpected(library_error(pdf_qpdf_failure(error), path));
  }
  QV_TRY(read_uncompressed_objects(qpdf, document, bytes.size(), mapped, budget, path));
  if (take_warnings(qpdf)) document.repaired = true;
  if (mapped) {
    input_charge = pdf_load_charge(mapped, document);
    QV_TRY(pdf_charge_allocation(budget, input_charge, path));
  }
  try {
    PdfObject trailer = QV_TRY(pdf_library_result(pdf_from_qpdf(qpdf.getTrailer()), path));
    if (PdfDictionary* dictionary = trailer.get_if<PdfDictionary>()) {
      document.trailer = std::move(*dictionary);
    }
  } catch (const std::exception& error) {
    return std::unexpected(library_error(pdf_qpdf_failure(error), path));
  }
  if (document.trailer.contains("Encrypt")) return std::unexpected(encrypted_error(path));
  bool any_compressed = false;
  for (const auto& [number, entry] : document.xref) {
    document.max_id = std::max(document.max_id, number);
    any_compressed = any_compressed || entry.kind == PdfXrefEntryKind::Compressed;
  }
  if (!document.objects.empty()) {
    document.max_id = std::max(document.max_id, document.objects.rbegin()->first.number);
  }
  if (const auto last = pdf_find_last_xref(bytes)) {
    document.xref_kind = last->kind;
  } else {
    document.xref_kind = any_compressed ? PdfXrefKind::Stream : PdfXrefKind::Table;
  }

  QV_TRY(pdf_check_deadline(budget, path));
  QV_TRY(expand_object_streams(document, input_charge, state, budget, path));
  for (const auto& [id, object] : document.objects) {
    document.max_id = std::max(document.max_id, id.number);
  }
  if (QV_TRY(check_reachable(document, state, budget, path))) document.repaired = true;
  auto pages = validate_pdf_objects(document, budget, path);
  if (!pages) {
    if (!pdf_page_tree_failure_is_mendable(pages.error())) return std::unexpected(std::move(pages).error());
    if (!QV_TRY(pdf_mend_page_tree(document, budget, path))) return std::unexpected(std::move(pages).error());
    document.repaired = true;
    QV_TRY(validate_pdf_objects(document, budget, path));
  }
  if (mapped) mapped->release_all();
  return document;
}

}  // namespace

Result<PdfDocument> load_pdf_document(std::span<const std::uint8_t> bytes,
                                      const PdfBudget& budget,
                                      const std::filesystem::path& path) {
  return load_document(bytes, nullptr, budget, path);
}

Result<PdfDocument> load_pdf_document(const PdfSource& source, const PdfBudget& budget,
                                      const std::filesystem::path& path) {
  if (!source->mapped()) return load_document(source->bytes(), nullptr, budget, path);
  return load_document(source->bytes(), source, budget, path);
}

Result<std::vector<PdfObjectId>> validate_pdf_objects(const PdfDocument& document,
                                                      const PdfBudget& budget,
                                                      const std::filesystem::path& path) {
  if (document.objects.size() > pdf_object_count_ceiling(budget)) {
    return std::unexpected(
        pdf_error(ErrorKind::LimitsExceeded, path, "PDF object count limit exceeded"));
  }
  const std::uint64_t ceiling = pdf_nesting_ceiling(budget);
  std::vector<std::pair<const PdfObject*, std::uint64_t>> stack;
  stack.reserve(document.objects.size());
  for (const auto& [id, object] : document.objects) stack.emplace_back(&object, 0);
  std::uint64_t visited = 0;
  std::uint64_t content_bytes = 0;
  while (!stack.empty()) {
    const auto [object, depth] = stack.back();
    stack.pop_back();
    QV_TRY(pdf_check_deadline(budget, path));
    if (depth > ceiling) {
      return std::unexpected(
          pdf_error(ErrorKind::LimitsExceeded, path, "PDF object nesting limit exceeded"));
    }
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, PdfArray>) {
            for (const PdfObject& item : value) stack.emplace_back(&item, depth + 1);
          } else if constexpr (std::is_same_v<T, PdfDictionary>) {
            for (const PdfDictionaryEntry& entry : value.entries()) {
              stack.emplace_back(&entry.value, depth + 1);
            }
          } else if constexpr (std::is_same_v<T, PdfStream>) {
            for (const PdfDictionaryEntry& entry : value.dictionary.entries()) {
              stack.emplace_back(&entry.value, depth + 1);
            }
            content_bytes = pdf_saturating_add(content_bytes, value.content.owned_size());
          } else if constexpr (std::is_same_v<T, PdfName> || std::is_same_v<T, PdfString>) {
            content_bytes = pdf_saturating_add(content_bytes, value.bytes.size());
          }
        },
        object->value());
    ++visited;
    QV_TRY(pdf_charge_allocation(
        budget,
        pdf_saturating_add(pdf_saturating_mul(256, visited), pdf_saturating_mul(8, content_bytes)),
        path));
  }
  return pdf_page_tree(document, budget, path);
}

}  // namespace quorvanta::core
