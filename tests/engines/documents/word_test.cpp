// Word output: the body markup with its plain text, and the package parts,
// on small documents built in the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/detect/zip_writer.h"
#include "engines/documents/word_body.h"
#include "engines/documents/word_package.h"
#include "engines/documents/word_validator.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace block = core::document_block;
namespace inl = core::document_inline;

const fs::path kPath = "/in/notes.md";
// A4 in points, unrounded. The package test relies on the fractions to check how they round to
// whole twips.
constexpr double kA4Width = 595.2755905511812;
constexpr double kA4Height = 841.8897637795276;

core::JobContext job() {
  core::JobContext context;
  context.started = std::chrono::steady_clock::now();
  context.cancel = core::new_cancel_flag();
  return context;
}

core::DocumentInline text(std::string value) { return {inl::Text{std::move(value)}}; }
core::DocumentInline link(std::string url, core::DocumentInlines children) {
  return {inl::Link{std::move(url), std::move(children)}};
}
core::DocumentBlock para(core::DocumentInlines inlines) { return {block::Paragraph{std::move(inlines)}}; }
core::DocumentBlock para(std::string value) { return para(core::DocumentInlines{text(std::move(value))}); }

// What one call of the body writer leaves in its context: markup, the plain text that goes with
// it, list numbering entries, and external link targets in order.
struct Written {
  std::string body;
  std::string text;
  std::string numbering;
  std::vector<std::string> links;
};

// Writes blocks without building a package around them. The text width of 9638 is what tables
// divide among their columns, so the expected grid widths below depend on it.
Written write(const core::DocumentBlocks& blocks, bool page_break = false) {
  const core::JobContext context = job();
  WordWriteContext writer;
  writer.path = kPath;
  writer.job = &context;
  writer.limit = 1 << 24;
  writer.text_width = 9638;
  writer.page_break = page_break;
  ParagraphProps properties;
  const auto written = write_word_blocks(writer, blocks, properties, 0);
  // An ASSERT macro needs a function returning void, so a failed write is recorded here and the
  // partial output is still returned.
  EXPECT_TRUE(written.has_value()) << written.error().detail;
  return {writer.body, writer.text, writer.numbering, writer.links};
}

