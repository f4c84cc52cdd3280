/*
 * Checks how fonts packed inside an Office document are found, decoded and counted as available.
 * One real font file is read once and placed in small in-memory packages, either plain or with its
 * head XORed by a GUID key, so its family name turns up only if the code reached the font and used
 * the right key. Helpers write the relationship and font table XML, families_of opens the package
 * and extracts with a fresh budget, and the tests look the family up in the resulting set. The
 * last two tests check the effect on font substitution and the refusals at the limits.
 */
#include "engines/documents/office_pdf/fonts/embedded/embedded_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/documents/office_pdf/fonts/resolve/office_font_resolution.h"
#include "tests/engines/documents/office_pdf/office_fonts_support.h"

namespace quorvanta::documents::office_fonts {
namespace {

using testing::failure_text;
using testing::make_package;
using testing::ns;
using testing::office_request;
using Parts = std::vector<std::pair<std::string, std::string>>;

// The sixteen digit pairs, 0F to F0, all differ, so a key read from the wrong end or in a shuffled
// order shows up in the byte checks.
constexpr std::string_view kGuid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
// Lower case, because the extracted set holds folded names; font_table spells the same family
// "DejaVu Sans Mono".
constexpr std::string_view kMonoFamily = "dejavu sans mono";

const std::string& mono_font() {
  static const std::string bytes =
      quorvanta::testing::read_file(quorvanta::testing::kDejaVuDir / "DejaVuSansMono.ttf");
  return bytes;
}

// The guid must be one that parse_font_key accepts, because its result is unwrapped with value().
// The length stays that of mono_font.
std::string obfuscated(std::string_view guid) {
  std::string data = mono_font();
  deobfuscate_font(data, parse_font_key(guid).value());  // the same XOR both ways
  return data;
}

std::string font_rels(std::string_view relationship) {
  return ns("<Relationships xmlns=\"{R}\">") + std::string(relationship) + "</Relationships>";
}

// The id is fixed because font_table refers to rId1. The extra text goes in as raw attributes,
// which is how a case adds TargetMode.
std::string relationship(std::string_view target, std::string_view extra = "",
                         std::string_view type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/font") {
  return "<Relationship Id=\"rId1\" Type=\"" + std::string(type) + "\" Target=\"" + std::string(target) + "\" " +
         std::string(extra) + "/>";
}

// The key is inserted as given, so a malformed one can be passed to see how extraction copes.
std::string font_table(std::string_view key) {
  return ns("<w:fonts xmlns:w=\"{W}\" xmlns:r=\"{O}\"><w:font w:name=\"DejaVu Sans Mono\"><w:embedRegular r:id=\"rId1\" "
            "w:fontKey=\"") +
         std::string(key) + "\"/></w:font></w:fonts>";
}

// Each call starts with the full scan budget, so one case can't starve the next. The checks are
// EXPECT because the ASSERT macros return without a value and wouldn't compile in a function that
// returns a set.
FontFamilySet families_of(const Parts& parts, std::string_view format = "docx") {
  const std::string bytes = make_package(parts);
  const auto request = office_request(format);
  auto package = OfficePackage::open(bytes, request);
  EXPECT_TRUE(package);
  FontFamilySet families;
  std::uint64_t budget = kOfficeFontScanBudget;
  const auto extracted = extract_embedded_fonts(*package, families, budget, request);
  EXPECT_TRUE(extracted) << extracted.error().message;
  return families;
}

TEST(EmbeddedOfficeFonts, ParsesFontKeys) {
  const auto key = parse_font_key(kGuid);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x0F);
  EXPECT_EQ((*key)[15], 0xF0);
  // Braces, hyphens and letter case don't matter: the bare lower-case digits give the same sixteen
  // bytes.
  EXPECT_EQ(parse_font_key("0f1e2d3c4b5a69788796a5b4c3d2e1f0"), key);
  EXPECT_FALSE(parse_font_key("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F}"));  // 31 digits
  EXPECT_FALSE(parse_font_key("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG}"));
  // Here 31 digits are followed by a two-byte UTF-8 character, so a check on length or on ASCII
  // letters alone isn't enough.
  EXPECT_FALSE(parse_font_key("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F\xC3\xA9}"));
}

// The key is applied backwards and repeats after 16 bytes. A font shorter than 32 bytes is decoded
// up to its end, which the 20-byte input covers.
TEST(EmbeddedOfficeFonts, DeobfuscationTouchesTheFirst32BytesOnly) {
  const FontKey key = parse_font_key(kGuid).value();
  std::string small(20, '\0');
  deobfuscate_font(small, key);
  EXPECT_EQ(static_cast<std::uint8_t>(small[0]), 0xF0);   // the last digit pair first
  EXPECT_EQ(static_cast<std::uint8_t>(small[15]), 0x0F);
  EXPECT_EQ(static_cast<std::uint8_t>(small[16]), 0xF0);
  // Zero bytes turn into the key itself: index 19 is the fourth byte of the second round, so it
  // takes key byte 15 - 3 = 12, which is C3.
  EXPECT_EQ(static_cast<std::uint8_t>(small[19]), 0xC3);
  std::string large(1000, 'a');
  deobfuscate_font(large, key);
  // Index 31 is the last byte touched and takes key byte 0; from index 32 on the data must be as
  // it was.
  EXPECT_EQ(static_cast<std::uint8_t>(large[31]), ('a' ^ 0x0F));
  EXPECT_EQ(large.substr(32), std::string(968, 'a'));
}

TEST(EmbeddedOfficeFonts, FindsFontsThroughTheFontTableAndByName) {
  const std::string guid(kGuid);
  struct Case {
    const char* label;
    Parts parts;
    std::string_view format;
    bool found;
  };
  const std::vector<Case> cases = {
      {"keyed through the font table",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("fonts/font1.odttf"))},
        {"word/fontTable.xml", font_table(guid)},
        {"word/fonts/font1.odttf", obfuscated(guid)}},
       "docx", true},
      {"no relationships part",
       {{"word/fontTable.xml", font_table(guid)}, {"word/fonts/font1.odttf", obfuscated(guid)}}, "docx", false},
      {"external target",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("fonts/font1.odttf", "TargetMode=\"External\""))},
        {"word/fontTable.xml", font_table(guid)},
        {"word/fonts/font1.odttf", obfuscated(guid)}},
       "docx", false},
      {"image relationship",
       {{"word/_rels/fontTable.xml.rels",
         font_rels(relationship("fonts/font1.odttf", "",
                                "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"))},
        {"word/fontTable.xml", font_table(guid)},
        {"word/fonts/font1.odttf", obfuscated(guid)}},
       "docx", false},
      {"absolute target",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("/word/fonts/a.ttf"))},
        {"word/fontTable.xml", font_table(guid)},
        {"word/fonts/a.ttf", obfuscated(guid)}},
       "docx", true},
      {"dot segment",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("fonts/./a.ttf"))},
        {"word/fontTable.xml", font_table(guid)},
        {"word/fonts/a.ttf", obfuscated(guid)}},
       "docx", true},
      {"parent folder names an entry outside the font folders",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("../fonts/a.ttf"))},
        {"word/fontTable.xml", font_table(guid)},
        {"fonts/a.ttf", obfuscated(guid)}},
       "docx", true},
      {"above the root",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("../../fonts/a.ttf"))},
        {"word/fontTable.xml", font_table(guid)},
        {"fonts/a.ttf", obfuscated(guid)}},
       "docx", false},
      {"31-digit key", 
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("fonts/font1.odttf"))},
        {"word/fontTable.xml", font_table(guid.substr(0, 36) + "}")},
        {"word/fonts/font1.odttf", mono_font()}},
       "docx", true},
      {"upper-case folder and extension", {{"Word/Fonts/X.TTF", mono_font()}}, "docx", true},
      {"guid-named presentation font", {{"ppt/fonts/" + guid + ".fntdata", obfuscated(guid)}}, "pptx", true},
      {"plain presentation font", {{"ppt/fonts/font1.fntdata", mono_font()}}, "pptx", true},
      {"presentations skip the font table",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("fonts/font1.odttf"))},
        {"word/fontTable.xml", font_table(guid)},
        {"word/fonts/font1.odttf", obfuscated(guid)}},
       "pptx", false},
      {"spreadsheets too",
       {{"word/_rels/fontTable.xml.rels", font_rels(relationship("fonts/font1.odttf"))},
        {"word/fontTable.xml", font_table(guid)},
        {"word/fonts/font1.odttf", obfuscated(guid)}},
       "xlsx", false},
      {"not in a font folder", {{"word/media/font.ttf", mono_font()}}, "docx", false},
  };
  for (const Case& c : cases) {
    const FontFamilySet families = families_of(c.parts, c.format);
    EXPECT_EQ(families.contains(std::string(kMonoFamily)), c.found) << c.label;
  }
}

