// The CSS reader of the SVG checks: splits style sheets into rules and
// declaration blocks into declarations, and matches the selector subset SVG
// documents use (type, universal, class and id, attribute conditions,
// :first-child, descendant, child and adjacent-sibling combinators) against
// the nodes of an SvgDocument. Declaration values are kept as written
// (comments and escapes included) so that the style checks see all of them.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/vector/svg/document.h"

namespace quorvanta::vector::svg {

struct StyleDeclaration {
  std::string name;
  std::string value;
  bool important = false;
};

enum class SelectorCombinator : std::uint8_t { None, Descendant, Child, AdjacentSibling };

enum class AttributeTest : std::uint8_t {
  Exists,        // [a]
  Equals,        // [a=v]
  ContainsWord,  // [a~=v], also .v for the class attribute
  DashMatch,     // [a|=v]
};

struct AttributeCondition {
  std::string name;
  AttributeTest test = AttributeTest::Exists;
  std::string value;
};

struct SelectorPart {
  std::optional<std::string> element;  // absent: the universal selector
  std::vector<AttributeCondition> attributes;
  std::vector<std::string> pseudo_classes;
  SelectorCombinator combinator = SelectorCombinator::None;  // joins it to the previous part
};

struct Selector {
  std::vector<SelectorPart> parts;
};

// One rule per selector of a selector list, with the rule's declarations.
struct StyleRule {
  Selector selector;
  std::vector<StyleDeclaration> declarations;
};

// What a style sheet held beyond the rules it can evaluate: imports, and the
// declarations of at-rule blocks, of selectors outside the subset and of
// selectors with pseudo-classes that never match here.
struct SkippedStyle {
  bool imports = false;
  std::vector<StyleDeclaration> declarations;
};

// The rules of a style sheet in source order. At-rules and rules whose
// selector falls outside the subset are skipped (and noted in `skipped`).
std::vector<StyleRule> parse_style_sheet(std::string_view text, SkippedStyle* skipped = nullptr);

// The declarations of a declaration block (an inline style) in source order.
std::vector<StyleDeclaration> parse_declarations(std::string_view text);

// One selector; nothing when it falls outside the subset.
std::optional<Selector> parse_selector(std::string_view text);

// Whether `selector` matches the node. A node that is not an element matches
// as an element without a name and without attributes.
bool selector_matches(const Selector& selector, const SvgDocument& document, std::uint32_t node);

}  // namespace quorvanta::vector::svg
