// Whole Pages documents to Markdown: headings, lists, literals, inline and
// page tables, omissions, the output limit and the output file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/documents/pages/reader/pages_markdown.h"
#include "tests/engines/documents/pages/reader/pages_document_builder.h"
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
  builder.set_text("Report\nSection\nNot a heading\nNor this\nBody text\n   \n");
  builder.apply(0, 6, builder.paragraph_style("Title"));
  builder.apply(7, 14, builder.paragraph_style("Heading 2"));
  builder.apply(15, 28, builder.paragraph_style("heading 7"));
  builder.apply(29, 37, builder.paragraph_style("Heading two"));
  const Converted converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  EXPECT_EQ(converted.markdown,
            "# Report\n\n## Section\n\nNot a heading\n\nNor this\n\nBody text\n\n");
  EXPECT_EQ(*converted.result, (Omissions{0, 0}));
  EXPECT_TRUE(converted.warnings.empty());
}

TEST(PagesToMarkdown, ListsFromListStylesCountPerLevelWithoutReset) {
  PagesDocumentBuilder builder;
  const std::string text = "one\ntwo\n\nbetween\nfour\nfive\ntop\nnested\ndeep\n";
  builder.set_text(text);
  const std::uint64_t numbered = builder.list_style("Numbers", {3, 3, 3});
  const std::uint64_t bullets = builder.list_style("Bullets", {2, 2, 2});
  builder.apply(0, utf16_at(text, "between"), numbered);  // one, two and the blank one
  builder.apply(utf16_at(text, "four"), utf16_at(text, "top"), numbered);
  builder.apply(utf16_at(text, "top"), text.size(), bullets);
  builder.levels({{0, 0},
                  {utf16_at(text, "top"), 0},
                  {utf16_at(text, "nested"), 1},
                  {utf16_at(text, "deep"), 2}});
  const auto converted = convert(builder);
  ASSERT_TRUE(converted.result.has_value()) << converted.result.error().message;
  EXPECT_EQ(converted.markdown,
            "1. one\n2. two\nbetween\n\n4. four\n5. five\n- top\n    - nested\n        - deep\n");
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
  EXPECT_EQ(converted.markdown, "    - Word\n1. Item one\n3. \\*x\\* \\[y\\](z)\nplain after\n\n");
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
