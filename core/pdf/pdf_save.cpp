/*
 * Turns a document's values into PDF text and writes them to a descriptor, as a full file or as an
 * update behind the source bytes. The append functions build text in a string, write_object frames
 * one object with it, and Output carries the bytes to the budgeted writer. A save notes an
 * object's offset just before writing it and builds the cross-reference section from those notes,
 * so body, section, trailer and startxref must come in that order. The final flush has to precede
 * reading the byte count, which leaves out buffered text.
 */
#include "core/pdf/pdf_save.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_file_writer.h"
#include "core/pdf/pdf_raw_scan.h"
#include "core/pdf/pdf_source.h"

namespace quorvanta::core {

namespace {

// Both the fill level at which the buffer is written out and the size from which content bypasses
// it.
constexpr std::size_t kFlushAt = 262144;
constexpr std::size_t kObjectsPerStream = 100;
constexpr int kCompressionLevel = 6;
constexpr std::size_t kObjectsPerCheck = 256;
// After the header: a comment of high bytes, so tools treat the file as binary.
constexpr std::string_view kBinaryMarker = "%\xE2\xE3\xCF\xD3\n";

// True for bytes a name cannot hold as they are: white space, control and non-ASCII bytes,
// delimiters, and the hash sign, which itself starts an escape. The name "A B" thus becomes
// /A#20B.
bool name_byte_escaped(std::uint8_t byte) {
  if (byte < 0x21 || byte > 0x7E) return true;
  switch (byte) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%': case '#':
      return true;
    default:
      return false;
  }
}

void append_name(std::string& out, std::string_view name) {
  out.push_back('/');
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (name_byte_escaped(byte)) {
      fmt::format_to(std::back_inserter(out), "#{:02X}", byte);
    } else {
      out.push_back(c);
    }
  }
}

// Parentheses are escaped whether or not they balance. Line ends are escaped because a reader
// turns a raw carriage return in a literal string into a line feed.
void append_string(std::string& out, std::string_view bytes) {
  out.push_back('(');
  for (const char c : bytes) {
    switch (c) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  out.push_back(')');
}

void append_hex_string(std::string& out, std::string_view bytes) {
  out.push_back('<');
  for (const char c : bytes) fmt::format_to(std::back_inserter(out), "{:02X}", static_cast<std::uint8_t>(c));
  out.push_back('>');
}

// PDF has no exponent form: reals are written in plain decimals.
void append_real(std::string& out, double value) {
  // PDF has no notation for infinity or NaN, so both become 0.
  if (!std::isfinite(value)) {
    out += "0";
    return;
  }
  std::string text = fmt::format("{}", value);
  if (text.find_first_of("eE") != std::string::npos) {
    // With 17 decimals 1e-07 becomes 0.00000010000000000 and is trimmed to 0.0000001. A value too
    // small for them, such as 1e-20, is trimmed to 0 and ends as 0.0.
    text = fmt::format("{:.17f}", value);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // Keeps a whole number real when read back: 3 is written as 3.0, not as an integer.
  if (text.find('.') == std::string::npos) text += ".0";
  out += text;
}

void append_object(std::string& out, const PdfObject& object);

void append_dictionary(std::string& out, const PdfDictionary& dictionary) {
  out += "<<";
  // No separator is needed between entries, since the slash of the next key ends the value before
  // it: <</A 1/B 2>>.
  for (const PdfDictionaryEntry& entry : dictionary.entries()) {
    append_name(out, entry.key);
    out.push_back(' ');
    append_object(out, entry.value);
  }
  out += ">>";
}

void append_object(std::string& out, const PdfObject& object) {
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          fmt::format_to(std::back_inserter(out), "{}", value);
        } else if constexpr (std::is_same_v<T, double>) {
          append_real(out, value);
        } else if constexpr (std::is_same_v<T, PdfName>) {
          append_name(out, value.bytes);
        } else if constexpr (std::is_same_v<T, PdfString>) {
          if (value.hex) {
            append_hex_string(out, value.bytes);
          } else {
            append_string(out, value.bytes);
          }
        } else if constexpr (std::is_same_v<T, PdfArray>) {
          out.push_back('[');
          for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(' ');
            append_object(out, value[i]);
          }
          out.push_back(']');
        } else if constexpr (std::is_same_v<T, PdfDictionary>) {
          append_dictionary(out, value);
        } else if constexpr (std::is_same_v<T, PdfStream>) {
          // A stream cannot stand inside another value; writers call
          // write_object for streams, so this only shows its dictionary.
          append_dictionary(out, value.dictionary);
        } else if constexpr (std::is_same_v<T, PdfObjectId>) {
          fmt::format_to(std::back_inserter(out), "{} {} R", value.number, value.generation);
        }
      },
      object.value());
}

