/*
 * Reads style sheet text in two stages and then answers match queries against a parsed document.
 * Rules and declarations are first cut apart by a scanner that ignores delimiters inside strings,
 * comments, escapes and brackets, then a small recursive-descent parser turns each selector piece
 * into a chain of compounds. Matching runs that chain from its last compound back to its first,
 * walking to parents or previous siblings as the combinators ask. Results own their strings, so
 * they may outlive the text they were read from.
 */
#include "engines/vector/svg/css.h"

#include <algorithm>

#include <unordered_set>

namespace quorvanta::vector::svg {

namespace {

// The set is spelled out rather than taken from std::isspace, which depends on the locale and also
// accepts the vertical tab.
bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_css_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_css_space(s.back())) s.remove_suffix(1);
  return s;
}

// Position after the construct that starts at s[i] when it is a comment, a
// string or an escape; otherwise i. Unterminated ones run to the end.
std::size_t skip_opaque(std::string_view s, std::size_t i) {
  // Expects i to be inside s: the tests below read s[i] directly.
  if (s.substr(i).starts_with("/*")) {
    const std::size_t end = s.find("*/", i + 2);
    return end == std::string_view::npos ? s.size() : end + 2;
  }
  // A backslash as the last byte would give a position one past the end, so the result is clamped.
  // Callers use it as an index or a substr start.
  if (s[i] == '\\') return std::min(s.size(), i + 2);
  if (s[i] == '"' || s[i] == '\'') {
    const char quote = s[i];
    std::size_t j = i + 1;
    while (j < s.size() && s[j] != quote) j += s[j] == '\\' ? 2 : 1;
    return std::min(s.size(), j + 1);
  }
  return i;
}

// Position of the first of `stops` at nesting level 0 (outside strings,
// comments, parentheses, brackets and braces opened after `from`), or npos.
std::size_t find_top_level(std::string_view s, std::size_t from, std::string_view stops) {
  // One counter serves all three bracket kinds, so a closer lowers the level whichever kind was
  // opened.
  int level = 0;
  std::size_t i = from;
  while (i < s.size()) {
    const std::size_t skipped = skip_opaque(s, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    const char c = s[i];
    // Tested before the level changes, so an opening or closing bracket can itself be a stop.
    // Searching "}" from behind the "@media x {" of "@media x {a{b:c}}" passes the first "}" at
    // level 1 and stops at the second, at level 0.
    if (level == 0 && stops.find(c) != std::string_view::npos) return i;
    if (c == '(' || c == '[' || c == '{') ++level;
    // A stray closer at level 0 is passed over. Going negative would hide every later stop, since
    // stops count at level 0 alone.
    if ((c == ')' || c == ']' || c == '}') && level > 0) --level;
    ++i;
  }
  return std::string_view::npos;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    // Folds ASCII letters only, so other bytes must be equal as they stand and the locale plays no
    // part.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<StyleDeclaration> parse_declaration(std::string_view text) {
  // The first top-level colon divides name from value; later ones stay in the value, as in "fill:
  // url(a:b)".
  const std::size_t colon = find_top_level(text, 0, ":");
  // Also drops the empty piece that parse_declarations cuts after a closing semicolon.
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim(text.substr(0, colon));
  if (name.empty()) return std::nullopt;
  std::string_view value = trim(text.substr(colon + 1));
  bool important = false;
  // The flag ends a value, so the last "!" is the candidate. "red ! important" leaves "important"
  // after trimming and yields the value "red"; with any other tail the "!" remains part of the
  // value.
  const std::size_t bang = value.rfind('!');
  if (bang != std::string_view::npos && equals_ignoring_ascii_case(trim(value.substr(bang + 1)), "important")) {
    important = true;
    value = trim(value.substr(0, bang));
  }
  return StyleDeclaration{std::string(name), std::string(value), important};
}

bool is_ident_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are accepted so that non-ASCII UTF-8 names pass through whole, without
  // decoding.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || u >= 0x80;
}

class SelectorParser {
 public:
  explicit SelectorParser(std::string_view text) : s_(trim(text)) {}

