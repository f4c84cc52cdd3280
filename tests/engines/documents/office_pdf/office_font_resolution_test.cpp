/*
 * Runs the whole substitution on small packages built in memory: missing families are replaced in
 * the XML parts, a warning names those that text uses, and the package is rewritten only if
 * something changed. Most tests pass a package, a request for its format and a fixed set of
 * installed families to resolve_office_fonts, then compare single parts of the result with
 * expected XML made by the same helpers. The remaining tests cover the limits, refused input, and
 * the layout of the rewritten ZIP. An unchanged result points into the caller's input, so that
 * input has to stay alive while the result is read.
 */
#include "engines/documents/office_pdf/fonts/resolve/office_font_resolution.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/detect/zip_entry_reader.h"
#include "tests/engines/documents/office_pdf/office_fonts_support.h"

namespace quorvanta::documents::office_fonts {
namespace {

using testing::failure_text;
using testing::make_package;
using testing::ns;
using testing::office_request;
using testing::package_parts;
using Parts = std::vector<std::pair<std::string, std::string>>;

// The installed families of the fixture configuration (DejaVu and
// Liberation), built once.
const FontFamilySet& fixture_families() {
  // The configuration is needed only while the set is built and ends with the lambda. Later tests
  // share the finished set, so they don't depend on whatever fonts the machine has.
  static const FontFamilySet families = [] {
    quorvanta::testing::PrivateFontConfig config(testing::fixture_font_files());
    return build_installed_font_families();
  }();
  return families;
}

// The defaults already name fonts through theme slots, so the default-font pass adds nothing.
// Tests that expect an untouched package depend on this; compare the bare styles part used further
// down, which does get rewritten.
const std::string kWordStyles =
    ns("<w:styles xmlns:w=\"{W}\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" "
       "w:hAnsiTheme=\"minorHAnsi\" w:cstheme=\"minorBidi\"/></w:rPr></w:rPrDefault></w:docDefaults></w:styles>");

// Expected output is built with this function too, so a comparison covers the whole part and not
// just the font names. The CRLF after the declaration matters: XML parsers turn it into a plain
// line feed, so parsing and writing the part out again would fail the test.
std::string word_document(std::string_view runs) {
  return ns("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document xmlns:w=\"{W}\">"
            "<w:body><w:p>") +
         std::string(runs) + "</w:p></w:body></w:document>";
}

std::string run(std::string_view fonts) {
  return "<w:r><w:rPr><w:rFonts " + std::string(fonts) + "/></w:rPr><w:t>x</w:t></w:r>";
}

// The order is fixed: content types at 0, the document at 1, styles at 2, then the extra parts. A
// test below replaces the styles by index, so new parts belong at the end.
Parts docx(std::string_view runs, Parts extra = {}) {
  Parts parts = {{"[Content_Types].xml", ns("<Types xmlns=\"{C}\"/>")},
                 {"word/document.xml", word_document(runs)},
                 {"word/styles.xml", kWordStyles}};
  for (auto& part : extra) parts.push_back(std::move(part));
  return parts;
}

std::string part_of(std::string_view package, std::string_view name) {
  for (const auto& [n, content] : package_parts(package)) {
    if (n == name) return content;
  }
  return "(missing)";
}

std::string warning_of(std::string_view items) {
  return "Some fonts weren't installed, so similar fonts were used (" + std::string(items) + ")";
}

// Each case gives the runs before and after. Identical runs mean that the package must not be
// rewritten at all, not merely that its text looks the same.
TEST(OfficeFontResolution, SubstitutesMissingWordFamilies) {
  struct Case {
    const char* label;
    std::string runs;
    std::string expected_runs;
    std::optional<std::string> warning;
  };
  // Spellings that fold to one key share one warning entry, shown as first written. Values are
  // unescaped before lookup, so "Ca&amp;libri" is reported as "Ca&libri". Three families are
  // listed and the rest counted: four missing give "and 1 more". The long name is cut after 23
  // letters, because bytes 24 and 25 form one accented character that mustn't be split. Blank
  // values and East Asian slots are left alone.
  const std::vector<Case> cases = {
      {"calibri", run("w:ascii=\"Calibri\" w:hAnsi=\"DejaVu Sans\""),
       run("w:ascii=\"Liberation Sans\" w:hAnsi=\"DejaVu Sans\""), warning_of("Calibri → Liberation Sans")},
      {"one family in two spellings", run("w:ascii=\"Calibri\"") + run("w:cs=\" calibri \""),
       run("w:ascii=\"Liberation Sans\"") + run("w:cs=\"Liberation Sans\""), warning_of("Calibri → Liberation Sans")},
      {"monospaced", run("w:ascii=\"Consolas\""), run("w:ascii=\"Liberation Mono\""),
       warning_of("Consolas → Liberation Mono")},
      {"serif", run("w:hAnsi=\"Cambria\""), run("w:hAnsi=\"Liberation Serif\""),
       warning_of("Cambria → Liberation Serif")},
      {"installed in another case", run("w:ascii=\"DEJAVU SANS\" w:cs=\"liberation mono\""),
       run("w:ascii=\"DEJAVU SANS\" w:cs=\"liberation mono\""), std::nullopt},
      {"east asian slot", run("w:eastAsia=\"Made Up Mincho\""), run("w:eastAsia=\"Made Up Mincho\""), std::nullopt},
      {"kept families",
       run("w:ascii=\"MS Gothic\" w:hAnsi=\"SimSun\" w:cs=\"Wingdings 2\"") +
           run("w:ascii=\"Symbol\" w:hAnsi=\"Cambria Math\" w:cs=\"\xE5\xAE\x8B\xE4\xBD\x93\"") +
           run("w:ascii=\"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95\" w:hAnsi=\"\"  w:cs=\"  \""),
       run("w:ascii=\"MS Gothic\" w:hAnsi=\"SimSun\" w:cs=\"Wingdings 2\"") +
           run("w:ascii=\"Symbol\" w:hAnsi=\"Cambria Math\" w:cs=\"\xE5\xAE\x8B\xE4\xBD\x93\"") +
           run("w:ascii=\"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95\" w:hAnsi=\"\"  w:cs=\"  \""),
       std::nullopt},
      {"escaped value", run("w:ascii=\"Ca&amp;libri\""), run("w:ascii=\"Liberation Sans\""),
       warning_of("Ca&libri → Liberation Sans")},
      {"four families", run("w:ascii=\"Aa\" w:hAnsi=\"Bb\" w:cs=\"Cc\"") + run("w:ascii=\"Dd\""),
       run("w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\" w:cs=\"Liberation Sans\"") +
           run("w:ascii=\"Liberation Sans\""),
       warning_of("Aa → Liberation Sans, Bb → Liberation Sans, Cc → Liberation Sans, and 1 more")},
      {"long family", run("w:ascii=\"Abcdefghijklmnopqrstuvw\xC3\xA9xyz\""), run("w:ascii=\"Liberation Sans\""),
       warning_of("Abcdefghijklmnopqrstuvw → Liberation Sans")},
  };
  for (const Case& c : cases) {
    const std::string input = make_package(docx(c.runs));
    const auto resolved = resolve_office_fonts(input, office_request(), fixture_families());
    ASSERT_TRUE(resolved) << c.label << ": " << resolved.error().message;
    EXPECT_EQ(resolved->warning, c.warning) << c.label;
    if (c.runs == c.expected_runs) {
      EXPECT_FALSE(resolved->rewritten()) << c.label;
      // Comparing addresses shows that the result is a view of the input and no copy was made,
      // which is also why the input is a named variable here.
      EXPECT_EQ(resolved->bytes().data(), input.data()) << c.label;
      continue;
    }
    EXPECT_EQ(part_of(resolved->bytes(), "word/document.xml"), word_document(c.expected_runs)) << c.label;
  }
}

TEST(OfficeFontResolution, TheWarningNamesOnlyFamiliesSomeTextUses) {
  // Declared in the font table, a theme's Thai font, an unused style and
  // list fonts of a document without lists: replaced, but not named.
  const std::string styles = ns(
      "<w:styles xmlns:w=\"{W}\"><w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:rPr><w:rFonts "
      "w:ascii=\"Constantia\"/></w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:basedOn "
      "w:val=\"Base\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"Unused\"><w:rPr><w:rFonts "
      "w:ascii=\"Garamond\"/></w:rPr></w:style></w:styles>");
  // The paragraph uses Quote, which names no font itself but is based on Base. Constantia
  // therefore counts as used only if the style chain is followed.
  const std::string document = ns("<w:document xmlns:w=\"{W}\"><w:body><w:p><w:pPr><w:pStyle w:val=\"Quote\"/>"
                                  "</w:pPr>") +
                               run("w:ascii=\"Calibri\"") + "</w:p></w:body></w:document>";
  const Parts parts = {
      {"[Content_Types].xml", ns("<Types xmlns=\"{C}\"/>")},
      {"word/document.xml", document},
      {"word/styles.xml", styles},
      {"word/fontTable.xml", ns("<w:fonts xmlns:w=\"{W}\"><w:font w:name=\"Angsana New\"/></w:fonts>")},
      {"word/numbering.xml",
       ns("<w:numbering xmlns:w=\"{W}\"><w:abstractNum><w:lvl><w:rPr><w:rFonts w:ascii=\"Courier New\"/></w:rPr>"
          "</w:lvl></w:abstractNum></w:numbering>")},
      {"word/theme/theme1.xml",
       "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:fontScheme>"
       "<a:minorFont><a:latin typeface=\"DejaVu Sans\"/><a:font script=\"Thai\" typeface=\"Angsana New\"/>"
       "</a:minorFont></a:fontScheme></a:themeElements></a:theme>"},
  };
  // The package passed in is a temporary. Reading the bytes afterwards works because this one is
  // rewritten and so no longer points into the input.
  const auto resolved = resolve_office_fonts(make_package(parts), office_request(), fixture_families());
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->warning, warning_of("Calibri → Liberation Sans, Constantia → Liberation Serif"));
  // Garamond and Angsana New are gone from the parts although the warning leaves them out:
  // replacing and naming are decided separately.
  EXPECT_EQ(part_of(resolved->bytes(), "word/styles.xml").find("Garamond"), std::string::npos);
  EXPECT_EQ(part_of(resolved->bytes(), "word/fontTable.xml").find("Angsana"), std::string::npos);

