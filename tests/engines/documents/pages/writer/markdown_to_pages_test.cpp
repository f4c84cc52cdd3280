// Markdown to Pages: the body plan (text, ranges, runs, tables) and the new
// document that write_pages_document publishes, read back with the codec.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/preflight.h"
#include "engines/documents/pages/writer/markdown_to_pages.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/drawable/drawables.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/pages/pages_peer_reading.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents::pages {
namespace {

using core::dochelper::DocHelperKind;
using core::dochelper::DocHelperRequest;
using core::dochelper::Omissions;
using testing::TempDir;
using testing::pages_peers::expect_peers_read;

// Three bytes in UTF-8 but one UTF-16 unit, so a bullet, a space and "a" take the range 0 to 3 in
// the plans below.
constexpr std::string_view kBullet = "\xE2\x80\xA2";

// Runs the two steps before any document exists: the preflight parses the Markdown into blocks,
// then the planner lays them out as text with ranges. A refused preflight fails the test and gives
// an empty plan.
PagesBodyPlan plan_of(std::string_view markdown) {
  auto document = core::preflight_markdown_for_pages(markdown, 1 << 20, kPagesMarkdownTextBudget, "/in.md");
  EXPECT_TRUE(document) << (document ? "" : document.error().detail);
  PagesBodyPlan plan;
  if (document) plan_markdown_blocks(plan, document->blocks, 0, std::nullopt);
  return plan;
}

// A Markdown table of `columns` columns and one body row.
std::string table_markdown(int columns) {
  // The body cells are bold so that a test can tell whether emphasis survives: it is lost in a
  // real table and kept in one written as paragraphs.
  std::string header = "|";
  std::string rule = "|";
  std::string row = "|";
  for (int c = 0; c < columns; ++c) {
    header += "h|";
    rule += "-|";
    row += "**v**|";
  }
  return header + "\n" + rule + "\n" + row + "\n";
}

// Writes the Markdown to disk and asks for a Pages file beside it. Different stems keep several
// requests apart in one directory.
DocHelperRequest request_for(const TempDir& tmp, std::string_view markdown, std::uint64_t input_bytes = 1 << 20,
                             const std::string& stem = "notes") {
  DocHelperRequest request;
  request.kind = DocHelperKind::MarkdownToPages;
  request.input_format = "md";
  request.input_path = tmp.write(stem + ".md", markdown).string();
  request.output_path = (tmp / (stem + ".pages")).string();
  request.input_bytes = input_bytes;
  request.output_bytes = 64 << 20;
  return request;
}

// A written document opened again, with the id of the storage that holds its body text; the id
// stays 0 when no body was found.
struct Written {
  pages_codec::IworkDocument document;
  std::uint64_t storage = 0;
};

Written open_written(const DocHelperRequest& request) {
  auto document = pages_codec::iwork_open_path(request.output_path);
  EXPECT_TRUE(document);
  if (!document) return {};
  // The outline is read while `document` still owns the content, since the move below empties it.
  const auto outline = pages_codec::iwork_pages_outline(*document);
  EXPECT_TRUE(outline && outline->body_storage);
  Written written{std::move(*document), 0};
  if (outline && outline->body_storage) written.storage = *outline->body_storage;
  return written;
}

// The final 1 asks for the paragraph style; the tests pass 0 for the character style. A missing
// style reads "(none)", so a comparison fails with a readable message.
std::string paragraph_style_at(Written& written, std::uint64_t position) {
  auto style = pages_codec::iwork_style_at(written.document, written.storage, position, 1);
  return style && style->name ? *style->name : std::string("(none)");
}

// Names are kept as often as they occur, which lets a test show that a heading style was not added
// twice.
std::vector<std::string> paragraph_style_names(const pages_codec::IworkDocument& document) {
  std::vector<std::string> names;
  for (const auto& style : pages_codec::iwork_style_catalogue(document)) {
    if (style.kind == 1 && style.name) names.push_back(*style.name);
  }
  return names;
}

TEST(MarkdownToPages, PlansHeadingsListsAndRuns) {
  const std::string bullet(kBullet);
  // Ranges are half-open, count UTF-16 units and leave out the line feed. For two bullet items the
  // first covers 0 to 3, its line feed is unit 3, and the second covers 4 to 7. A nested item
  // starts with a tab that belongs to its range, hence 4 to 8.
  const struct {
    const char* markdown;
    std::string text;
    std::vector<PagesHeading> headings;
    // A list paragraph holds its range, true for bullets or false for numbers, and its level from
    // 1. Markers are part of the text, so an ordered list that begins at 3 keeps "3." as typed. A
    // later paragraph of the same item has no entry, and a heading in an item has a heading range
    // without the bullet.
    std::vector<PagesListParagraph> lists;
  } cases[] = {
      {"# A\n", "A\n", {{{0, 1}, 1}}, {}},
      {"- a\n- b\n", bullet + " a\n" + bullet + " b\n", {}, {{{0, 3}, true, 1}, {{4, 7}, true, 1}}},
      {"- a\n  - c\n", bullet + " a\n\t" + bullet + " c\n", {}, {{{0, 3}, true, 1}, {{4, 8}, true, 2}}},
      {"3. x\n4. y\n", "3. x\n4. y\n", {}, {{{0, 4}, false, 1}, {{5, 9}, false, 1}}},
      {"- ## H\n", bullet + " H\n", {{{2, 3}, 2}}, {{{0, 3}, true, 1}}},
      {"- a\n\n  b\n", bullet + " a\nb\n", {}, {{{0, 3}, true, 1}}},
      {"- > q\n", bullet + " q\n", {}, {{{0, 3}, true, 1}}},
      {"[t](https://example.com) x\n", "t x\n", {}, {}},
      {"a\n\n---\n\nb\n", "a\n\nb\n", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    const PagesBodyPlan plan = plan_of(c.markdown);
    EXPECT_EQ(plan.text, c.text);
    EXPECT_EQ(plan.headings, c.headings);
    EXPECT_EQ(plan.list_paragraphs, c.lists);
    // A link keeps its words but makes no run.
    EXPECT_TRUE(plan.runs.empty());
  }
}

TEST(MarkdownToPages, RunsCoverFormattedTextOnlyInUtf16Units) {
  // The emoji is one character of two UTF-16 units. The first line takes units 0 to 7, the emoji 8
  // and 9, the space 10, so the bold "e" is 11 to 12.
  const PagesBodyPlan plan = plan_of("**a** *b* `c` ***d***\n\n\xF0\x9F\x98\x80 **e**\n");
  EXPECT_EQ(plan.text, "a b c d\n\xF0\x9F\x98\x80 e\n");
  struct Expected {
    PagesRange range;
    std::optional<std::string> font;
    // In both flags 1 means on and 2 means off.
    std::uint8_t bold;
    std::uint8_t italic;
  };
  const std::vector<Expected> expected = {
      {{0, 1}, std::nullopt, 1, 2}, {{2, 3}, std::nullopt, 2, 1}, {{4, 5}, "Courier", 2, 2},
      {{6, 7}, std::nullopt, 1, 1}, {{11, 12}, std::nullopt, 1, 2},  // the emoji counts two units
  };
  // Must be fatal, since the loop indexes the runs by the expected count.
  ASSERT_EQ(plan.runs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan.runs[i].range, expected[i].range);
    EXPECT_EQ(plan.runs[i].style.font_name, expected[i].font);
    EXPECT_EQ(plan.runs[i].style.bold, expected[i].bold);
    EXPECT_EQ(plan.runs[i].style.italic, expected[i].italic);
    EXPECT_FALSE(plan.runs[i].style.font_size);
  }
  const PagesBodyPlan code = plan_of("```\nx y\n```\n");
  // The block keeps its own line feed and gets another to end the paragraph. The run covers the
  // first and stops before the second.
  EXPECT_EQ(code.text, "x y\n\n");
  ASSERT_EQ(code.runs.size(), 1U);
  EXPECT_EQ(code.runs[0].range, (PagesRange{0, 4}));
  EXPECT_EQ(code.runs[0].style.font_name, "Courier");
}

TEST(MarkdownToPages, TablesGoOnTheirOwnPagesUpTo255Columns) {
  // A table takes a page of its own, with a break before and after it. Pages count from 0: "a" is
  // on 0, the first table on 1, "b" on 2 and the second table on 3, which makes four breaks.
  const PagesBodyPlan two = plan_of("a\n\n| x | y |\n|---|---|\n| *1* | `2` |\n\nb\n\n" + table_markdown(3));
  EXPECT_EQ(two.text, "a\n\f\fb\n\f\f");
  EXPECT_EQ(two.page_breaks, 4U);
  ASSERT_EQ(two.tables.size(), 2U);
  EXPECT_EQ(two.tables[0].page_index, 1U);
  EXPECT_EQ(two.tables[1].page_index, 3U);
  EXPECT_EQ(two.tables[0].rows, (std::vector<std::vector<std::string>>{{"x", "y"}, {"1", "2"}}));
  EXPECT_TRUE(two.runs.empty());  // no styles survive in cells

  const PagesBodyPlan widest = plan_of(table_markdown(255));
  EXPECT_FALSE(widest.wide_table);
  ASSERT_EQ(widest.tables.size(), 1U);
  // Row 0 is the header, so row 1 is the body row.
  EXPECT_EQ(widest.tables[0].rows[1].size(), 255U);

  // One column more and the table becomes ordinary paragraphs with tabs between the cells. It then
  // needs no page breaks.
  const PagesBodyPlan wide = plan_of(table_markdown(256));
  EXPECT_TRUE(wide.wide_table);
  EXPECT_TRUE(wide.tables.empty());
  EXPECT_EQ(wide.page_breaks, 0U);
  std::string header;
  std::string row;
  for (int c = 0; c < 256; ++c) {
    header += c == 0 ? "h" : "\th";
    row += c == 0 ? "v" : "\tv";
  }
  EXPECT_EQ(wide.text, header + "\n" + row + "\n");
  EXPECT_EQ(wide.runs.size(), 256U);  // emphasis in wide tables stays
  // The header line has 256 letters, 255 tabs and a line feed, 512 units. The first "v" is
  // therefore at 512, a tab at 513 and the second "v" at 514.
  EXPECT_EQ(wide.runs[1].range, (PagesRange{514, 515}));
}

// Emphasis that holds a code span or other emphasis and goes on after it,
// and an item that starts with a list: what the writer writes reads back as
// the Markdown meant (the command line's check passes), and other readers
// read the words.
TEST(MarkdownToPages, EmphasisAroundCodeAndListsInItemsReadBackAsWritten) {
  const struct {
    const char* markdown;
    // The text need not match the source byte for byte, just mean the same: Markdown strips one
    // space from both ends of a code span, so the padded form still holds "b".
    const char* read_back;
    std::initializer_list<std::string_view> words;
  } cases[] = {
      {"*a `b`.*\n", "*a ` b `\\.*\n\n", {"a b."}},
      {"*a **b**.*\n", "*a **b**\\.*\n\n", {"a b."}},
      {"**a *b*.**\n", "**a *b*\\.**\n\n", {"a b."}},
      {"1. 1. foo\n", "1. \n    1. foo\n\n", {"foo"}},
  };
  const std::vector<std::string> env = {"QUORVANTA_DOC_HELPER"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    // A fresh directory for each case, because the name "notes 2.md" depends on what is already
    // there.
    TempDir tmp;
    tmp.write("notes.md", c.markdown);
    const auto written = testing::run_cli({"run", "convert.md.pages", "notes.md"}, tmp.path(), env);
    // The next command reads the file this one made, so a failure has to end the test here.
    ASSERT_EQ(written.exit_code, 0) << written.out << written.err;
    // Beside the source, the Markdown read back is "notes 2.md".
    const auto read = testing::run_cli({"run", "convert.pages.md", "notes.pages"}, tmp.path(), env);
    ASSERT_EQ(read.exit_code, 0) << read.out << read.err;
    EXPECT_EQ(testing::read_file(tmp / "notes 2.md"), c.read_back);
    expect_peers_read(tmp / "notes.pages", c.words);
  }
}

TEST(MarkdownToPages, CellTextKeepsOnlyText) {
  // Styles are dropped and the link gives its words without its address. A soft break becomes a
  // space, while a hard break stays a line feed.
  const core::DocumentInlines cell = {
      {core::document_inline::Strong{{{core::document_inline::Text{"a"}}}}},
      {core::document_inline::SoftBreak{}},
      {core::document_inline::Link{"https://x", {{core::document_inline::Code{"b"}}}}},
      {core::document_inline::HardBreak{}},
      {core::document_inline::Emphasis{{{core::document_inline::Text{"c"}}}}},
  };
  EXPECT_EQ(markdown_cell_text(cell), "a b\nc");
}

TEST(MarkdownToPages, WritesHeadingListAndRunStylesIntoTheDocument) {
  TempDir tmp;
  const DocHelperRequest request = request_for(tmp, "# A\n\n- a\n- b\n\n3. x\n\n**bold** `code`\n");
  std::vector<std::string> warnings;
  auto omissions = write_pages_document(request, warnings);
  ASSERT_TRUE(omissions) << omissions.error().message;
  EXPECT_EQ(*omissions, (Omissions{0, 0}));
  EXPECT_TRUE(warnings.empty());
  struct stat status {};
  ASSERT_EQ(::stat(request.output_path.c_str(), &status), 0);
  // The published file can be read and written by its owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  // Also shows that no temporary file stays beside the result.
  EXPECT_EQ(tmp.listing(), (std::vector<std::string>{"notes.md", "notes.pages"}));

  Written written = open_written(request);
  const std::string bullet(kBullet);
  // An unreadable storage turns into "?", which cannot match and so fails the comparison.
  EXPECT_EQ(pages_codec::iwork_text_storage_text(written.document, written.storage).value_or("?"),
            "A\n" + bullet + " a\n" + bullet + " b\n3. x\nbold code\n");
  // Positions follow from the text above: "A" starts at 0, the bullet items at 2 and 6, "3. x" at
  // 10 and the last paragraph at 15. In that paragraph "bold" begins at 15, the space is 19 and
  // "code" begins at 20.
  EXPECT_EQ(paragraph_style_at(written, 0), "Heading 1");
  EXPECT_EQ(paragraph_style_at(written, 2), "Bulleted list 1");
  EXPECT_EQ(paragraph_style_at(written, 6), "Bulleted list 1");
  EXPECT_EQ(paragraph_style_at(written, 10), "Numbered list 1");
  EXPECT_EQ(paragraph_style_at(written, 15), "Body");
  const auto bold = pages_codec::iwork_style_at(written.document, written.storage, 15, 0);
  const auto code = pages_codec::iwork_style_at(written.document, written.storage, 20, 0);
  const auto plain = pages_codec::iwork_style_at(written.document, written.storage, 19, 0);
  ASSERT_TRUE(bold && code && plain);
  EXPECT_NE(std::find(bold->properties.begin(), bold->properties.end(), "bold"), bold->properties.end());
  EXPECT_NE(std::find(code->properties.begin(), code->properties.end(), "font-name"), code->properties.end())
      << ::testing::PrintToString(code->properties);
  // The space between two formatted runs must not take the look of either.
  EXPECT_TRUE(plain->properties.empty());
  expect_peers_read(request.output_path, {"A\n", "a\n", "b\n", "3. x", "bold code"});
}

TEST(MarkdownToPages, EmptyInputStillGetsSixHeadingStyles) {
  TempDir tmp;
  const DocHelperRequest request = request_for(tmp, "");
  std::vector<std::string> warnings;
  ASSERT_TRUE(write_pages_document(request, warnings));
  Written written = open_written(request);
  // The empty string here is a real result; a failed read would give "?".
  EXPECT_EQ(pages_codec::iwork_text_storage_text(written.document, written.storage).value_or("?"), "");
  const std::vector<std::string> names = paragraph_style_names(written.document);
  for (int n = 1; n <= 6; ++n) {
    const std::string name = "Heading " + std::to_string(n);
    // Exactly one, so a style the new document may already have is not doubled.
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
  // 27, 24, 21, 18, 15 and 12 points, bold.
  for (const auto& style : pages_codec::iwork_style_catalogue(written.document)) {
    if (!style.name || !style.name->starts_with("Heading ")) continue;
    SCOPED_TRACE(*style.name);
    // "Heading " is eight characters long, so the number starts at index 8; a name with no number
    // there would make std::stoi throw.
    const int n = std::stoi(style.name->substr(8));
    const std::uint32_t size_path[] = {11, 3};
    const std::uint32_t bold_path[] = {11, 1};
    // Sizes fall by 3 points a level: 30 - 3 * 1 is 27 and 30 - 3 * 6 is 12. The field holds the
    // raw 32 bits of a float, so the expected size is compared by its bits.
    EXPECT_EQ(pages_codec::iwa_get_field_value(style.fields, size_path),
              pages_codec::PbValue(pages_codec::PbFixed32{std::bit_cast<std::uint32_t>(static_cast<float>(30 - 3 * n))}));
    EXPECT_EQ(pages_codec::iwa_get_field_value(style.fields, bold_path), pages_codec::PbValue(pages_codec::PbVarint{1}));
  }
  expect_peers_read(request.output_path, {});
}

TEST(MarkdownToPages, HeadingLevelsOutsideOneToSixTakeTheNearestStyle) {
  // The plan is made by hand because Markdown headings have levels 1 to 6. Its length must agree
  // with its text: two letters and two line feeds are 4 units.
  PagesBodyPlan plan;
  plan.text = "a\nb\n";
  plan.utf16_length = 4;
  plan.headings = {{{0, 1}, 0}, {{2, 3}, 7}};
  std::vector<std::string> warnings;
  auto document = build_pages_document(plan, warnings);
  ASSERT_TRUE(document);
  // Taken before the document is moved into `written`.
  const std::uint64_t storage = *pages_codec::iwork_pages_outline(*document)->body_storage;
  Written written{std::move(*document), storage};
  EXPECT_EQ(paragraph_style_at(written, 0), "Heading 1");
  EXPECT_EQ(paragraph_style_at(written, 2), "Heading 6");
}

TEST(MarkdownToPages, TablesPicturesAndWarningsInTheirOrder) {
  TempDir tmp;
  // The picture comes first in the source, then a table too wide for Pages, a small one and one at
  // the limit, so the order of the warnings can be told from the order of the input.
  const DocHelperRequest request = request_for(
      tmp, "![p](x.png) text\n\n" + table_markdown(256) + "\n" + table_markdown(2) + "\nb\n\n" + table_markdown(255));
  std::vector<std::string> warnings;
  auto omissions = write_pages_document(request, warnings);
  ASSERT_TRUE(omissions) << omissions.error().message;
  // The first count is for pictures, and one was left out.
  EXPECT_EQ(*omissions, (Omissions{1, 0}));
  // Warnings do not follow the source: the picture opens the document, yet its warning comes last.
  // Two placed tables share one warning.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Tables wider than 255 columns are kept as tab-separated paragraphs in Pages documents",
                          "Tables are placed on separate pages in Pages documents", "Pictures were not included"}));
  Written written = open_written(request);
  std::vector<std::uint32_t> pages;
  for (const auto& drawable : pages_codec::iwork_list_drawables(written.document)) {
    // Body content is passed over; what is left is fixed to a page, counted from 0.
    if (drawable.placement.tag == pages_codec::PlacementTag::FloatingOnPage) pages.push_back(drawable.placement.page);
  }
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{1, 3}));  // pages 2 and 4
  std::vector<std::pair<std::string, std::uint64_t>> tables;
  for (const auto& table : pages_codec::iwork_read_tables(written.document)) {
    tables.emplace_back(table.name, table.column_count);
  }
  std::sort(tables.begin(), tables.end());
  // The wide table takes no number, so the two real tables are "Table 1" and "Table 2".
  EXPECT_EQ(tables, (std::vector<std::pair<std::string, std::uint64_t>>{{"Table 1", 2}, {"Table 2", 255}}));
  expect_peers_read(request.output_path, {"text", "b\n"});
}

