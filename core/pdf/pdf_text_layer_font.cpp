/*
 * Builds the font for a text layer and, separately, parses an OCR reading order. Characters are
 * first registered in a TextLayerCharMap, which gives each a 16-bit code. The finished map then
 * drives build_text_layer_font, which embeds a generated TrueType program with a single glyph,
 * points every code at that glyph and writes a ToUnicode CMap, so that text can be recovered
 * although all characters share one shape. Registration has to be complete before the font is
 * built, because the glyph map and the CMap cover only the codes present at that moment.
 */
#include "core/pdf/pdf_text_layer_font.h"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "core/error/utf8.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_errors.h"

namespace quorvanta::core {
namespace fs = std::filesystem;

// Codes are handed out from 1 in order of first appearance, so "aba" on an empty map gives a = 1
// and b = 2, and code 0 stays unused. Known characters keep their codes, so the function can be
// called for one text after another on the same map. On failure the characters registered so far
// remain.
Result<void> register_text_layer_chars(TextLayerCharMap& map, std::string_view text, const fs::path& path) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {  // not UTF-8: the layer leaves such bytes out
      ++i;
      continue;
    }
    const char32_t c = utf8_decode(text, i, length);
    i += length;
    if (map.contains(c)) continue;
    if (map.size() + 1 > kTextLayerMaxChars) {
      return std::unexpected(
          pdf_error(ErrorKind::LimitsExceeded, path, "PDF text exceeds 65535 distinct Unicode scalars"));
    }
    map.emplace(c, static_cast<std::uint16_t>(map.size() + 1));
  }
  return {};
}

namespace {

// Collects the bytes of a font file, in which numbers are stored high byte first. u16 keeps the
// low 16 bits, and i16 writes two's complement, so -200 becomes FF 38.
class BigEndian {
 public:
  void u16(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  void i16(int v) { u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
  void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  // Writes one unit per byte, which is right for ASCII only; name_table relies on this when it
  // counts two bytes per character.
  void utf16(std::string_view ascii) {
    for (const char c : ascii) u16(static_cast<std::uint8_t>(c));
  }
  std::vector<std::uint8_t> bytes;
};

// Sums big-endian 32-bit words modulo 2^32, treating a short last word as padded with zeros. The
// four hmtx bytes 01 F4 00 00 give 0x01F40000.
std::uint32_t table_checksum(std::span<const std::uint8_t> data) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? data[i + k] : 0U);
    sum += word;
  }
  return sum;
}

std::vector<std::uint8_t> os2_table() {
  BigEndian t;
  t.u16(0);
  t.i16(500);
  t.u16(400);
  t.u16(5);
  t.u16(0);
  t.zeros(20);  // sub- and superscript, strikeout
  t.i16(0);
  t.zeros(10);  // PANOSE
  t.zeros(16);  // Unicode ranges
  t.text("QVTA");
  t.u16(0x0040);
  t.u16(0);
  t.u16(0);
  t.i16(800);
  t.i16(-200);
  t.i16(0);
  t.u16(800);
  // Unlike the signed descent of -200 above, this field is unsigned and holds the depth as a
  // positive number.
  t.u16(200);
  return t.bytes;
}

std::vector<std::uint8_t> cmap_table() {
  BigEndian t;
  t.u16(0);
  t.u16(1);
  t.u16(3);
  t.u16(1);
  t.u32(12);
  // A format 4 subtable of twelve 16-bit values, hence its length of 24. Its one segment covers
  // just 0xFFFF, and the delta 1 wraps that to glyph 0.
  for (const int v : {4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0}) t.u16(static_cast<std::uint32_t>(v));
  return t.bytes;
}

// One contour of four points: (0,-200), (0,800), (500,800), (500,-200). The coordinates are stored
// as differences, all x values before all y values. The table is 34 bytes long, and loca must
// match: it uses the short format, which stores half the offset, hence its 17.
std::vector<std::uint8_t> glyf_table() {
  BigEndian t;
  for (const int v : {1, 0, -200, 500, 800, 3, 0}) t.i16(v);
  for (int k = 0; k < 4; ++k) t.bytes.push_back(0x01);
  for (const int v : {0, 0, 500, 0, -200, 1000, 0, -1000}) t.i16(v);
  return t.bytes;
}

std::vector<std::uint8_t> head_table() {
  BigEndian t;
  t.u32(0x00010000);
  t.u32(0x00010000);
  t.u32(0);  // checkSumAdjustment, set once the file is complete
  t.u32(0x5F0F3CF5);
  t.u16(0);
  t.u16(1000);
  t.zeros(16);  // created, modified
  for (const int v : {0, -200, 500, 800, 0, 8, 2, 0, 0}) t.i16(v);
  return t.bytes;
}

std::vector<std::uint8_t> hhea_table() {
  BigEndian t;
  t.u32(0x00010000);
  // The last value is the number of hmtx entries; the 500 before the second zero run is the same
  // advance that hmtx stores as 01 F4.
  for (const int v : {800, -200, 0, 500, 0, 0, 500, 1, 0, 0, 0, 0, 0, 0, 0, 1}) t.i16(v);
  return t.bytes;
}

