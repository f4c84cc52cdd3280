/*
 * Tests how a default font is filled in where an Office document names none, for Word, spreadsheet
 * and presentation parts. The first tests call the single steps on small fragments, and the
 * DefaultFontPass tests mostly run the whole pass over a list of entries. The pass hands back its
 * work in two maps: changed parts under the index of their entry, and created parts under their
 * name in the package. A part that needs no change appears in neither, which many of the checks
 * rely on. Expected texts are written with short placeholders such as {W} and expanded by ns()
 * just before they are used.
 */
#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engines/documents/office_pdf/office_fonts_support.h"

namespace quorvanta::documents::office_fonts {
namespace {

using testing::failure_text;
using testing::ns;
using testing::office_request;
using testing::xmllint_accepts;

// `index` comes before `references` here, unlike in OfficeEntry, so that most callers can leave
// the references out. The index is the key under which a changed part is later found in the
// rewritten map; it need not match the position in the vector.
OfficeEntry entry(std::string name, std::string content, std::size_t index,
                  std::vector<OfficeFontReference> references = {}) {
  return OfficeEntry{std::move(name), std::move(content), std::move(references), index};
}

TEST(DefaultRunFonts, CompleteWordRunFonts) {
  struct Case {
    const char* label;
    std::string content;
    std::string expected;
  };
  // Three slots have to be settled: ascii, hAnsi and cs. A slot counts as settled by its plain
  // attribute or by its theme form, so with asciiTheme present only hAnsi and cs are added, and
  // eastAsia is not looked after. New attributes go straight after the element name, with a
  // declaration of the w prefix unless the element has its own. Of two rFonts elements the last
  // one is completed, and its attributes count whatever their prefix.
  const std::vector<Case> cases = {
      {"nothing", "", ns("<w:rFonts xmlns:w=\"{W}\" w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>")},
      {"theme slot kept", "<w:b/><w:rFonts w:asciiTheme=\"minorHAnsi\" w:eastAsia=\"MS Mincho\"/>",
       ns("<w:b/><w:rFonts xmlns:w=\"{W}\" w:hAnsi=\"Arial\" w:cs=\"Arial\" w:asciiTheme=\"minorHAnsi\" "
          "w:eastAsia=\"MS Mincho\"/>")},
      {"own declaration", "<w:rFonts xmlns:w=\"u\" w:cstheme=\"x\" w:hAnsi=\"A\"/>",
       "<w:rFonts w:ascii=\"Arial\" xmlns:w=\"u\" w:cstheme=\"x\" w:hAnsi=\"A\"/>"},
      {"complete", "<w:rFonts w:ascii=\"A\" w:hAnsiTheme=\"h\" w:cs=\"C\"></w:rFonts>",
       "<w:rFonts w:ascii=\"A\" w:hAnsiTheme=\"h\" w:cs=\"C\"></w:rFonts>"},
      {"second of two", "<w:rFonts/><x:rFonts x:ascii=\"A\" x:hAnsi=\"H\"/>",
       ns("<w:rFonts/><x:rFonts xmlns:w=\"{W}\" w:cs=\"Arial\" x:ascii=\"A\" x:hAnsi=\"H\"/>")},
  };
  for (const Case& c : cases) {
    const auto out = complete_word_run_fonts(c.content, "Arial", office_request());
    ASSERT_TRUE(out) << c.label << ": " << out.error().message;
    EXPECT_EQ(*out, c.expected) << c.label;
  }
  // The column counts from 1 within the fragment itself: the element name takes columns 1 to 9,
  // the first attribute 11 to 21, and the repeated one starts at 23.
  const auto repeated = complete_word_run_fonts("<w:rFonts w:ascii=\"A\" w:ascii=\"B\"/>", "Arial", office_request());
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().code, "decode");
  EXPECT_EQ(repeated.error().message, failure_text("duplicate attribute at line 1, column 23"));
}

TEST(DefaultRunFonts, EnsureDrawingmlLatin) {
  // A latin element with an empty typeface still counts as present, so the text comes back as it
  // was. If there is none, one is added after the existing content.
  const std::string with_empty = "<a:solidFill/><a:latin typeface=\"\"/>";
  EXPECT_EQ(ensure_drawingml_latin(with_empty, "Arial", office_request()).value(), with_empty);
  EXPECT_EQ(ensure_drawingml_latin("", "Arial", office_request()).value(),
            ns("<a:latin xmlns:a=\"{A}\" typeface=\"Arial\"/>"));
  EXPECT_EQ(ensure_drawingml_latin("<a:ea typeface=\"X\"/>", "Arial", office_request()).value(),
            ns("<a:ea typeface=\"X\"/><a:latin xmlns:a=\"{A}\" typeface=\"Arial\"/>"));
}

TEST(DefaultRunFonts, PresentationNeedsLatinDefault) {
  // There are two latin elements here, one in the common slide data and one in the text styles.
  // Only the second carries the placeholder, so changing it shows which of the two decides the
  // answer.
  const std::string styles_latin =
      "<p:sldMaster><p:cSld><a:latin typeface=\"Body\"/></p:cSld><p:txStyles><p:bodyStyle><a:lvl1pPr><a:defRPr>"
      "<a:latin typeface=\"{T}\"/></a:defRPr></a:lvl1pPr></p:bodyStyle></p:txStyles></p:sldMaster>";
  const auto master = [&](std::string_view typeface) {
    std::string text = styles_latin;
    // Replaces the three characters of {T} before the text becomes an entry; ns() is not involved
    // here.
    text.replace(text.find("{T}"), 3, typeface);
    return entry("ppt/slideMasters/slideMaster1.xml", text, 3);
  };
  // The theme's XML is an empty element, so the answer has to come from the reference attached to
  // the entry. "+mn-lt" is the DrawingML name for the Latin typeface of the minor theme font.
  const auto theme = [](std::string family) {
    OfficeFontReference ref{std::move(family), 0, 0, std::string("+mn-lt"), false};
    return entry("ppt/theme/theme1.xml", "<a:theme/>", 2, {ref});
  };
  const std::string cld_only = "<p:sldMaster><p:cSld><a:latin typeface=\"Body\"/></p:cSld></p:sldMaster>";
  struct Case {
    const char* label;
    std::vector<OfficeEntry> entries;
    bool expected;
  };
  // false means that the presentation already settles a Latin font, through a master's text
  // styles, the theme's minor font or the default text style. The two sources treat blanks
  // differently: two spaces as a typeface in the text styles settle it, while a theme family of
  // white space does not. The same styles in a slide part do not count, because it is not a
  // master.
  const std::vector<Case> cases = {
      {"nothing", {}, true},
      {"text styles", {master("Body Font")}, false},
      {"spaces settle", {master("  ")}, false},
      {"empty does not", {master("")}, true},
      {"common slide data does not", {entry("ppt/slideMasters/m.xml", cld_only, 1)}, true},
      {"not a master", {entry("ppt/slides/slide1.xml", styles_latin, 1)}, true},
      {"theme minor font", {theme("Calibri")}, false},
      {"theme white space", {theme(" \t")}, true},
      {"default text style", {entry("ppt/presentation.xml",
                                    "<p:presentation><p:defaultTextStyle><a:lvl1pPr><a:defRPr><a:latin "
                                    "typeface=\"X\"/></a:defRPr></a:lvl1pPr></p:defaultTextStyle></p:presentation>",
                                    0)},
       false},
  };
  for (const Case& c : cases) {
    const auto answer = presentation_needs_latin_default(c.entries, office_request("pptx"));
    ASSERT_TRUE(answer) << c.label << ": " << answer.error().message;
    EXPECT_EQ(*answer, c.expected) << c.label;
  }
  // Other formats are not scanned at all: a broken part does not matter.
  const std::vector<OfficeEntry> broken = {entry("ppt/presentation.xml", "<!DOCTYPE x><x/>", 0)};
  EXPECT_EQ(presentation_needs_latin_default(broken, office_request("docx")).value(), false);
  EXPECT_EQ(presentation_needs_latin_default(broken, office_request("xlsx")).value(), false);
  // The same broken part is an error once the format is pptx, which shows that the two answers
  // above came without parsing it.
  const auto refused = presentation_needs_latin_default(broken, office_request("pptx"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, failure_text("Office font XML must not contain a DTD", "pptx"));
}

TEST(DrawingmlRunFonts, CompletesRunsParagraphsAndProperties) {
  // The added elements carry their own declaration of the a prefix, so they stay valid in a part
  // that binds another prefix or none.
  const std::string latin = "<a:latin xmlns:a=\"{A}\" typeface=\"F\"/>";
  const std::string rpr = "<a:rPr xmlns:a=\"{A}\">" + latin + "</a:rPr>";
  const std::string end = "<a:endParaRPr xmlns:a=\"{A}\">" + latin + "</a:endParaRPr>";
  const std::string def = "<a:defRPr xmlns:a=\"{A}\">" + latin + "</a:defRPr>";
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  };
  // A run without properties gets an rPr as its first child, while a field without them is left
  // alone, and so is a break. In the paragraph case three places are filled: a defRPr inside pPr,
  // the latin in the run's rPr, and an endParaRPr at the end. A latin element that is already
  // there is kept even with an empty typeface. Elements are matched by local name, so x:r and
  // y:rPr work too and keep their prefixes.
  const std::vector<Case> cases = {
      {"bare run", "<a:r><a:t>Hi</a:t></a:r>", "<a:r>" + rpr + "<a:t>Hi</a:t></a:r>"},
      {"existing rPr", "<a:r><a:rPr lang=\"en-US\"/><a:t>Hi</a:t></a:r>",
       "<a:r><a:rPr lang=\"en-US\">" + latin + "</a:rPr><a:t>Hi</a:t></a:r>"},
      {"theme typeface kept", "<a:r><a:rPr><a:latin typeface=\"+mn-lt\"/></a:rPr></a:r>",
       "<a:r><a:rPr><a:latin typeface=\"+mn-lt\"/></a:rPr></a:r>"},
      {"empty typeface kept", "<a:r><a:rPr><a:latin typeface=\"\"/></a:rPr></a:r>",
       "<a:r><a:rPr><a:latin typeface=\"\"/></a:rPr></a:r>"},
      {"paragraph", "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr/></a:r></a:p>",
       "<a:p><a:pPr algn=\"ctr\">" + def + "</a:pPr><a:r><a:rPr>" + latin + "</a:rPr></a:r>" + end + "</a:p>"},
      {"level properties", "<a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr>",
       "<a:lvl1pPr><a:defRPr sz=\"1800\">" + latin + "</a:defRPr></a:lvl1pPr>"},
      {"fields and breaks", "<a:fld id=\"1\"><a:t>1</a:t></a:fld><a:br/><a:fld><a:rPr/></a:fld>",
       "<a:fld id=\"1\"><a:t>1</a:t></a:fld><a:br/><a:fld><a:rPr>" + latin + "</a:rPr></a:fld>"},
      {"any prefix", "<x:r><y:rPr/></x:r>", "<x:r><y:rPr>" + latin + "</y:rPr></x:r>"},
      {"no text", "<a:theme name=\"T\"><a:themeElements/></a:theme>",
       "<a:theme name=\"T\"><a:themeElements/></a:theme>"},
  };
  for (const Case& c : cases) {
    const auto out = complete_drawingml_run_fonts(c.text, "F", office_request("pptx"));
    ASSERT_TRUE(out) << c.label << ": " << out.error().message;
    // Only the expected text goes through ns(), since the inputs hold no placeholders.
    EXPECT_EQ(*out, ns(c.expected)) << c.label;
  }
  const auto refused = complete_drawingml_run_fonts("<!DOCTYPE p><p:sld/>", "F", office_request("pptx"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "decode");
  EXPECT_EQ(refused.error().message, failure_text("Office font XML must not contain a DTD", "pptx"));
}

TEST(DrawingmlRunFonts, WholeSlideStaysWellFormed) {
  const std::string slide =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:sp><p:txBody>"
      "<a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>Hello</a:t></a:r><a:br/><a:r><a:t>x</a:t>"
      "</a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
  const auto out = complete_drawingml_run_fonts(slide, "Liberation Sans", office_request("pptx"));
  ASSERT_TRUE(out);
  // Without this check a function that returned its input would pass the rest, as the slide is
  // well formed to begin with.
  EXPECT_NE(*out, slide);
  EXPECT_TRUE(xmllint_accepts(*out)) << *out;
  // A second pass finds nothing left to do.
  EXPECT_EQ(complete_drawingml_run_fonts(*out, "Liberation Sans", office_request("pptx")).value(), *out);
}

TEST(StylesRegistration, RecognisesExistingRegistrations) {
  // The relationship counts by its Type alone: neither the unusual identifier nor the target
  // other.xml matters.
  const std::string rels_with_styles =
      "<Relationships xmlns=\"{R}\"><Relationship Id=\"x9\" Type=\"{O}/styles\" Target=\"other.xml\"/>"
      "</Relationships>";
  // The override likewise counts by its PartName, whatever content type it gives.
  const std::string types_with_part =
      "<Types xmlns=\"{C}\"><Override PartName=\"/word/styles.xml\" ContentType=\"text/plain\"/></Types>";
  // &#121; is the letter y, so the attribute reads as ".../styles" once the reference is resolved.
  // Comparing the raw text would miss it and register the part twice.
  const std::string rels_escaped =
      "<Relationships xmlns=\"{R}\"><Relationship Id=\"a\" Type=\"{O}/st&#121;les\" Target=\"s.xml\"/>"
      "</Relationships>";
  struct Case {
    const char* label;
    std::string rels;
    std::string types;
    bool rels_changed;
    bool types_changed;
  };
  const std::string plain_rels = "<Relationships xmlns=\"{R}\"/>";
  const std::string plain_types = "<Types xmlns=\"{C}\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  // The relationship and the content type are judged apart, so a case can change one part and
  // leave the other. A Default for the xml extension does not stand in for an Override, part names
  // are compared with their letter case, and a Type attribute with a prefix is not the Type
  // attribute.
  const std::vector<Case> cases = {
      {"both registered", rels_with_styles, types_with_part, false, false},
      {"character reference", rels_escaped, plain_types, false, true},
      {"default does not count", rels_with_styles, plain_types, false, true},
      {"case matters", rels_with_styles,
       "<Types xmlns=\"{C}\"><Override PartName=\"/Word/styles.xml\" ContentType=\"x\"/></Types>", false, true},
      {"prefixed attribute", "<Relationships xmlns=\"{R}\"><Relationship r:Type=\"{O}/styles\" xmlns:r=\"u\"/>"
                             "</Relationships>",
       types_with_part, true, false},
      {"nothing", plain_rels, plain_types, true, true},
  };
  for (const Case& c : cases) {
    // The relationships part is second in the list but has index 4, so the checks below show that
    // the map is keyed by index and not by position.
    const std::vector<OfficeEntry> entries = {entry("[Content_Types].xml", ns(c.types), 0),
                                              entry("word/_rels/document.xml.rels", ns(c.rels), 4)};
    RewrittenEntries rewritten;
    NewParts new_parts;
    ASSERT_TRUE(register_office_styles_part(entries, rewritten, new_parts, office_request())) << c.label;
    // Both parts exist in these cases, so they may be changed but nothing may be created.
    EXPECT_TRUE(new_parts.empty()) << c.label;
    EXPECT_EQ(rewritten.contains(4), c.rels_changed) << c.label;
    EXPECT_EQ(rewritten.contains(0), c.types_changed) << c.label;
    for (const auto& [index, text] : rewritten) EXPECT_TRUE(xmllint_accepts(text)) << c.label << ": " << text;
  }
}

TEST(StylesRegistration, AppendsWithAFreeIdentifier) {
  // The relationships use rId1 to rId5 and also the identifier that would be given to the new one.
  // An underscore is then added to make it free, which gives quorvantaStyles_.
  std::string rels = "<?xml version=\"1.0\"?>\n<Relationships xmlns=\"{R}\">";
  for (int i = 1; i <= 5; ++i) rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"t\" Target=\"x\"/>";
  rels += "<Relationship Id=\"quorvantaStyles\" Type=\"t\" Target=\"y\"/></Relationships>";
  const std::string types = "<Types xmlns=\"{C}\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  const std::vector<OfficeEntry> entries = {entry("[Content_Types].xml", ns(types), 0),
                                            entry("word/_rels/document.xml.rels", ns(rels), 3)};
  RewrittenEntries rewritten;
  NewParts new_parts;
  ASSERT_TRUE(register_office_styles_part(entries, rewritten, new_parts, office_request()));
  std::string expected_rels = rels;
  // The closing tag is the last thing in the text, so the size minus its length is the place just
  // before it. The insertion is made on the text with placeholders, and ns() expands the whole
  // once in the comparison.
  expected_rels.insert(expected_rels.size() - std::string("</Relationships>").size(),
                       "<Relationship xmlns=\"{R}\" Id=\"quorvantaStyles_\" Type=\"{O}/styles\" Target=\"styles.xml\"/>");
  EXPECT_EQ(rewritten.at(3), ns(expected_rels));
  std::string expected_types = types;
  expected_types.insert(expected_types.size() - std::string("</Types>").size(),
                        "<Override xmlns=\"{C}\" PartName=\"/word/styles.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>");
  EXPECT_EQ(rewritten.at(0), ns(expected_types));
  EXPECT_TRUE(xmllint_accepts(rewritten.at(3)));
  EXPECT_TRUE(xmllint_accepts(rewritten.at(0)));
}

TEST(StylesRegistration, CreatesMissingPartsAndOpensSelfClosingRoots) {
  // The content types part exists but is self-closing, and there is no relationships part. The
  // first has to be opened into a start and an end tag to take a child, the second has to be
  // created.
  const std::vector<OfficeEntry> entries = {entry("[Content_Types].xml", ns("<Types xmlns=\"{C}\"/>"), 2)};
  RewrittenEntries rewritten;
  NewParts new_parts;
  ASSERT_TRUE(register_office_styles_part(entries, rewritten, new_parts, office_request("xlsx")));
  // Just the relationships part is new; the content types are a change to an existing entry and so
  // appear in `rewritten` under index 2.
  ASSERT_EQ(new_parts.size(), 1u);
  EXPECT_EQ(new_parts.at("xl/_rels/workbook.xml.rels"),
            ns("<Relationships xmlns=\"{R}\"><Relationship xmlns=\"{R}\" Id=\"quorvantaStyles\" "
               "Type=\"{O}/styles\" Target=\"styles.xml\"/></Relationships>"));
  EXPECT_EQ(rewritten.at(2), ns("<Types xmlns=\"{C}\"><Override xmlns=\"{C}\" PartName=\"/xl/styles.xml\" "
                                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
                                "styles+xml\"/></Types>"));

  RewrittenEntries none_rewritten;
  NewParts created;
  // With no entries at all even the content types are created, holding nothing but the override
  // for the styles part. The part names follow the format: word/ for docx here, xl/ for xlsx
  // above.
  ASSERT_TRUE(register_office_styles_part({}, none_rewritten, created, office_request("docx")));
  EXPECT_EQ(created.at("[Content_Types].xml"),
            ns("<Types xmlns=\"{C}\"><Override xmlns=\"{C}\" PartName=\"/word/styles.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
               "</Types>"));
  for (const auto& [name, text] : created) EXPECT_TRUE(xmllint_accepts(text)) << name;
}

TEST(DefaultFontPass, SpreadsheetFontsGetNames) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  };
  const std::string name = "<name xmlns=\"{S}\" val=\"Arial\"/>";
  // The name element goes in as the first child and takes its namespace from its own default
  // declaration, so it is right even inside elements with the x prefix. A name with an empty value
  // counts as present. Only a font directly inside the fonts list of the style sheet is completed;
  // those in dxfs and one nested in another font stay as they are.
  const std::vector<Case> cases = {
      {"first child", "<styleSheet><fonts><font><b/><sz val=\"11\"/></font></fonts></styleSheet>",
       "<styleSheet><fonts><font>" + name + "<b/><sz val=\"11\"/></font></fonts></styleSheet>"},
      {"prefixed self-closing", "<x:styleSheet><x:fonts><x:font/></x:fonts></x:styleSheet>",
       "<x:styleSheet><x:fonts><x:font>" + name + "</x:font></x:fonts></x:styleSheet>"},
      {"named kept", "<styleSheet><fonts><font><name val=\"\"/></font></fonts></styleSheet>",
       "<styleSheet><fonts><font><name val=\"\"/></font></fonts></styleSheet>"},
      {"dxfs and deeper untouched",
       "<styleSheet><dxfs><dxf><font/></dxf></dxfs><fonts><font><font/></font></fonts></styleSheet>",
       "<styleSheet><dxfs><dxf><font/></dxf></dxfs><fonts><font>" + name + "<font/></font></fonts></styleSheet>"},
  };
  for (const Case& c : cases) {
    const auto out = complete_spreadsheet_font_names(c.text, "Arial", office_request("xlsx"));
    ASSERT_TRUE(out) << c.label;
    EXPECT_EQ(*out, ns(c.expected)) << c.label;
  }
}