// The two packages differ only in the relationships part. Without it the key never reaches the
// font, so the family counts as missing; with it the document must stay as it was.
TEST(EmbeddedOfficeFonts, EmbeddedFamiliesAreNotSubstituted) {
  const std::string guid(kGuid);
  const std::string document = ns("<w:document xmlns:w=\"{W}\"><w:body><w:p><w:r><w:rPr><w:rFonts "
                                  "w:ascii=\"DejaVu Sans Mono\"/></w:rPr></w:r></w:p></w:body></w:document>");
  const std::string styles = ns("<w:styles xmlns:w=\"{W}\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts "
                                "w:ascii=\"Inter\" w:hAnsi=\"Inter\" w:cs=\"Inter\"/></w:rPr></w:rPrDefault>"
                                "</w:docDefaults></w:styles>");
  Parts parts = {{"word/document.xml", document},
                 {"word/styles.xml", styles},
                 {"word/fontTable.xml", font_table(guid)},
                 {"word/fonts/font1.odttf", obfuscated(guid)}};
  // With Inter as the sole installed family, even a monospaced font has to be replaced by it. The
  // styles already name Inter, so the default-font pass has nothing to change either.
  const FontFamilySet inter_only = {"inter"};
  const std::string without_rels = make_package(parts);
  const auto substituted = resolve_office_fonts(without_rels, office_request(), inter_only);
  ASSERT_TRUE(substituted);
  EXPECT_EQ(substituted->warning,
            "Some fonts weren't installed, so similar fonts were used (DejaVu Sans Mono → Inter)");
  parts.emplace_back("word/_rels/fontTable.xml.rels", font_rels(relationship("fonts/font1.odttf")));
  const std::string with_rels = make_package(parts);
  const auto kept = resolve_office_fonts(with_rels, office_request(), inter_only);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->rewritten());
  EXPECT_FALSE(kept->warning);
}