std::vector<std::uint8_t> maxp_table() {
  BigEndian t;
  t.u32(0x00010000);
  for (const int v : {1, 4, 1, 0, 0, 1}) t.u16(static_cast<std::uint32_t>(v));
  t.zeros(16);
  return t.bytes;
}

std::vector<std::uint8_t> name_table() {
  constexpr std::array<std::pair<int, std::string_view>, 4> kNames = {
      {{1, "Quorvanta Invisible"}, {2, "Regular"}, {4, "Quorvanta Invisible"}, {6, "QuorvantaInvisible"}}};
  BigEndian t;
  t.u16(0);
  t.u16(4);
  // The strings begin after the 6-byte header and four 12-byte records: 6 + 48 = 54. This number
  // has to change with the count of names. The offsets written below are relative to that point:
  // 0, 38, 52 and 90.
  t.u16(54);
  std::uint32_t offset = 0;
  for (const auto& [id, text] : kNames) {
    for (const int v : {3, 1, 0x0409, id}) t.u16(static_cast<std::uint32_t>(v));
    t.u16(static_cast<std::uint32_t>(text.size() * 2));
    t.u16(offset);
    offset += static_cast<std::uint32_t>(text.size() * 2);
  }
  for (const auto& [id, text] : kNames) t.utf16(text);
  return t.bytes;
}

std::vector<std::uint8_t> post_table() {
  BigEndian t;
  t.u32(0x00030000);
  t.zeros(28);
  return t.bytes;
}

std::string hex4(std::uint32_t v) { return fmt::format("{:04X}", v); }

PdfObject stream_of(PdfDictionary dictionary, std::vector<std::uint8_t> content) {
  PdfStream stream;
  stream.dictionary = std::move(dictionary);
  stream.content = std::move(content);
  return PdfObject(std::in_place_type<PdfStream>, std::move(stream));
}

PdfDictionary dictionary_of(std::vector<PdfDictionaryEntry> entries) {
  PdfObject object = pdf_dictionary(std::move(entries));
  return *object.get_if<PdfDictionary>();
}

}  // namespace

std::vector<std::uint8_t> text_layer_font_program() {
  struct Table {
    std::string_view tag;
    std::vector<std::uint8_t> data;
  };
  // The directory must be sorted by tag, and in ASCII order the capitals of OS/2 come first.
  std::vector<Table> tables = {{"OS/2", os2_table()}, {"cmap", cmap_table()}, {"glyf", glyf_table()},
                               {"head", head_table()}, {"hhea", hhea_table()}, {"hmtx", {0x01, 0xF4, 0, 0}},
                               {"loca", {0, 0, 0, 17}}, {"maxp", maxp_table()}, {"name", name_table()},
                               {"post", post_table()}};
  BigEndian file;
  file.u32(0x00010000);
  // The values after the table count follow from it: the largest power of two up to 10 is 8,
  // giving 8 * 16 = 128, its exponent 3, and 160 - 128 = 32.
  for (const int v : {10, 128, 3, 32}) file.u16(static_cast<std::uint32_t>(v));
  std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(tables.size());
  for (const Table& table : tables) {
    file.text(table.tag);
    file.u32(table_checksum(table.data));
    file.u32(offset);
    file.u32(static_cast<std::uint32_t>(table.data.size()));
    // Rounds up to four bytes exactly as the padding in the second loop does; if the two differed,
    // the directory would point at the wrong data. OS/2 starts at 172 and has 78 bytes, so cmap
    // starts at 252.
    offset += static_cast<std::uint32_t>((table.data.size() + 3) / 4 * 4);
  }
  std::size_t head_at = 0;
  for (const Table& table : tables) {
    if (table.tag == "head") head_at = file.bytes.size();
    file.bytes.insert(file.bytes.end(), table.data.begin(), table.data.end());
    file.zeros((4 - table.data.size() % 4) % 4);
  }
  // Computed while the field is still zero and then stored in it, so that the whole file sums to
  // 0xB1B0AFBA. The directory's checksum for head stays the one taken with the zero field.
  const std::uint32_t adjustment = 0xB1B0AFBAU - table_checksum(file.bytes);
  for (std::size_t k = 0; k < 4; ++k) {
    file.bytes[head_at + 8 + k] = static_cast<std::uint8_t>(adjustment >> (24 - 8 * k));
  }
  return file.bytes;
}

