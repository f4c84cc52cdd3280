/*
 * Checks the url() references in SVG style values and works out the few properties a node ends up
 * with. check_style_value first strips comments and escapes, then scans the plain text, so a
 * reference spelled with escapes is found like an ordinary one. compute_property_map layers
 * attributes, matching rules, inline declarations and finally the parent's inherited entries. The
 * first three layers go through set_property, which drops untracked names and guards important
 * entries. The maps stay sorted by name, and both equality and hashing rely on that.
 */
#include "engines/vector/svg/style.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/error/utf8.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/values.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;

// Entry names in the maps are views into these literals, which live as long as the program. The
// array size must match the list: a spare slot would be an empty name, which would then count as
// tracked.
constexpr std::array<std::string_view, 21> kTracked = {
    "x",           "y",           "dx",         "dy",           "fill",
    "mask",        "stroke",      "filter",     "rotate",       "opacity",
    "overflow",    "clip-path",   "transform",  "isolation",    "marker-mid",
    "marker-end",  "font-family", "marker-start", "mix-blend-mode", "stroke-dasharray",
    "font-variation-settings"};

// A tracked name missing here, such as opacity, reaches a child only through an explicit
// "inherit".
constexpr std::array<std::string_view, 8> kInherited = {
    "fill", "stroke", "marker-start", "marker-mid", "marker-end", "font-family",
    "stroke-dasharray", "font-variation-settings"};

// Names with this prefix are not tracked, so set_property ignores them; they enter a map through
// put or put_all and then pass down to children.
constexpr std::string_view kContextPrefix = "__context-";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character of the text: its code point and byte length. Invalid bytes
// count as one byte each and never match anything special.
struct Char {
  char32_t c = 0;
  std::size_t length = 1;
};

// An invalid byte reports U+FFFD with length 1, so callers still advance, and those that copy text
// by length keep the original byte.
Char char_at(std::string_view s, std::size_t i) {
  const std::size_t n = core::utf8_sequence_length(s, i);
  if (n == 0) return Char{0xFFFD, 1};
  return Char{core::utf8_decode(s, i, n), n};
}

// Once decoded, these characters would look like real delimiters to the url() scan. For example,
// \28 would turn into an opening parenthesis, so the value is refused instead.
bool is_refused_escape(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '"' || c == '\'' ||
         c == '(' || c == ')';
}

core::Result<std::string> normalise(std::string_view s, const std::filesystem::path& path) {
  const auto unsafe = [&] {
    return std::unexpected(vector_error(ErrorKind::DecodeFailed, path, kStyleUnsafeText));
  };
  const auto bad_escape = [&] {
    return std::unexpected(vector_error(ErrorKind::DecodeFailed, path, kStyleEscapeText));
  };
  std::string out;
  out.reserve(s.size());
  char quote = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char b = s[i];
    if (quote == 0 && b == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const std::size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return unsafe();
      i = end + 2;
      continue;
    }
    if (b == '\\') {
      ++i;
      // A lone backslash at the very end is dropped.
      if (i >= s.size()) break;
      const char n = s[i];
      if (hex_value(n) >= 0) {
        std::uint32_t code = 0;
        std::size_t digits = 0;
        // Six digits give at most 0xFFFFFF, so the sum cannot overflow. For "\75 rl(" the loop
        // reads 0x75, the letter u, and stops at the space.
        while (digits < 6 && i < s.size() && hex_value(s[i]) >= 0) {
          code = code * 16 + static_cast<std::uint32_t>(hex_value(s[i]));
          ++i;
          ++digits;
        }
        // One white space character after the digits belongs to the escape and is swallowed, with
        // CR LF counting as one. That is why "\75 rl(" joins up as "url(".
        if (i < s.size()) {
          if (s[i] == '\t' || s[i] == '\n' || s[i] == '\f' || s[i] == ' ') {
            ++i;
          } else if (s[i] == '\r') {
            ++i;
            if (i < s.size() && s[i] == '\n') ++i;
          }
        }
        char32_t cp = code;
        // Zero, surrogates and values past the last code point have no valid encoding here, so
        // they become U+FFFD before being encoded.
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) cp = 0xFFFD;
        if (is_refused_escape(cp)) return bad_escape();
        out += core::utf8_encode(cp);
        continue;
      }
      // A backslash before a line break is a continuation: both disappear and the text on either
      // side joins.
      if (n == '\n' || n == '\f') {
        ++i;
        continue;
      }
      if (n == '\r') {
        ++i;
        if (i < s.size() && s[i] == '\n') ++i;
        continue;
      }
      if (n == '\t' || n == ' ' || n == '"' || n == '\'' || n == '(' || n == ')') return bad_escape();
      const Char ch = char_at(s, i);
      out.append(s.substr(i, ch.length));
      i += ch.length;
      continue;
    }
    // The other kind of quote inside a string is plain text. The state matters only for
    // recognising comments.
    if (quote == 0 && (b == '"' || b == '\'')) {
      quote = b;
    } else if (quote != 0 && b == quote) {
      quote = 0;
    }
    const Char ch = char_at(s, i);
    out.append(s.substr(i, ch.length));
    i += ch.length;
  }
  return out;
}