TEST(DefaultFontPass, CreatesAndRegistersWordStyles) {
  // There is no styles part, so the pass has to create it and also enter it in the relationships
  // and the content types.
  const std::vector<OfficeEntry> entries = {
      entry("[Content_Types].xml", ns("<Types xmlns=\"{C}\"></Types>"), 0),
      entry("word/_rels/document.xml.rels", ns("<Relationships xmlns=\"{R}\"></Relationships>"), 1),
      entry("word/document.xml", "<w:document/>", 2)};
  RewrittenEntries rewritten;
  NewParts new_parts;
  // The first value in the braces is the flag that lets presentations be changed, as the
  // presentation test shows; the second is the font to fill in.
  ASSERT_TRUE(apply_office_default_font(entries, rewritten, new_parts, {false, "Arial"}, office_request()));
  // The created elements each declare the w prefix again, though the root has done so already, and
  // the comparison includes these repeats.
  EXPECT_EQ(new_parts.at("word/styles.xml"),
            ns("<w:styles xmlns:w=\"{W}\"><w:docDefaults xmlns:w=\"{W}\"><w:rPrDefault xmlns:w=\"{W}\"><w:rPr "
               "xmlns:w=\"{W}\"><w:rFonts xmlns:w=\"{W}\" w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>"
               "</w:rPr></w:rPrDefault></w:docDefaults></w:styles>"));
  EXPECT_EQ(new_parts.size(), 1u);
  // The two changed entries are the content types and the relationships; the document part itself
  // is not touched.
  EXPECT_EQ(rewritten.size(), 2u);
  for (const auto& [index, text] : rewritten) EXPECT_TRUE(xmllint_accepts(text)) << text;
  EXPECT_TRUE(xmllint_accepts(new_parts.at("word/styles.xml")));
}

