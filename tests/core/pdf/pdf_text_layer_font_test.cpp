// The text layer's font: the code map, the one-glyph TrueType program read
// back by FreeType, the ToUnicode CMap, the six objects, and the reader of
// recognised reading orders.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error/utf8.h"
#include "core/pdf/pdf_text_layer_font.h"

namespace quorvanta::core {
namespace {

const std::filesystem::path kFile = "/work/in.pdf";

// Reads a big-endian 32-bit value. There is no bounds check, so at + 3 must lie inside the vector.
std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The TrueType table checksum: big-endian words added modulo 2^32, with a short last word filled
// up with zeros. The six bytes 00 01 00 02 00 03 give 0x00010002 + 0x00030000 = 0x00040002.
std::uint32_t sum_words(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? b[at + i + k] : 0U);
    sum += word;
  }
  return sum;
}

TEST(TextLayerCharMap, CodesInOrderOfFirstUseAndTheLimit) {
  TextLayerCharMap map;
  ASSERT_TRUE(register_text_layer_chars(map, " \n", kFile));
  ASSERT_TRUE(register_text_layer_chars(map, "ba", kFile));
  // Codes start at 1 and continue across calls. Registering known characters again, in any order,
  // must leave their codes alone, since text already encoded with them depends on it.
  const TextLayerCharMap expected = {{U' ', 1}, {U'\n', 2}, {U'b', 3}, {U'a', 4}};
  EXPECT_EQ(map, expected);
  ASSERT_TRUE(register_text_layer_chars(map, "ba \n", kFile));
  EXPECT_EQ(map, expected);

  TextLayerCharMap full;
  std::string text;
  // These 65534 scalars start above the surrogate range and include neither A nor B, so exactly
  // one code is left for A.
  for (char32_t c = 0x10000; c < 0x10000 + 65534; ++c) text += utf8_encode(c);
  ASSERT_TRUE(register_text_layer_chars(full, text, kFile));
  ASSERT_TRUE(register_text_layer_chars(full, "A", kFile));  // the 65,535th
  EXPECT_EQ(full.at(U'A'), 65535);
  // A is known already and needs no new code; B is the one refused, and it must not stay behind in
  // the map.
  const auto refused = register_text_layer_chars(full, "AB", kFile);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(refused.error().detail, "PDF text exceeds 65535 distinct Unicode scalars");
  EXPECT_FALSE(full.contains(U'B'));
}