// The bytes on their way into the sink: small pieces gather in a buffer, large
// stream contents go straight through.
class Output {
 public:
  Output(int fd, const PdfBudget& budget, const std::filesystem::path& path)
      : writer_(fd, budget, path), path_(path) {}

  // Text appended here stays put until the caller uses maybe_flush or flush. The reference remains
  // valid across flushes, which only empty the string.
  std::string& buffer() { return buffer_; }
  // The offset the next appended byte will have, counted from the first byte this object wrote:
  // with 1000 bytes written and 24 buffered it is 1024. Cross-reference offsets come from here.
  std::uint64_t position() const { return writer_.written() + buffer_.size(); }

  Result<void> put_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kFlushAt) {
      buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return maybe_flush();
    }
    QV_TRY(flush());
    return write(bytes);
  }

  Result<void> maybe_flush() {
    if (buffer_.size() < kFlushAt) return {};
    return flush();
  }

  Result<void> flush() {
    if (buffer_.empty()) return {};
    QV_TRY(write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer_.data()),
                                               buffer_.size())));
    buffer_.clear();
    return {};
  }

  std::uint64_t written() const { return writer_.written(); }

 private:
  Result<void> write(std::span<const std::uint8_t> bytes) {
    auto wrote = writer_.write_all(bytes);
    if (!wrote) return std::unexpected(pdf_io_error(wrote.error(), path_));
    return {};
  }

  BudgetedPdfFileWriter writer_;
  // Borrowed: the caller's path must outlive this object.
  const std::filesystem::path& path_;
  std::string buffer_;
};

// "N G obj ... endobj" for one object; a stream gets its exact Length.
Result<void> write_object(Output& out, PdfObjectId id, const PdfObject& object) {
  std::string& buffer = out.buffer();
  fmt::format_to(std::back_inserter(buffer), "{} {} obj\n", id.number, id.generation);
  if (const PdfStream* stream = object.get_if<PdfStream>()) {
    PdfDictionary dictionary = stream->dictionary;
    // Set on a copy, as the object is const, and replaces a Length that was stale or a reference.
    // The line feed before endstream is not counted.
    dictionary.set("Length", pdf_integer(static_cast<std::int64_t>(stream->content.size())));
    append_dictionary(buffer, dictionary);
    buffer += "\nstream\n";
    // Once this succeeds the content has been copied to the buffer or written, so nothing pending
    // refers to the source pages released next.
    QV_TRY(out.put_bytes(stream->content));
    // Data still in the mapped source goes back to the page cache once
    // written: a large scan passes through, it is not held.
    if (const auto& source = stream->content.source()) source->release(stream->content.bytes());
    buffer += "\nendstream\nendobj\n";
  } else {
    append_object(buffer, object);
    buffer += "\nendobj\n";
  }
  return out.maybe_flush();
}

// The trailer of a full rewrite: the document's, less what pointed into the
// old file's cross-reference sections.
PdfDictionary rewritten_trailer(const PdfDictionary& trailer) {
  PdfDictionary result = trailer;
  for (const char* key : {"Prev", "XRefStm", "W", "Index", "Filter", "DecodeParms", "Length"}) {
    result.remove(key);
  }
  if (const PdfObject* type = result.find("Type");
      type != nullptr && type->get_if<PdfName>() != nullptr && type->get_if<PdfName>()->bytes == "XRef") {
    result.remove("Type");
  }
  return result;
}

std::string header(const PdfDocument& document, bool object_streams) {
  std::string version = document.version.empty() ? "1.4" : document.version;
  // Object streams and cross-reference streams need PDF 1.5. Versions compare as text: 1.4 is
  // raised, while 1.7 and 2.0 stay.
  if (object_streams && version < "1.5") version = "1.5";
  return fmt::format("%PDF-{}\n{}", version, kBinaryMarker);
}

// One row of a cross-reference section.
struct XrefRow {
  std::uint8_t type = 0;  // 0 free, 1 in the file, 2 in an object stream
  // Holds the next free number for type 0, the byte offset for type 1 and the containing object
  // stream's number for type 2.
  std::uint64_t field2 = 0;
  // Holds the generation for types 0 and 1, and the position within the object stream for type 2.
  std::uint64_t field3 = 0;
};

