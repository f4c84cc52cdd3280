/*
 * Checks the scanner and the splicing editors for Office XML on literal and generated texts. The
 * scanner turns a text into elements with byte offsets, and the editors use offsets to put in new
 * content while the bytes around it stay as they are, so expectations compare whole strings or
 * slices of the input. Refusals are checked by code and by full message, which failure_text builds
 * from the same default path as office_request. The tests share no state and can run in any order.
 */
#include "engines/documents/office_pdf/fonts/office_xml.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/engines/documents/office_pdf/office_fonts_support.h"

namespace quorvanta::documents::office_fonts {
namespace {

using testing::failure_text;
using testing::ns;
using testing::office_request;

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Ignores the stack of open element names, so an element at any depth is selected.
bool select_all(std::span<const std::string>) { return true; }

// An element is recorded when its end is reached, so the children b and c come before their parent
// a:r, although a:r starts first.
TEST(OfficeXmlScan, RecordsSpansInTheOrderElementsEnd) {
  const std::string text = "<?xml version=\"1.0\"?>\n<a:r x=\"1&amp;2\"><b/><c >t</c ></a:r>";
  const auto found = scan_office_xml_elements(text, select_all, office_request());
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 3u);
  const OfficeXmlElement& b = (*found)[0];
  EXPECT_EQ(b.start_tag, "b");
  EXPECT_TRUE(b.self_closing);
  EXPECT_EQ(text.substr(b.element_start, b.element_end - b.element_start), "<b/>");
  // With no content of its own, a self-closing element has both content offsets just past its
  // "/>". Text inserted there would land behind the element, not in it.
  EXPECT_EQ(b.content_start, b.element_end);
  EXPECT_EQ(b.content_end, b.element_end);
  const OfficeXmlElement& c = (*found)[1];
  EXPECT_EQ(text.substr(c.element_start, c.element_end - c.element_start), "<c >t</c >");
  EXPECT_EQ(text.substr(c.content_start, c.content_end - c.content_start), "t");
  const OfficeXmlElement& r = (*found)[2];
  // The start tag and the attribute offsets refer to the raw text, while the value is decoded: the
  // offsets span the seven bytes "1&amp;2", the value is the three characters "1&2". An edit has
  // to use the offsets, not the length of the value.
  EXPECT_EQ(r.start_tag, "a:r x=\"1&amp;2\"");
  EXPECT_EQ(r.qualified_name(), "a:r");
  ASSERT_EQ(r.attributes.size(), 1u);
  EXPECT_EQ(r.attributes[0].value, "1&2");
  EXPECT_EQ(text.substr(r.attributes[0].value_start, r.attributes[0].value_end - r.attributes[0].value_start),
            "1&amp;2");
}

// Putting content into a self-closing element drops the slash and adds an end tag with the same
// qualified name. Blanks before the slash stay, as the second case shows, and so do the bytes
// around the element.
TEST(OfficeXmlScan, ContentEditOpensSelfClosingElements) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"<a:defRPr sz=\"1800\"/>", "<a:defRPr sz=\"1800\">C</a:defRPr>"},
      {"x<a:defRPr sz=\"1800\" \t/>y", "x<a:defRPr sz=\"1800\" \t>C</a:defRPr>y"},
      {"<a:defRPr>old</a:defRPr>", "<a:defRPr>C</a:defRPr>"},
  };
  for (const Case& c : cases) {
    const auto found = scan_office_xml_elements(c.text, select_all, office_request());
    ASSERT_TRUE(found);
    EXPECT_EQ(replace_element_content(c.text, found->front(), "C"), c.expected);
  }
}

TEST(OfficeXmlScan, PathEditorSplicesOnlyWhatChanges) {
  // The paths are named arrays because Case holds only a span, which does not own its elements.
  // They must live until the loop below has finished.
  const std::array<std::string_view, 1> one = {"x:b"};
  const std::array<std::string_view, 1> w_rpr = {"w:rPr"};
  const std::array<std::string_view, 1> latin = {"x:y:latin"};
  const std::array<std::string_view, 4> chain = {"p:presentation", "p:defaultTextStyle", "a:lvl1pPr", "q:defRPr"};
  struct Case {
    const char* label;
    std::string text;
    std::span<const std::string_view> path;
    std::string append;
    std::string expected;
  };
  // The last match at a level is the one edited, and names are compared without their prefix, so
  // w:rPr finds q:rPr. Missing elements are appended at the end of the level, with a namespace
  // declaration for prefixes such as w, p and a, but none for x or q. In a path the part after the
  // last colon counts, so x:y:latin finds a:latin, yet an element written with two colons is not
  // matched.
  const std::vector<Case> cases = {
      {"last of two", "<b>1</b>\n<b>2</b>", one, "X", "<b>1</b>\n<b>2X</b>"},
      {"prefix ignored", "<q:rPr a=\"1\"/>", w_rpr, "X", "<q:rPr a=\"1\">X</q:rPr>"},
      {"created with w", "<other/>", w_rpr, "X", ns("<other/><w:rPr xmlns:w=\"{W}\">X</w:rPr>")},
      {"self-closing stays", "<b/>", one, "", "<b/>"},
      {"only top level", "<r><b/></r>", one, "", "<r><b/></r><x:b></x:b>"},
      {"empty created", "", one, "", "<x:b></x:b>"},
      {"chain from nothing", "", chain, "",
       ns("<p:presentation xmlns:p=\"{P}\"><p:defaultTextStyle xmlns:p=\"{P}\"><a:lvl1pPr xmlns:a=\"{A}\">"
          "<q:defRPr></q:defRPr></a:lvl1pPr></p:defaultTextStyle></p:presentation>")},
      {"two colons never match", "<a:b:latin/>", latin, "X", "<a:b:latin/><x:y:latin>X</x:y:latin>"},
      {"two colons in the path", "<a:latin/>", latin, "X", "<a:latin>X</a:latin>"},
  };
  for (const Case& c : cases) {
    const auto out = edit_office_xml_path(c.text, c.path, append_snippet(c.append), office_request());
    ASSERT_TRUE(out) << c.label << ": " << out.error().message;
    EXPECT_EQ(*out, c.expected) << c.label;
  }
}

