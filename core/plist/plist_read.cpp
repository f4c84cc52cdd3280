/*
 * Decodes a property list from memory into a PlistValue tree and supplies big-endian helpers.
 * plist_parse picks the form by the opening bytes: a binary list goes to parse_binary, which reads
 * the trailer, loads the offset table and starts BinaryReader at the top object; XML is handed to
 * plist_read_xml_value. BinaryReader::read resolves an index through the table and calls itself
 * for the contents of arrays and dictionaries, while a level and a read budget stop cycles and
 * runaway expansion. The public helpers do not check bounds, so their callers must.
 */
#include "core/plist/plist_read.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "core/error/result.h"
#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kTrailerBytes = 32;
constexpr std::string_view kTruncated = "binary property list is truncated";
constexpr std::string_view kOverflow = "binary property list: length overflows";

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Each step shifts the earlier bytes up, so 01 02 gives 1 * 256 + 2 = 258. The cast keeps bytes of
// 0x80 and above from being sign-extended. The caller vouches for the bounds.
std::uint64_t be_uint(std::string_view data, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  }
  return value;
}

double be_double(std::string_view data, std::size_t at) {
  return std::bit_cast<double>(be_uint(data, at, 8));
}

// The reader state of one binary list.
class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, std::vector<std::uint64_t> offsets, std::size_t ref_size)
      : bytes_(bytes), offsets_(std::move(offsets)), ref_size_(ref_size) {}

  PlistResult<PlistValue> read(std::uint64_t index, int level);

 private:
  // The end of a run of `length` bytes at `start`, within the input.
  PlistResult<std::size_t> run_end(std::size_t start, std::uint64_t length) const {
    // Lengths come from the input and can be near 2^64, so the sum is checked for a wrap before it
    // is compared. An end equal to the input size is accepted.
    std::uint64_t end = 0;
    if (__builtin_add_overflow(std::uint64_t{start}, length, &end)) return fail(kOverflow);
    if (end > bytes_.size()) return fail(kTruncated);
    return static_cast<std::size_t>(end);
  }
  // The length of a 0xKN object at `at` and where its content starts.
  PlistResult<std::pair<std::uint64_t, std::size_t>> length_of(std::size_t at) const;
  PlistResult<std::vector<std::uint64_t>> references(std::size_t start, std::uint64_t count) const;

  std::string_view bytes_;
  // Kept as the table gives them; read() checks an offset against the input when its object is
  // reached.
  std::vector<std::uint64_t> offsets_;
  std::size_t ref_size_;
  // Shared by all reads of one list and not refilled. An object referenced twice is expanded
  // twice, so a small input can describe a huge tree; this caps it.
  std::uint64_t budget_ = kPlistMaxReads;
};

PlistResult<std::pair<std::uint64_t, std::size_t>> BinaryReader::length_of(std::size_t at) const {
  const unsigned low = static_cast<unsigned char>(bytes_[at]) & 0x0F;
  // Lengths up to 14 sit in the marker itself, and 15 announces an integer object: 5F 10 14 has
  // width 1 and gives length 20, with content 3 bytes after the marker.
  if (low < 15) return std::pair<std::uint64_t, std::size_t>{low, at + 1};
  if (at + 1 >= bytes_.size()) return fail("binary property list: truncated length");
  const auto marker = static_cast<unsigned char>(bytes_[at + 1]);
  if ((marker & 0xF0) != 0x10)
    return fail("binary property list: extended length is not an integer");
  const std::uint64_t width = std::uint64_t{1} << (marker & 0x0F);
  const std::size_t end = QV_TRY(run_end(at + 2, width));
  // be_uint returns 64 bits, so at most the last 8 bytes, the low-order ones, are read. The
  // content still starts after the full width.
  const std::size_t counted = static_cast<std::size_t>(std::min<std::uint64_t>(width, 8));
  return std::pair<std::uint64_t, std::size_t>{be_uint(bytes_, end - counted, counted), end};
}

PlistResult<std::vector<std::uint64_t>> BinaryReader::references(std::size_t start,
                                                                 std::uint64_t count) const {
  std::uint64_t length = 0;
  if (__builtin_mul_overflow(count, std::uint64_t{ref_size_}, &length)) {
    return fail("binary property list: reference count overflows");
  }
  // Bounds the count by the input before the vector is sized, as a reference takes at least one
  // byte. The references are not compared with the table here; read() does that.
  QV_TRY(run_end(start, length));
  return plist_read_be_uints(bytes_, start, ref_size_, static_cast<std::size_t>(count));
}