  // Once the text has a list, the list fonts are named too.
  Parts listed = parts;
  // Index 1 is the document. The new text drops the Calibri run and the Quote paragraph, so those
  // families disappear from the warning. The numbering part has no w:num with id 1, yet a w:numPr
  // in the text is enough for its font to be named.
  listed[1].second = ns("<w:document xmlns:w=\"{W}\"><w:body><w:p><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
                        "</w:pPr><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>");
  const auto with_list = resolve_office_fonts(make_package(listed), office_request(), fixture_families());
  ASSERT_TRUE(with_list) << with_list.error().message;
  EXPECT_EQ(with_list->warning, warning_of("Courier New → Liberation Mono"));
}

// The main part is reached through the package relationship, not through a fixed name. Without
// that step word/main.xml would be passed over and Calibri would remain.
TEST(OfficeFontResolution, AMainPartAtAnotherPathIsScanned) {
  const Parts parts = {
      {"[Content_Types].xml", ns("<Types xmlns=\"{C}\"/>")},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/main.xml\"/></Relationships>"},
      {"word/main.xml", word_document(run("w:ascii=\"Calibri\""))},
      {"word/styles.xml", kWordStyles},
  };
  const auto resolved = resolve_office_fonts(make_package(parts), office_request(), fixture_families());
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->warning, warning_of("Calibri → Liberation Sans"));
  EXPECT_EQ(part_of(resolved->bytes(), "word/main.xml"), word_document(run("w:ascii=\"Liberation Sans\"")));
}

