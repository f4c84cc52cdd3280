/*
 * Exercises the small parsers and predicates that read SVG attribute and style values: numbers,
 * references, view boxes, paints and property targets. Most tests run a table of inputs, with
 * SCOPED_TRACE naming the row that failed. Those that need a document splice their text into a
 * root tag through parse and look nodes up by id. Many rows are near misses, such as a unit, a
 * stray space or a foreign namespace, since exact matching is what these functions promise.
 */
#include "engines/vector/svg/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engines/vector/svg/svg_test_support.h"

namespace quorvanta::vector::svg {
namespace {

// The prefix leaves the svg start tag open, so the body begins with further root attributes, if
// there are any, and must close the tag itself with ">" or "/>". The f prefix is bound to a
// foreign namespace.
SvgDocument parse(std::string_view body) {
  return testing::parse_test_svg(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "xmlns:f='urn:f' " +
      std::string(body));
}

std::uint32_t find(const SvgDocument& doc, std::string_view id) { return testing::find_id(doc, id); }

TEST(SvgValueParsers, AttributeAccess) {
  const SvgDocument doc = parse(
      "><rect id='a' f:width='1' width='2' xlink:height='3' xml:lang='en'/>"
      "<use id='u' xlink:href='#x' href='#y'/><use id='v' f:href='#z' xlink:href='#x'/>"
      "<use id='w' f:href='#z'/><tref id='t' href='#s' xlink:href='#a'/>"
      "<tref id='t2' href='#s'/><stop id='s'/><desc id='d'/><tref id='t3' href='#d'/>"
      "<f:path id='fp'/><tref id='t4' href='#fp'/></svg>");
  const std::uint32_t a = find(doc, "a");
  // f:width comes first in the tag but belongs to a foreign namespace, so the plain width wins.
  // Attributes with the xlink and xml prefixes are found by their local name.
  EXPECT_EQ(svg_attribute(doc, a, "width"), "2");
  EXPECT_EQ(svg_attribute(doc, a, "height"), "3");
  EXPECT_EQ(svg_attribute(doc, a, "lang"), "en");
  EXPECT_FALSE(svg_attribute(doc, a, "x"));
  EXPECT_FALSE(svg_attribute(doc, 0, "id"));  // the document root has none
  // The plain href wins even though xlink:href is written before it. A foreign href is ignored,
  // both beside an xlink:href and when it stands alone.
  EXPECT_EQ(element_href(doc, find(doc, "u")), "#y");
  EXPECT_EQ(element_href(doc, find(doc, "v")), "#x");
  EXPECT_FALSE(element_href(doc, find(doc, "w")));
  const SvgIdMap ids = build_id_map(doc);
  // For tref the preference is the reverse of element_href: with href to s and xlink:href to a,
  // the target is a. The plain href serves when there is no xlink:href, as t2 shows.
  EXPECT_EQ(resolve_tref_target(doc, find(doc, "t"), ids), a);
  EXPECT_EQ(resolve_tref_target(doc, find(doc, "t2"), ids), find(doc, "s"));
  EXPECT_FALSE(resolve_tref_target(doc, find(doc, "t3"), ids));  // desc is not a text source
  EXPECT_FALSE(resolve_tref_target(doc, find(doc, "t4"), ids));  // foreign namespace
  EXPECT_TRUE(is_rendered_element(doc, a));
  EXPECT_FALSE(is_rendered_element(doc, find(doc, "fp")));
}

TEST(SvgValueParsers, FirstIdWins) {
  const SvgDocument doc = parse("><g id='a'/><rect id='a'/><circle id=' a'/></svg>");
  const SvgIdMap ids = build_id_map(doc);
  // Nodes are numbered in document order: 0 is the document, 1 the svg element, 2 the g, 3 the
  // rect and 4 the circle. Ids are not trimmed, so " a" is a key of its own.
  EXPECT_EQ(ids.at("a"), 2u);
  EXPECT_EQ(ids.at(" a"), 4u);
}

TEST(SvgValueParsers, ParseLocalReference) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  // White space around the reference is dropped. Inside the id a space makes it invalid while a
  // tab is kept, and a bare "#" names nothing.
  const std::vector<Case> cases = {
      {"#a", "a"},          {" \t\r\n#a \n ", "a"}, {"#", std::nullopt},
      {"#a b", std::nullopt}, {"url(#a)", std::nullopt}, {"#a\tb", "a\tb"},
      {"", std::nullopt},   {"a#b", std::nullopt},      {"# a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto id = parse_local_reference(c.text);
    EXPECT_EQ(id ? std::optional<std::string>(std::string(*id)) : std::nullopt, c.id);
  }
}

TEST(SvgValueParsers, PlainNumbers) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // The whole text has to be one number: no surrounding space, unit or comma. Digits on one side
  // of the point are enough, but an exponent needs digits both before and after the e.
  const std::vector<Case> cases = {
      {"1", 1},       {"-1.5e3", -1500}, {".5", 0.5},          {"5.", 5},
      {"+2E+2", 200}, {"1px", std::nullopt}, {" 1", std::nullopt}, {"1,5", std::nullopt},
      {"", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt}, {".", std::nullopt},
      {"-", std::nullopt}, {"1 ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_plain_number(c.text), c.value);
  }
  // The words for infinity and NaN are read in any of these letter cases. They stay out of the
  // table because NaN does not compare equal even to itself.
  EXPECT_TRUE(std::isinf(*parse_plain_number("-Infinity")));
  EXPECT_TRUE(std::isinf(*parse_plain_number("INF")));
  EXPECT_TRUE(std::isnan(*parse_plain_number("nAn")));
}

TEST(SvgValueParsers, ViewBoxes) {
  const auto spaced = parse_view_box("0 0 100 50");
  // Commas count as separators even when they are doubled or stand at either end. What matters is
  // that exactly four plain numbers remain.
  const auto commas = parse_view_box(",0,0,,100,50,");
  ASSERT_TRUE(spaced);
  ASSERT_TRUE(commas);
  EXPECT_EQ(spaced->width, 100);
  EXPECT_EQ(commas->height, 50);
  EXPECT_EQ(commas->width, spaced->width);
  EXPECT_FALSE(parse_view_box("0 0 100"));
  EXPECT_FALSE(parse_view_box("0 0 100 50 1"));
  EXPECT_FALSE(parse_view_box("0 0 100px 50"));

  struct Case {
    std::string attributes;
    bool needs;
  };
  // A missing width or height takes the view box's size and so needs no transform. Anything that
  // differs, or is not a plain number, needs one: 100px is refused although its number matches, a
  // NaN origin is not zero, and a view box of three numbers counts as needing a transform.
  const std::vector<Case> cases = {
      {"", false},
      {"viewBox='0 0 100 50' width='100'", false},
      {"viewBox='0 0 100 50' width='100' height='50'", false},
      {"viewBox='0 0 100 50' width='100px'", true},
      {"viewBox='1 0 100 50'", true},
      {"viewBox='nan 0 100 50'", true},
      {"viewBox='0 0 100 50' height='40'", true},
      {"viewBox='0 0 100'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const SvgDocument doc = parse(c.attributes + "/>");
    EXPECT_EQ(view_box_needs_transform(doc, doc.root_element()), c.needs);
  }
}

TEST(SvgValueParsers, UseCoversRootCanvas) {
  struct Case {
    std::string root_attributes;
    std::string use_attributes;
    std::string symbol_attributes;
    bool covers;
  };
  // An id on the root or on the use, or a position other than zero, rules the shortcut out. The
  // canvas size comes from the root's view box, or from width and height when both are plain
  // numbers. A width and height on the use replace that size, so 5 by 6 matches the symbol's "0 0
  // 5 6" on a 10 by 20 canvas.
  const std::vector<Case> cases = {
      {"", "", "", true},
      {"id='r'", "", "", false},
      {"", "id='u'", "", false},
      {"", "x='0' y='0'", "", true},
      {"", "x='1'", "", false},
      {"viewBox='0 0 10 20'", "", "viewBox='0 0 10 20'", true},
      {"viewBox='0 0 10 20'", "", "viewBox='0 0 10 21'", false},
      {"width='10' height='20'", "", "viewBox='0 0 10 20'", true},
      {"width='10'", "", "viewBox='0 0 10 20'", false},
      {"width='10px' height='20'", "", "viewBox='0 0 10 20'", false},
      {"viewBox='0 0 10 20'", "width='5' height='6'", "viewBox='0 0 5 6'", true},
      {"viewBox='0 0 10 20'", "width='5px'", "viewBox='0 0 5 20'", false},
      {"viewBox='0 0 10 20'", "", "viewBox='1 0 10 20'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root_attributes + " | " + c.use_attributes + " | " + c.symbol_attributes);
    const SvgDocument doc = parse(c.root_attributes + "><symbol id='s' " + c.symbol_attributes +
                                  "/><use xlink:href='#s' " + c.use_attributes + "/></svg>");
    const std::uint32_t symbol = find(doc, "s");
    // The markup puts no white space between the two elements, so the use is the symbol's direct
    // sibling and not a text node.
    const std::uint32_t use = doc.node(symbol).next_sibling;
    EXPECT_EQ(use_covers_root_canvas(doc, use, symbol), c.covers);
  }
  const SvgDocument nested = parse("><g><symbol id='s'/><use xlink:href='#s'/></g></svg>");
  // The empty symbol has no children, so the use is the next node number. It is refused only
  // because its parent is a g: the same attributes directly under the root are accepted in the
  // first row above.
  EXPECT_FALSE(use_covers_root_canvas(nested, find(nested, "s") + 1, find(nested, "s")));
}

TEST(SvgValueParsers, OverflowAndGroupingStyles) {
  EXPECT_TRUE(overflow_clips("hidden"));
  // The comparison is exact in case and spacing, so a misspelt "Visible" or " auto" clips like
  // hidden does.
  EXPECT_TRUE(overflow_clips("Visible"));
  EXPECT_TRUE(overflow_clips(" auto"));
  EXPECT_FALSE(overflow_clips("visible"));
  EXPECT_FALSE(overflow_clips("auto"));

  struct Case {
    std::string name;
    std::string value;
    bool needs;
  };
  // Opacity is compared as a number, which is why "1.0" needs no group. NaN does need one, as it
  // is unequal to 1, while a percentage asks for none. A filter value needs a group even when it
  // is no usable reference.
  const std::vector<Case> cases = {
      {"opacity", "0.5", true},       {"opacity", "1", false},        {"opacity", "50%", false},
      {"opacity", "NaN", true},       {"opacity", "1.0", false},      {"transform", "none", false},
      {"transform", "scale(2)", true}, {"mask", "none", false},       {"mask", "url(#m)", true},
      {"filter", "x", true},          {"clip-path", "none", false},   {"isolation", "isolate", true},
      {"isolation", "auto", false},   {"mix-blend-mode", "normal", false},
      {"mix-blend-mode", "multiply", true}, {"fill", "red", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.value);
    PropertyMap map;
    map.put({c.name, c.value, false});
    EXPECT_EQ(style_needs_group(map), c.needs);
  }
  EXPECT_FALSE(style_needs_group(PropertyMap{}));
}

TEST(SvgValueParsers, CountNumbers) {
  // This counts without validating. A second point starts a new number, so "1.2.3" is 1.2 and .3,
  // and a lone sign or a trailing point adds one as well. Letters alone add nothing, units and
  // "none" included.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"10,20 30", 3}, {"1.2.3", 2}, {"none", 0},   {"-", 1},     {"- -", 2},
      {"1e5,2E-3", 2}, {"", 0},      {"5px 6em", 2}, {"+.5.5", 2}, {"1.", 2},
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(count_numbers(text), count);
  }
}

TEST(SvgValueParsers, ContextPaint) {
  PropertyMap empty;
  const PropertyEntry fill{"fill", " \tcontext-fill ", true};
  // Without a context the paint becomes none, and the entry's own true flag is dropped with it.
  EXPECT_EQ(resolve_context_paint(fill, empty), (PropertyEntry{"fill", "none", false}));
  PropertyMap with;
  with.put({"__context-fill", "red", true});
  with.put({"__context-stroke", "blue", false});
  // The name stays that of the resolved property, while value and flag match the context entry.
  EXPECT_EQ(resolve_context_paint(fill, with), (PropertyEntry{"fill", "red", true}));
  EXPECT_EQ(resolve_context_paint({"stroke", "context-stroke", false}, with).value, "blue");
  const PropertyEntry other{"fill", " red ", true};
  // Anything but a context keyword passes through untouched, its spaces included.
  EXPECT_EQ(resolve_context_paint(other, with), other);

  const PropertyMap defaults = context_paint_properties(empty);
  // With nothing set, the context is black for fill and none for stroke, which are SVG's initial
  // values for the two properties.
  EXPECT_EQ(defaults.find("__context-fill")->value, "black");
  EXPECT_EQ(defaults.find("__context-stroke")->value, "none");
  EXPECT_EQ(defaults.entries().size(), 2u);
  PropertyMap referencing;
  referencing.put({"fill", "green", false});
  referencing.put({"stroke", "context-fill", false});
  referencing.put({"__context-fill", "orange", false});
  const PropertyMap passed = context_paint_properties(referencing);
  EXPECT_EQ(passed.find("__context-fill")->value, "green");
  // The stroke's context-fill is looked up in the context that came in, orange, and not in the
  // green fill that is being passed on. Resolving against the new value would mix two nesting
  // levels.
  EXPECT_EQ(passed.find("__context-stroke")->value, "orange");
}

TEST(SvgValueParsers, PatternAttributeFollowsReferences) {
  // The chain from a runs through b to c, by xlink:href and then by href. p and q refer to each
  // other, so following them has to stop by itself, and r leads to a g, whose viewBox must not be
  // taken.
  const SvgDocument doc = parse(
      "><pattern id='a' xlink:href='#b'/><pattern id='b' href='#c'/>"
      "<pattern id='c' viewBox='0 0 1 1'/><pattern id='p' href='#q'/><pattern id='q' href='#p'/>"
      "<pattern id='r' href='#g'/><g id='g' viewBox='0 0 2 2'/></svg>");
  const SvgIdMap ids = build_id_map(doc);
  EXPECT_EQ(pattern_attribute(doc, find(doc, "a"), "viewBox", ids), "0 0 1 1");
  EXPECT_FALSE(pattern_attribute(doc, find(doc, "p"), "viewBox", ids));
  EXPECT_FALSE(pattern_attribute(doc, find(doc, "r"), "viewBox", ids));
  // References are followed through the id map alone, so an empty map ends the search at a itself.
  EXPECT_FALSE(pattern_attribute(doc, find(doc, "a"), "viewBox", SvgIdMap{}));
}

TEST(SvgValueParsers, PropertyTargetsAndClasses) {
  // Each property accepts its own kind of target: paint servers for fill and stroke, clipPath for
  // clip-path, marker for the marker properties. Opacity takes no reference at all.
  EXPECT_TRUE(property_accepts_target("fill", "linearGradient"));
  EXPECT_TRUE(property_accepts_target("stroke", "pattern"));
  EXPECT_FALSE(property_accepts_target("fill", "mask"));
  EXPECT_TRUE(property_accepts_target("clip-path", "clipPath"));
  EXPECT_TRUE(property_accepts_target("marker", "marker"));
  EXPECT_FALSE(property_accepts_target("marker-mid", "pattern"));
  EXPECT_FALSE(property_accepts_target("opacity", "mask"));
  EXPECT_TRUE(is_shape_element("textPath"));
  EXPECT_FALSE(is_shape_element("g"));
  EXPECT_TRUE(is_href_element("feImage"));
  // An a element may carry an href in SVG, but it is not among the elements counted here.
  EXPECT_FALSE(is_href_element("a"));
}

}  // namespace
}  // namespace quorvanta::vector::svg
