/*
 * Checks two kinds of HTML comment mark used in Markdown text: the label style of a list, and the
 * header or footer text of a page. Both tests write a mark, compare it with its exact text and
 * read it back, also with a line end behind it. Item labels are checked beside the list kind that
 * shapes them.
 */
#include "core/textconv/markdown_marks.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

TEST(MarkdownMarks, ListLabelsReadBackAndCount) {
  const struct {
    ListLabelKind kind;
    std::string_view mark;
    // Letters have no zero, so 27 follows Z as AA. Numbers a style cannot spell, 0 in letters and
    // 4000 in Roman numerals, come out as plain digits.
    std::vector<std::pair<std::uint64_t, std::string_view>> labels;
  } cases[] = {
      {ListLabelKind::Decimal, "<!-- list: decimal -->", {{1, "1"}, {12, "12"}}},
      {ListLabelKind::UpperAlpha, "<!-- list: upper-alpha -->", {{1, "A"}, {26, "Z"}, {27, "AA"}, {0, "0"}}},
      {ListLabelKind::LowerAlpha, "<!-- list: lower-alpha -->", {{3, "c"}, {52, "az"}}},
      {ListLabelKind::UpperRoman, "<!-- list: upper-roman -->", {{4, "IV"}, {1994, "MCMXCIV"}, {4000, "4000"}}},
      {ListLabelKind::LowerRoman, "<!-- list: lower-roman -->", {{9, "ix"}, {40, "xl"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    EXPECT_EQ(list_label_mark(c.kind), c.mark);
    EXPECT_EQ(read_list_label_mark(std::string(c.mark) + "\n"), c.kind);
    for (const auto& [number, label] : c.labels) EXPECT_EQ(list_item_label(c.kind, number), label) << number;
  }
  for (std::string_view other : {"<!-- list: square -->", "<!-- page header: x -->", "<!--list: decimal-->", ""}) {
    EXPECT_FALSE(read_list_label_mark(other)) << other;
  }
}

TEST(MarkdownMarks, PageMarginsStayOnOneLineAndInTheComment) {
  // A "-->" in the text would close the HTML comment early and a line end would split the mark, so
  // the writer changes both. Reading back gives the changed text, not the original.
  const PageMarginText header{false, "Report --> draft\nsecond line"};
  const std::string mark = page_margin_mark(header);
  EXPECT_EQ(mark, "<!-- page header: Report -- > draft second line -->");
  const auto read = read_page_margin_mark(mark);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->footer);
  EXPECT_EQ(read->text, "Report -- > draft second line");
  const auto footer = read_page_margin_mark(page_margin_mark({true, "Page 3"}) + "\n");
  ASSERT_TRUE(footer);
  EXPECT_TRUE(footer->footer);
  EXPECT_EQ(footer->text, "Page 3");
  EXPECT_FALSE(read_page_margin_mark("<!-- list: decimal -->"));
}

}  // namespace
}  // namespace quorvanta::core