PlistResult<PlistValue> BinaryReader::read(std::uint64_t index, int level) {
  // No visited objects are remembered: an array that contains itself descends until this limit or
  // the budget stops it. The root is level 0.
  if (level > kPlistMaxDepth) return fail("binary property list nests too deeply");
  if (budget_ == 0) return fail("binary property list expands to too many values");
  --budget_;
  if (index >= offsets_.size())
    return fail(fmt::format("binary property list: no object {}", index));
  const std::uint64_t offset = offsets_[static_cast<std::size_t>(index)];
  if (offset >= bytes_.size()) return fail("binary property list: object past the end");
  const auto at = static_cast<std::size_t>(offset);
  const auto marker = static_cast<unsigned char>(bytes_[at]);
  const unsigned kind = marker >> 4;
  const unsigned low = marker & 0x0F;
  switch (kind) {
    case 0x0:
      if (marker == 0x08) return PlistValue::boolean(false);
      if (marker == 0x09) return PlistValue::boolean(true);
      return fail(fmt::format("binary property list: singleton marker 0x0{:x}", low));
    case 0x1: {
      if (low > 3) {
        return fail(
            fmt::format("binary property list: {}-byte integer is wider than this codec reads",
                        std::uint64_t{1} << low));
      }
      const std::size_t width = std::size_t{1} << low;
      QV_TRY(run_end(at + 1, width));
      // Widths of 1, 2 and 4 bytes are widened without a sign, so a single byte FF is 255. Only an
      // 8-byte integer can be negative: eight bytes FF are -1.
      return PlistValue::integer(static_cast<std::int64_t>(be_uint(bytes_, at + 1, width)));
    }
    case 0x2: {
      const std::uint64_t width = std::uint64_t{1} << low;
      // Tested before the width is judged, so an unsupported width that also runs past the end is
      // reported as truncated.
      QV_TRY(run_end(at + 1, width));
      if (width == 4) {
        return PlistValue::real(
            std::bit_cast<float>(static_cast<std::uint32_t>(be_uint(bytes_, at + 1, 4))));
      }
      if (width == 8) return PlistValue::real(be_double(bytes_, at + 1));
      return fail(fmt::format("binary property list: {}-byte real", width));
    }
    case 0x3:
      QV_TRY(run_end(at + 1, 8));
      return PlistValue::date(be_double(bytes_, at + 1));
    case 0x4: {
      const auto [length, start] = QV_TRY(length_of(at));
      const std::size_t end = QV_TRY(run_end(start, length));
      return PlistValue::data(std::string(bytes_.substr(start, end - start)));
    }
    case 0x5: {
      const auto [length, start] = QV_TRY(length_of(at));
      const std::size_t end = QV_TRY(run_end(start, length));
      const std::string_view text = bytes_.substr(start, end - start);
      // Bytes above 0x7F pass as long as they form valid UTF-8, unlike in the clipping reader,
      // which refuses them.
      if (!is_valid_utf8(text)) return fail("binary property list: ASCII string is not UTF-8");
      return PlistValue::string(std::string(text));
    }
    case 0x6: {
      const auto [units, start] = QV_TRY(length_of(at));
      std::uint64_t length = 0;
      if (__builtin_mul_overflow(units, std::uint64_t{2}, &length)) return fail(kOverflow);
      const std::size_t end = QV_TRY(run_end(start, length));
      const std::vector<std::uint16_t> code_units =
          plist_utf16be_units(bytes_.substr(start, end - start));
      std::string text;
      text.reserve(code_units.size());
      char encoded[4];
      for (std::size_t i = 0; i < code_units.size(); ++i) {
        char32_t c = code_units[i];
        // A low surrogate met here has no high one before it, because a proper pair is consumed
        // whole below: D834 DD1E gives 0x10000 + 0xD000 + 0x11E = 0x1D11E.
        if (c >= 0xDC00 && c <= 0xDFFF)
          return fail("binary property list: UTF-16 string is not valid");
        if (c >= 0xD800 && c <= 0xDBFF) {
          if (i + 1 >= code_units.size() || code_units[i + 1] < 0xDC00 ||
              code_units[i + 1] > 0xDFFF) {
            return fail("binary property list: UTF-16 string is not valid");
          }
          c = 0x10000 + ((c - 0xD800) << 10) + (code_units[++i] - 0xDC00);
        }
        text.append(encoded, utf8_encode(c, encoded));
      }
      return PlistValue::string(std::move(text));
    }
    case 0xA: {
      const auto [count, start] = QV_TRY(length_of(at));
      const std::vector<std::uint64_t> items = QV_TRY(references(start, count));
      PlistValue::Array array;
      array.reserve(items.size());
      for (const std::uint64_t item : items) array.push_back(QV_TRY(read(item, level + 1)));
      return PlistValue::array(std::move(array));
    }
    case 0xD: {
      const auto [count, start] = QV_TRY(length_of(at));
      std::uint64_t both = 0;
      if (__builtin_mul_overflow(count, std::uint64_t{2}, &both)) return fail(kOverflow);
      // One run holds all key references and then all value references. With 3 entries, refs[0] to
      // refs[2] are the keys and refs[3] to refs[5] their values, hence n + i below.
      const std::vector<std::uint64_t> refs = QV_TRY(references(start, both));
      const std::size_t n = refs.size() / 2;
      PlistValue::Dictionary pairs;
      pairs.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        PlistValue key = QV_TRY(read(refs[i], level + 1));
        auto* text = key.get<std::string>();
        if (text == nullptr) {
          return fail("binary property list: dictionary key is " + plist_debug_form(key));
        }
        PlistValue value = QV_TRY(read(refs[n + i], level + 1));
        pairs.emplace_back(std::move(*text), std::move(value));
      }
      return PlistValue::dictionary(std::move(pairs));
    }
    default:
      return fail(fmt::format(
          "binary property list: marker 0x{:x} is a type this codec has not seen", kind));
  }
}