// A serif family with no serif replacement at hand goes to Inter, even though Liberation Sans is
// in the set and would serve for other missing families.
TEST(OfficeFontResolution, GeorgiaFallsBackToInterWithoutSerifFonts) {
  const FontFamilySet sans_only = {"inter", "liberation sans"};
  const auto resolved =
      resolve_office_fonts(make_package(docx(run("w:ascii=\"Georgia\""))), office_request(), sans_only);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(part_of(resolved->bytes(), "word/document.xml"), word_document(run("w:ascii=\"Inter\"")));
  EXPECT_EQ(resolved->warning, warning_of("Georgia → Inter"));
}

// The East Asian typeface isn't installed anywhere, so a theme that comes back with it intact
// shows that this slot is kept.
const std::string kTheme =
    "<a:theme xmlns:a=\"{A}\"><a:themeElements><a:fontScheme><a:majorFont><a:latin typeface=\"{MAJOR}\"/>"
    "<a:ea typeface=\"Nowhere Gothic\"/></a:majorFont><a:minorFont><a:latin typeface=\"{MINOR}\"/></a:minorFont>"
    "</a:fontScheme></a:themeElements></a:theme>";

// Both placeholders are seven characters long, hence the fixed count. ns runs first and has to
// leave them in place, since replace throws if find comes back empty-handed.
std::string theme(std::string_view major, std::string_view minor) {
  std::string text = ns(kTheme);
  text.replace(text.find("{MAJOR}"), 7, major);
  text.replace(text.find("{MINOR}"), 7, minor);
  return text;
}