  // Alternates compounds and combinators; each combinator found is carried into the next part. "g
  // > rect" becomes part 0 "g" with None and part 1 "rect" with Child. A combinator with nothing
  // behind it fails in the next compound() call.
  std::optional<Selector> parse() {
    Selector selector;
    SelectorCombinator combinator = SelectorCombinator::None;
    while (true) {
      SelectorPart part;
      part.combinator = combinator;
      if (!compound(part)) return std::nullopt;
      selector.parts.push_back(std::move(part));
      // The blanks must be consumed before looking for ">" or "+", so that "a > b" is not taken
      // for a descendant. They count as a combinator only when neither sign follows.
      const bool spaced = skip_space();
      if (i_ >= s_.size()) break;
      if (s_[i_] == '>') {
        combinator = SelectorCombinator::Child;
      } else if (s_[i_] == '+') {
        combinator = SelectorCombinator::AdjacentSibling;
      } else if (spaced) {
        combinator = SelectorCombinator::Descendant;
        // Skips the advance below, because the current byte already belongs to the next compound.
        // An unsupported sign such as "~" also gets here after a blank, and compound() then
        // rejects it.
        continue;
      } else {
        return std::nullopt;
      }
      ++i_;
      skip_space();
    }
    return selector;
  }

 private:
  bool skip_space() {
    const std::size_t start = i_;
    while (i_ < s_.size() && is_css_space(s_[i_])) ++i_;
    return i_ != start;
  }