TEST(DefaultFontPass, WordStylesCompletedFromTheCurrentContent) {
  // The three theme attributes settle ascii, hAnsi and cs, so there is nothing to fill in.
  const std::string complete =
      "<w:styles xmlns:w=\"{W}\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"a\" "
      "w:hAnsiTheme=\"h\" w:cstheme=\"c\"/></w:rPr></w:rPrDefault></w:docDefaults></w:styles>";
  RewrittenEntries rewritten;
  NewParts new_parts;
  ASSERT_TRUE(apply_office_default_font({entry("word/styles.xml", ns(complete), 5)}, rewritten, new_parts,
                                        {false, "Arial"}, office_request()));
  // No relationships or content types were passed in, yet none are created: a styles part that
  // already exists is not registered again.
  EXPECT_TRUE(rewritten.empty());
  EXPECT_TRUE(new_parts.empty());

  // A part the substitution rewrote is rewritten again from that text.
  const std::string bare = "<w:styles xmlns:w=\"{W}\"><w:style/></w:styles>";
  // The attribute w:x is found in this seeded text but not in the entry's own content. Finding it
  // in the result proves that the pass started from the rewritten text; starting from the entry
  // would throw away the earlier changes.
  rewritten[5] = ns("<w:styles xmlns:w=\"{W}\"><w:style w:x=\"1\"/></w:styles>");
  ASSERT_TRUE(apply_office_default_font({entry("word/styles.xml", ns(bare), 5)}, rewritten, new_parts,
                                        {false, "Arial"}, office_request()));
  // Only the beginning is compared: the style is kept as seeded and the new docDefaults follow it.
  EXPECT_TRUE(rewritten.at(5).starts_with(ns("<w:styles xmlns:w=\"{W}\"><w:style w:x=\"1\"/><w:docDefaults")));
  EXPECT_TRUE(xmllint_accepts(rewritten.at(5)));
}

