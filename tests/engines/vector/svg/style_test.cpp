/*
 * Checks SVG styling in steps, from single values up to the properties an element ends with.
 * check_style_value is tested on raw text, the selector and sheet parsers on what they keep or
 * drop, and compute_property_map on the result of attributes, rules, inline style and inheritance.
 * The cascade tests parse a small document, find its nodes by id and pass the parent's map into
 * the call for the child. Rules are handed over separately and are not read from the document.
 */
#include "engines/vector/svg/style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/vector/svg/css.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/values.h"
#include "tests/engines/vector/svg/svg_test_support.h"

namespace quorvanta::vector::svg {
namespace {

// `ids` is compared as a whole, so order counts and an empty id is still an entry: "url(#)" yields
// one empty string, while "rgb(1, 2, 3)" yields no entry at all. Rows with a failure leave it
// unused.
struct ValueCase {
  const char* label;
  std::string text;
  std::vector<std::string> ids;
  std::string_view failure;  // empty: succeeds with `ids`
};

TEST(SvgStyleValues, CheckStyleValue) {
  // Escapes are the subtle part. In "u\72l(a.svg)" the hex digits end at "l", so the name reads as
  // url and the file reference is found; one space after the digits belongs to the escape. Escapes
  // that yield a parenthesis, space or quote are refused even when the reference is local. An
  // escape of zero becomes U+FFFD, the three bytes EF BF BD. An open comment passes in the first
  // row, which has no parenthesis or backslash, but fails after "url(#a)".
  const std::vector<ValueCase> cases = {
      {"no parenthesis, no backslash", "url #a /* open", {}, ""},
      {"local reference", "url(#a)", {"a"}, ""},
      {"capitals, apostrophes, spaces", "URL( '#a' )", {"a"}, ""},
      {"quotation marks", "url(\"#b\")", {"b"}, ""},
      {"empty id", "url(#)", {""}, ""},
      {"two references in order", "url(#b) none url(#a)", {"b", "a"}, ""},
      {"inside a longer word", "myurl(#c)", {"c"}, ""},
      {"white space before the parenthesis", "url\t (#d)", {"d"}, ""},
      {"function without url", "rgb(1, 2, 3)", {}, ""},
      {"comment inside a string stays", "'/*' url(#a)", {"a"}, ""},
      {"comment dropped", "url(/* x */#a)", {"a"}, ""},
      {"file reference", "url(a.svg#b)", {}, kExternalStyleText},
      {"empty reference", "url()", {}, kExternalStyleText},
      {"absolute URL", "url(http://example.com/a.png)", {}, kExternalStyleText},
      {"quoted reference with a space first", "url(' #a')", {}, kExternalStyleText},
      {"escaped letter in the name", "u\\72l(a.svg)", {}, kExternalStyleText},
      {"escaped letter with its space", "u\\72 l(a.svg)", {}, kExternalStyleText},
      {"comment inside the name", "u/**/rl(a.svg)", {}, kExternalStyleText},
      {"escaped capital", "\\55rl(x)", {}, kExternalStyleText},
      {"escaped parenthesis", "url\\28 #a)", {}, kStyleEscapeText},
      {"escaped space", "url(\\ #a)", {}, kStyleEscapeText},
      {"backslash before a quote", "url(\\'#a')", {}, kStyleEscapeText},
      {"escape yielding a quote", "url(\\22#a)", {}, kStyleEscapeText},
      {"escaped line break vanishes", "ur\\\nl(#a)", {"a"}, ""},
      {"escape of zero", "url(#\\0)", {"\xEF\xBF\xBD"}, ""},
      {"text after the quoted reference", "url('#a' x)", {}, kStyleUnsafeText},
      {"quote never closed", "url('#a", {}, kStyleUnsafeText},
      {"no closing parenthesis", "url(#a", {}, kStyleUnsafeText},
      {"comment never closed", "url(#a) /* x", {}, kStyleUnsafeText},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = check_style_value(c.text, "in.svg");
    if (c.failure.empty()) {
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(result) << result.error().detail;
      EXPECT_EQ(*result, c.ids);
      continue;
    }
    ASSERT_FALSE(result);
    // The external, escape and malformed cases share one kind, so only the detail text tells them
    // apart.
    EXPECT_EQ(result.error().kind, core::ErrorKind::DecodeFailed);
    EXPECT_EQ(result.error().detail, c.failure);
    EXPECT_EQ(result.error().operation, kVectorOperation);
    EXPECT_EQ(result.error().path, "in.svg");
  }
}

// A parse failure is recorded as a test failure and yields an empty document, so the caller
// carries on instead of stopping.
SvgDocument parse(std::string_view text) { return testing::parse_test_svg(text); }
std::uint32_t find(const SvgDocument& doc, std::string_view id) { return testing::find_id(doc, id); }

std::vector<StyleRule> rules_of(std::string_view sheet) { return parse_style_sheet(sheet); }

// Folds an entry into one string so that a table can compare value and importance together: an
// important blue reads "blue !". The word "(absent)" keeps a missing entry apart from one whose
// value is empty.
std::string value_of(const PropertyMap& map, std::string_view name) {
  const PropertyEntry* e = map.find(name);
  if (e == nullptr) return "(absent)";
  return e->value + (e->important ? " !" : "");
}

// `element` and `parent_attributes` are pasted into the document as they stand, so they must be
// well-formed there. `sheet` never enters the document and is parsed by itself.
struct CascadeCase {
  const char* label;
  std::string element;  // the element with id "e" inside <g id="p">
  std::string sheet;
  std::string parent_attributes;
  std::string property;
  std::string expected;
};

TEST(SvgStyleValues, Cascade) {
  // The rows settle who wins. Inline style beats a rule and a rule beats an attribute, unless the
  // earlier one is important; between two important values the first stays. Rules take effect in
  // sheet order and not by specificity: `*` after `path` gives gray. Attributes work the other way
  // round, as the first accepted one is kept, and xlink:fill is accepted where f:fill is skipped.
  // "inherit" with no entry in the parent gives stroke its initial value, none.
  const std::vector<CascadeCase> cases = {
      {"attribute", "<path id='e' fill='red'/>", "", "", "fill", "red"},
      {"rule over attribute", "<path id='e' fill='red'/>", "path{fill:blue}", "", "fill", "blue"},
      {"inline over rule", "<path id='e' fill='red' style='fill:green'/>", "path{fill:blue}", "",
       "fill", "green"},
      {"important rule over inline", "<path id='e' fill='red' style='fill:green'/>",
       "path{fill:blue !important}", "", "fill", "blue !"},
      {"first important wins", "<path id='e' style='fill:green !important'/>",
       "path{fill:blue!important}", "", "fill", "blue !"},
      {"later rule wins", "<path id='e'/>", "path{fill:blue} *{fill:gray}", "", "fill", "gray"},
      {"inherit without parent entry", "<path id='e' stroke='inherit'/>", "", "", "stroke", "none"},
      {"inherit takes the parent's", "<path id='e' stroke='inherit'/>", "", "stroke='red'",
       "stroke", "red"},
      {"mix-blend-mode attribute ignored", "<path id='e' mix-blend-mode='multiply'/>", "", "",
       "mix-blend-mode", "(absent)"},
      {"mix-blend-mode inline kept", "<path id='e' style='mix-blend-mode:multiply'/>", "", "",
       "mix-blend-mode", "multiply"},
      {"marker shorthand: start", "<path id='e'/>", "path{marker:url(#m)}", "", "marker-start",
       "url(#m)"},
      {"marker shorthand: mid", "<path id='e' style='marker:url(#n)'/>", "", "", "marker-mid",
       "url(#n)"},
      {"marker shorthand: end", "<path id='e'/>", "path{marker:url(#m)}", "", "marker-end",
       "url(#m)"},
      {"untracked property", "<path id='e' style='color:red'/>", "", "", "color", "(absent)"},
      {"fill inherited", "<path id='e'/>", "", "fill='red'", "fill", "red"},
      {"opacity not inherited", "<path id='e'/>", "", "opacity='0.5'", "opacity", "(absent)"},
      {"transform not inherited", "<path id='e'/>", "", "transform='scale(2)'", "transform",
       "(absent)"},
      {"foreign attribute skipped", "<path id='e' f:fill='red' fill='blue'/>", "", "", "fill",
       "blue"},
      {"first accepted attribute wins", "<path id='e' fill='red' xlink:fill='blue'/>", "", "",
       "fill", "red"},
  };
  for (const CascadeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Both prefixes are declared so that the rows with f:fill and xlink:fill stay valid XML.
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:f='urn:f' "
        "xmlns:xlink='http://www.w3.org/1999/xlink'><g id='p' " +
        c.parent_attributes + ">" + c.element + "</g></svg>";
    const SvgDocument doc = parse(text);
    const std::vector<StyleRule> rules = rules_of(c.sheet);
    // The parent has to be computed first, because its map is the source of inherited values for
    // the child. It starts from an empty map, so nothing comes from the svg root.
    const PropertyMap parent = compute_property_map(doc, find(doc, "p"), rules, PropertyMap{});
    const PropertyMap map = compute_property_map(doc, find(doc, "e"), rules, parent);
    EXPECT_EQ(value_of(map, c.property), c.expected);
  }
}

TEST(SvgStyleValues, ContextEntriesTravelByInheritance) {
  const SvgDocument doc = parse("<svg><g id='p'><path id='e'/></g></svg>");
  // The parent's entries are put in by hand, since no attribute in this document sets them.
  // Opacity is the control: it sits in the same map but must not reach the child.
  PropertyMap parent;
  parent.put({"__context-stroke", "red", false});
  parent.put({"__context-fill", "blue", true});
  parent.put({"opacity", "0.5", false});
  const PropertyMap map = compute_property_map(doc, find(doc, "e"), {}, parent);
  EXPECT_EQ(value_of(map, "__context-stroke"), "red");
  // The important flag is inherited along with the value.
  EXPECT_EQ(value_of(map, "__context-fill"), "blue !");
  EXPECT_EQ(value_of(map, "opacity"), "(absent)");
}

TEST(SvgStyleValues, SelectorsMatchTheSubset) {
  // The text between the circle and p1 is a node of its own, which matters for the sibling row and
  // for the text node checks below.
  const SvgDocument doc = parse(
      "<svg id='root'><g id='g1' class='a b'><rect id='r1' lang='en-GB'/><circle id='c1' "
      "data='x'/>text<path id='p1'/></g><path id='p2' class='ab'/></svg>");
  struct Case {
    std::string selector;
    std::vector<std::string> matches;  // ids, in document order
  };
  // Class names match as whole words, so ".a" does not find class "ab". "[lang|=en]" accepts the
  // exact value or one that goes on with a hyphen, which is why "e" fails on "en-GB". "circle +
  // path" finds p1 across the text, so only elements count as siblings. "g:hover" does parse but
  // matches nothing, unlike the selectors at the end of the test, which are refused by the parser.
  const std::vector<Case> cases = {
      {"path", {"p1", "p2"}},
      {"*", {"root", "g1", "r1", "c1", "p1", "p2"}},
      {".a", {"g1"}},
      {".ab", {"p2"}},
      {"#c1", {"c1"}},
      {"[data]", {"c1"}},
      {"[data=x]", {"c1"}},
      {"[class~=b]", {"g1"}},
      {"[lang|=en]", {"r1"}},
      {"[lang|=en-GB]", {"r1"}},
      {"[lang|=e]", {}},
      {":first-child", {"root", "g1", "r1"}},
      {"g path", {"p1"}},
      {"svg path", {"p1", "p2"}},
      {"svg > path", {"p2"}},
      {"rect + circle", {"c1"}},
      {"circle + path", {"p1"}},
      {"g:hover", {}},
  };
  // Fixes the order in which ids are tried, so that `matched` can be compared directly with a list
  // in document order.
  const std::vector<std::string> order = {"root", "g1", "r1", "c1", "p1", "p2"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const auto selector = parse_selector(c.selector);
    ASSERT_TRUE(selector);
    std::vector<std::string> matched;
    for (const std::string& id : order) {
      if (selector_matches(*selector, doc, find(doc, id))) matched.push_back(id);
    }
    EXPECT_EQ(matched, c.matches);
  }
  // A text node matches as an element without a name and without attributes.
  const std::uint32_t text = find(doc, "c1") + 1;
  // Relies on nodes being numbered in document order: c1 has no children, so the next index is the
  // text after it. The assertion guards that assumption before the index is used.
  ASSERT_EQ(doc.node(text).kind, SvgNodeKind::Text);
  EXPECT_TRUE(selector_matches(*parse_selector("*"), doc, text));
  EXPECT_TRUE(selector_matches(*parse_selector("g > *"), doc, text));
  EXPECT_FALSE(selector_matches(*parse_selector("[data]"), doc, text));
  // Outside the subset.
  EXPECT_FALSE(parse_selector("rect ~ path"));
  EXPECT_FALSE(parse_selector("svg|rect"));
  EXPECT_FALSE(parse_selector("[a^=b]"));
}

TEST(SvgStyleValues, StyleSheetRulesAndDeclarations) {
  // Three rules remain. The @import inside the comment marks and the @media block are skipped, and
  // "a ~ b" falls away because its selector is outside the subset. The list "rect, g > circle"
  // becomes two rules, and the last rule counts although its brace is never closed.
  const std::vector<StyleRule> rules = parse_style_sheet(
      "<!-- @import url(x.css); --> /* c */ @media print { path { fill: red } } "
      "rect, g > circle { fill: url(\"a;b\") ; stroke : blue ! important; ; bad } "
      "a ~ b { fill: red } path{opacity:0.5");
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].selector.parts.size(), 1u);
  EXPECT_EQ(rules[1].selector.parts.size(), 2u);
  // The combinator is stored with the right-hand part and says how that part relates to the one
  // before it.
  EXPECT_EQ(rules[1].selector.parts[1].combinator, SelectorCombinator::Child);
  // The empty declaration and "bad", which has no colon, are dropped.
  ASSERT_EQ(rules[0].declarations.size(), 2u);
  EXPECT_EQ(rules[0].declarations[0].name, "fill");
  // A semicolon inside quotation marks does not end the declaration.
  EXPECT_EQ(rules[0].declarations[0].value, "url(\"a;b\")");
  EXPECT_FALSE(rules[0].declarations[0].important);
  EXPECT_EQ(rules[0].declarations[1].name, "stroke");
  // The important mark is cut off the value and kept as a flag, even with a space after the
  // exclamation mark.
  EXPECT_EQ(rules[0].declarations[1].value, "blue");
  EXPECT_TRUE(rules[0].declarations[1].important);
  EXPECT_EQ(rules[2].declarations[0].value, "0.5");

  // Comments are left in the value here, in contrast to the sheet above, where one between rules
  // disappears. The backslash escapes the semicolon, so it belongs to the value of stroke and does
  // not end it.
  const std::vector<StyleDeclaration> inline_style =
      parse_declarations("fill:url(#a) /* kept */;stroke:\\;");
  ASSERT_EQ(inline_style.size(), 2u);
  EXPECT_EQ(inline_style[0].value, "url(#a) /* kept */");
  EXPECT_EQ(inline_style[1].value, "\\;");
}

}  // namespace
}  // namespace quorvanta::vector::svg
