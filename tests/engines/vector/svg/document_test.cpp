/*
 * Tests the SVG tree builder on whole texts: the nodes it produces, the errors it reports and the
 * memory it charges. A parsed tree is turned into one string a node, so order, names and
 * namespaces can be compared as a single list. Most tests call the reader directly with small
 * limits; the two entity floods go through the markup scan first and get a large budget. The held
 * counter brings the charged bytes out even when a parse fails, which shows how early a refusal
 * came.
 */
#include "engines/vector/svg/document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/scan.h"

namespace quorvanta::vector::svg {
namespace {

// An attribute in a namespace other than xlink or xml is printed like one without, so f:href comes
// out as href, and an element is marked just for SVG. A test that cares about another namespace
// has to look at the node itself.
std::string describe(const SvgDocument& doc, std::uint32_t i) {
  const SvgNode& n = doc.node(i);
  switch (n.kind) {
    case SvgNodeKind::Root: return "root";
    case SvgNodeKind::Text: return "text:" + std::string(n.text);
    case SvgNodeKind::Comment: return "comment:" + std::string(n.text);
    case SvgNodeKind::ProcessingInstruction: return fmt::format("pi:{}:{}", n.name, n.text);
    case SvgNodeKind::Element: break;
  }
  std::string s = "<" + std::string(n.name);
  if (n.namespace_uri == kSvgNamespace) s += "@svg";
  for (const SvgAttribute& a : doc.attributes_of(i)) {
    s += " ";
    if (a.namespace_uri == kXlinkNamespace) s += "xlink:";
    if (a.namespace_uri == kXmlNamespace) s += "xml:";
    s += fmt::format("{}={}", a.local_name, a.value);
  }
  return s + ">";
}

core::Result<SvgDocument> parse(std::string_view text, std::uint64_t node_limit = 1000,
                                std::uint64_t budget = 1 << 20, std::uint64_t* held = nullptr) {
  return parse_svg_document(text, "in.svg", SvgParseLimits{node_limit, budget}, held);
}

TEST(SvgDocument, NodesInDocumentOrderWithNamespacesAndExpandedEntities) {
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY w \"100\"><!ENTITY t \"ab\">]>"
      "<!--before--><svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:f=\"urn:f\" width=\"&w;\">"
      "<use xlink:href=\"#a\" f:href=\"#b\" xml:space=\"preserve\"/>x&t;<![CDATA[<y>]]>"
      "<?pi data?><f:g/></svg>";
  const auto doc = parse(text);
  ASSERT_TRUE(doc) << doc.error().detail;
  std::vector<std::string> seen;
  for (std::uint32_t i = 0; i < doc->size(); ++i) seen.push_back(describe(*doc, i));
  const std::vector<std::string> expected = {
      "root",
      "comment:before",
      "<svg@svg width=100>",
      "<use@svg xlink:href=#a href=#b xml:space=preserve>",
      "text:xab<y>",
      "pi:pi:data",
      "<g>",
  };
  // The XML declaration, the DOCTYPE and the xmlns declarations leave no node or attribute behind,
  // and x, the expanded &t; and the CDATA section join into one text node.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(doc->root_element(), 2u);
  // One past the last descendant: the children are nodes 3 to 6.
  EXPECT_EQ(doc->node(2).subtree_end, 7u);
  EXPECT_EQ(doc->node(6).namespace_uri, "urn:f");
  EXPECT_EQ(doc->node(4).parent, 2u);
  EXPECT_EQ(doc->node(4).previous_sibling, 3u);
  EXPECT_EQ(doc->node(2).first_child, 3u);
  EXPECT_EQ(doc->parent_element(3), 2u);
  // The svg element's parent is the document root, which isn't an element, so there is none to
  // return.
  EXPECT_EQ(doc->parent_element(2), kNoNode);
}

struct FailureCase {
  const char* label;
  std::string text;
  std::uint64_t node_limit;
  core::ErrorKind kind;
  // A prefix, so a case can leave out the position that follows the message.
  std::string detail_prefix;
};

std::string many(std::string_view piece, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}

TEST(SvgDocument, FailuresAndLimits) {
  const std::string repetition(kRepetitionText);
  std::string attributes = "<svg";
  // One over the forty that a node limit of 10 allows. The text has a single element, so the
  // attribute count is what refuses it.
  for (int i = 0; i < 41; ++i) attributes += fmt::format(" a{}='1'", i);
  attributes += "/>";
  std::string namespaces = "<svg";
  for (int i = 0; i < 11; ++i) namespaces += fmt::format(" xmlns:n{}='urn:{}'", i, i);
  namespaces += "/>";
  const std::vector<FailureCase> cases = {
      {"not well-formed", "<svg><g></svg>", 100, core::ErrorKind::DecodeFailed,
       "Cannot read SVG XML: mismatched tag at line 1, column 11"},
      {"undeclared entity", "<svg>&nope;</svg>", 100, core::ErrorKind::DecodeFailed,
       "Cannot read SVG XML: undefined entity"},
      {"external entity", "<!DOCTYPE svg [<!ENTITY e SYSTEM \"/etc/hostname\">]><svg>&e;</svg>",
       100, core::ErrorKind::DecodeFailed,
       "Cannot read SVG XML: error in processing external entity"},
      // Namespace faults keep expat's own texts and positions.
      {"prefix out of scope", "<svg>\n  <g xmlns:q='urn:q'/><q:g/></svg>", 100,
       core::ErrorKind::DecodeFailed, "Cannot read SVG XML: unbound prefix at line 2, column 23"},
      {"two colons", "<svg xmlns:a='urn:a' a:b:c='1'/>", 100, core::ErrorKind::DecodeFailed,
       "Cannot read SVG XML: not well-formed (invalid token) at line 1, column 25"},
      {"one attribute under two prefixes", "<svg xmlns:a='urn:x' xmlns:b='urn:x' a:v='1' b:v='2'/>",
       100, core::ErrorKind::DecodeFailed,
       "Cannot read SVG XML: duplicate attribute at line 1, column 1"},
      {"instruction target with a colon", "<?a:b data?><svg/>", 100, core::ErrorKind::DecodeFailed,
       "Cannot read SVG XML: not well-formed (invalid token) at line 1, column 4"},
      // The root, the svg element and nine children: eleven nodes.
      {"node limit", "<svg>" + many("<g/>", 9) + "</svg>", 10, core::ErrorKind::LimitsExceeded,
       repetition},
      {"attribute limit (four per node of the limit)", attributes, 10,
       core::ErrorKind::LimitsExceeded, repetition},
      {"namespace limit (one per node of the limit)", namespaces, 10,
       core::ErrorKind::LimitsExceeded, repetition},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto doc = parse(c.text, c.node_limit);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind, c.kind);
    EXPECT_EQ(doc.error().operation, kVectorOperation);
    EXPECT_TRUE(doc.error().detail.starts_with(c.detail_prefix)) << doc.error().detail;
  }
  // The same text with a limit of eleven: a count equal to the limit passes.
  EXPECT_TRUE(parse("<svg>" + many("<g/>", 9) + "</svg>", 11));
}

// The checks the driver runs before the tree is built: the scan, then the
// reader under a 512 MiB budget (half of a 1 GiB caller budget).
core::Result<SvgDocument> scan_and_parse(std::string_view text, std::uint64_t* held) {
  // A text refused by the scan never reaches the reader, and held keeps the caller's value.
  QV_TRY(scan_svg_markup(text, "in.svg"));
  constexpr std::uint64_t kBudget = 512ull << 20;
  // The node limit works out as 536,870,912 / 2048 = 262,144.
  return parse_svg_document(text, "in.svg", SvgParseLimits{kBudget / 2048, kBudget}, held);
}

TEST(SvgDocument, BillionLaughsStopsEarly) {
  std::string text = "<!DOCTYPE svg [<!ENTITY l0 \"lol\">";
  // Nine levels of ten make l9 a thousand million copies of lol, some 3 GB, from a text of less
  // than a kilobyte.
  for (int i = 1; i < 10; ++i) {
    text += fmt::format("<!ENTITY l{} \"{}\">", i, many(fmt::format("&l{};", i - 1), 10));
  }
  text += "]><svg><text>&l9;</text></svg>";
  std::uint64_t held = 0;
  const auto doc = scan_and_parse(text, &held);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(doc.error().detail, kRepetitionText);
  // 16 MiB of a 512 MiB budget: the refusal has to come long before the budget is used up.
  EXPECT_LT(held, 16u << 20);
}

TEST(SvgDocument, SixtyFourMebibytesOfEntityReferencesStopEarly) {
  // Each three-byte reference stands for 1,024 bytes, about 341 times its length, with no nesting,
  // so a check on depth alone wouldn't stop it.
  std::string text = "<!DOCTYPE svg [<!ENTITY e \"" + many("x", 1024) + "\">]><svg><text>";
  const std::size_t size = 64u << 20;
  text.reserve(size);
  while (text.size() + 3 + 14 <= size) text += "&e;";
  text += "</text></svg>";
  std::uint64_t held = 0;
  const auto doc = scan_and_parse(text, &held);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().detail, kRepetitionText);
  EXPECT_LT(held, 16u << 20);
}

