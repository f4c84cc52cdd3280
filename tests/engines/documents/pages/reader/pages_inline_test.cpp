// Inline runs to Markdown: escaping, code spans, emphasis from styles and
// font names, links, and UTF-16 ranges.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/documents/pages/reader/pages_inline_markdown.h"
#include "tests/engines/documents/pages/reader/pages_document_builder.h"

namespace quorvanta::engines::documents {
namespace {

using pages_codec::IworkTextStyleSpec;
using pages_test::PagesDocumentBuilder;
using pages_test::utf16_at;

// The 2 that fills the unset flag leaves that property as it is, so bold() and italic() applied to
// the same range add up instead of replacing each other.
IworkTextStyleSpec bold() { return pages_test::text_look(std::nullopt, 1); }
IworkTextStyleSpec italic() { return pages_test::text_look(std::nullopt, 2, 1); }

// The Markdown of [start, end) of the builder's body.
std::string inline_markdown(PagesDocumentBuilder& builder, std::uint64_t start, std::uint64_t end) {
  auto& document = builder.document();
  // The style index, text and link runs are read again on each call, so formatting must be applied
  // to the builder before calling. The document is read directly, without entries(), so inline
  // anchors would not yet be in place.
  const PagesStyleIndex styles = pages_style_index(document);
  const auto text = pages_codec::iwork_text_storage_text(document, builder.body());
  EXPECT_TRUE(text.has_value());
  const auto fields = pages_codec::iwork_list_link_runs(document);
  const auto request = pages_test::pages_request("/in.pages", "/out.md");
  auto markdown =
      pages_inline_markdown(document, styles, builder.body(), *text, start, end, fields, request);
  EXPECT_TRUE(markdown.has_value());
  // A failed conversion records a test failure and yields an empty string, so the caller's
  // comparison fails as well instead of the test stopping here.
  return markdown.value_or("");
}

TEST(PagesInlineMarkdown, EscapesMarkdownPunctuationAndDropsControls) {
  // Parentheses and the tilde stay bare: with its brackets escaped, [x](y) can no longer form a
  // link.
  EXPECT_EQ(pages_escape_markdown("1. a*b_c [x](y) <h> #! {|} `+-` \\ (~)"),
            "1\\. a\\*b\\_c \\[x\\](y) \\<h\\> \\#\\! \\{\\|\\} \\`\\+\\-\\` \\\\ (~)");
  // The literals are split because a hex escape takes as many hex digits as follow: "\x7fd" would
  // be read as one escape. Tab, line feed, U+00A0 and the bullet U+2022 stay; the C0 and C1
  // controls, DEL and U+FFFC go.
  EXPECT_EQ(pages_escape_markdown("a\tb\nc\x01\x1f\x7f"
                                  "d\xC2\x85\xC2\x9F"
                                  "e\xEF\xBF\xBC"
                                  "f\xC2\xA0g\xE2\x80\xA2"),
            "a\tb\ncd"
            "ef\xC2\xA0g\xE2\x80\xA2");
}

TEST(PagesInlineMarkdown, LinkableUrls) {
  // A space does not disqualify a URL; it is percent-encoded when the link is written.
  for (const char* url : {"http://a.example", "https://a.example/a b", "mailto:x@example.com"}) {
    EXPECT_TRUE(is_linkable_url(url)) << url;
  }
  // The scheme is matched in lower case and needs its colon, and a control character anywhere
  // rejects the URL, including U+0085 in its two-byte form.
  for (const char* url : {"ftp://a.example", "HTTP://a.example", "javascript:alert(1)",
                          "https://a\x01.example", "https://a.example/\xC2\x85", "", "mailto"}) {
    EXPECT_FALSE(is_linkable_url(url)) << url;
  }
}

TEST(PagesInlineMarkdown, Utf16RangesMapToCharacterBoundariesOnly) {
  // "a", U+00E9 (2 bytes), U+1F600 (4 bytes, two units), "b".
  const std::string text =
      "a\xC3\xA9\xF0\x9F\x98\x80"
      "b";
  // The pair holds the begin and end byte, not a length: unit 1 is U+00E9, which occupies bytes 1
  // to 3.
  EXPECT_EQ(utf16_range_slice(text, 0, 5), (std::pair<std::size_t, std::size_t>{0, 8}));
  EXPECT_EQ(utf16_range_slice(text, 1, 2), (std::pair<std::size_t, std::size_t>{1, 3}));
  EXPECT_EQ(utf16_range_slice(text, 2, 4), (std::pair<std::size_t, std::size_t>{3, 7}));
  EXPECT_EQ(utf16_range_slice(text, 3, 4), std::nullopt);  // inside the pair
  EXPECT_EQ(utf16_range_slice(text, 0, 6), std::nullopt);  // beyond the end
  // Checkpoints every 64 units: positions far into a long text.
  std::string long_text;
  // Each round adds 3 units and 5 bytes, so unit 150 starts round 50 at byte 250, 151 is the emoji
  // at byte 251, and 152 is the second half of its pair. Unit 300 is the end of the text and still
  // has an offset, 500.
  for (int i = 0; i < 100; ++i) long_text += "x\xF0\x9F\x98\x80";
  const Utf16Positions positions(long_text);
  EXPECT_EQ(positions.length(), 300U);
  EXPECT_EQ(positions.byte_offset(150), std::optional<std::size_t>(250));
  EXPECT_EQ(positions.byte_offset(151), std::optional<std::size_t>(251));
  EXPECT_EQ(positions.byte_offset(152), std::nullopt);
  EXPECT_EQ(positions.byte_offset(300), std::optional<std::size_t>(500));
  EXPECT_EQ(positions.character_at(151), std::optional<char32_t>(0x1F600));
}

TEST(PagesInlineMarkdown, CodeSpansFromMonospaceFonts) {
  PagesDocumentBuilder builder;
  const std::string text = "Run `a` and ``b`` here\nnext*line\nplain\n";
  builder.set_text(text);
  // The range stops before the line feed, which would keep the run from becoming a code span. The
  // text holds runs of one and two backticks, so the fence needs three, and its content is left
  // unescaped.
  builder.character(0, utf16_at(text, "\nnext"), pages_test::text_look("Courier New"));
  builder.character(utf16_at(text, "next"), utf16_at(text, "plain"),
                    pages_test::text_look("Menlo-Regular"));
  EXPECT_EQ(inline_markdown(builder, 0, utf16_at(text, "\nnext")),
            "``` Run `a` and ``b`` here ```");
  // A monospace run that holds a line feed is escaped text.
  EXPECT_EQ(inline_markdown(builder, utf16_at(text, "next"), utf16_at(text, "plain")),
            "next\\*line\n");
  EXPECT_EQ(inline_markdown(builder, utf16_at(text, "plain"), utf16_at(text, "plain") + 5),
            "plain");
}

TEST(PagesInlineMarkdown, EmphasisFromStylesAndFontNames) {
  PagesDocumentBuilder builder;
  const std::string text = "a bold b;   ;Heavy;slant;both;normal\n";
  builder.set_text(text);
  // Spaces at the edges of a bold run move outside the asterisks, since Markdown does not open
  // emphasis before a space or close it after one.
  builder.character(1, 7, bold());  // " bold "
  builder.character(utf16_at(text, ";   ;") + 1, utf16_at(text, ";   ;") + 4,
                    bold());  // only spaces
  // The bold flag is 0 here, yet the font name alone makes the run bold.
  builder.character(utf16_at(text, "Heavy"), utf16_at(text, "Heavy") + 5,
                    pages_test::text_look("Helvetica-Bold", 0));
  builder.character(utf16_at(text, "slant"), utf16_at(text, "slant") + 5,
                    pages_test::text_look("Times-Oblique"));
  builder.character(utf16_at(text, "both"), utf16_at(text, "both") + 4, bold());
  builder.character(utf16_at(text, "both"), utf16_at(text, "both") + 4, italic());
  // The text is ASCII, so its byte size serves as a UTF-16 position; the 1 taken off leaves out
  // the final line feed.
  EXPECT_EQ(inline_markdown(builder, 0, text.size() - 1),
            "a **bold** b;   ;**Heavy**;*slant*;***both***;normal");
  // A reversed range reads as the range.
  EXPECT_EQ(inline_markdown(builder, 7, 1), " **bold** ");
}

TEST(PagesInlineMarkdown, EmphasisFromTheParagraphStyle) {
  PagesDocumentBuilder builder;
  const std::string text = "Strong words\n";
  builder.set_text(text);
  // No character run is set, so the bold can only come from the style of the paragraph.
  builder.apply(0, 12, builder.paragraph_style("Strong", bold()));
  EXPECT_EQ(inline_markdown(builder, 0, 12), "**Strong words**");
}

TEST(PagesInlineMarkdown, LinksAndTheirRuns) {
  PagesDocumentBuilder builder;
  const std::string text = "see the docs; ftp here; bold link; none\n";
  builder.set_text(text);
  builder.character(utf16_at(text, "bold"), utf16_at(text, "bold") + 4, bold());
  // All links go in one call because fields() replaces the whole smart field table.
  builder.fields(
      {{utf16_at(text, "the docs") + 4, utf16_at(text, ";"), 2032, "https://example.com/a b<c>"},
       {utf16_at(text, "ftp"), utf16_at(text, "ftp") + 8, 2032, "ftp://example.com"},
       {utf16_at(text, "bold"), utf16_at(text, "bold") + 9, 2032, "mailto:someone@example.com"},
       {utf16_at(text, "none"), utf16_at(text, "none") + 4, 2032, std::nullopt}});
  // The URL's space and angle brackets are encoded because the destination itself stands in angle
  // brackets. The ftp link and the one without a URL leave just their text, and a link over a bold
  // and a plain run stays one link with the emphasis inside.
  EXPECT_EQ(inline_markdown(builder, 0, text.size() - 1),
            "see the [docs](<https://example.com/a%20b%3Cc%3E>); ftp here; "
            "[**bold** link](<mailto:someone@example.com>); none");
}

}  // namespace
}  // namespace quorvanta::engines::documents