// A cross-reference section holds a row for every number below the
// document's size, used or not: a small file that names a huge object number
// would otherwise have its rows (and, for a stream, their bytes twice over)
// allocated whole. `row_bytes` is what one row costs beyond its XrefRow.
Result<void> charge_rows(const PdfBudget& budget, std::uint32_t size, std::uint64_t row_bytes,
                         const std::filesystem::path& path) {
  // The multiplication saturates instead of wrapping, so a huge size cannot turn into a small
  // charge.
  return pdf_charge_allocation(budget, pdf_saturating_mul(size, sizeof(XrefRow) + row_bytes), path);
}

// Rows for 0 .. size - 1: the given ones, the rest free and chained.
std::vector<XrefRow> full_rows(std::map<std::uint32_t, XrefRow>&& used, std::uint32_t size) {
  // The numbers in `used` must be below `size`, because rows are indexed without a check.
  std::vector<XrefRow> rows(size);
  for (auto& [number, row] : used) rows[number] = row;
  std::uint64_t next_free = 0;
  // Going down from the top lets a free row name the next free number above it. With size 5 and
  // objects 1 and 3 in use, row 4 points to 0, row 2 to 4 and row 0 to 2, which closes the list.
  for (std::uint32_t number = size; number-- > 0;) {
    // Row 0 becomes free even when an object 0 was given, since it heads the free list.
    if (used.contains(number) && number != 0) continue;
    rows[number] = XrefRow{0, next_free, number == 0 ? 65535U : 0U};
    next_free = number;
  }
  return rows;
}

// Bytes needed to hold the value: 0 and 255 take 1, 256 takes 2, 65,536 takes 3. Zero still gets a
// byte, so no column has width 0.
std::size_t byte_width(std::uint64_t value) {
  std::size_t width = 1;
  while (value >>= 8) ++width;
  return width;
}

PdfResult<std::vector<std::uint8_t>> deflate_bytes(std::string_view bytes) {
  // compressBound gives the worst case; compress2 reads `size` as the room available and leaves
  // the bytes used in it.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), kCompressionLevel) != Z_OK) {
    return std::unexpected(PdfLibraryError{PdfLibraryFailure::Other, "PDF stream compression failed"});
  }
  out.resize(size);
  return out;
}

// A cross-reference stream over `rows`, written as object `id` (its own row
// must be among them with its offset). `index` lists (first, count) runs.
Result<void> write_xref_stream(Output& out, PdfObjectId id, const std::vector<XrefRow>& rows,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& index,
                               PdfDictionary dictionary, const std::filesystem::path& path) {
  std::uint64_t largest2 = 0;
  std::uint64_t largest3 = 0;
  for (const XrefRow& row : rows) {
    largest2 = std::max(largest2, row.field2);
    largest3 = std::max(largest3, row.field3);
  }
  const std::size_t w2 = byte_width(largest2);
  const std::size_t w3 = byte_width(largest3);
  std::string data;
  data.reserve(rows.size() * (1 + w2 + w3));
  for (const XrefRow& row : rows) {
    data.push_back(static_cast<char>(row.type));
    // Most significant byte first, as cross-reference streams require: offset 70,000 in three
    // bytes is 01 11 70.
    for (std::size_t i = w2; i-- > 0;) data.push_back(static_cast<char>((row.field2 >> (8 * i)) & 0xFF));
    for (std::size_t i = w3; i-- > 0;) data.push_back(static_cast<char>((row.field3 >> (8 * i)) & 0xFF));
  }
  PdfStream stream;
  stream.content = QV_TRY(pdf_library_result(deflate_bytes(data), path));
  dictionary.set("Type", pdf_name("XRef"));
  dictionary.set("W", pdf_array({pdf_integer(1), pdf_integer(static_cast<std::int64_t>(w2)),
                                 pdf_integer(static_cast<std::int64_t>(w3))}));
  // Without Index a reader assumes one run from 0 up to Size, which fits the full rewrite; an
  // update passes its runs.
  if (!index.empty()) {
    PdfArray runs;
    for (const auto& [first, count] : index) {
      runs.push_back(pdf_integer(first));
      runs.push_back(pdf_integer(count));
    }
    dictionary.set("Index", PdfObject(std::in_place_type<PdfArray>, std::move(runs)));
  }
  // Names the deflate step above. The callers' trailers come from rewritten_trailer without an old
  // DecodeParms, which a reader would otherwise apply to these rows.
  dictionary.set("Filter", pdf_name("FlateDecode"));
  stream.dictionary = std::move(dictionary);
  return write_object(out, id, PdfObject(std::in_place_type<PdfStream>, std::move(stream)));
}