// Moves on by one character after each hit, so overlapping matches would be counted separately.
std::size_t count(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Opens each text element. Without xml:space="preserve", leading and trailing spaces of a run
// could be lost.
const std::string kRun = "<w:t xml:space=\"preserve\">";

TEST(WordBody, RunsBreaksTabsAndCode) {
  // A break alone in bold text sits between two empty text elements and keeps the bold property.
  // The plain text has one newline for the break and one for the end of the paragraph.
  const Written bold_break = write({para({core::DocumentInline{inl::Strong{{{inl::HardBreak{}}}}}})});
  EXPECT_EQ(bold_break.body, "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>" + kRun +
                                 "</w:t><w:br/>" + kRun + "</w:t></w:r></w:p>");
  EXPECT_EQ(bold_break.text, "\n\n");

  // A tab ends the current text element and becomes an element of its own, while the plain text
  // keeps the character.
  const Written tab = write({para("a\tb")});
  EXPECT_NE(tab.body.find(kRun + "a</w:t><w:tab/>" + kRun + "b</w:t>"), std::string::npos);
  EXPECT_EQ(tab.text, "a\tb\n");

  // Code gets one paragraph per line. "x\r\ny\n" makes two, since CRLF counts as one line end and
  // the final newline opens no further line. Empty code still makes one, which gives three in
  // total.
  const Written code = write({{block::Code{"x\r\ny\n"}}, {block::Code{""}}});
  EXPECT_EQ(count(code.body, "<w:pStyle w:val=\"Code\"/>"), 3u);
  EXPECT_NE(code.body.find("<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/></w:rPr>" + kRun + "x</w:t>"),
            std::string::npos);
  EXPECT_EQ(code.text, "x\ny\n\n");

  // A form feed is written, and read back, as U+FFFD.
  const Written control = write({para("a\fb<")});
  // The literal is split after \xBD because the following "b" is a hex digit and would otherwise
  // be read as part of the escape.
  EXPECT_NE(control.body.find(kRun + "a\xEF\xBF\xBD" "b&lt;</w:t>"), std::string::npos);
  EXPECT_EQ(control.text, "a\xEF\xBF\xBD" "b<\n");

  // Levels outside 1 to 6 are moved to the nearest end: 0 becomes Heading1 and 9 becomes Heading6.
  const Written headings = write({{block::Heading{{text("z")}, 0}}, {block::Heading{{text("n")}, 9}}});
  EXPECT_NE(headings.body.find("<w:pStyle w:val=\"Heading1\"/>"), std::string::npos);
  EXPECT_NE(headings.body.find("<w:pStyle w:val=\"Heading6\"/>"), std::string::npos);
}

// Of six top-level links three survive. The ftp scheme, "HTTP" in capitals and an address
// containing a space are refused, but their labels stay as ordinary text.
TEST(WordBody, LinksAreCheckedAndNeverNested) {
  const Written links = write({para({link("ftp://h/f", {text("f")}), link("HTTP://x.org", {text("u")}),
                                     link("https://a b", {text("s")}), link("mailto:a@b.c", {text("m")}),
                                     link("https://x.org", {text("o"), link("https://inner.org", {text("i")})}),
                                     link("https://x.org", {text("again")})})});
  // The list holds one entry per written link, so a repeated address appears twice. Identifiers
  // count from 1 in this order, which makes the first https link "link2".
  EXPECT_EQ(links.links, (std::vector<std::string>{"mailto:a@b.c", "https://x.org", "https://x.org"}));
  EXPECT_EQ(count(links.body, "<w:hyperlink "), 3u);
  // Hyperlinks cannot contain one another, so the inner label is written as a second run of the
  // outer link and the inner address is never recorded.
  EXPECT_NE(links.body.find("<w:hyperlink r:id=\"link2\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>" + kRun +
                            "o</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>" + kRun +
                            "i</w:t></w:r></w:hyperlink>"),
            std::string::npos)
      << links.body;
  EXPECT_EQ(links.text, "fusmoiagain\n");
}

// A link to "#part" of the document goes to the bookmark of the heading
// whose identifier is "part"; a second heading of the same text takes "-1".
TEST(WordBody, FragmentLinksGoToHeadingBookmarks) {
  // Bookmark numbers follow the order of the headings. The links come after both headings here and
  // name the bookmark without its "#".
  const Written written = write({{block::Heading{{text("The End")}, 2}}, {block::Heading{{text("The End")}, 2}},
                                 para({link("#the-end", {text("up")}), link("#the-end-1", {text("down")}),
                                       link("#", {text("bare")})})});
  EXPECT_NE(written.body.find("<w:pStyle w:val=\"Heading2\"/></w:pPr><w:bookmarkStart w:id=\"1\" w:name=\"the-end\"/>"
                              "<w:r><w:rPr></w:rPr>" + kRun + "The End</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>"),
            std::string::npos)
      << written.body;
  EXPECT_NE(written.body.find("<w:bookmarkStart w:id=\"2\" w:name=\"the-end-1\"/>"), std::string::npos);
  EXPECT_NE(written.body.find("<w:hyperlink w:anchor=\"the-end\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>" +
                              kRun + "up</w:t></w:r></w:hyperlink>"),
            std::string::npos)
      << written.body;
  EXPECT_NE(written.body.find("<w:hyperlink w:anchor=\"the-end-1\">"), std::string::npos);
  // Three links are given but only two become hyperlinks, since a bare "#" names no heading and
  // keeps just its label.
  EXPECT_EQ(count(written.body, "<w:hyperlink "), 2u);
  // Links inside the document use an anchor attribute and need no relationship, so nothing may be
  // added to the list of external targets.
  EXPECT_TRUE(written.links.empty());
  EXPECT_EQ(written.text, "The End\nThe End\nupdownbare\n");
}

// Letters become lower case, beyond ASCII too, spaces become hyphens, and punctuation other than
// the underscore is dropped. Spaces are not merged: removing "&" from "Widget & Co" leaves both
// neighbours, hence "widget--co". A heading made of punctuation alone has an empty identifier.
TEST(WordBody, HeadingIdentifiersAsMarkdownReadersGiveThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Reader options", "reader-options"},
      {"Extension: `auto_identifiers`", "extension-auto_identifiers"},
      {"Heading identifiers in HTML, LaTeX, and ConTeXt", "heading-identifiers-in-html-latex-and-context"},
      {"Pandoc's Markdown", "pandocs-markdown"},
      {"Widget & Co", "widget--co"},
      {"v1.2 \u2014 \u00dcber \u0416\u0443\u043a \u0141\u00f3d\u017a", "v12--\u00fcber-\u0436\u0443\u043a-\u0142\u00f3d\u017a"},
      {"?!", ""},
  };
  for (const auto& [heading, identifier] : cases) EXPECT_EQ(heading_identifier(heading), identifier) << heading;
}