// The words of table cells are where other readers look for them: in the
// cells' own text storages, each named by both forms of its cell record.
TEST(MarkdownToPages, TableCellsOpenInOtherReaders) {
  TempDir tmp;
  const DocHelperRequest request = request_for(
      tmp, "Prices\n\n| Item | Cost in euros |\n|---|---|\n| green tea | 3 |\n| *black* coffee | `4` |\n\nEnd\n");
  std::vector<std::string> warnings;
  ASSERT_TRUE(write_pages_document(request, warnings));
  Written written = open_written(request);
  auto tables = pages_codec::iwork_read_tables(written.document);
  ASSERT_EQ(tables.size(), 1U);
  // Cell words lie in storages of their own and must be fetched into the table before the text of
  // a cell can be compared.
  pages_codec::iwork_fill_rich_text_cells(written.document, tables[0]);
  for (const pages_codec::TableCell& cell : tables[0].cells) {
    SCOPED_TRACE(cell.value.text);
    EXPECT_EQ(cell.value.kind, pages_codec::CellValueKind::RichText);
    EXPECT_EQ(cell.record.flags, 0x21070U);
  }
  // Row 0 is the header, so row 2 is the second body row; the emphasis on "black" is gone.
  EXPECT_EQ(pages_codec::iwork_cell_display_text(pages_codec::iwork_table_cell_at(tables[0], 2, 0)),
            "black coffee");
  expect_peers_read(request.output_path,
                    {"Prices", "Item\n", "Cost in euros\n", "green tea\n", "3\n", "black coffee\n", "4\n", "End"});
}