std::string text_layer_to_unicode_cmap(const TextLayerCharMap& map) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /QuorvantaUnicode def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
      "endcodespacerange\n";
  auto it = map.begin();
  std::size_t left = map.size();
  while (left > 0) {
    // A bfchar block may hold at most 100 entries, so 250 characters are written as 100, 100 and
    // 50. An empty map writes no block.
    const std::size_t block = std::min<std::size_t>(left, 100);
    out += fmt::format("{} beginbfchar\n", block);
    for (std::size_t k = 0; k < block; ++k, ++it) {
      const char32_t c = it->first;
      std::string unicode;
      if (c > 0xFFFF) {
        // Characters above U+FFFF are written as a surrogate pair: U+1F600 leaves 0xF600, which
        // splits into D83D and DE00.
        const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
        unicode = hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
      } else {
        unicode = hex4(static_cast<std::uint32_t>(c));
      }
      out += "<" + hex4(it->second) + "> <" + unicode + ">\n";
    }
    out += "endbfchar\n";
    left -= block;
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// Objects are added from the inside out, since each dictionary needs the ids of those it refers
// to. If a later step fails, the objects already added stay in the document.
Result<PdfObjectId> build_text_layer_font(const TextLayerCharMap& map, PdfDocument& document, const fs::path& path) {
  const auto add = [&](PdfObject object) { return pdf_library_result(pdf_add_object(document, std::move(object)), path); };
  const auto reference = [](PdfObjectId id) { return pdf_reference(id.number, id.generation); };
  const auto length = [](std::size_t n) { return pdf_integer(static_cast<std::int64_t>(n)); };
  const std::string name(kTextLayerFontName);

  std::vector<std::uint8_t> program = text_layer_font_program();
  // Built in its own statement so that the size is read before the program is moved away.
  PdfDictionary program_dictionary =
      dictionary_of({{"Length1", length(program.size())}, {"Length", length(program.size())}});
  const PdfObjectId file = QV_TRY(add(stream_of(std::move(program_dictionary), std::move(program))));
  const PdfObjectId descriptor = QV_TRY(add(pdf_dictionary({
      {"Type", pdf_name("FontDescriptor")},
      {"FontName", pdf_name(name)},
      {"Flags", pdf_integer(4)},
      {"FontBBox", pdf_array({pdf_integer(0), pdf_integer(-200), pdf_integer(500), pdf_integer(800)})},
      {"ItalicAngle", pdf_integer(0)},
      {"Ascent", pdf_integer(800)},
      {"Descent", pdf_integer(-200)},
      {"CapHeight", pdf_integer(800)},
      {"StemV", pdf_integer(0)},
      {"FontFile2", reference(file)},
  })));
  // Two bytes for each code from 0 up to the highest one, all zero, so each code selects glyph 0.
  // Three characters take 8 bytes.
  const std::size_t gid_bytes = 2 * (map.size() + 1);
  const PdfObjectId gids = QV_TRY(
      add(stream_of(dictionary_of({{"Length", length(gid_bytes)}}), std::vector<std::uint8_t>(gid_bytes, 0))));
  const PdfObjectId descendant = QV_TRY(add(pdf_dictionary({
      {"Type", pdf_name("Font")},
      {"Subtype", pdf_name("CIDFontType2")},
      {"BaseFont", pdf_name(name)},
      {"CIDSystemInfo",
       pdf_dictionary({{"Registry", pdf_string("Adobe")}, {"Ordering", pdf_string("Identity")},
                       {"Supplement", pdf_integer(0)}})},
      {"FontDescriptor", reference(descriptor)},
      {"CIDToGIDMap", reference(gids)},
      {"DW", pdf_integer(500)},
  })));
  const std::string cmap = text_layer_to_unicode_cmap(map);
  PdfDictionary cmap_dictionary = dictionary_of({{"Length", length(cmap.size())}});
  const PdfObjectId to_unicode =
      QV_TRY(add(stream_of(std::move(cmap_dictionary), std::vector<std::uint8_t>(cmap.begin(), cmap.end()))));
  return add(pdf_dictionary({
      {"Type", pdf_name("Font")},
      {"Subtype", pdf_name("Type0")},
      {"BaseFont", pdf_name(name)},
      {"Encoding", pdf_name("Identity-H")},
      {"DescendantFonts", pdf_array({reference(descendant)})},
      {"ToUnicode", reference(to_unicode)},
  }));
}

// Reads one token index per line and joins the lists of all texts in order: "2\r\n+0\n1" with
// three tokens gives 2, 0, 1. Repeated indexes are kept as they come. A line break at the end of a
// text adds no empty line, but an empty line elsewhere is an error.
Result<std::vector<std::size_t>> resolve_ocr_reading_order(std::span<const std::string> texts,
                                                           std::size_t token_count, const fs::path& path) {
  const auto bad = [&] {
    return std::unexpected(pdf_error(ErrorKind::DecodeFailed, path, "invalid OCR reading order"));
  };
  std::vector<std::size_t> order;
  for (const std::string& text : texts) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      const bool last = end == std::string::npos;
      if (last) end = text.size();
      std::string_view line(text.data() + start, end - start);
      // A carriage return is dropped only in front of a line feed; at the very end of a text it
      // fails the digit test.
      if (!last && line.ends_with('\r')) line.remove_suffix(1);
      start = last ? text.size() : end + 1;
      if (line.starts_with('+')) line.remove_prefix(1);
      if (line.empty()) return bad();
      std::uint64_t value = 0;
      for (const char c : line) {
        if (c < '0' || c > '9') return bad();
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since a wrapped value could look like a valid index.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return bad();
        value = value * 10 + digit;
      }
      if (value >= token_count) return bad();
      order.push_back(static_cast<std::size_t>(value));
    }
  }
  return order;
}

}  // namespace quorvanta::core