TEST(DefaultFontPass, SpreadsheetTemplateWhenStylesAreMissing) {
  RewrittenEntries rewritten;
  NewParts new_parts;
  // The workbook comes without styles, relationships or content types, so all three parts have to
  // be created, with nothing taken from the package.
  ASSERT_TRUE(apply_office_default_font({entry("xl/workbook.xml", "<workbook/>", 0)}, rewritten, new_parts,
                                        {false, "Liberation Sans"}, office_request("xlsx")));
  // The template is a full minimal style sheet and not just a font: the cell formats refer to
  // font, fill, border and style format 0, so the lists they point into must be there with
  // matching counts.
  EXPECT_EQ(new_parts.at("xl/styles.xml"),
            ns("<styleSheet xmlns=\"{S}\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Liberation Sans\"/>"
               "</font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
               "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border/></borders><cellStyleXfs "
               "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
               "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>"));
  EXPECT_TRUE(new_parts.contains("xl/_rels/workbook.xml.rels"));
  EXPECT_TRUE(new_parts.contains("[Content_Types].xml"));
  for (const auto& [name, text] : new_parts) EXPECT_TRUE(xmllint_accepts(text)) << name;
  // Here the styles part exists, so it is parsed instead of being replaced by the template, and
  // its DTD makes the whole pass fail. The error is passed on with the format in its message.
  const auto refused = apply_office_default_font({entry("xl/styles.xml", "<!DOCTYPE s><styleSheet/>", 0)}, rewritten,
                                                 new_parts, {false, "A"}, office_request("xlsx"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, failure_text("Office font XML must not contain a DTD", "xlsx"));
}

TEST(DefaultFontPass, PresentationDefaultTextStyle) {
  // Only level 1 has a font of its own. It must keep "Keep", while the levels after it are still
  // missing.
  const std::string presentation =
      "<p:presentation xmlns:p=\"{P}\" xmlns:a=\"{A}\"><p:defaultTextStyle><a:lvl1pPr><a:defRPr>"
      "<a:latin typeface=\"Keep\"/></a:defRPr></a:lvl1pPr></p:defaultTextStyle></p:presentation>";
  const std::vector<OfficeEntry> entries = {entry("ppt/presentation.xml", ns(presentation), 0),
                                            entry("ppt/slides/slide1.xml", "<p:sld><a:r/></p:sld>", 1)};
  RewrittenEntries untouched;
  NewParts new_parts;
  // With the flag off neither the presentation nor the slide is changed, although the slide holds
  // a run without a font.
  ASSERT_TRUE(apply_office_default_font(entries, untouched, new_parts, {false, "F"}, office_request("pptx")));
  EXPECT_TRUE(untouched.empty());

  RewrittenEntries rewritten;
  ASSERT_TRUE(apply_office_default_font(entries, rewritten, new_parts, {true, "F"}, office_request("pptx")));
  std::string levels;
  // Level 1 is there already, so the eight levels from 2 to 9 are expected, in rising order.
  for (int n = 2; n <= 9; ++n) {
    levels += "<a:lvl" + std::to_string(n) + "pPr xmlns:a=\"{A}\"><a:defRPr xmlns:a=\"{A}\"><a:latin xmlns:a=\"{A}\" "
              "typeface=\"F\"/></a:defRPr></a:lvl" + std::to_string(n) + "pPr>";
  }
  std::string expected = presentation;
  // The new levels go in front of the closing tag, which puts them after the existing level 1.
  expected.insert(expected.find("</p:defaultTextStyle>"), levels);
  EXPECT_EQ(rewritten.at(0), ns(expected));
  // With the flag on, the runs on the slides are completed in the same pass. The self-closing run
  // is opened to take its properties.
  EXPECT_EQ(rewritten.at(1), ns("<p:sld><a:r><a:rPr xmlns:a=\"{A}\"><a:latin xmlns:a=\"{A}\" typeface=\"F\"/>"
                                "</a:rPr></a:r></p:sld>"));
  EXPECT_TRUE(xmllint_accepts(rewritten.at(0)));
  // `new_parts` was passed to both runs, so this covers them together: a presentation gets changed
  // parts but no created ones.
  EXPECT_TRUE(new_parts.empty());

  RewrittenEntries created;
  ASSERT_TRUE(apply_office_default_font({entry("ppt/presentation.xml", ns("<p:presentation xmlns:p=\"{P}\"/>"), 0)},
                                        created, new_parts, {true, "F"}, office_request("pptx")));
  // Without a default text style the self-closing root is opened and the whole element is created,
  // this time starting at level 1. The new elements declare the p and a prefixes themselves, as
  // the root declares only p.
  EXPECT_TRUE(created.at(0).starts_with(ns("<p:presentation xmlns:p=\"{P}\"><p:defaultTextStyle xmlns:p=\"{P}\">"
                                           "<a:lvl1pPr xmlns:a=\"{A}\">")));
  EXPECT_TRUE(xmllint_accepts(created.at(0)));
}

}  // namespace
}  // namespace quorvanta::documents::office_fonts