// The byte order mark, the CRLF, the comment, the processing instruction, the CDATA section and
// the character reference would be easily lost if the text were parsed and written out anew. A
// leaf that returns its content unchanged shows that these bytes are copied instead.
TEST(OfficeXmlScan, IdentityLeafGivesTheTextBackByteForByte) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!-- c -->"
      "<w:styles xmlns:w=\"u\">\n  <w:docDefaults><w:rPrDefault><w:rPr><w:b/></w:rPr></w:rPrDefault>"
      "</w:docDefaults><?pi x?><![CDATA[<]]>&#x42;</w:styles>\n";
  const std::array<std::string_view, 4> path = {"w:styles", "w:docDefaults", "w:rPrDefault", "w:rPr"};
  const auto out = edit_office_xml_path(
      text, path, [](std::string_view content) -> OfficeResult<std::string> { return std::string(content); },
      office_request());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, text);
}

// 256 open elements are accepted and 257 refused. The second refused text puts a complete element
// first, so the limit must also hold for later top-level elements.
TEST(OfficeXmlScan, NestingLimitHoldsEverywhere) {
  const auto nest = [](std::size_t levels) { return repeat("<e>", levels) + repeat("</e>", levels); };
  // Matches no element in the texts, so the editor has to refuse them for depth alone, even off
  // its path.
  const std::array<std::string_view, 1> path = {"zzz"};
  EXPECT_TRUE(scan_office_xml_elements(nest(256), select_all, office_request()));
  for (const std::string& text : {nest(257), "<a/>" + nest(257)}) {
    const auto scanned = scan_office_xml_elements(text, select_all, office_request());
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().code, "resourceLimit");
    EXPECT_EQ(scanned.error().message, failure_text("Office font XML nesting limit exceeded"));
    const auto edited = edit_office_xml_path(text, path, append_snippet("X"), office_request());
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error(), scanned.error());
  }
}

TEST(OfficeXmlScan, ElementLimitCountsSelectedElements) {
  const auto select_e = [](std::span<const std::string> stack) { return stack.back() == "e"; };
  // Holds 135,537 elements, but only the 65,536 named e are selected and count towards the limit.
  // The 70,000 o elements and the root do not.
  const std::string many = "<r>" + repeat("<e/>", 65536) + repeat("<o/>", 70000) + "</r>";
  const auto fine = scan_office_xml_elements(many, select_e, office_request());
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->size(), 65536u);
  const std::string one_more = "<r>" + repeat("<e></e>", 65537) + "</r>";
  const auto refused = scan_office_xml_elements(one_more, select_e, office_request());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "resourceLimit");
  EXPECT_EQ(refused.error().message, failure_text("Office font element limit exceeded"));
}

TEST(OfficeXmlScan, RefusesDtdsAndMalformedText) {
  struct Case {
    std::string text;
    std::string detail;
  };
  // A DTD is refused before the root, with entity declarations, and even after the root has
  // closed. Columns count from 1: in the last case three characters precede the ampersand, so the
  // error is at column 4.
  const std::vector<Case> cases = {
      {"<!DOCTYPE r><r/>", "Office font XML must not contain a DTD"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", "Office font XML must not contain a DTD"},
      {"<r><b/></r><!DOCTYPE r>", "Office font XML must not contain a DTD"},
      {"<r></s>", "mismatched tag at line 1, column 6"},
      {"<r>&nbsp;</r>", "undefined entity at line 1, column 4"},
  };
  for (const Case& c : cases) {
    const auto scanned = scan_office_xml_elements(c.text, top_level_named("r"), office_request());
    ASSERT_FALSE(scanned) << c.text;
    EXPECT_EQ(scanned.error().code, "decode") << c.text;
    EXPECT_EQ(scanned.error().message, failure_text(c.detail)) << c.text;
  }
}

TEST(OfficeXmlScan, EditsApplyByStartAndRefuseOverlaps) {
  const std::string text = "0123456789";
  EXPECT_EQ(apply_office_xml_edits(text, {}, office_request()).value(), text);
  // Edits are given out of order and applied by start offset; each range excludes its end. Ranges
  // may therefore touch: "a" replaces offsets 1 and 2, "+" is inserted at 3, "b" replaces 6 and 7,
  // and "c" goes in at 8, right behind it.
  const auto applied = apply_office_xml_edits(text, {{6, 8, "b"}, {1, 3, "a"}, {3, 3, "+"}, {8, 8, "c"}},
                                              office_request());
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, "0a+345bc89");
  // Both ranges cover offset 4, so neither edit can be applied without cutting into the other.
  const auto overlapping = apply_office_xml_edits(text, {{1, 5, "a"}, {4, 6, "b"}}, office_request());
  ASSERT_FALSE(overlapping);
  EXPECT_EQ(overlapping.error().code, "decode");
  EXPECT_EQ(overlapping.error().message, failure_text("Overlapping Office font elements"));
}

}  // namespace
}  // namespace quorvanta::documents::office_fonts
