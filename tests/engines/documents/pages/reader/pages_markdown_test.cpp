// Whole Pages documents to Markdown: headings, lists, literals, inline and
// page tables, text boxes, notes, page headers and footers, omissions, the
// output limit and the output file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/documents/pages/reader/pages_markdown.h"
#include "tests/engines/documents/pages/reader/pages_document_builder.h"
#include "tests/engines/documents/pages/reader/pages_report_document.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

using pages_test::pages_request;
using pages_test::PagesDocumentBuilder;
using pages_test::private_copies;
using pages_test::utf16_at;
using testing::TempDir;

pages_codec::IworkTextStyleSpec bold() { return pages_test::text_look(std::nullopt, 1); }

struct Converted {
  std::expected<Omissions, Failure> result;
  std::string markdown;
  std::vector<std::string> warnings;
};

Converted convert(PagesDocumentBuilder& builder, std::uint64_t output_bytes = 1 << 24) {
  TempDir dir;
  const auto input = builder.write_zip(dir / "report.pages");
  Converted converted;
  converted.result = read_pages_markdown(
      pages_request(input, dir / "report.md", 1 << 24, output_bytes), converted.warnings);
  converted.markdown = testing::read_file(dir / "report.md");
  EXPECT_TRUE(private_copies(dir.path()).empty());
  if (!converted.result) {
    EXPECT_FALSE(std::filesystem::exists(dir / "report.md"));
  }
  return converted;
}

TEST(PagesToMarkdown, HeadingsFromParagraphStyleNames) {
  PagesDocumentBuilder builder;
  builder.set_text("Report\nSection\nNot a heading\nNor this\nBody text\n   \nTop\n");
  builder.apply(0, 6, builder.paragraph_style("Title"));
  builder.apply(7, 14, builder.paragraph_style("Heading 2"));
  builder.apply(15, 28, builder.paragraph_style("heading 7"));
  builder.apply(29, 37, builder.paragraph_style("Heading two"));
  // Pages's own name of its top heading style.
  builder.apply(51, 54, builder.paragraph_style("Heading"));
  const Converted converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  EXPECT_EQ(converted.markdown,
            "# Report\n\n## Section\n\nNot a heading\n\nNor this\n\nBody text\n\n# Top\n\n");
  EXPECT_EQ(*converted.result, (Omissions{0, 0}));
  EXPECT_TRUE(converted.warnings.empty());
}