std::string slide(std::string_view typefaces) {
  return ns("<p:sld xmlns:p=\"{P}\" xmlns:a=\"{A}\"><p:cSld><p:txBody><a:p><a:r><a:rPr>") + std::string(typefaces) +
         "</a:rPr><a:t>x</a:t></a:r></a:p></p:txBody></p:cSld></p:sld>";
}

// A presentation whose default text style names a typeface, so the
// default-font pass leaves it alone.
const std::string kPresentation = ns(
    "<p:presentation xmlns:p=\"{P}\" xmlns:a=\"{A}\"><p:defaultTextStyle><a:lvl1pPr><a:defRPr><a:latin "
    "typeface=\"+mn-lt\"/></a:defRPr></a:lvl1pPr></p:defaultTextStyle></p:presentation>");

// In DrawingML "+mn-lt" and "+mj-lt" stand for the minor and major Latin font of the theme. Such a
// reference is kept while a theme part fills the slot and replaced by a real family otherwise.
TEST(OfficeFontResolution, ThemeSlotsComeFromThemeParts) {
  struct Case {
    const char* label;
    Parts parts;
    std::string expected_slide;
  };
  const std::string slot_runs = "<a:latin typeface=\"+mn-lt\"/><a:cs typeface=\"+mj-lt\"/>";
  const std::string sym = "<a:ea typeface=\"Odd Font\"/><a:sym typeface=\"Odd Symbols\"/>";
  // Each slot is judged by itself: with a blank minor font, "+mn-lt" becomes Liberation Sans while
  // "+mj-lt" stays. A font scheme inside a slide layout doesn't count, so both slots are replaced
  // there. The first case also carries unknown East Asian and symbol typefaces, which must
  // survive.
  const std::vector<Case> cases = {
      {"theme defines both",
       {{"ppt/presentation.xml", kPresentation},
        {"ppt/theme/theme1.xml", theme("DejaVu Serif", "DejaVu Sans")},
        {"ppt/slides/slide1.xml", slide(slot_runs + sym)}},
       slide(slot_runs + sym)},
      {"no theme",
       {{"ppt/presentation.xml", kPresentation}, {"ppt/slides/slide1.xml", slide(slot_runs)}},
       slide("<a:latin typeface=\"Liberation Sans\"/><a:cs typeface=\"Liberation Sans\"/>")},
      {"blank minor font",
       {{"ppt/presentation.xml", kPresentation},
        {"ppt/theme/theme1.xml", theme("DejaVu Serif", " ")},
        {"ppt/slides/slide1.xml", slide(slot_runs)}},
       slide("<a:latin typeface=\"Liberation Sans\"/><a:cs typeface=\"+mj-lt\"/>")},
      {"font scheme outside a theme part",
       {{"ppt/presentation.xml", kPresentation},
        {"ppt/slideLayouts/slideLayout1.xml", theme("DejaVu Serif", "DejaVu Sans")},
        {"ppt/slides/slide1.xml", slide(slot_runs)}},
       slide("<a:latin typeface=\"Liberation Sans\"/><a:cs typeface=\"Liberation Sans\"/>")},
  };
  for (const Case& c : cases) {
    const std::string input = make_package(c.parts);
    const auto resolved = resolve_office_fonts(input, office_request("pptx"), fixture_families());
    ASSERT_TRUE(resolved) << c.label << ": " << resolved.error().message;
    EXPECT_EQ(part_of(resolved->bytes(), "ppt/slides/slide1.xml"), c.expected_slide) << c.label;
  }
  // The theme's own missing family is replaced like any other; its East
  // Asian slot is kept.
  const auto themed = resolve_office_fonts(make_package({{"ppt/presentation.xml", kPresentation},
                                                         {"ppt/theme/theme1.xml", theme("Calibri Light", "Calibri")}}),
                                           office_request("pptx"), fixture_families());
  ASSERT_TRUE(themed);
  EXPECT_EQ(part_of(themed->bytes(), "ppt/theme/theme1.xml"), theme("Liberation Sans", "Liberation Sans"));
  // The theme lists Calibri Light first, but the warning puts Calibri before it, so the entries
  // don't follow document order.
  EXPECT_EQ(themed->warning, warning_of("Calibri → Liberation Sans, Calibri Light → Liberation Sans"));
}