TEST(WordBody, ListsRestartAndShowOuterMarkers) {
  // The start value is set on all nine list levels, so one list yields nine overrides. Each list
  // gets its own number, which is what lets it restart instead of continuing an earlier one.
  const Written five = write({{block::List{5, {{para("a")}}}}});
  EXPECT_EQ(count(five.numbering, "<w:startOverride w:val=\"5\"/>"), 9u);
  EXPECT_TRUE(five.numbering.starts_with("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/>"));
  EXPECT_NE(five.body.find("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr><w:ind w:left=\"720\" "
                           "w:hanging=\"360\"/>"),
            std::string::npos);
  // A start of 2^40 does not fit the format's signed 32-bit number and is held at 2147483647.
  const Written huge = write({{block::List{std::uint64_t{1} << 40, {{para("a")}}}}});
  EXPECT_EQ(count(huge.numbering, "<w:startOverride w:val=\"2147483647\"/>"), 9u);

  // The outer item starts with the inner list: its marker gets a paragraph
  // of its own first.
  const Written nested = write({{block::List{std::nullopt, {{{block::List{std::nullopt, {{para("inner")}}}}}}}}});
  // The inner list takes the next number and level 1, and each level adds 720 to the left indent:
  // 720, then 1440.
  EXPECT_EQ(nested.body,
            "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"
            "<w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:p>"
            "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"2\"/></w:numPr>"
            "<w:ind w:left=\"1440\" w:hanging=\"360\"/></w:pPr><w:r><w:rPr></w:rPr>" + kRun +
                "inner</w:t></w:r></w:p>");
  // The marker's own paragraph is empty but still adds a newline, so the text begins with a blank
  // line.
  EXPECT_EQ(nested.text, "\ninner\n");
}

// Builds a table with one row of "x" cells and no header. There is one alignment per column, and
// letter_columns chooses between captions like "BK" and "63".
core::DocumentTable table_of(std::size_t columns, bool letters = false) {
  core::DocumentTable table;
  table.rows = {core::DocumentRow(columns, core::DocumentCell{text("x")})};
  table.alignments.assign(columns, core::CellAlignment::None);
  table.letter_columns = letters;
  return table;
}