// How lists come out, by what the document says of them: their list
// styles (label type and number format per level, or those of the style a
// variation comes from), their levels and where they start again.
TEST(PagesToMarkdown, ListsStartAndCountAsTheDocumentSays) {
  const auto numbered = [](PagesDocumentBuilder& b) { return b.list_style("Numbers", {3, 3, 3}); };
  const struct {
    const char* name;
    std::string text;
    // Each (first word, style maker or none, level, start number).
    std::vector<std::tuple<std::string, int, std::uint64_t, std::uint64_t>> paragraphs;
    std::string markdown;
    bool first_is_heading = false;  // in the style "Heading"
  } cases[] = {
      {"two lists of one style, each started again at 1",
       "one\ntwo\nthree\nbetween\nuno\ndos\ntres\n",
       {{"one", 0, 0, 1}, {"two", 0, 0, 0}, {"three", 0, 0, 0}, {"between", -1, 0, 0},
        {"uno", 0, 0, 1}, {"dos", 0, 0, 0}, {"tres", 0, 0, 0}},
       "1. one\n2. two\n3. three\n\nbetween\n\n1. uno\n2. dos\n3. tres\n\n"},
      {"a list that goes on counting after a paragraph, and one started at 7",
       "one\ntwo\nbetween\nthree\nseven\n",
       {{"one", 0, 0, 1}, {"two", 0, 0, 0}, {"between", -1, 0, 0}, {"three", 0, 0, 0}, {"seven", 0, 0, 7}},
       "1. one\n2. two\n\nbetween\n\n3. three\n<!-- list: decimal -->\n7. seven\n\n"},
      {"levels count on their own; a deeper level starts anew under each item",
       "a\nb\nc\nd\ne\n",
       {{"a", 0, 0, 1}, {"b", 0, 1, 0}, {"c", 0, 1, 0}, {"d", 0, 0, 0}, {"e", 0, 1, 0}},
       "1. a\n    1. b\n    2. c\n2. d\n    1. e\n\n"},
      {"letters and roman numerals keep their numbers and are marked",
       "A item\nB item\ni item\nii item\n",
       {{"A item", 1, 0, 1}, {"B item", 1, 0, 0}, {"i item", 2, 0, 1}, {"ii item", 2, 0, 0}},
       "<!-- list: upper-alpha -->\n1. A item\n2. B item\n<!-- list: lower-roman -->\n1. i item\n2. ii "
       "item\n\n"},
      {"bullets, and picture bullets, are items too",
       "dot\npicture\nafter\n",
       {{"dot", 3, 0, 0}, {"picture", 4, 0, 0}, {"after", -1, 0, 0}},
       "- dot\n- picture\n\nafter\n\n"},
      {"a variation labels as the style it comes from; a heading keeps its label as text",
       "Intro\nitem\n",
       {{"Intro", 5, 0, 2}, {"item", 5, 0, 0}},
       "# II. Intro\n\n<!-- list: upper-roman -->\n3. item\n\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PagesDocumentBuilder builder;
    builder.set_text(c.text);
    std::vector<std::uint64_t> styles = {numbered(builder), builder.list_style("Letters", {3}, {9}),
                                         builder.list_style("Roman", {3}, {6}), builder.list_style("Dots", {2}),
                                         builder.list_style("Pictures", {1})};
    styles.push_back(builder.list_variation(builder.list_style("Roman parent", {3}, {3})));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> levels;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> starts;
    for (const auto& [word, style, level, number] : c.paragraphs) {
      const std::uint64_t at = utf16_at(c.text, word + "\n");
      const std::uint64_t end = at + pages_codec::iwork_utf16_length(word);
      if (style >= 0) builder.apply(at, end, styles.at(static_cast<std::size_t>(style)));
      levels.emplace_back(at, level);
      starts.emplace_back(at, number);
    }
    if (c.first_is_heading) builder.apply(0, 5, builder.paragraph_style("Heading"));
    builder.levels(levels);
    builder.list_starts(starts);
    const auto converted = convert(builder);
    ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
    EXPECT_EQ(converted.markdown, c.markdown);
  }
}

TEST(PagesToMarkdown, BulletedAndNumberedLiteralsOfListParagraphStyles) {
  PagesDocumentBuilder builder;
  const std::string text = "\t\xE2\x80\xA2 Word\n1. Item one\n3. *x* [y](z)\nplain after\n";
  builder.set_text(text);
  builder.apply(0, utf16_at(text, "1. Item"), builder.paragraph_style("Bulleted list 1"));
  const std::uint64_t numbered = builder.paragraph_style("Numbered list 1");
  builder.apply(utf16_at(text, "1. Item"), utf16_at(text, "plain") - 1, numbered);
  builder.character(utf16_at(text, "3."), utf16_at(text, "3.") + 1, bold());
  const auto converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  // The number in bold keeps the Markdown from starting with "3\. ": the
  // text after the number comes from the paragraph, escaped like any run.
  // A list line goes no deeper than the lists open before it (more would
  // read as code); 3 does not follow 1, so it starts a list of its own.
  EXPECT_EQ(converted.markdown,
            "- Word\n1. Item one\n<!-- list: decimal -->\n3. \\*x\\* \\[y\\](z)\n\nplain after\n\n");
}

// Every text of a document, the body's and the rest: footnotes become
// Markdown notes, a text box comes where it is anchored, the page header
// and footer are marked for the writers, each list starts at 1 and the
// lettered one is marked, and a line break in a table cell stays one.
TEST(PagesToMarkdown, NotesTextBoxesPageMarginsListsAndCellLineBreaks) {
  auto builder = pages_test::notes_report();
  const auto converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  EXPECT_EQ(converted.markdown, pages_test::kNotesReportMarkdown);
  // The box's words are written: it is no picture left out.
  EXPECT_EQ(*converted.result, (Omissions{0, 0}));
  EXPECT_TRUE(converted.warnings.empty());
}

TEST(PagesToMarkdown, TableInlineSplitsItsParagraph) {
  PagesDocumentBuilder builder;
  const std::string text = "Before X after\nNext\n";
  builder.set_text(text);
  const std::uint64_t table = builder.page_table(1, {{"a", "b"}, {"c", "d"}});
  builder.anchor_inline(table, utf16_at(text, "X"));
  const auto converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  EXPECT_EQ(converted.markdown,
            "Before \n\n\n| a | b |\n| --- | --- |\n| c | d |\n\n after\n\nNext\n\n");
}

TEST(PagesToMarkdown, PageTablesFollowTheirPageBreaksAndUnplacedOnesTheEnd) {
  PagesDocumentBuilder builder;
  const std::string text = "One\fTwo\fThree\n";
  builder.set_text(text);
  const std::uint64_t unplaced = builder.page_table(1, {{"u"}});
  builder.unplace(unplaced);
  builder.page_table(3, {{"p3"}});
  builder.page_table(2, {{"p2"}});
  builder.page_table(1, {{"p1"}});
  const auto converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  const auto table = [](std::string_view cell) {
    return "\n| " + std::string(cell) + " |\n| --- |\n\n";
  };
  EXPECT_EQ(converted.markdown, "One\n\n" + table("p1") + "Two\n\n" + table("p2") + "Three\n\n" +
                                    table("p3") + table("u"));
}

TEST(PagesToMarkdown, PicturesShapesAndUnusableLinksAreCounted) {
  PagesDocumentBuilder builder;
  const std::string text = "Files at ftp here and the site\n";
  builder.set_text(text);
  builder.drawable(3005);  // a picture
  builder.drawable(2011);  // a shape
  builder.fields(
      {{utf16_at(text, "ftp"), utf16_at(text, "ftp") + 8, 2032, "ftp://example.com"},
       {utf16_at(text, "site"), utf16_at(text, "site") + 4, 2032, "https://example.com"}});
  const auto converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  EXPECT_EQ(*converted.result, (Omissions{2, 1}));
  EXPECT_EQ(converted.warnings, std::vector<std::string>{std::string(kPagesPicturesWarning)});
  EXPECT_EQ(converted.markdown, "Files at ftp here and the [site](<https://example.com>)\n\n");
}

TEST(PagesToMarkdown, OutputOfExactlyTheLimitIsWrittenAndOneByteMoreIsNot) {
  PagesDocumentBuilder builder;
  builder.set_text("Some words\nMore words\n");
  const std::string expected = "Some words\n\nMore words\n\n";
  const auto exact = convert(builder, expected.size());
  ASSERT_TRUE(exact.result.has_value()) << exact.result.error().message;
  EXPECT_EQ(exact.markdown, expected);
  const auto over = convert(builder, expected.size() - 1);
  ASSERT_FALSE(over.result.has_value());
  EXPECT_EQ(over.result.error().code, "resourceLimit");
  EXPECT_TRUE(over.result.error().message.ends_with("': Pages Markdown limit exceeded"));
}

TEST(PagesToMarkdown, ExistingOutputIsNeitherReplacedNorRemoved) {
  PagesDocumentBuilder builder;
  builder.set_text("Words\n");
  TempDir dir;
  const auto input = builder.write_zip(dir / "report.pages");
  dir.write("report.md", "mine");
  std::vector<std::string> warnings;
  const auto result = read_pages_markdown(pages_request(input, dir / "report.md"), warnings);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "io");
  EXPECT_EQ(testing::read_file(dir / "report.md"), "mine");
  EXPECT_TRUE(private_copies(dir.path()).empty());
}

TEST(PagesToMarkdown, OutputLeftHalfWrittenIsRemoved) {
  // The private copy stays small (the text compresses well); the Markdown
  // does not fit under the file size limit, so writing it fails midway.
  PagesDocumentBuilder builder;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "A line of the same words.\n";
  builder.set_text(text);
  TempDir dir;
  const auto input = builder.write_zip(dir / "report.pages");
  ASSERT_LT(std::filesystem::file_size(input), 60000U);
  std::vector<std::string> warnings;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 65536;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto result = read_pages_markdown(pages_request(input, dir / "report.md"), warnings);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "io");
  EXPECT_FALSE(std::filesystem::exists(dir / "report.md"));
  EXPECT_TRUE(private_copies(dir.path()).empty());
}

}  // namespace
}  // namespace quorvanta::engines::documents