TEST(OfficeFontResolution, SpreadsheetReferences) {
  // Three name elements hold Calibri, but only the one directly inside a font is a font reference.
  // The copies nested in x and placed outside fonts must keep their value.
  const std::string styles =
      ns("<styleSheet xmlns=\"{S}\"><fonts><font><sz val=\"11\"/><name val=\"Calibri\"/><x><name val=\"Calibri\"/>"
         "</x></font></fonts><name val=\"Calibri\"/></styleSheet>");
  const std::string strings = ns("<sst xmlns=\"{S}\"><si><r><rPr><rFont val=\"Calibri\"/></rPr></r></si></sst>");
  // Drawings aren't searched for rFont, so this part has to come back unchanged.
  const std::string drawing = "<xdr:wsDr xmlns:xdr=\"u\"><rFont val=\"Calibri\"/></xdr:wsDr>";
  const std::string input = make_package({{"xl/workbook.xml", "<workbook/>"},
                                          {"xl/styles.xml", styles},
                                          {"xl/sharedStrings.xml", strings},
                                          {"xl/drawings/drawing1.xml", drawing}});
  const auto resolved = resolve_office_fonts(input, office_request("xlsx"), fixture_families());
  ASSERT_TRUE(resolved) << resolved.error().message;
  std::string expected_styles = styles;
  // find returns the first match, which is the one real reference; the two later copies stay in
  // the expected text.
  expected_styles.replace(expected_styles.find("Calibri"), 7, "Liberation Sans");
  EXPECT_EQ(part_of(resolved->bytes(), "xl/styles.xml"), expected_styles);
  std::string expected_strings = strings;
  expected_strings.replace(expected_strings.find("Calibri"), 7, "Liberation Sans");
  EXPECT_EQ(part_of(resolved->bytes(), "xl/sharedStrings.xml"), expected_strings);
  EXPECT_EQ(part_of(resolved->bytes(), "xl/drawings/drawing1.xml"), drawing);
}

std::string many_runs(std::size_t count, std::string_view fonts) {
  std::string runs;
  for (std::size_t i = 0; i < count; ++i) runs += run(fonts);
  return runs;
}