TEST(EmbeddedOfficeFonts, Limits) {
  std::string table = ns("<w:fonts xmlns:w=\"{W}\">");
  // These elements hold no embedded font at all, yet they are refused, so the limit counts more
  // than usable references.
  for (int i = 0; i < 65536; ++i) table += "<w:font/>";
  table += "</w:fonts>";
  const std::string bytes = make_package({{"word/fontTable.xml", table}});
  const auto request = office_request();
  auto package = OfficePackage::open(bytes, request);
  ASSERT_TRUE(package);
  FontFamilySet families;
  std::uint64_t budget = kOfficeFontScanBudget;
  const auto refused = extract_embedded_fonts(*package, families, budget, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "resourceLimit");
  EXPECT_EQ(refused.error().message, failure_text("Office embedded font reference limit exceeded"));

  const std::string with_font = make_package({{"word/fonts/a.ttf", mono_font()}});
  auto font_package = OfficePackage::open(with_font, request);
  ASSERT_TRUE(font_package);
  // One byte less than the font needs. The refusal must leave the budget as it was, which the last
  // check confirms.
  std::uint64_t small = mono_font().size() - 1;
  const auto over = extract_embedded_fonts(*font_package, families, small, request);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, failure_text("Office font scan byte limit exceeded"));
  EXPECT_EQ(small, mono_font().size() - 1);
}

}  // namespace
}  // namespace quorvanta::documents::office_fonts
