/*
 * Checks how Markdown text turns into a block model and where that conversion refuses its input.
 * The model, table and limit tests go through the local preflight helper, which runs two entry
 * points on the same input and expects equal results. Expected trees and errors are compared
 * whole. Table row and cell limits are tested one layer lower, by feeding start and end events to
 * a MarkdownWalk. The deadline test calls the entry point that takes a job context directly,
 * because it has to move that job's clock first.
 */
#include <gtest/gtest.h>

#include "core/document/markdown_walk.h"
#include "core/document/preflight.h"
#include "document_fixture.h"

namespace quorvanta::core {
namespace {

using namespace document_testing;
namespace blk = document_block;
namespace inl = document_inline;

const std::filesystem::path kPath = "/tmp/notes.md";
// 16,777,216, large enough that a test passing it for one budget only meets the other limit under
// test.
constexpr std::uint64_t kRoomy = 1 << 24;

Result<MarkdownDocument> preflight(std::string_view input, std::uint64_t bytes = kRoomy,
                                   std::uint64_t units = kRoomy) {
  // A new job for each call keeps one case's clock or cancellation state out of the next.
  TestJob job;
  auto with_job = preflight_markdown_document(input, bytes, units, kPath, job.context);
  auto without = preflight_markdown_for_pages(input, bytes, units, kPath);
  // A mismatch is recorded without ending the test, and the caller still gets the result of the
  // variant with a job. The other variant's result is seen only through this comparison.
  EXPECT_EQ(with_job, without);
  return with_job;
}

// Kind, operation and path are fixed here, so comparing with this error also checks those three
// and not just the wording.
Error limit(std::string_view detail) {
  return error_new(ErrorKind::LimitsExceeded, "convert document", kPath, std::string(detail));
}

DocumentInline strong(DocumentInlines children) { return DocumentInline{inl::Strong{std::move(children)}}; }
DocumentInline link(std::string url, DocumentInlines children) {
  return DocumentInline{inl::Link{std::move(url), std::move(children)}};
}

struct ModelCase {
  const char* name;
  std::string input;
  DocumentBlocks blocks;
  // The default lets a case without pictures stop after its blocks; a case that drops an image
  // adds true as its last value.
  bool images_omitted = false;
};

TEST(MarkdownPreflight, BuildsTheModel) {
  // Inline tags split the text around them, giving the three texts "a ", "c" and " d", while an
  // HTML block joins its text across tags and line ends into the single "A fast thing.". A refused
  // link or an image still leaves its words behind, so the expected tree holds plain text in its
  // place.
  const std::vector<ModelCase> cases = {
      {"only byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF", {}},
      {"strong text in a tight list item", "- **a**\n- b\n",
       {DocumentBlock{blk::List{std::nullopt,
                                {{paragraph({strong({text("a")})})}, {paragraph({text("b")})}}}}}},
      {"ordered list keeps its start", "3. x\n",
       {DocumentBlock{blk::List{3, {{paragraph({text("x")})}}}}}},
      {"image leaves its alt text", "![ABC](pic.png)\n", {paragraph({text("ABC")})}, true},
      {"javascript link loses the link", "[t](javascript:alert(1))\n", {paragraph({text("t")})}},
      {"upper-case scheme loses the link", "[t](HTTPS://example.com)\n", {paragraph({text("t")})}},
      {"spaced destination loses the link", "[t](<http://a b>)\n", {paragraph({text("t")})}},
      {"fragment link kept", "[t](#part)\n", {paragraph({link("#part", {text("t")})})}},
      {"mailto link kept", "[t](mailto:a@b.c)\n", {paragraph({link("mailto:a@b.c", {text("t")})})}},
      {"strikethrough stays literal", "~~gone~~\n", {paragraph({text("~~gone~~")})}},
      {"task box stays literal", "- [ ] todo\n",
       {DocumentBlock{blk::List{std::nullopt, {{paragraph({text("[ ] todo")})}}}}}},
      {"HTML block keeps its text", "<div>\nhidden\n</div>\n\nshown\n",
       {paragraph({text("hidden")}), paragraph({text("shown")})}},
      {"centred picture and paragraph of a README",
       "<p align=center>\n  <img src=\"logo.png\" alt=\"Logo &amp; mark\" width=200>\n</p>\n\n"
       "<div align=\"center\">A <b>fast</b>\n  thing.<br>Next &lt;line&gt;<!-- note --></div>\n",
       {paragraph({text("Logo & mark")}), paragraph({text("A fast thing."), hard_break(), text("Next <line>")})},
       true},
      {"HTML table cells, script and style", "<table>\n<tr><td>a</td><td>b</td></tr>\n</table>\n\n"
       "<script>var x = 1;</script>\n<style>p { }</style>\n",
       {paragraph({text("a")}), paragraph({text("b")})}},
      {"inline HTML tags vanish", "a <b>c</b> d\n", {paragraph({text("a "), text("c"), text(" d")})}},
      {"inline line break", "a<br>b <br/> c\n", {paragraph({text("a"), hard_break(), text("b "), hard_break(), text(" c")})}},
      {"heading, code, rule and quote", "# T\n\n```sh\nls\n```\n\n---\n\n> q\n",
       {DocumentBlock{blk::Heading{{text("T")}, 1}}, DocumentBlock{blk::Code{"ls\n"}},
        DocumentBlock{blk::Rule{}}, DocumentBlock{blk::Quote{{paragraph({text("q")})}}}}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = preflight(c.input);
    // The streamed error is evaluated only when the assertion fails, which is the only time the
    // result holds one. A failure here leaves the whole test, so later cases do not run; the
    // comparisons below let the loop go on.
    ASSERT_TRUE(document.has_value()) << error_text(document.error());
    EXPECT_EQ(document->blocks, c.blocks);
    EXPECT_EQ(document->images_omitted, c.images_omitted);
  }
}

TEST(MarkdownPreflight, Tables) {
  // The body row has two cells under three columns, which is what the empty third cell expected
  // below comes from.
  const auto document = preflight("| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 |\n");
  ASSERT_TRUE(document.has_value()) << error_text(document.error());
  ASSERT_EQ(document->blocks.size(), 1U);
  const auto& table = std::get<blk::Table>(document->blocks[0].value).table;
  EXPECT_EQ(table.alignments,
            (std::vector<CellAlignment>{CellAlignment::Left, CellAlignment::Center, CellAlignment::Right}));
  EXPECT_EQ(table.header, (DocumentRow{{text("a")}, {text("b")}, {text("c")}}));
  // The missing cell is filled with an empty one, so the row is as wide as the header.
  EXPECT_EQ(table.rows, (std::vector<DocumentRow>{{{text("1")}, {text("2")}, {}}}));
  EXPECT_TRUE(document_has_table(document->blocks));

  // Builds a header line and its delimiter line with n columns and no body: n = 2 gives "|a|a|"
  // and "|-|-|".
  const auto columns = [](int n) {
    std::string head = "|", rule = "|";
    for (int i = 0; i < n; ++i) {
      head += "a|";
      rule += "-|";
    }
    return head + "\n" + rule + "\n";
  };
  const auto widest = preflight(columns(256));
  EXPECT_TRUE(widest.has_value()) << error_text(widest.error());
  // 256 columns were accepted just above, so this one extra column marks the exact edge.
  const auto wide = preflight(columns(257));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error(), limit("table column limit exceeded"));
}

// Row and cell limits lie beyond what the event limit lets a real document
// reach, so the walk is driven with events of its own here.
struct WalkDriver {
  MarkdownWalk walk{MarkdownWalkLimits{kRoomy, kRoomy, 1 << 22}, kPath};
  // Must be filled before the Table start event is sent, since element() reads it when it builds
  // that event.
  std::vector<std::uint8_t> alignments;
  // Sends one start or end event and hands back the walk's verdict on it. Nothing here checks
  // nesting, so callers must pair their starts and ends themselves.
  Result<void> element(MarkdownElement which, bool start) {
    MarkdownEvent event;
    event.kind = start ? MarkdownEventKind::Start : MarkdownEventKind::End;
    event.element = which;
    if (which == MarkdownElement::Table) event.alignments = alignments;
    return walk.take(event);
  }
  // Wraps empty cells in one row. The first refusal ends the row at once, leaving the remaining
  // cells and the row's end event unsent, so a driver that has failed should not be fed further.
  Result<void> row(MarkdownElement kind, std::size_t cells) {
    QV_TRY(element(kind, true));
    for (std::size_t i = 0; i < cells; ++i) {
      QV_TRY(element(MarkdownElement::TableCell, true));
      QV_TRY(element(MarkdownElement::TableCell, false));
    }
    return element(kind, false);
  }
  // Opens a table of `columns` with a header and adds `rows` body rows;
  // answers the first failure and the 1-based body row it came at.
  std::pair<std::size_t, std::optional<Error>> table(std::size_t columns, std::size_t rows) {
    // One alignment per column, so the width declared by the table agrees with the rows that
    // follow.
    alignments.assign(columns, 0);
    // Row 0 stands for a failure at the table's start or in its header, before any body row was
    // tried.
    if (auto opened = element(MarkdownElement::Table, true); !opened) return {0, opened.error()};
    if (auto head = row(MarkdownElement::TableHead, columns); !head) return {0, head.error()};
    for (std::size_t i = 1; i <= rows; ++i) {
      if (auto body = row(MarkdownElement::TableRow, columns); !body) return {i, body.error()};
    }
    // A refusal on closing is reported as rows + 1, which cannot be confused with a failure in one
    // of the body rows.
    if (auto closed = element(MarkdownElement::Table, false); !closed) return {rows + 1, closed.error()};
    return {rows, std::nullopt};
  }
};

TEST(MarkdownPreflight, TableRowAndCellLimits) {
  const Error rows = limit("table row or cell limit exceeded");
  {
    WalkDriver driver;
    // The header counts too: 8,191 body rows and the header make 8,192 rows of 4 cells, 32,768
    // cells in total, and still pass.
    EXPECT_EQ(driver.table(4, 8'191).second, std::nullopt);
    auto document = driver.walk.finish();
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(std::get<blk::Table>(document->blocks.at(0).value).table.rows.size(), 8'191U);
  }
  {
    WalkDriver driver;
    // One more row brings 8,193 × 4 = 32,772 cells, and the refusal arrives in that very row. The
    // row count is not what stops it, since the next case gets further with narrower rows.
    EXPECT_EQ(driver.table(4, 8'192), std::make_pair(std::size_t{8'192}, std::optional<Error>(rows)));
  }
  {
    WalkDriver driver;
    // With 2 columns the cells stay low, 10,001 × 2 = 20,002, so here the number of rows decides.
    // Body row 9,999, the 10,000th with the header, was still taken.
    EXPECT_EQ(driver.table(2, 10'000), std::make_pair(std::size_t{10'000}, std::optional<Error>(rows)));
  }
  {
    // A body row with a missing cell reaches the table check.
    WalkDriver driver;
    // Two columns are declared but the row below brings one cell. Events sent straight to the walk
    // are not padded, unlike the short row in the Tables test.
    driver.alignments.assign(2, 'c');
    ASSERT_TRUE(driver.element(MarkdownElement::Table, true).has_value());
    // The short row itself is accepted; the mismatch comes to light only when the table is closed.
    ASSERT_TRUE(driver.row(MarkdownElement::TableRow, 1).has_value());
    EXPECT_EQ(driver.element(MarkdownElement::Table, false).error(),
              limit("table rows must have equal column counts"));
  }
}

TEST(MarkdownPreflight, Limits) {
  struct LimitCase {
    const char* name;
    std::string input;
    std::uint64_t bytes;
    std::uint64_t units;
    // No value means the input must be accepted; otherwise this is the detail of a LimitsExceeded
    // error.
    std::optional<std::string> failure;
  };
  // Gives n quote markers and a one-letter paragraph. At 63 quotes the paragraph is refused while
  // indented code still fits, so a paragraph takes up more depth than a code block does.
  const auto quotes = [](int n) { return std::string(static_cast<std::size_t>(n), '>') + " p\n"; };
  // Pass a multiple of 3, because the division drops any remainder: 32,763 gives 10,921 lines of
  // exactly 3 events. Adding "*a*" brings 5 more (paragraph and emphasis starts, text, two ends),
  // 32,768 in all, and the " b" after it adds one further text event.
  const auto events = [](int n) {
    // Every line is a paragraph (start, text, end) and the text adds nothing.
    std::string out;
    for (int i = 0; i < n / 3; ++i) out += "p\n\n";
    return out;
  };
  // Text is counted in UTF-16 units, so "ab" with one emoji is 4 units and breaks a limit of 3.
  // With a limit of 0 even a table cell or a line break is refused, which shows that such
  // structure is charged to the text budget as well.
  const std::vector<LimitCase> cases = {
      {"exactly the byte limit", "abcd", 4, 100, std::nullopt},
      {"one byte over", "abcde", 4, 100, "Markdown preflight byte limit exceeded"},
      {"text units", "ab\xF0\x9F\x98\x80", 100, 3, "Markdown text allocation limit exceeded"},
      {"text limit 0 and a table cell", "|a|\n|-|\n", 100, 0, "Markdown text allocation limit exceeded"},
      {"text limit 0 and a break", "a  \nb", 100, 0, "Markdown text allocation limit exceeded"},
      {"62 nested quotes", quotes(62), kRoomy, kRoomy, std::nullopt},
      {"63 nested quotes", quotes(63), kRoomy, kRoomy, "Markdown nesting limit exceeded (maximum 64)"},
      {"code inside 63 nested quotes", std::string(63, '>') + "     code\n", kRoomy, kRoomy, std::nullopt},
      // The event limit follows the text budget, 16 units an event, and is
      // never below 32,768.
      {"32,768 events", events(32'763) + "*a*", kRoomy, 32'768 * 16, std::nullopt},
      {"32,769 events", events(32'763) + "*a* b", kRoomy, 32'768 * 16, "Markdown node count limit exceeded"},
      {"65,534 events", events(65'529) + "*a*", kRoomy, 65'534 * 16, std::nullopt},
      {"65,535 events", events(65'529) + "*a* b", kRoomy, 65'534 * 16, "Markdown node count limit exceeded"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = preflight(c.input, c.bytes, c.units);
    if (!c.failure) {
      EXPECT_TRUE(document.has_value()) << error_text(document.error());
    } else {
      ASSERT_FALSE(document.has_value());
      EXPECT_EQ(document.error(), limit(*c.failure));
    }
  }
}

TEST(MarkdownPreflight, ALongChangelogFitsTheBudgetsOfAGibibyte) {
  // 1.2 MB of release notes: some 150,000 events, far above 32,768.
  std::string changelog = "# Changelog\n";
  // The size is tested once per release, so the text ends slightly above 1,200,000 bytes with its
  // last release complete.
  for (int release = 0; changelog.size() < 1'200'000; ++release) {
    changelog += "\n## [" + std::to_string(release) + ".0.0]\n\n### Fixed\n\n";
    for (int item = 0; item < 8; ++item) {
      changelog += "- Fix `thing` in [#" + std::to_string(item) + "](https://example.org/pull/" +
                   std::to_string(item) + ") when **bold** and *emphasis* meet\n";
    }
  }
  const std::uint64_t gibibyte = 1ull << 30;
  // The second budget is 8,388,608 units; at 16 units an event that allows 524,288 events, well
  // above what this text produces.
  const auto document = preflight(changelog, gibibyte / 2, gibibyte / 128);
  ASSERT_TRUE(document.has_value()) << error_text(document.error());
  // A release is about 700 bytes and gives three blocks, two headings and a list. Some 1,700
  // releases therefore make a little over 5,100 blocks, so longer item lines above could push the
  // count below this bound.
  EXPECT_GT(document->blocks.size(), 5'000u);
}

TEST(MarkdownPreflight, EncodingAndDeadline) {
  // The lone lead byte at index 1 starts a two-byte sequence that the input does not finish.
  const auto bad = preflight("a\xC3", kRoomy, kRoomy);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), error_new(ErrorKind::DecodeFailed, "convert document", kPath,
                                   "Markdown requires UTF-8: incomplete utf-8 byte sequence from index 1"));
  TestJob job;
  // Moves the job's clock past its deadline before the call, so even this tiny input must be
  // refused.
  job.now += std::chrono::hours(2);
  const auto late = preflight_markdown_document("text", kRoomy, kRoomy, kPath, job.context);
  ASSERT_FALSE(late.has_value());
  // The expected error comes from the same context, so the test does not repeat its wording and
  // holds only if the conversion passes that error on unchanged.
  EXPECT_EQ(late.error(), check_job_deadline(job.context).error());
}

TEST(MarkdownPreflight, SafeLinkTargets) {
  // Schemes are matched in lower case only. A no-break space, DEL and U+0085 are refused like a
  // plain space, and quotes, angle brackets and backslashes are refused even in a fragment. One
  // literal is split before its "b" because that letter is a hex digit and would be read as part
  // of the escape.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://a.b/c?d=e", true},  {"http://x", true},     {"mailto:a@b", true},
      {"#frag", true},              {"", false},            {"javascript:x", false},
      {"HTTP://x", false},          {"ftp://x", false},     {"http://a b", false},
      {"http://a\xC2\xA0" "b", false}, {"http://a\x7F", false}, {"http://a\xC2\x85", false},
      {"http://\"", false},         {"#'", false},          {"#<", false},
      {"#>", false},                {"#\\", false},         {"relative/path", false},
  };
  for (const auto& [target, safe] : cases) EXPECT_EQ(is_safe_link_target(target), safe) << target;
}

}  // namespace
}  // namespace quorvanta::core