  std::optional<std::string> ident() {
    std::string out;
    while (i_ < s_.size()) {
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
        out += s_[i_ + 1];
        i_ += 2;
      } else if (is_ident_byte(s_[i_])) {
        out += s_[i_++];
      } else {
        break;
      }
    }
    // An empty result means no name starts here; callers rely on this to reject forms such as a
    // lone ".".
    if (out.empty()) return std::nullopt;
    return out;
  }

  std::optional<std::string> value() {
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
      const char quote = s_[i_++];
      std::string out;
      while (i_ < s_.size() && s_[i_] != quote) {
        if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
        out += s_[i_++];
      }
      // The text ended before the closing quote, which rejects the selector. A closed but empty
      // string is a valid value, unlike an empty identifier.
      if (i_ >= s_.size()) return std::nullopt;
      ++i_;
      return out;
    }
    return ident();
  }

  bool attribute(SelectorPart& part) {
    ++i_;  // [
    skip_space();
    auto name = ident();
    if (!name) return false;
    skip_space();
    AttributeCondition condition{*name, AttributeTest::Exists, {}};
    if (i_ < s_.size() && s_[i_] != ']') {
      if (s_[i_] == '=') {
        condition.test = AttributeTest::Equals;
        ++i_;
      } else if (s_.substr(i_).starts_with("~=")) {
        condition.test = AttributeTest::ContainsWord;
        i_ += 2;
      } else if (s_.substr(i_).starts_with("|=")) {
        condition.test = AttributeTest::DashMatch;
        i_ += 2;
      } else {
        // Other operators, such as "^=", put the whole selector outside the subset.
        return false;
      }
      skip_space();
      auto v = value();
      if (!v) return false;
      condition.value = std::move(*v);
      skip_space();
    }
    // Catches both a missing bracket at the end of the text and extra content behind the value.
    if (i_ >= s_.size() || s_[i_] != ']') return false;
    ++i_;
    part.attributes.push_back(std::move(condition));
    return true;
  }

  bool pseudo(SelectorPart& part) {
    ++i_;  // :
    if (i_ < s_.size() && s_[i_] == ':') ++i_;  // pseudo-elements never match either
    auto name = ident();
    if (!name) return false;
    if (i_ < s_.size() && s_[i_] == '(') {
      // The argument is skipped unread, nested parentheses included. The name gets "()" appended,
      // so ":not(.a)" is stored as "not()" and a functional form can't be mistaken for the plain
      // "first-child".
      const std::size_t close = find_top_level(s_, i_ + 1, ")");
      if (close == std::string_view::npos) return false;
      i_ = close + 1;
      *name += "()";
    }
    part.pseudo_classes.push_back(std::move(*name));
    return true;
  }

  // Reads one compound up to a combinator or the end. "rect.a#b" gives the element "rect" and two
  // conditions, class containing the word "a" and id equal to "b". Returns false when nothing was
  // read, which is how empty compounds are refused.
  bool compound(SelectorPart& part) {
    bool any = false;
    if (i_ < s_.size() && s_[i_] == '*') {
      // The element stays unset, which compound_matches takes as any name.
      ++i_;
      any = true;
    } else if (i_ < s_.size() && is_ident_byte(s_[i_])) {
      part.element = ident();
      any = true;
    }
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '.' || c == '#') {
        ++i_;
        auto name = ident();
        if (!name) return false;
        part.attributes.push_back(c == '.' ? AttributeCondition{"class", AttributeTest::ContainsWord, *name}
                                           : AttributeCondition{"id", AttributeTest::Equals, *name});
      } else if (c == '[') {
        if (!attribute(part)) return false;
      } else if (c == ':') {
        if (!pseudo(part)) return false;
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Compares local names without looking at the namespace; the first hit decides when several
// attributes share a local name.
const SvgAttribute* first_attribute(const SvgDocument& doc, std::uint32_t node, std::string_view name) {
  if (!doc.is_element(node)) return nullptr;
  for (const SvgAttribute& a : doc.attributes_of(node)) {
    if (a.local_name == name) return &a;
  }
  return nullptr;
}

// Compares whole pieces between spaces. For "icon big" the pieces are "icon" and, from offset 5,
// "big"; "bigger" would not satisfy "big".
bool contains_word(std::string_view value, std::string_view word) {
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = value.find(' ', start);
    const std::string_view piece =
        value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece == word) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// Text, comments and other non-element nodes in between are passed over, so white space in the
// markup does not disturb "+" or :first-child.
std::uint32_t previous_sibling_element(const SvgDocument& doc, std::uint32_t node) {
  std::uint32_t p = doc.node(node).previous_sibling;
  while (p != kNoNode && !doc.is_element(p)) p = doc.node(p).previous_sibling;
  return p;
}

bool compound_matches(const SelectorPart& part, const SvgDocument& doc, std::uint32_t node) {
  if (node == kNoNode) return false;
  if (part.element) {
    if (!doc.is_element(node) || doc.node(node).name != *part.element) return false;
  }
  for (const AttributeCondition& c : part.attributes) {
    const SvgAttribute* a = first_attribute(doc, node, c.name);
    // A missing attribute fails every kind of test, so the switch can rely on having one.
    if (a == nullptr) return false;
    switch (c.test) {
      case AttributeTest::Exists: break;
      case AttributeTest::Equals:
        if (a->value != c.value) return false;
        break;
      case AttributeTest::ContainsWord:
        if (!contains_word(a->value, c.value)) return false;
        break;
      case AttributeTest::DashMatch:
        // The size check guards the index after it. "en" accepts "en" and "en-US" but not "eng",
        // whose next byte is not a dash.
        if (a->value != c.value && !(a->value.starts_with(c.value) &&
                                     a->value.size() > c.value.size() &&
                                     a->value[c.value.size()] == '-')) {
          return false;
        }
        break;
    }
  }
  for (const std::string& pseudo : part.pseudo_classes) {
    if (pseudo != "first-child" || previous_sibling_element(doc, node) != kNoNode) return false;
  }
  return true;
}

// Matches parts [0, k] with part k at `node`. Failed (part, node) pairs are
// remembered so that descendant combinators over deep trees stay polynomial.
class Matcher {
 public:
  Matcher(const Selector& selector, const SvgDocument& doc) : sel_(selector), doc_(doc) {}

  bool matches(std::size_t k, std::uint32_t node) {
    // Packs the part index above the 32-bit node index, so distinct pairs cannot collide: part 2
    // at node 7 gives 8589934599.
    const std::uint64_t key = (static_cast<std::uint64_t>(k) << 32) | node;
    if (failed_.contains(key)) return false;
    const bool result = attempt(k, node);
    // Successes need no record, because a true result passes straight up through all callers and
    // ends the search.
    if (!result) failed_.insert(key);
    return result;
  }

 private:
  bool attempt(std::size_t k, std::uint32_t node) {
    const SelectorPart& part = sel_.parts[k];
    if (!compound_matches(part, doc_, node)) return false;
    if (k == 0) return true;
    switch (part.combinator) {
      case SelectorCombinator::Descendant:
        // Trying just the nearest matching ancestor would be wrong: in "a > b c" the closest "b"
        // may lack an "a" parent while one further up has it.
        for (std::uint32_t a = doc_.parent_element(node); a != kNoNode; a = doc_.parent_element(a)) {
          if (matches(k - 1, a)) return true;
        }
        return false;
      case SelectorCombinator::Child: {
        const std::uint32_t p = doc_.parent_element(node);
        return p != kNoNode && matches(k - 1, p);
      }
      case SelectorCombinator::AdjacentSibling: {
        const std::uint32_t p = previous_sibling_element(doc_, node);
        return p != kNoNode && matches(k - 1, p);
      }
      // Part 0 has returned before the switch, so this is reached only by a later part without a
      // combinator, which the parser does not produce.
      case SelectorCombinator::None: return false;
    }
    return false;
  }

  const Selector& sel_;
  const SvgDocument& doc_;
  std::unordered_set<std::uint64_t> failed_;
};

}  // namespace