// A limit reached in a part that the document can't do without fails the whole call. In an
// optional part such as a chart, it only means that this part is left as it is.
TEST(OfficeFontResolution, ReferenceAndByteLimits) {
  const auto request = office_request();
  // 65,537 references in a required part fail the call...
  const auto required = resolve_office_fonts(make_package(docx(many_runs(65537, "w:ascii=\"DejaVu Sans\""))),
                                             request, fixture_families());
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error().code, "resourceLimit");
  EXPECT_EQ(required.error().message, failure_text("Office font reference limit exceeded"));
  // ...but only drop an optional chart.
  std::string chart = "<c:chartSpace xmlns:c=\"u\" xmlns:a=\"{A}\">";
  for (int i = 0; i < 65537; ++i) chart += "<a:latin typeface=\"Calibri\"/>";
  chart = ns(chart + "</c:chartSpace>");
  const auto dropped = resolve_office_fonts(
      make_package(docx(run("w:ascii=\"Calibri\""), {{"word/charts/chart1.xml", chart}})), request,
      fixture_families());
  ASSERT_TRUE(dropped) << dropped.error().message;
  // The chart stays in the package with its Calibri references, while the document next to it is
  // still processed.
  EXPECT_EQ(part_of(dropped->bytes(), "word/charts/chart1.xml"), chart);
  EXPECT_EQ(part_of(dropped->bytes(), "word/document.xml"), word_document(run("w:ascii=\"Liberation Sans\"")));

  // A part declared larger than the whole budget: skipped as a chart,
  // refused as the main document.
  const auto lying_package = [](std::string_view name) {
    core::MemoryZipSink sink;
    core::ZipWriter writer(sink, "/in/doc.docx", "test");
    EXPECT_TRUE(writer.add_deflated("word/styles.xml", kWordStyles));
    EXPECT_TRUE(writer.add_raw(name, core::ZipRawMember{0, 0, kOfficeFontScanBudget + 1, "x"}));
    EXPECT_TRUE(writer.finish());
    return sink.take();
  };
  const auto skipped = resolve_office_fonts(lying_package("word/charts/chart1.xml"), request, fixture_families());
  ASSERT_TRUE(skipped) << skipped.error().message;
  const auto refused = resolve_office_fonts(lying_package("word/document.xml"), request, fixture_families());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, failure_text("Office font scan byte limit exceeded"));
}

// Zero entries and 65,537 entries give the same error, so the accepted count has a lower bound as
// well as an upper one.
TEST(OfficeFontResolution, EntryCountsAndBrokenParts) {
  const auto request = office_request();
  const auto empty = resolve_office_fonts(make_package({}), request, fixture_families());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, "resourceLimit");
  EXPECT_EQ(empty.error().message, failure_text("Office font scan entry limit exceeded"));
  Parts many;
  // The names lie outside the folders that hold fonts or text, yet each entry counts.
  for (int i = 0; i < 65537; ++i) many.emplace_back("p/" + std::to_string(i), "");
  const auto too_many = resolve_office_fonts(make_package(many), request, fixture_families());
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, failure_text("Office font scan entry limit exceeded"));

  // A DTD in a theme part fails the call with "decode", unlike the limits, which report
  // "resourceLimit".
  const auto dtd = resolve_office_fonts(
      make_package(docx(run("w:ascii=\"A\""), {{"word/theme/theme1.xml", "<!DOCTYPE t><a:theme/>"}})), request,
      fixture_families());
  ASSERT_FALSE(dtd);
  EXPECT_EQ(dtd.error().code, "decode");
  EXPECT_EQ(dtd.error().message, failure_text("Office font XML must not contain a DTD"));
  const auto not_zip = resolve_office_fonts("not a package", request, fixture_families());
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().code, "decode");
}