TEST(SvgDocument, ExpandedTextCountsAgainstTheByteBudget) {
  // Twenty-fold expansion stays under expat's amplification limit; the tree's
  // own byte budget stops it.
  std::string text = "<!DOCTYPE svg [<!ENTITY e \"" + many("y", 60) + "\">]><svg>" +
                     many("&e;", 20'000) + "</svg>";
  std::uint64_t held = 0;
  const auto small = parse(text, 1000, 1 << 20, &held);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().detail, kRepetitionText);
  EXPECT_LE(held, 1u << 20);
  const auto large = parse(text, 1000, 4 << 20, &held);
  ASSERT_TRUE(large);
  // 20,000 references of 60 bytes: over the 1,048,576 of the first budget and under four times
  // that. Node 2 is the text, after the root and the svg element.
  EXPECT_EQ(large->node(2).text.size(), 1'200'000u);
  EXPECT_EQ(large->byte_count(), held);
}

// A node is charged its own size first and its strings after: a budget
// between the two stops it with only the node charged, one above both lets
// it through, whether or not the charges could go in one step.
TEST(SvgDocument, ABudgetFailureLeavesTheSameBytesCharged) {
  const std::string text = "<svg a='1'/>";
  const std::uint64_t node = sizeof(SvgNode);
  // 3 for svg, the attribute record, then one byte each for the name a and the value 1.
  const std::uint64_t strings = 3 + sizeof(SvgAttribute) + 1 + 1;
  struct BudgetCase {
    std::uint64_t budget;
    bool parses;
    std::uint64_t held;
  };
  // The charge that goes over the budget stays counted, so held can end above it: with node - 1 it
  // is node. The document root adds nothing to these sums.
  const std::vector<BudgetCase> cases = {
      {node - 1, false, node},
      {node, false, node + strings},
      {node + strings - 1, false, node + strings},
      {node + strings, true, node + strings},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.budget);
    std::uint64_t held = 0;
    const auto doc = parse(text, 1000, c.budget, &held);
    EXPECT_EQ(static_cast<bool>(doc), c.parses);
    EXPECT_EQ(held, c.held);
  }
}

}  // namespace
}  // namespace quorvanta::vector::svg