std::vector<StyleDeclaration> parse_declarations(std::string_view text) {
  std::vector<StyleDeclaration> out;
  std::size_t i = 0;
  while (i <= text.size()) {
    // Semicolons in parentheses or strings do not split, so "url(data:image/png;base64,x)" remains
    // one value.
    std::size_t end = find_top_level(text, i, ";");
    if (end == std::string_view::npos) end = text.size();
    if (auto d = parse_declaration(text.substr(i, end - i))) out.push_back(std::move(*d));
    i = end + 1;
  }
  return out;
}

std::optional<Selector> parse_selector(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;
  return SelectorParser(text).parse();
}

std::vector<StyleRule> parse_style_sheet(std::string_view text, SkippedStyle* skipped) {
  std::vector<StyleRule> rules;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_css_space(c)) {
      ++i;
      continue;
    }
    if (text.substr(i).starts_with("/*")) {
      i = skip_opaque(text, i);
      continue;
    }
    // CSS permits these markup comment signs between rules. Left in place they would become part
    // of the next selector and spoil it.
    if (text.substr(i).starts_with("<!--")) {
      i += 4;
      continue;
    }
    if (text.substr(i).starts_with("-->")) {
      i += 3;
      continue;
    }
    if (c == '@') {
      // Whichever comes first tells a statement, ended by ";", from a block opened by "{".
      const std::size_t stop = find_top_level(text, i, ";{");
      // Noted before the check for a missing end, so an import that the text breaks off in is
      // still reported.
      if (skipped != nullptr && equals_ignoring_ascii_case(text.substr(i, 7), "@import")) skipped->imports = true;
      if (stop == std::string_view::npos) break;
      if (text[stop] == ';') {
        i = stop + 1;
        continue;
      }
      const std::size_t close = find_top_level(text, stop + 1, "}");
      if (skipped != nullptr) {
        // Everything inside the block counts as skipped: its nested rules and
        // its own declarations.
        const std::string_view block = text.substr(stop + 1, (close == std::string_view::npos ? text.size() : close) - stop - 1);
        SkippedStyle inner;
        for (StyleRule& rule : parse_style_sheet(block, &inner)) {
          for (StyleDeclaration& d : rule.declarations) inner.declarations.push_back(std::move(d));
        }
        // Needed for blocks that hold declarations directly, such as "@font-face{src:url(x)}",
        // where the nested sheet finds no rule.
        for (StyleDeclaration& d : parse_declarations(block)) inner.declarations.push_back(std::move(d));
        skipped->imports = skipped->imports || inner.imports;
        for (StyleDeclaration& d : inner.declarations) skipped->declarations.push_back(std::move(d));
      }
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    const std::size_t open = find_top_level(text, i, "{");
    if (open == std::string_view::npos) break;
    std::size_t close = find_top_level(text, open + 1, "}");
    // An unclosed block runs to the end of the text, and its declarations still count.
    if (close == std::string_view::npos) close = text.size();
    const std::string_view prelude = text.substr(i, open - i);
    const std::vector<StyleDeclaration> declarations =
        parse_declarations(text.substr(open + 1, close - open - 1));
    std::size_t s = 0;
    // Each comma-separated piece is judged alone, so in "a, b~c" the first still gives a rule
    // while the second has the declarations noted as skipped. With "<=" an empty prelude also
    // makes one pass and is noted.
    while (s <= prelude.size()) {
      std::size_t comma = find_top_level(prelude, s, ",");
      if (comma == std::string_view::npos) comma = prelude.size();
      if (auto selector = parse_selector(prelude.substr(s, comma - s))) {
        // A pseudo-class other than :first-child never matches here.
        const bool evaluable = std::ranges::all_of(selector->parts, [](const SelectorPart& part) {
          return std::ranges::all_of(part.pseudo_classes, [](const std::string& p) { return p == "first-child"; });
        });
        if (!evaluable && skipped != nullptr) {
          skipped->declarations.insert(skipped->declarations.end(), declarations.begin(), declarations.end());
        }
        // A rule with an unsupported pseudo-class is kept as well as noted; compound_matches
        // refuses it for every node.
        rules.push_back(StyleRule{std::move(*selector), declarations});
      } else if (skipped != nullptr) {
        skipped->declarations.insert(skipped->declarations.end(), declarations.begin(), declarations.end());
      }
      s = comma + 1;
    }
    i = close + 1;
  }
  return rules;
}

bool selector_matches(const Selector& selector, const SvgDocument& document, std::uint32_t node) {
  // Without this test, size() - 1 would wrap around and index far outside the parts.
  if (selector.parts.empty()) return false;
  // The last part describes the node itself, the earlier ones its surroundings. The memory of
  // failures lives for this one call, so it can't go stale.
  return Matcher(selector, document).matches(selector.parts.size() - 1, node);
}

}  // namespace quorvanta::vector::svg