TEST(OfficePackageRewrite, UnchangedPackagesComeBackAsTheyCame) {
  // MS Mincho isn't installed either, but it stands in the East Asian slot and so gives no reason
  // to rewrite.
  const std::string input = make_package(docx(run("w:ascii=\"Liberation Sans\" w:eastAsia=\"MS Mincho\"")));
  const auto resolved = resolve_office_fonts(input, office_request(), fixture_families());
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(resolved->rewritten());
  EXPECT_EQ(resolved->bytes().data(), input.data());
  EXPECT_FALSE(resolved->warning);

  // Only the default-font pass changes this one: rewritten, no warning.
  const std::string bare_styles = ns("<w:styles xmlns:w=\"{W}\"/>");
  Parts parts = docx(run("w:ascii=\"Liberation Sans\""));
  // Index 2 is the styles part made by docx. Without default fonts in it, the pass writes
  // Liberation Sans there.
  parts[2].second = bare_styles;
  const auto defaults = resolve_office_fonts(make_package(parts), office_request(), fixture_families());
  ASSERT_TRUE(defaults);
  // A missing warning doesn't mean unchanged bytes; callers have to ask rewritten() for that.
  EXPECT_TRUE(defaults->rewritten());
  EXPECT_FALSE(defaults->warning);
  EXPECT_NE(part_of(defaults->bytes(), "word/styles.xml").find("w:ascii=\"Liberation Sans\""), std::string::npos);
}