TEST(MarkdownToPages, RefusalsNameTheirCause) {
  TempDir tmp;
  DocHelperRequest wrong_format = request_for(tmp, "# A\n");
  wrong_format.input_format = "txt";
  // At the limit the input is read; one byte more is refused before the
  // preflight would see the bytes that are not UTF-8.
  const DocHelperRequest at_limit = request_for(tmp, "abc", 3, "at");
  // Four bytes against a limit of 3, and not valid UTF-8 either. Expecting the limit error, not
  // the decode error, proves which check comes first.
  DocHelperRequest over_limit = request_for(tmp, "ab\xFF\xFE", 3, "over");
  DocHelperRequest not_utf8 = request_for(tmp, "ab\xFF\n", 100, "bytes");
  DocHelperRequest text_limit = request_for(tmp, "abcdef\n", 100, "text");
  // The body text is seven characters with its line feed, one more than this limit.
  text_limit.output_bytes = 6;
  DocHelperRequest missing = request_for(tmp, "", 100, "gone");
  missing.input_path = (tmp / "missing.md").string();
  const struct {
    const char* name;
    DocHelperRequest request;
    std::string code;  // empty: success
    std::string detail;
  } cases[] = {
      {"format", wrong_format, "protocol", "Pages writer expects Markdown"},
      {"at the input limit", at_limit, "", ""},
      {"over the input limit", over_limit, "resourceLimit", "Pages Markdown input limit exceeded"},
      {"not UTF-8", not_utf8, "decode", "Markdown requires UTF-8: "},
      {"text limit", text_limit, "resourceLimit", "Pages text limit exceeded"},
      {"missing", missing, "io", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the output path, so a file found after a refusal can have come from this call alone.
    std::filesystem::remove(c.request.output_path);
    std::vector<std::string> warnings;
    const auto result = write_pages_document(c.request, warnings);
    // The one case that succeeds leaves "at.pages" behind, which is why the listing check further
    // down allows that name.
    if (c.code.empty()) {
      EXPECT_TRUE(result) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    // Just the start is compared, since a message such as the UTF-8 one goes on with details after
    // the expected part.
    EXPECT_TRUE(result.error().message.starts_with("Convert document '" + c.request.input_path + "': " + c.detail))
        << result.error().message;
    // A refusal leaves no output, and the listing shows no half-written file under another name.
    EXPECT_FALSE(std::filesystem::exists(c.request.output_path));
    for (const std::string& name : tmp.listing()) EXPECT_TRUE(name.ends_with(".md") || name == "at.pages") << name;
  }
}

TEST(MarkdownToPages, TitleComesFromTheRequestOrTheInputName) {
  // A given title wins, even an empty one. Otherwise the file name loses its last extension, so
  // "a.b.md" gives "a.b", while the leading dot of ".hidden" does not start an extension. A name
  // that is ".." or not UTF-8 falls back to "document".
  const struct {
    std::optional<std::string> title;
    const char* input;
    const char* expected;
  } cases[] = {
      {"Given", "/a/notes.md", "Given"}, {"", "/a/notes.md", ""},      {std::nullopt, "/a/notes.md", "notes"},
      {std::nullopt, "/a/a.b.md", "a.b"}, {std::nullopt, "/a/.hidden", ".hidden"}, {std::nullopt, "/a/..", "document"},
      {std::nullopt, "/a/\xFF.md", "document"}, {std::nullopt, "/a/plain", "plain"},
  };
  for (const auto& c : cases) {
    DocHelperRequest request;
    request.title = c.title;
    request.input_path = c.input;
    EXPECT_EQ(pages_document_title(request), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace quorvanta::engines::documents::pages