TEST(WordBody, TablesSplitIntoGroupsOf63Columns) {
  // Sixty-four columns become groups of 63 and 1. K is the 11th letter, so BK is column 2 * 26 +
  // 11 = 63 and BL is 64. A group with a single column is still labelled as a range.
  const Written wide = write({{block::Table{table_of(64, true)}}});
  EXPECT_EQ(count(wide.body, "<w:tbl>"), 2u);
  EXPECT_NE(wide.body.find(kRun + "Columns A\u2013BK</w:t>"), std::string::npos);
  EXPECT_NE(wide.body.find(kRun + "Columns BL\u2013BL</w:t>"), std::string::npos);
  EXPECT_EQ(count(wide.body, "<w:gridCol "), 64u);
  const Written numbered = write({{block::Table{table_of(64)}}});
  EXPECT_NE(numbered.body.find(kRun + "Columns 1\u201363</w:t>"), std::string::npos);
  // Exactly 63 columns fit one table, so no caption is written.
  const Written narrow = write({{block::Table{table_of(63)}}});
  EXPECT_EQ(narrow.body.find("Columns"), std::string::npos);

  // A width of 9638 over three columns is 3212 with 2 left over. The first two columns take one
  // more each, so the sum stays exact.
  const Written three = write({{block::Table{table_of(3)}}}, true);
  EXPECT_NE(three.body.find("<w:gridCol w:w=\"3213\"/><w:gridCol w:w=\"3213\"/><w:gridCol w:w=\"3212\"/>"),
            std::string::npos);
  // The page break goes to an empty paragraph before the table.
  EXPECT_TRUE(three.body.starts_with(
      "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:pageBreakBefore/></w:pPr></w:p><w:tbl>"))
      << three.body;
  // The paragraph carrying the page break adds the leading newline, and then each cell takes a
  // line of its own.
  EXPECT_EQ(three.text, "\nx\nx\nx\n");

  // Indexes count from zero, while letters have no zero digit. A to Z cover 0 to 25, the 676
  // two-letter labels cover 26 to 701, and 702 starts the three-letter ones.
  EXPECT_EQ(column_label(0, true), "A");
  EXPECT_EQ(column_label(25, true), "Z");
  EXPECT_EQ(column_label(26, true), "AA");
  EXPECT_EQ(column_label(701, true), "ZZ");
  EXPECT_EQ(column_label(702, true), "AAA");
  EXPECT_EQ(column_label(62, false), "63");
}

// One point is 20 twips. 100 points would be 2000 and is raised to 4320; 2000 points would be
// 40000 and is lowered to 31680. A4 width comes to 11905.51 and is rounded to 11906.
TEST(WordPackage, PartsPageSizeTitleAndLimits) {
  EXPECT_EQ(word_page_twips(100), 4320u);
  EXPECT_EQ(word_page_twips(2000), 31680u);
  EXPECT_EQ(word_page_twips(kA4Width), 11906u);
  EXPECT_EQ(word_page_twips(kA4Height), 16838u);
  EXPECT_EQ(word_page_twips(612), 12240u);

  const core::JobContext context = job();
  // Two links to one address must keep separate relationship identifiers, which the checks on
  // link1 and link2 below confirm.
  const core::DocumentBlocks blocks = {para({link("https://x.org", {text("a")}), link("https://x.org", {text("b")})})};
  const auto package = write_docx_package(blocks, {}, "R&D <notes>", 1 << 20, kA4Width, kA4Height, kPath, context);
  ASSERT_TRUE(package.has_value()) << package.error().detail;
  std::vector<std::string> names;
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : package->parts) {
    names.push_back(name);
    total += bytes.size();
    EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><")) << name;
  }
  // The parts sit in an ordered map, so the names come out in byte order, with "[" before "_" and
  // both before the small letters.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                             "docProps/core.xml", "word/_rels/document.xml.rels",
                                             "word/document.xml", "word/numbering.xml", "word/styles.xml"}));
  EXPECT_NE(package->parts.at("docProps/core.xml").find("<dc:title>R&amp;D &lt;notes&gt;</dc:title>"),
            std::string::npos);
  const std::string& rels = package->parts.at("word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"link1\""), std::string::npos);
  EXPECT_NE(rels.find("Id=\"link2\""), std::string::npos);
  EXPECT_NE(package->parts.at("word/document.xml").find("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"), std::string::npos);
  EXPECT_EQ(package->text, "ab\n");

  // An empty document still needs its section with the page size, and the title element is written
  // even when there is no title.
  const auto empty = write_docx_package({}, {}, "", 1 << 20, 612, 792, kPath, context);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->text, "");
  EXPECT_NE(empty->parts.at("word/document.xml").find("<w:body><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"),
            std::string::npos);
  EXPECT_NE(empty->parts.at("docProps/core.xml").find("<dc:title></dc:title>"), std::string::npos);

  // The total adds up the parts as they stand, before any zipping. One byte less than that sum
  // must refuse the package.
  const auto below = write_docx_package(blocks, {}, "R&D <notes>", total - 1, kA4Width, kA4Height, kPath, context);
  ASSERT_FALSE(below.has_value());
  EXPECT_EQ(below.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(below.error().detail, "Word package byte limit exceeded");

  // NaN compares false with everything, so a range check made only of comparisons could let it
  // through. It must be refused as an invalid size and not turned into a page.
  const auto nan = write_docx_package({}, {}, "", 1 << 20, std::nan(""), 792, kPath, context);
  ASSERT_FALSE(nan.has_value());
  EXPECT_EQ(nan.error().kind, ErrorKind::EncodeFailed);
  EXPECT_EQ(nan.error().detail, "invalid Word page size");
}