PlistResult<PlistValue> parse_binary(std::string_view bytes) {
  // Header and trailer alone take 40 bytes, and plist_read_trailer relies on the trailer being
  // there.
  if (bytes.size() < 8 + kTrailerBytes) return fail(kTruncated);
  const auto [offset_size, ref_size, count, top, table] = plist_read_trailer(bytes);
  if (offset_size < 1 || offset_size > 8 || ref_size < 1 || ref_size > 8) {
    return fail(fmt::format("binary property list: offset size {}, reference size {}", offset_size,
                            ref_size));
  }
  std::uint64_t table_bytes = 0;
  std::uint64_t table_end = 0;
  // As an offset takes at least one byte, a table that fits the input also bounds the count that
  // sizes the vector. The top index needs no test here, since read() refuses one outside the
  // table.
  if (__builtin_mul_overflow(count, std::uint64_t{offset_size}, &table_bytes) ||
      __builtin_add_overflow(table, table_bytes, &table_end) || table_end > bytes.size()) {
    return fail("binary property list: offset table runs past the end");
  }
  BinaryReader reader(bytes,
                      plist_read_be_uints(bytes, static_cast<std::size_t>(table), offset_size,
                                          static_cast<std::size_t>(count)),
                      ref_size);
  return reader.read(top, 0);
}

}  // namespace

std::vector<std::uint64_t> plist_read_be_uints(std::string_view data, std::size_t start,
                                               std::size_t width, std::size_t count) {
  std::vector<std::uint64_t> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = be_uint(data, start + i * width, width);
  return values;
}

PlistTrailer plist_read_trailer(std::string_view bytes) {
  // With fewer than 32 bytes this subtraction would wrap. The first six bytes of the trailer are
  // skipped.
  const std::size_t trailer = bytes.size() - kTrailerBytes;
  return PlistTrailer{static_cast<unsigned char>(bytes[trailer + 6]), static_cast<unsigned char>(bytes[trailer + 7]),
                      be_uint(bytes, trailer + 8, 8), be_uint(bytes, trailer + 16, 8), be_uint(bytes, trailer + 24, 8)};
}

std::vector<std::uint16_t> plist_utf16be_units(std::string_view bytes) {
  // The division leaves out an odd last byte, so a caller to whom that matters must check the
  // length first, as decode_utf16_text does.
  std::vector<std::uint16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<std::uint16_t>(be_uint(bytes, 2 * i, 2));
  }
  return units;
}

PlistResult<PlistValue> plist_parse(std::string_view bytes) {
  if (bytes.starts_with("bplist00")) return parse_binary(bytes);
  // Has to match at the very first byte: leading white space or a byte order mark leads to the
  // error at the end.
  if (bytes.starts_with("<?xml") || bytes.starts_with("<plist")) {
    if (!is_valid_utf8(bytes)) return fail("XML property list is not UTF-8");
    std::size_t position = 0;
    // Skips the declaration and any DOCTYPE by looking for the opening plist tag. If the input
    // starts with that tag and it has no attributes, the value starts at position 7. Without a
    // complete tag the position stays 0.
    if (const std::size_t plist = bytes.find("<plist"); plist != std::string_view::npos) {
      if (const std::size_t close = bytes.find('>', plist); close != std::string_view::npos) {
        position = close + 1;
      }
    }
    return plist_read_xml_value(bytes, position, 0);
  }
  return fail("not a property list: neither a bplist00 header nor XML");
}

}  // namespace quorvanta::core