// Returns s.size() when nothing but white space is left, so callers must check the result before
// indexing.
std::size_t skip_white(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const Char ch = char_at(s, i);
    if (!core::is_unicode_white_space(ch.c)) break;
    i += ch.length;
  }
  return i;
}

std::string_view trim_white(std::string_view s) { return core::trim_unicode_white_space(s); }

// The shorthand "marker" is not tracked itself; it is spread over the three names that are.
// Attributes bypass this function, so the shorthand counts only in rules and inline style.
void apply_declaration(const PropertyMap& parent, PropertyMap& map, const StyleDeclaration& d) {
  if (d.name == "marker") {
    for (std::string_view name : {"marker-start", "marker-mid", "marker-end"}) {
      set_property(parent, map, name, d.value, d.important);
    }
    return;
  }
  set_property(parent, map, d.name, d.value, d.important);
}

// The lasting copy of a property name: the tracked names and the context
// paints are the only names maps hold.
std::string_view lasting_name(std::string_view name) {
  for (const std::string_view t : kTracked) {
    // Names that set_property has already resolved point into the table, so comparing addresses
    // settles them without reading characters.
    if (t.data() == name.data() && t.size() == name.size()) return t;
  }
  if (name == "__context-fill") return "__context-fill";
  if (name == "__context-stroke") return "__context-stroke";
  const auto it = std::find(kTracked.begin(), kTracked.end(), name);
  if (it != kTracked.end()) return *it;
  // Other names come from callers' string literals.
  return name;
}

}  // namespace

const PropertyEntry* PropertyMap::find(std::string_view name) const {
  // Maps hold a few entries; comparing lengths first rules most out at once.
  for (const PropertyEntry& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Replaces without regard to importance; that rule belongs to set_property. Inserting at the lower
// bound keeps the entries sorted.
void PropertyMap::put(PropertyEntry entry) {
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), entry.name,
                       [](const PropertyEntry& e, std::string_view n) { return e.name < n; });
  if (it != entries_.end() && it->name == entry.name) {
    it->value = std::move(entry.value);
    it->important = entry.important;
  } else {
    entry.name = lasting_name(entry.name);
    entries_.insert(it, std::move(entry));
  }
}

void PropertyMap::put_all(const PropertyMap& other, std::string_view except) {
  entries_.reserve(entries_.size() + other.entries_.size());
  for (const PropertyEntry& e : other.entries_) {
    if (except.empty() || e.name != except) put(e);
  }
}

std::size_t PropertyMap::hash() const {
  // FNV-1a over the entries' bytes, with a marker byte after each field:
  // maps hold a few short entries, which a per-byte loop hashes faster than
  // a general string hash called for each.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ entries_.size();
  // The end bytes do not occur in valid UTF-8, so "ab" then "c" hashes a different byte sequence
  // from "a" then "bc". The byte after the value also carries the importance.
  const auto mix = [&h](std::string_view bytes, unsigned char end) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    h = (h ^ end) * 0x100000001b3ULL;
  };
  for (const PropertyEntry& e : entries_) {
    mix(e.name, 0xFE);
    mix(e.value, e.important ? 0xFD : 0xFC);
  }
  return static_cast<std::size_t>(h);
}

bool is_tracked_property(std::string_view name) {
  return std::find(kTracked.begin(), kTracked.end(), name) != kTracked.end();
}

bool is_inherited_property(std::string_view name) {
  if (name.size() >= 10 && name.starts_with(kContextPrefix)) return true;
  return std::find(kInherited.begin(), kInherited.end(), name) != kInherited.end();
}

core::Result<std::vector<std::string>> check_style_value(std::string_view text,
                                                         const std::filesystem::path& path) {
  std::vector<std::string> ids;
  // Without a parenthesis or an escape that could produce other text, no url( can appear, so most
  // plain values skip the copying.
  if (text.find('(') == std::string_view::npos && text.find('\\') == std::string_view::npos) {
    return ids;
  }
  const std::string normal = QV_TRY(normalise(text, path));
  // Folding ASCII letters alone keeps the byte length, so offsets found in the lower-case copy
  // also fit the normalised text, whose ids keep their case.
  std::string lower = normal;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto unsafe = [&] {
    return std::unexpected(vector_error(ErrorKind::DecodeFailed, path, kStyleUnsafeText));
  };
  const std::string_view s = normal;
  // The search also finds "url" inside longer words and strings, so those occurrences are checked
  // as well.
  for (std::size_t at = lower.find("url"); at != std::string::npos; at = lower.find("url", at + 1)) {
    std::size_t i = skip_white(s, at + 3);
    if (i >= s.size() || s[i] != '(') continue;
    i = skip_white(s, i + 1);
    std::string_view reference;
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
      const std::size_t close = s.find(s[i], i + 1);
      if (close == std::string_view::npos) return unsafe();
      reference = s.substr(i + 1, close - i - 1);
      const std::size_t next = skip_white(s, close + 1);
      if (next >= s.size() || s[next] != ')') return unsafe();
    } else {
      const std::size_t close = s.find(')', i);
      if (close == std::string_view::npos) return unsafe();
      reference = trim_white(s.substr(i, close - i));
    }
    // For example, url( "#a" ) yields the id "a", while url(b.svg#a) is refused because it does
    // not start with #.
    if (reference.empty() || reference.front() != '#') {
      return std::unexpected(vector_error(ErrorKind::DecodeFailed, path, kExternalStyleText));
    }
    ids.emplace_back(reference.substr(1));
  }
  return ids;
}