// The highest generation of every object number, in number order.
std::vector<std::pair<PdfObjectId, const PdfObject*>> objects_to_write(const PdfDocument& document) {
  std::vector<std::pair<PdfObjectId, const PdfObject*>> list;
  list.reserve(document.objects.size());
  for (const auto& [id, object] : document.objects) {
    // Relies on the table being ordered by number and then generation, so a later entry replaces
    // the one before: of 7 0 and 7 1, only 7 1 is kept.
    if (!list.empty() && list.back().first.number == id.number) {
      list.back() = {id, &object};
    } else {
      list.emplace_back(id, &object);
    }
  }
  return list;
}

std::uint32_t highest_number(const PdfDocument& document) {
  std::uint32_t highest = document.max_id;
  if (!document.objects.empty()) highest = std::max(highest, document.objects.rbegin()->first.number);
  return highest;
}

Result<std::uint32_t> next_number(std::uint32_t number, const std::filesystem::path& path) {
  // Refuses early enough that number + 1 cannot wrap. Callers also use the result as Size, which
  // is one above the highest number.
  if (number >= 4294967294U) {
    return std::unexpected(pdf_error(ErrorKind::LimitsExceeded, path, "PDF object number limit exceeded"));
  }
  return number + 1;
}

Result<void> save_classic(const PdfDocument& document, Output& out, const PdfBudget& budget,
                          const std::filesystem::path& path) {
  out.buffer() += header(document, false);
  std::map<std::uint32_t, XrefRow> used;
  std::size_t count = 0;
  for (const auto& [id, object] : objects_to_write(document)) {
    if (++count % kObjectsPerCheck == 0) QV_TRY(pdf_check_deadline(budget, path));
    used[id.number] = XrefRow{1, out.position(), id.generation};
    QV_TRY(write_object(out, id, *object));
  }
  const std::uint32_t size = QV_TRY(next_number(highest_number(document), path));
  // Charged before full_rows allocates, so an excessive size fails on the budget first.
  QV_TRY(charge_rows(budget, size, 0, path));
  const std::uint64_t xref_offset = out.position();
  std::string& buffer = out.buffer();
  fmt::format_to(std::back_inserter(buffer), "xref\n0 {}\n", size);
  for (const XrefRow& row : full_rows(std::move(used), size)) {
    // Padding makes a row 20 bytes for offsets up to ten digits, with the space and line feed as
    // its two-byte line end. Readers rely on that fixed length to find a row.
    fmt::format_to(std::back_inserter(buffer), "{:010} {:05} {} \n", row.field2, row.field3,
                   row.type == 0 ? 'f' : 'n');
    QV_TRY(out.maybe_flush());
  }
  PdfDictionary trailer = rewritten_trailer(document.trailer);
  trailer.set("Size", pdf_integer(size));
  out.buffer() += "trailer\n";
  append_dictionary(out.buffer(), trailer);
  fmt::format_to(std::back_inserter(out.buffer()), "\nstartxref\n{}\n%%EOF\n", xref_offset);
  return out.flush();
}

bool compressible(PdfObjectId id, const PdfObject& object) {
  // A type 2 row has no place for a generation, which is taken as 0, and PDF does not allow a
  // stream inside an object stream.
  return id.generation == 0 && object.get_if<PdfStream>() == nullptr;
}