TEST(TextLayerFont, ProgramHasOneGlyphAndExactChecksums) {
  const std::vector<std::uint8_t> program = text_layer_font_program();
  ASSERT_EQ(program.size(), kTextLayerFontProgramSize);
  // The head table carries an adjustment chosen so that the words of the whole file add up to this
  // constant.
  EXPECT_EQ(sum_words(program, 0, program.size()), 0xB1B0AFBAU);
  const std::uint16_t tables = static_cast<std::uint16_t>((program[4] << 8) | program[5]);
  ASSERT_EQ(tables, 10);
  for (std::size_t t = 0; t < tables; ++t) {
    // A 12-byte header comes before the 16-byte records, which hold tag, checksum, offset and
    // length in that order. Record 2 starts at 12 + 32 = 44.
    const std::size_t record = 12 + 16 * t;
    const std::string tag(program.begin() + static_cast<long>(record), program.begin() + static_cast<long>(record) + 4);
    const std::uint32_t offset = word_at(program, record + 8);
    const std::uint32_t length = word_at(program, record + 12);
    EXPECT_EQ(offset % 4, 0U) << tag;
    std::uint32_t sum = sum_words(program, offset, length);
    // The checksum of head is defined with its adjustment field, the word at byte 8, counted as
    // zero, so that word is taken out of the sum again.
    if (tag == "head") sum -= word_at(program, offset + 8);
    EXPECT_EQ(sum, word_at(program, record + 4)) << tag;
  }

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  // FreeType reads from this buffer without copying it, so `program` has to outlive the face.
  ASSERT_EQ(FT_New_Memory_Face(library, program.data(), static_cast<FT_Long>(program.size()), 0, &face), 0);
  EXPECT_EQ(face->num_glyphs, 1);
  EXPECT_EQ(face->units_per_EM, 1000);
  EXPECT_STREQ(FT_Get_Postscript_Name(face), "QuorvantaInvisible");
  // Without scaling no size has to be set first, and the advance comes back in font units: 500 of
  // the 1000 per em.
  ASSERT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE), 0);
  EXPECT_EQ(face->glyph->outline.n_points, 4);
  EXPECT_EQ(face->glyph->metrics.horiAdvance, 500);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(TextLayerFont, CmapBlocksOrderedByScalar) {
  TextLayerCharMap map;
  // Codes follow first use: space 1, line feed 2, b 3, a 4, the emoji 5. The map below is sorted
  // by scalar instead, so code 2 (000A) comes before code 1 (0020).
  ASSERT_TRUE(register_text_layer_chars(map, " \nba\xF0\x9F\x98\x80", kFile));
  const std::string cmap = text_layer_to_unicode_cmap(map);
  const std::string fixed_head =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /QuorvantaUnicode def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  ASSERT_EQ(fixed_head.size(), 236U);
  // Scalars above FFFF are written as a UTF-16 pair: 1F600 less 10000 is F600, whose upper ten
  // bits give D83D and lower ten bits DE00.
  EXPECT_EQ(cmap, fixed_head +
                      "5 beginbfchar\n<0002> <000A>\n<0001> <0020>\n<0004> <0061>\n<0003> <0062>\n"
                      "<0005> <D83DDE00>\nendbfchar\n"
                      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

  TextLayerCharMap many;
  std::string text;
  // A block holds at most 100 entries, so 250 characters need blocks of 100, 100 and 50.
  for (char32_t c = 0x100; c < 0x100 + 250; ++c) text += utf8_encode(c);
  ASSERT_TRUE(register_text_layer_chars(many, text, kFile));
  const std::string blocks = text_layer_to_unicode_cmap(many);
  std::vector<std::string> counts;
  for (std::size_t at = blocks.find(" beginbfchar"); at != std::string::npos; at = blocks.find(" beginbfchar", at + 1)) {
    // The count stands between the start of the line and the keyword, so the search goes back to
    // the previous line break.
    const std::size_t start = blocks.rfind('\n', at) + 1;
    counts.push_back(blocks.substr(start, at - start));
  }
  EXPECT_EQ(counts, (std::vector<std::string>{"100", "100", "50"}));
  // An empty map gets no block at all, not one with a count of 0.
  EXPECT_EQ(text_layer_to_unicode_cmap({}).find("beginbfchar"), std::string::npos);
}

TEST(TextLayerFont, SixObjectsEndingInTheType0Font) {
  TextLayerCharMap map;
  ASSERT_TRUE(register_text_layer_chars(map, " \nabc", kFile));
  PdfDocument document;
  // New objects are numbered after max_id, so the six take 8 to 13 and the Type0 font, added last,
  // is 13.
  document.max_id = 7;
  const auto font = build_text_layer_font(map, document, kFile);
  ASSERT_TRUE(font);
  EXPECT_EQ(*font, (PdfObjectId{13, 0}));
  ASSERT_EQ(document.objects.size(), 6U);
  const PdfDictionary& type0 = *document.objects.at(*font).get_if<PdfDictionary>();
  EXPECT_EQ(type0.find("Subtype")->get_if<PdfName>()->bytes, "Type0");
  EXPECT_EQ(type0.find("Encoding")->get_if<PdfName>()->bytes, "Identity-H");
  const PdfStream& program = *document.objects.at(PdfObjectId{8, 0}).get_if<PdfStream>();
  EXPECT_EQ(program.content, text_layer_font_program());
  EXPECT_EQ(*program.dictionary.find("Length1")->get_if<std::int64_t>(), 668);
  const PdfStream& gids = *document.objects.at(PdfObjectId{10, 0}).get_if<PdfStream>();
  // Two bytes for each code from 0 to 5, code 0 included, which makes 12. All are zero because
  // every code is drawn with the font's only glyph, number 0.
  EXPECT_EQ(gids.content, std::vector<std::uint8_t>(2 * 5 + 2, 0));
  const PdfDictionary& descendant = *document.objects.at(PdfObjectId{11, 0}).get_if<PdfDictionary>();
  // The default width has to agree with the glyph's advance of 500 in the font program.
  EXPECT_EQ(*descendant.find("DW")->get_if<std::int64_t>(), 500);
  EXPECT_EQ(descendant.find("CIDToGIDMap")->get_if<PdfObjectId>()->number, 10U);
}

TEST(OcrReadingOrder, NumbersSelectTokens) {
  const std::vector<std::string> tokens = {"zero", "one", "two"};
  const auto read = [&](std::vector<std::string> texts) {
    return resolve_ocr_reading_order<std::string>(texts, std::span<const std::string>(tokens), kFile);
  };
  const std::vector<std::string> expected = {"two", "zero", "one"};
  EXPECT_EQ(read({"2\n0\n1\n"}).value(), expected);
  EXPECT_EQ(read({"2\r\n0\r\n1\r\n"}).value(), expected);
  // The texts are read one after another as a single order. An empty text adds nothing, the last
  // line break is optional and a plus sign is accepted.
  EXPECT_EQ(read({"2\n", "", "0\n+1"}).value(), expected);
  // A token may be selected twice and others left out; the order need not be a permutation.
  EXPECT_EQ(read({"1\n1"}).value(), (std::vector<std::string>{"one", "one"}));
  // Refused are a blank line between numbers, a minus sign, spaces on either side, an index equal
  // to the token count, a sign without digits, a number too large for 64 bits, and a carriage
  // return without a line feed.
  for (const std::string bad : {"2\n\n1", "-1", " 1", "1 ", "3", "+", "99999999999999999999", "1\r"}) {
    const auto refused = read({bad});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, ErrorKind::DecodeFailed);
    EXPECT_EQ(refused.error().detail, "invalid OCR reading order");
  }
}

}  // namespace
}  // namespace quorvanta::core