void set_property(const PropertyMap& parent, PropertyMap& map, std::string_view name,
                  std::string_view value, bool important) {
  const auto tracked = std::find(kTracked.begin(), kTracked.end(), name);
  if (tracked == kTracked.end()) return;
  name = *tracked;
  // Layers run from weak to strong, so a later value replaces an earlier one unless the earlier
  // one is important.
  if (const PropertyEntry* existing = map.find(name); existing != nullptr && existing->important) {
    return;
  }
  PropertyEntry entry{name, std::string(value), important};
  if (value == "inherit") {
    // "inherit" copies the parent's value and importance, even for names that do not inherit by
    // themselves; with no parent entry the value becomes a plain "none".
    if (const PropertyEntry* inherited = parent.find(name)) {
      entry.value = inherited->value;
      entry.important = inherited->important;
    } else {
      entry.value = "none";
      entry.important = false;
    }
  }
  map.put(std::move(entry));
}

std::vector<StyleDeclaration> inline_style_of(const SvgDocument& document, std::uint32_t node) {
  if (!document.is_element(node)) return {};
  for (const SvgAttribute& a : document.attributes_of(node)) {
    if (a.local_name == "style") return parse_declarations(a.value);
  }
  return {};
}

std::vector<std::uint32_t> matching_rules(const SvgDocument& document, std::uint32_t node,
                                          const std::vector<StyleRule>& rules) {
  std::vector<std::uint32_t> matching;
  for (std::uint32_t i = 0; i < rules.size(); ++i) {
    if (selector_matches(rules[i].selector, document, node)) matching.push_back(i);
  }
  return matching;
}

// With fill="red" as attribute, blue from a rule and green inline, the result is green; if the
// rule is important, blue stays. The indices in matching must refer to this same rules list.
PropertyMap compute_property_map(const SvgDocument& document, std::uint32_t node,
                                 const std::vector<StyleRule>& rules,
                                 const std::vector<std::uint32_t>& matching,
                                 const PropertyMap& parent,
                                 const std::vector<StyleDeclaration>& inline_style) {
  PropertyMap map(parent.memory());
  if (document.is_element(node)) {
    // Only the first of attributes with the same local name counts. A few
    // attributes are compared with the earlier ones directly; many are
    // remembered in a list.
    const std::span<const SvgAttribute> attributes = document.attributes_of(node);
    constexpr std::size_t kFewAttributes = 16;
    std::vector<std::string_view> seen;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      const SvgAttribute& a = attributes[i];
      if (!is_svg_attribute_namespace(a.namespace_uri)) continue;
      if (attributes.size() <= kFewAttributes) {
        // At most 16 attributes means no more than 120 comparisons and no allocation for the list.
        const auto earlier =
            std::find_if(attributes.begin(), attributes.begin() + i, [&a](const SvgAttribute& b) {
              return is_svg_attribute_namespace(b.namespace_uri) && b.local_name == a.local_name;
            });
        if (earlier != attributes.begin() + i) continue;
      } else {
        if (std::find(seen.begin(), seen.end(), a.local_name) != seen.end()) continue;
        seen.push_back(a.local_name);
      }
      // These two take effect from rules or inline style, not as attributes.
      if (a.local_name == "isolation" || a.local_name == "mix-blend-mode") continue;
      set_property(parent, map, a.local_name, a.value, false);
    }
  }
  for (const std::uint32_t rule : matching) {
    for (const StyleDeclaration& d : rules[rule].declarations) apply_declaration(parent, map, d);
  }
  if (document.is_element(node)) {
    for (const StyleDeclaration& d : inline_style) apply_declaration(parent, map, d);
  }
  // Runs last so that the node's own values win and the parent fills just the gaps.
  for (const PropertyEntry& e : parent.entries()) {
    if (is_inherited_property(e.name) && map.find(e.name) == nullptr) map.put(e);
  }
  return map;
}

PropertyMap compute_property_map(const SvgDocument& document, std::uint32_t node,
                                 const std::vector<StyleRule>& rules, const PropertyMap& parent) {
  return compute_property_map(document, node, rules, matching_rules(document, node, rules), parent,
                              inline_style_of(document, node));
}

}  // namespace quorvanta::vector::svg