Result<void> save_object_streams(const PdfDocument& document, Output& out,
                                 const PdfBudget& budget, const std::filesystem::path& path) {
  out.buffer() += header(document, true);
  std::map<std::uint32_t, XrefRow> used;
  // The containers and the cross-reference stream take numbers above those in use, so existing
  // references keep their targets.
  std::uint32_t next = QV_TRY(next_number(highest_number(document), path));
  std::vector<std::pair<PdfObjectId, const PdfObject*>> group;
  // Packs the gathered objects into one object stream and empties the group. An empty group uses
  // up no number.
  const auto emit_group = [&]() -> Result<void> {
    if (group.empty()) return {};
    const PdfObjectId stream_id{next, 0};
    next = QV_TRY(next_number(next, path));
    std::string index;
    std::string body;
    for (std::size_t i = 0; i < group.size(); ++i) {
      const auto& [id, object] = group[i];
      // Offsets count from First, the start of the body. For object 4 holding 12 and object 7
      // holding true, the index is "4 0 7 3 ", as 12 and its line feed take three bytes.
      fmt::format_to(std::back_inserter(index), "{} {} ", id.number, body.size());
      append_object(body, *object);
      body.push_back('\n');
      used[id.number] = XrefRow{2, stream_id.number, i};
    }
    // Replacing the last space keeps the length, so First is 8 in that example. The group is not
    // empty here, so there is a last character.
    index.back() = '\n';
    PdfStream stream;
    stream.dictionary.set("Type", pdf_name("ObjStm"));
    stream.dictionary.set("N", pdf_integer(static_cast<std::int64_t>(group.size())));
    stream.dictionary.set("First", pdf_integer(static_cast<std::int64_t>(index.size())));
    stream.dictionary.set("Filter", pdf_name("FlateDecode"));
    stream.content = QV_TRY(pdf_library_result(deflate_bytes(index + body), path));
    used[stream_id.number] = XrefRow{1, out.position(), 0};
    QV_TRY(write_object(out, stream_id, PdfObject(std::in_place_type<PdfStream>, std::move(stream))));
    group.clear();
    return {};
  };
  std::size_t count = 0;
  for (const auto& [id, object] : objects_to_write(document)) {
    if (++count % kObjectsPerCheck == 0) QV_TRY(pdf_check_deadline(budget, path));
    if (compressible(id, *object)) {
      // Its row is filled in by emit_group, once the container's number is known. Streams are
      // written at once, so file order can differ from number order.
      group.emplace_back(id, object);
      if (group.size() == kObjectsPerStream) QV_TRY(emit_group());
      continue;
    }
    used[id.number] = XrefRow{1, out.position(), id.generation};
    QV_TRY(write_object(out, id, *object));
  }
  QV_TRY(emit_group());
  // Taken after the last group, so this is the highest number in the file and Size is one above
  // it.
  const PdfObjectId xref_id{next, 0};
  const std::uint32_t size = QV_TRY(next_number(next, path));
  // A stream row is at most 1 + 8 + 8 bytes, held once plain and once deflated.
  QV_TRY(charge_rows(budget, size, 2 * 17, path));
  const std::uint64_t xref_offset = out.position();
  // The section lists itself, so its row must be in place before the rows are packed.
  used[xref_id.number] = XrefRow{1, xref_offset, 0};
  PdfDictionary trailer = rewritten_trailer(document.trailer);
  trailer.set("Size", pdf_integer(size));
  QV_TRY(write_xref_stream(out, xref_id, full_rows(std::move(used), size), {}, std::move(trailer), path));
  fmt::format_to(std::back_inserter(out.buffer()), "startxref\n{}\n%%EOF\n", xref_offset);
  return out.flush();
}

}  // namespace

bool pdf_can_append_update(const PdfDocument& document, std::span<const std::uint8_t> source) {
  constexpr std::string_view kHeader = "%PDF-";
  return !document.repaired && source.size() >= kHeader.size() &&
         std::equal(kHeader.begin(), kHeader.end(), source.begin());
}

std::string pdf_serialize_object(const PdfObject& object) {
  std::string out;
  // A stream yields only its dictionary, without its content.
  append_object(out, object);
  return out;
}

Result<std::uint64_t> pdf_save_document(const PdfDocument& document, int fd,
                                        const std::filesystem::path& path,
                                        const PdfBudget& budget, bool use_object_streams) {
  QV_TRY(pdf_check_deadline(budget, path));
  Output out(fd, budget, path);
  if (use_object_streams) {
    QV_TRY(save_object_streams(document, out, budget, path));
  } else {
    QV_TRY(save_classic(document, out, budget, path));
  }
  return out.written();
}