// ----- validator -------------------------------------------------------------

WordValidationContext check_context(core::CancelFlag cancel = core::new_cancel_flag(),
                                    std::chrono::nanoseconds left = std::chrono::hours(1)) {
  // The deadline counts from the moment of the call, so passing zero for the remaining time gives
  // one that has already been reached.
  return WordValidationContext{std::move(cancel), "/out/notes.docx", std::chrono::steady_clock::now() + left};
}

// Starts from one good package and damages a copy of it for each case, so a refusal can be traced
// to a single change.
class WordValidator : public ::testing::Test {
 protected:
  // The document contains what the damaged cases need to find: a title to alter, an external link,
  // a list with numbering, a quote style and a table with two columns. Removing a block here can
  // leave a later replacement without its target.
  WordValidator() {
    core::DocumentTable table;
    table.header = core::DocumentRow{{text("h1")}, {text("h2")}};
    table.rows = {{{text("a")}, {text("b")}}};
    table.alignments.assign(2, core::CellAlignment::Center);
    const core::DocumentBlocks blocks = {
        {block::Heading{{text("Title")}, 1}},
        para({text("x"), link("https://x.org", {text("y")})}),
        {block::List{3, {{para("one")}, {para("two")}}}},
        {block::Quote{{para("q")}}},
        {block::Code{"c\td\n"}},
        {block::Table{table}},
        {block::Rule{}},
    };
    const core::JobContext context = job();
    package_ = *write_docx_package(blocks, {}, "T", 1 << 20, kA4Width, kA4Height, "/in/notes.md", context);
  }

  // The parts zipped as the writer lays them out, with `change` applied.
  core::Result<void> validate(const std::map<std::string, std::string>& parts, std::uint64_t limit = 1 << 20,
                              const WordValidationContext& context = check_context()) {
    // The zip is built in memory and then saved, because the validator reads from an open file
    // descriptor. This function opens that descriptor and closes it itself once the result is in
    // hand.
    core::MemoryZipSink sink;
    core::ZipWriter writer(sink, "notes.docx", "write test package");
    for (const auto& [name, bytes] : parts) EXPECT_TRUE(writer.add_stored(name, bytes).has_value());
    EXPECT_TRUE(writer.finish().has_value());
    const fs::path file = dir_.write("notes.docx", sink.bytes());
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The expected text is the one from the untouched package, whatever parts are passed in. That
    // is how an edit to the document's words shows up as a mismatch.
    auto result = validate_word_package(fd, package_.text, limit, context);
    ::close(fd);
    return result;
  }

  // Changes the first occurrence in a copy, leaving package_ intact for the next case. If the
  // writer's markup changes and the piece is no longer found, the expectation reports it and
  // replace() then throws.
  std::map<std::string, std::string> with(std::string_view part, std::string_view from, std::string_view to) const {
    std::map<std::string, std::string> parts = package_.parts;
    std::string& text = parts.at(std::string(part));
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return parts;
  }

  std::map<std::string, std::string> without_first_cell_paragraph() const {
    std::map<std::string, std::string> parts = package_.parts;
    std::string& text = parts.at("word/document.xml");
    // Starting the search at the first cell skips the paragraphs before the table. The closing tag
    // "</w:p>" has six characters, so adding 6 erases it as well.
    const std::size_t start = text.find("<w:p>", text.find("<w:tc>"));
    const std::size_t end = text.find("</w:p>", start) + 6;
    text.erase(start, end - start);
    return parts;
  }

  testing::TempDir dir_;
  WordPackage package_;
};

