/*
 * Checks the conversions between plain text, Markdown and HTML that go through one writer, which
 * takes the text, the names of both formats, a path for errors and a budget. Plain text is escaped
 * so that it reads literally in the target, while Markdown is parsed first and then rendered as a
 * page or as bare text. The tests compare exact bytes and pass pages and Markdown on to the
 * matching checker. Later ones shrink single limits of the budget, or cancel it beforehand, and
 * expect an error in place of partial output. The link rule that decides which destinations become
 * anchors is tested by itself at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/textconv/html_output.h"
#include "core/textconv/text_validation.h"
#include "textconv_fixture.h"

namespace quorvanta::core {
namespace {

using testing::page;
using testing::test_budget;

const std::filesystem::path kPath = "/in/notes.txt";

TEST(HtmlOutput, WritesTheExpectedBytes) {
  struct Case {
    std::string name;
    std::string_view source;
    std::string_view extension;
    std::string text;
    std::string expected;
  };
  // To Markdown, escaping the first character of an indent is enough: "&#32;" followed by three
  // spaces no longer opens a code block. From Markdown, raw HTML is escaped in a page but its tags
  // are dropped in plain text, a refused link leaves its label, and an image leaves its
  // alternative text. A code block takes its class from the first word after the fence, so "rust
  // x" gives language-rust.
  const Case cases[] = {
      {"number sign", "txt", "md", "# not a heading\n", "\\# not a heading\n"},
      {"digit and full stop", "txt", "md", "1. one\n", "1\\. one\n"},
      {"hyphen", "txt", "md", "- item\n", "\\- item\n"},
      {"ampersand", "txt", "md", "a & b\n", "a &amp; b\n"},
      {"four spaces", "txt", "md", "    code\n", "&#32;   code\n"},
      {"tab", "txt", "md", "\tx\n", "&#9;x\n"},
      // A reader drops a byte-order mark before the first line: what follows
      // invisible marks counts as the line's start.
      {"tab after a mark", "txt", "md", "\xEF\xBB\xBF\tx\n", "\xEF\xBB\xBF&#9;x\n"},
      {"spaces after two marks", "txt", "md", "a\n\xEF\xBB\xBF\xEF\xBB\xBF    y\n",
       "a\n\xEF\xBB\xBF\xEF\xBB\xBF&#32;   y\n"},
      {"spaces only", "txt", "md", "a\n   \nb", "a\n   \nb"},
      {"every escape", "txt", "md", "a_b *c* [d](e) `f` <g> h!|~={}+",
       "a\\_b \\*c\\* \\[d\\]\\(e\\) \\`f\\` \\<g\\> h\\!\\|\\~\\=\\{\\}\\+"},
      {"empty to md", "txt", "md", "", ""},
      {"paragraphs", "txt", "html", "a\n\n\n\nb\n", page("<p>a</p>\n<p>b</p>\n")},
      {"adjacent lines", "txt", "html", "a\nb", page("<p>a<br>\nb</p>\n")},
      {"escapes", "txt", "html", "x < y & 'z' \"q\" >",
       page("<p>x &lt; y &amp; &#39;z&#39; &quot;q&quot; &gt;</p>\n")},
      {"indent kept", "txt", "html", "  indented\n", page("<p>  indented</p>\n")},
      {"empty to html", "txt", "html", "", page("")},
      {"heading and list", "md", "txt", "# Title\n\n- a\n- b\n", "Title\n\n\u2022 a\n\u2022 b\n"},
      {"inline html", "md", "txt", "Some <b>bold</b> &amp; text\n", "Some bold & text\n"},
      {"thematic break", "md", "txt", "a\n\n---\n\nb\n", "a\n\n\n---\nb\n"},
      {"image and link", "md", "txt", "![alt](x.png) [l](http://x)\n", "alt l\n"},
      {"empty md to txt", "md", "txt", "", ""},
      {"unsafe link", "md", "html", "[x](javascript:alert(1))", page("<p>x</p>\n")},
      {"safe links", "md", "html", "[a](https://e.org) [b](/p) [c](#f)",
       page("<p><a href=\"https://e.org\">a</a> <a href=\"/p\">b</a> <a href=\"#f\">c</a></p>\n")},
      {"image", "md", "html", "![alt *text*](i.png)", page("<p>alt <em>text</em></p>\n")},
      {"script block", "md", "html", "<script>alert(1)</script>\n",
       page("&lt;script&gt;alert(1)&lt;/script&gt;\n")},
      {"inline html escaped", "md", "html", "a <b>b</b>", page("<p>a &lt;b&gt;b&lt;/b&gt;</p>\n")},
      {"blocks", "md", "html", "## H\n\n> q\n\n3. a\n4. b\n\n```rust x\n<a>\n```\n\n***\n",
       page("<h2>H</h2>\n<blockquote>\n<p>q</p>\n</blockquote>\n<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n"
            "</ol>\n<pre><code class=\"language-rust\">&lt;a&gt;\n</code></pre>\n<hr />\n")},
      {"title and hard break", "md", "html", "[t](/p \"a\\\"b\") `c`  \nx",
       page("<p><a href=\"/p\" title=\"a&quot;b\">t</a> <code>c</code><br />\nx</p>\n")},
      {"empty md to html", "md", "html", "", page("")},
  };
  for (const Case& c : cases) {
    const auto written = write_html_document(c.text, c.source, c.extension, kPath, test_budget());
    ASSERT_TRUE(written.has_value()) << c.name << ": " << written.error().detail;
    EXPECT_EQ(*written, c.expected) << c.name;
    if (c.extension == "html") {
      // The writer and the checker must agree: a page that the writer produces and the checker
      // refuses fails here, even if its bytes match the row.
      EXPECT_TRUE(validate_standalone_html(*written, kPath, test_budget())) << c.name;
    }
    if (c.extension == "md") {
      EXPECT_TRUE(check_literal_markdown(*written, kPath, test_budget())) << c.name;
    }
  }
  // An empty page is just the fixed head and tail. The rows above build their expectations with
  // the same helper, so this size notices a change in those parts that both sides would share.
  EXPECT_EQ(page("").size(), 119u);
}

TEST(HtmlOutput, EscapesEachCharacterAtEveryPlaceOfALongRun) {
  // Runs are looked at eight bytes at a time: each character that is
  // replaced is met at every offset within and across those words.
  struct Case {
    std::string_view source;
    char c;
    std::string_view escaped;
  };
  // The source format matters: an apostrophe becomes a reference when it comes from plain text but
  // stays as it is when it comes from Markdown.
  const Case cases[] = {{"txt", '&', "&amp;"},  {"txt", '<', "&lt;"}, {"txt", '>', "&gt;"},
                        {"txt", '"', "&quot;"}, {"txt", '\'', "&#39;"}, {"md", '"', "&quot;"},
                        {"md", '\'', "'"},      {"md", '<', "&lt;"}};
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(::testing::Message() << c.source << " " << c.c << " at " << at);
      // The two fillers always add up to 19, so the text is 20 bytes long: two full words of eight
      // and a rest of four. Offset 7 ends the first word, 8 begins the second, and 16 to 19 fall
      // in the rest.
      const std::string before(at, 'a'), after(19 - at, 'b');
      const auto written = write_html_document(before + c.c + after, c.source, "html", kPath, test_budget());
      ASSERT_TRUE(written.has_value()) << written.error().detail;
      EXPECT_EQ(*written, page("<p>" + before + std::string(c.escaped) + after + "</p>\n"));
    }
  }
}

TEST(HtmlOutput, RendersALargeTextAsItsPieces) {
  // Far more than the parser's first region, with a paragraph of 1.5 MiB,
  // whose buffers outgrow the regions' largest class.
  const std::string long_paragraph = testing::repeat("word ", 300'000) + "end\n\n";
  // The short paragraphs are 21 bytes each, 2,100,000 in all, and the long one comes last, when
  // the parser already holds many nodes.
  const std::string text = testing::repeat("Some *text* & more.\n\n", 100'000) + long_paragraph;
  const auto written = write_html_document(text, "md", "html", kPath, test_budget());
  ASSERT_TRUE(written.has_value()) << written.error().detail;
  EXPECT_EQ(*written, page(testing::repeat("<p>Some <em>text</em> &amp; more.</p>\n", 100'000) + "<p>" +
                           testing::repeat("word ", 300'000) + "end</p>\n"));
}

TEST(HtmlOutput, AMarkdownSourceIsLetGoOnceParsedAndAPlainOneIsKept) {
  // Large enough that the parse maps regions ahead, which go with the parse.
  const std::string markdown = testing::repeat("Some *text* & more.\n\n", 100'000);
  std::string owner = markdown;
  // The text is a view into the very string whose address is passed last. Once the parse is done
  // the writer may empty that string, so the caller must not use the view afterwards.
  const auto written = write_html_document(owner, "md", "html", kPath, test_budget(), &owner);
  ASSERT_TRUE(written.has_value()) << written.error().detail;
  EXPECT_TRUE(owner.empty());
  // An empty string can still hold its old buffer. Comparing the capacity with that of a new
  // string shows that the memory itself was given back.
  EXPECT_EQ(owner.capacity(), std::string().capacity());
  // Uses the separate copy, since the owner is empty by now, and shows that letting go of the
  // source does not change the output.
  EXPECT_EQ(*written, *write_html_document(markdown, "md", "html", kPath, test_budget()));
  std::string plain = "one line\n";
  const auto paragraphs = write_html_document(plain, "txt", "html", kPath, test_budget(), &plain);
  ASSERT_TRUE(paragraphs.has_value()) << paragraphs.error().detail;
  EXPECT_EQ(plain, "one line\n");
}

TEST(HtmlOutput, EveryRenderedPagePassesThePageCheck) {
  // Gathers what could bring active content into a page: a raw image tag with a handler, a data
  // link, a javascript image and a destination with a space, mixed with nested lists and quotes.
  const std::string markdown =
      "# A\n\n* one\n  * two [x](<a b>) [y](mailto:me@example.org \"t'\")\n\n1. x\n\n   y\n\n"
      "<!-- c --> <img src=x onerror=alert(1)>\n\n[z](data:text/html,x) ![i](javascript:x)\n\n"
      "    indented <code>\n\n> > deep *em **strong***\n";
  const auto written = write_html_document(markdown, "md", "html", kPath, test_budget());
  ASSERT_TRUE(written.has_value()) << written.error().detail;
  EXPECT_TRUE(validate_standalone_html(*written, kPath, test_budget())) << *written;
  // The tag's text may still appear, but with its "<" escaped. For the data link just the label is
  // left, so the scheme must not occur anywhere.
  EXPECT_EQ(written->find("<img"), std::string::npos);
  EXPECT_EQ(written->find("data:"), std::string::npos);
}

TEST(HtmlOutput, RefusesMoreElementsThanTheBudgetAdmits) {
  // Elements are charged 16 bytes of allocation / 128: this admits 1,000,
  // far more than the 3 entries an output may have.
  TextBudget budget = test_budget();
  budget.engine_limits.max_output_entries = 3;
  // Worked out, 2,048,000 / 128 = 16,000 bytes, and at 16 bytes for each element that is 1,000.
  // The entry limit of 3 is set low to show that it does not apply to elements.
  budget.intake_limits.max_decode_alloc_bytes = 1000 * 16 * 128;
  std::string paragraphs;
  for (int i = 0; i < 998; ++i) paragraphs += "a\n\n";
  // 998 paragraphs, one more and its emphasis are 1,000 elements.
  EXPECT_TRUE(write_html_document(paragraphs + "*c*\n", "md", "txt", kPath, budget));
  for (const std::string_view extension : {"txt", "html"}) {
    // The second emphasis is element 1,001: 998 paragraphs, the last one and its two emphases.
    // Text and HTML output must both refuse it with the same error.
    const auto refused = write_html_document(paragraphs + "*c* *d*\n", "md", extension, kPath, budget);
    ASSERT_FALSE(refused.has_value()) << extension;
    EXPECT_EQ(refused.error(), error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                                         "text entry/depth limit exceeded"));
  }
  // Plain text paragraphs count the same way.
  EXPECT_TRUE(write_html_document(paragraphs + "b\n\nc\n", "txt", "html", kPath, budget));
  // Here 998 and two more paragraphs just fit, and the third makes 1,001.
  EXPECT_FALSE(write_html_document(paragraphs + "b\n\nc\n\nd\n", "txt", "html", kPath, budget));
}

TEST(HtmlOutput, AParseThatOutgrowsItsMemoryIsGivenUp) {
  // A quarter of the allocation limit, 1 MiB here, holds the parsed tree;
  // 100,000 nested block quotes need far more.
  TextBudget budget = test_budget();
  budget.intake_limits.max_decode_alloc_bytes = 4 << 20;
  // Every ">" on the line opens another quote inside the one before, so a text of about 100 kB
  // turns into a tree 100,000 levels deep.
  const std::string deep = testing::repeat(">", 100'000) + " x\n";
  for (const auto& [source, extension] : {std::pair{"md", "html"}, std::pair{"md", "txt"}}) {
    const auto refused = write_html_document(deep, source, extension, kPath, budget);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                                         "text input/output byte or allocation limit exceeded"));
  }
  // The same budget still admits ordinary text, so the refusals above come from the nesting and
  // not from a limit too small for any parse.
  EXPECT_TRUE(write_html_document(testing::repeat("Some *text*.\n\n", 100), "md", "html", kPath, budget));
}

TEST(HtmlOutput, OutputCapFailsTheRendererWithItsOwnText) {
  TextBudget budget = test_budget();
  // The cap holds the page head but not the rendered body.
  budget.engine_limits.max_output_bytes = kHtmlPageHead.size() + 4;
  const auto rendered = write_html_document("paragraph text", "md", "html", kPath, budget);
  ASSERT_FALSE(rendered.has_value());
  EXPECT_EQ(rendered.error(),
            error_new(ErrorKind::LimitsExceeded, "convert text", kPath, "HTML output limit exceeded"));
  const auto paragraphs = write_html_document("paragraph text", "txt", "html", kPath, budget);
  ASSERT_FALSE(paragraphs.has_value());
  // Paragraphs from plain text take another path than rendered Markdown and report the same cap in
  // other words, so the two messages must not be merged.
  EXPECT_EQ(paragraphs.error().detail, "text output byte/allocation limit exceeded");
}

TEST(HtmlOutput, CancellationStopsTheWriter) {
  TextBudget budget = test_budget();
  // The request is made before the call, so the writer has to notice it by itself and return an
  // error even for a text this short.
  request_cancel(budget.cancellation);
  const auto written = write_html_document("text", "md", "html", kPath, budget);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, ErrorKind::Cancelled);
}

TEST(SafeLink, AcceptsRelativeAndWebDestinationsOnly) {
  struct Case {
    std::string_view destination;
    bool safe;
  };
  // A colon names a scheme only if no "/", "?" or "#" stands before it, so "/a:b" and "page?x=a:b"
  // count as relative. Schemes are compared without regard to case, and one that is not on the
  // list, such as ftp, is refused. White space beyond ASCII, control characters and backslashes
  // are refused anywhere. The literal with \x01 is split because "b" would be read as another hex
  // digit.
  const Case cases[] = {
      {"HTTP://EXAMPLE.ORG", true}, {"mailto:me@example.org", true}, {"//host/x", true},
      {"", true},                   {"/a:b", true},                  {"page?x=a:b", true},
      {"#frag:x", true},            {"data:text/html,x", false},     {"javascript:x", false},
      {"JavaScript:x", false},      {"a b", false},                  {"a\\b", false},
      {"a\u00a0b", false},          {"a\u3000b", false},             {"a\x01" "b", false},
      {"a\u0085b", false},          {"ftp://x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_link(c.destination), c.safe) << c.destination;
}

}  // namespace
}  // namespace quorvanta::core