// Entries keep their positions and new ones go to the end. Parts 0, 2 and 3 change: the content
// types and relationships to register the new styles part, the document for its font. The image at
// 1 and the properties at 4 must be carried over as they are.
TEST(OfficePackageRewrite, KeepsOrderAndCopiesUntouchedEntriesRaw) {
  // No styles part: the pass creates and registers one.
  const Parts parts = {{"[Content_Types].xml", ns("<Types xmlns=\"{C}\"><Default Extension=\"xml\" "
                                                  "ContentType=\"application/xml\"/></Types>")},
                       {"word/media/image1.png", std::string(5000, '\x89')},
                       {"word/document.xml", word_document(run("w:ascii=\"Calibri\""))},
                       {"word/_rels/document.xml.rels", ns("<Relationships xmlns=\"{R}\"/>")},
                       {"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"u\"/>"}};
  const std::string input = make_package(parts);
  const auto resolved = resolve_office_fonts(input, office_request(), fixture_families());
  ASSERT_TRUE(resolved) << resolved.error().message;
  ASSERT_TRUE(resolved->rewritten());

  // Both archives are opened again with the plain ZIP reader, because the comparison is about
  // stored bytes and headers, which unpacked content wouldn't show.
  core::MemoryDetectionFile in_file(input);
  auto before = core::ZipArchiveReader::open(in_file, input.size(), {}, core::zip_unbounded_limits("t"));
  const std::string_view output = resolved->bytes();
  core::MemoryDetectionFile out_file(output);
  auto after = core::ZipArchiveReader::open(out_file, output.size(), {}, core::zip_unbounded_limits("t"));
  ASSERT_TRUE(before && after);
  ASSERT_EQ(after->entry_count(), 6u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(after->entry(i).raw_name, parts[i].first);
  EXPECT_EQ(after->entry(5).raw_name, "word/styles.xml");
  for (std::size_t i : {1u, 4u}) {
    // Cuts out the packed bytes of one entry. The offset is looked up in each archive separately,
    // since earlier entries have changed size and moved the later ones.
    const auto raw = [](std::string_view bytes, const core::ZipArchiveReader& reader, std::size_t index) {
      return bytes.substr(reader.data_offset(index).value(), reader.entry(index).packed_size);
    };
    EXPECT_EQ(raw(output, *after, i), raw(input, *before, i)) << parts[i].first;
    EXPECT_EQ(after->entry(i).crc32, before->entry(i).crc32);
    EXPECT_EQ(after->entry(i).method, before->entry(i).method);
  }
  const auto out_parts = package_parts(output);
  EXPECT_EQ(out_parts[2].second, word_document(run("w:ascii=\"Liberation Sans\"")));
  EXPECT_NE(out_parts[0].second.find("/word/styles.xml"), std::string::npos);
  EXPECT_NE(out_parts[3].second.find("quorvantaStyles"), std::string::npos);
  // Just the changed and created parts are checked; 1 isn't XML and 4 was copied.
  for (std::size_t i : {0u, 2u, 3u, 5u}) EXPECT_TRUE(testing::xmllint_accepts(out_parts[i].second)) << i;

  quorvanta::testing::TempDir dir;
  const auto file = dir.write("out.docx", output);
  // unzip -t unpacks each entry and checks its CRC, a test of the archive that doesn't rely on the
  // project's own reader.
  EXPECT_TRUE(quorvanta::testing::shell("unzip -tq " + quorvanta::testing::quoted(file)));
}

// The package holds nothing but a workbook, so the pass has to create the styles, the
// relationships and the content types. The existing entry stays first, and the new ones follow in
// byte order: "[" (0x5B) sorts before "x" (0x78), and after "xl/" the "_" (0x5F) sorts before "s"
// (0x73).
TEST(OfficePackageRewrite, NewPartsFollowInNameOrder) {
  const std::string input = make_package({{"xl/workbook.xml", "<workbook/>"}});
  const auto resolved = resolve_office_fonts(input, office_request("xlsx"), fixture_families());
  ASSERT_TRUE(resolved) << resolved.error().message;
  std::vector<std::string> names;
  for (const auto& [name, content] : package_parts(resolved->bytes())) {
    names.push_back(name);
    // The workbook is test input that was passed through, so only the created parts are checked.
    if (name != "xl/workbook.xml") {
      EXPECT_TRUE(testing::xmllint_accepts(content)) << name;
    }
  }
  const std::vector<std::string> expected = {"xl/workbook.xml", "[Content_Types].xml", "xl/_rels/workbook.xml.rels",
                                             "xl/styles.xml"};
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(resolved->warning);
}

// The converter that receives the package opens the rewritten one.
TEST(OfficePackageRewrite, LibreOfficeConvertsTheRewrittenPackage) {
  // Skips on machines without LibreOffice, so a passing run there says nothing about conversion.
  if (!quorvanta::testing::shell("command -v soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  // Unlike the packages above, this one has real content types and a root relationship, which an
  // outside program needs to find the document. The styles part is absent on purpose of the check:
  // the converter has to accept the one that the pass creates.
  const Parts parts = {{"[Content_Types].xml",
                        ns("<Types xmlns=\"{C}\"><Default Extension=\"rels\" ContentType=\"application/"
                           "vnd.openxmlformats-package.relationships+xml\"/><Override PartName=\"/word/document.xml\" "
                           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document."
                           "main+xml\"/></Types>")},
                       {"_rels/.rels", ns("<Relationships xmlns=\"{R}\"><Relationship Id=\"rId1\" "
                                          "Type=\"{O}/officeDocument\" Target=\"word/document.xml\"/></Relationships>")},
                       {"word/document.xml", word_document(run("w:ascii=\"Calibri\"") +
                                                           "<w:r><w:t>Hello fonts</w:t></w:r>")},
                       {"word/_rels/document.xml.rels", ns("<Relationships xmlns=\"{R}\"/>")}};
  const std::string input = make_package(parts);
  const auto resolved = resolve_office_fonts(input, office_request(), fixture_families());
  ASSERT_TRUE(resolved) << resolved.error().message;
  ASSERT_TRUE(resolved->rewritten());
  quorvanta::testing::TempDir dir;
  const auto file = dir.write("doc.docx", resolved->bytes());
  // A profile inside the temporary folder keeps this run apart from a LibreOffice that may already
  // be open, since a profile is locked by the instance using it. The cd makes doc.pdf land in the
  // same folder.
  const auto converted = quorvanta::testing::shell(
      "cd " + quorvanta::testing::quoted(dir.path()) + " && soffice -env:UserInstallation=file://" +
      (dir.path() / "profile").string() + " --headless --convert-to pdf doc.docx >/dev/null 2>&1");
  ASSERT_TRUE(converted);
  const std::string pdf = quorvanta::testing::read_file(dir / "doc.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  // The final "-" sends the text to standard output, where shell picks it up. Finding the sentence
  // shows that the body was converted, which the PDF header alone wouldn't.
  const auto text = quorvanta::testing::shell("pdftotext " + quorvanta::testing::quoted(dir / "doc.pdf") + " -");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Hello fonts"), std::string::npos);
}

}  // namespace
}  // namespace quorvanta::documents::office_fonts