TEST_F(WordValidator, AcceptsTheWritersPackageAndRefusesEachDeparture) {
  // The unchanged package has to pass first; otherwise the refusals below would prove nothing.
  const auto accepted = validate(package_.parts);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().detail;

  // Put in front of the two real cells, these make a row of 66. Each holds a paragraph, so the
  // missing-paragraph rule cannot be what refuses the row.
  std::string many_cells;
  for (int i = 0; i < 64; ++i) many_cells += "<w:tc><w:p/></w:tc>";
  // The writer produces eight parts and the validator accepts exactly that set, so one more or one
  // fewer gives the same message.
  auto ninth = package_.parts;
  ninth.emplace("word/media/image1.png", "x");
  auto missing = package_.parts;
  missing.erase("docProps/app.xml");
  // Each case breaks one rule and names the message it must produce. For the grid, the table has
  // two columns of 4819, and a third grid column leaves its two-cell rows short. "Title" becomes
  // "Titlf", which keeps the length, so only comparing the characters reveals it.
  const struct {
    std::string name;
    std::map<std::string, std::string> parts;
    std::string detail;
  } cases[] = {
      {"a ninth entry", ninth, "missing, duplicate or unexpected Word part"},
      {"a missing part", missing, "missing, duplicate or unexpected Word part"},
      {"64 cells in a row", with("word/document.xml", "<w:tr>", "<w:tr>" + many_cells), "Word table row exceeds 63 cells"},
      {"a row shorter than its grid", with("word/document.xml", "<w:gridCol w:w=\"4819\"/></w:tblGrid>",
                                           "<w:gridCol w:w=\"4819\"/><w:gridCol w:w=\"1\"/></w:tblGrid>"),
       "Word table row does not match grid"},
      {"a cell without paragraph", without_first_cell_paragraph(), "Word table cell has no paragraph"},
      {"one character changed", with("word/document.xml", ">Title<", ">Titlf<"),
       "Word document text changed after encoding"},
      {"an undefined style", with("word/document.xml", "w:val=\"Quote\"", "w:val=\"Missing\""), "undefined Word style"},
      {"a dangling relationship", with("word/document.xml", "r:id=\"link1\"", "r:id=\"link9\""),
       "dangling document relationship ID"},
      {"an external target of another scheme",
       with("word/_rels/document.xml.rels", "Target=\"https://x.org\"", "Target=\"file:///etc/passwd\""),
       "unsafe external Word relationship"},
      {"an undefined abstract numbering", with("word/numbering.xml", "<w:abstractNumId w:val=\"1\"/>",
                                               "<w:abstractNumId w:val=\"7\"/>"),
       "undefined abstract numbering ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = validate(c.parts);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(refused.error().detail, c.detail);
  }

  // The limit applies to the sum of the parts' sizes, so one byte below that sum refuses a package
  // that is otherwise valid.
  std::uint64_t declared = 0;
  for (const auto& [name, bytes] : package_.parts) declared += bytes.size();
  const auto big = validate(package_.parts, declared - 1);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().detail, "Word XML byte limit exceeded");

  // The flag is raised before validation starts. Cancellation has a kind of its own, while a
  // passed deadline counts as an exceeded limit.
  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const auto cancelled = validate(package_.parts, 1 << 20, check_context(cancel));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().detail, "Word validation cancelled");
  const auto late = validate(package_.parts, 1 << 20, check_context(core::new_cancel_flag(), std::chrono::nanoseconds(0)));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(late.error().detail, "Word validation deadline exceeded");
}

// A w:tab inside the paragraph properties defines a tab stop and is no character, so it adds
// nothing. The one in the run gives "\t". The break and the end of the paragraph each add a
// newline, which makes two at the end.
TEST(WordPackageText, TabsWithAttributesAddNothing) {
  const auto text = word_package_text(
      "<w:document xmlns:w=\"w\"><w:body><w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs>"
      "</w:pPr><w:r><w:t>a&amp;</w:t><w:tab/><w:t>b</w:t><w:br/></w:r></w:p></w:body></w:document>",
      check_context());
  ASSERT_TRUE(text.has_value()) << text.error().detail;
  EXPECT_EQ(*text, "a&\tb\n\n");
}

}  // namespace
}  // namespace quorvanta::engines::documents