Result<std::uint64_t> pdf_save_incremental_update(const PdfDocument& document,
                                                  std::span<const std::uint8_t> source,
                                                  const PdfOrderedIdSet& changed, int fd,
                                                  const std::filesystem::path& path,
                                                  const PdfBudget& budget,
                                                  const PdfSourceBytes* release) {
  QV_TRY(pdf_check_deadline(budget, path));
  // Looked up before anything is written, so a source without a section leaves no partial output.
  const std::optional<PdfLastXref> last = pdf_find_last_xref(source);
  if (!last) {
    return std::unexpected(pdf_error(ErrorKind::DecodeFailed, path,
                                     "PDF has no cross-reference section to update"));
  }
  std::map<std::uint32_t, std::pair<PdfObjectId, const PdfObject*>> objects;
  for (const PdfObjectId id : changed) {
    const PdfObject* object = QV_TRY(pdf_library_result(pdf_get_object(document, id), path));
    // Keyed by number, so two changed ids that share a number give one entry, the later one
    // replacing the earlier.
    objects[id.number] = {id, object};
  }
  Output out(fd, budget, path);
  // In steps, the pages of a mapped source handed back as each is written.
  constexpr std::size_t kSourceStep = std::size_t{8} << 20;
  // A source of 20 MiB goes out as 8, 8 and 4 MiB. Sending it through the same Output makes later
  // positions count from the start of the source, as the update's offsets must.
  for (std::size_t at = 0; at < source.size(); at += kSourceStep) {
    const std::span<const std::uint8_t> step = source.subspan(at, std::min(kSourceStep, source.size() - at));
    QV_TRY(out.put_bytes(step));
    if (release != nullptr) release->release(step);
  }
  // A source ending in %%EOF without a line end would otherwise take the first object's header
  // into that comment line.
  if (source.empty() || source.back() != '\n') out.buffer() += "\n";
  std::map<std::uint32_t, XrefRow> rows;
  for (const auto& [number, entry] : objects) {
    rows[number] = XrefRow{1, out.position(), entry.first.generation};
    QV_TRY(write_object(out, entry.first, *entry.second));
  }
  std::uint32_t size = QV_TRY(next_number(highest_number(document), path));
  if (!objects.empty()) size = std::max(size, QV_TRY(next_number(objects.rbegin()->first, path)));
  // A larger Size in the old trailer wins, so a number the source already counts is not taken for
  // the cross-reference stream. The range test keeps the cast from cutting the value off.
  if (const PdfObject* old_size = document.trailer.find("Size")) {
    if (const std::int64_t* value = old_size->get_if<std::int64_t>();
        value != nullptr && *value > 0 && *value <= 4294967295LL) {
      size = std::max(size, static_cast<std::uint32_t>(*value));
    }
  }
  PdfDictionary trailer = rewritten_trailer(document.trailer);
  // Set after the old Prev was dropped, and links to the section through which readers reach the
  // unchanged objects.
  trailer.set("Prev", pdf_integer(static_cast<std::int64_t>(last->offset)));
  const std::uint64_t xref_offset = out.position();
  if (last->kind == PdfXrefKind::Stream) {
    // The section's own stream takes the first unused number: with size 50 it becomes object 50
    // and Size becomes 51.
    const PdfObjectId xref_id{size, 0};
    size = QV_TRY(next_number(size, path));
    rows[xref_id.number] = XrefRow{1, xref_offset, 0};
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  std::vector<XrefRow> ordered;
  for (const auto& [number, row] : rows) {
    // Extends the run while numbers are consecutive: 4, 5, 6, 9 give (4, 3) and (9, 1). `ordered`
    // keeps the rows in the same sequence.
    if (!runs.empty() && runs.back().first + runs.back().second == number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(number, 1);
    }
    ordered.push_back(row);
  }
  trailer.set("Size", pdf_integer(size));
  if (last->kind == PdfXrefKind::Stream) {
    // size - 1 is the number reserved above, since size was raised by one after it.
    QV_TRY(write_xref_stream(out, PdfObjectId{size - 1, 0}, ordered, runs, std::move(trailer), path));
  } else {
    std::string& buffer = out.buffer();
    buffer += "xref\n";
    std::size_t at = 0;
    for (const auto& [first, count] : runs) {
      fmt::format_to(std::back_inserter(buffer), "{} {}\n", first, count);
      // `at` is not reset between runs, because `ordered` holds the rows of all runs in one
      // sequence.
      for (std::uint32_t i = 0; i < count; ++i, ++at) {
        fmt::format_to(std::back_inserter(buffer), "{:010} {:05} n \n", ordered[at].field2,
                       ordered[at].field3);
      }
    }
    buffer += "trailer\n";
    append_dictionary(buffer, trailer);
    buffer += "\n";
  }
  fmt::format_to(std::back_inserter(out.buffer()), "startxref\n{}\n%%EOF\n", xref_offset);
  QV_TRY(out.flush());
  return out.written();
}

}  // namespace quorvanta::core
