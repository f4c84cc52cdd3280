/*
 * Answers small questions about a parsed SVG document by reading it in place. Attribute lookups
 * mostly go through svg_attribute, which settles the namespaces that count. Reference lookups pass
 * an href through parse_local_reference and then through an id map, which must come from
 * build_id_map on the same document. Sizes and opacity are judged by parse_plain_number, so a
 * length with a unit is no number here. Text returned as a view points into the document, the
 * property map, the argument or a literal, so its source must outlive the answer.
 */
#include "engines/vector/svg/values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/error/utf8.h"

namespace quorvanta::vector::svg {

namespace {

bool in_list(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_reference_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// std::equal with both ends given answers false for different lengths, so "inf" does not match
// "infinity". Only A to Z are folded, which keeps the answer independent of the locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A present attribute that is a plain number equal to `expected`; an absent
// one answers `absent`.
bool attribute_equals(const SvgDocument& doc, std::uint32_t node, std::string_view name,
                      double expected, bool absent) {
  // A value that is present but is no plain number answers false, not `absent`: a width of "24px"
  // does not equal 24. NaN equals nothing and answers false as well.
  const auto value = svg_attribute(doc, node, name);
  if (!value) return absent;
  const auto number = parse_plain_number(*value);
  return number && *number == expected;
}

bool has_attribute_named(const SvgDocument& doc, std::uint32_t node, std::string_view name) {
  return svg_attribute(doc, node, name).has_value();
}

}  // namespace

// The keys are views of the attribute text, so the map must not outlive the document. emplace
// leaves an existing key alone, which is what keeps the first node when an id occurs twice.
SvgIdMap build_id_map(const SvgDocument& document) {
  SvgIdMap ids;
  for (std::uint32_t i = 0; i < document.size(); ++i) {
    // svg_attribute also takes the XML namespace, so an xml:id enters the map like a plain id. Of
    // an element that has both, the one listed first counts.
    if (const auto id = svg_attribute(document, i, "id")) ids.emplace(*id, i);
  }
  return ids;
}

std::optional<std::string_view> svg_attribute(const SvgDocument& document, std::uint32_t node,
                                              std::string_view name) {
  if (!document.is_element(node)) return std::nullopt;
  for (const SvgAttribute& a : document.attributes_of(node)) {
    if (a.local_name == name && is_svg_attribute_namespace(a.namespace_uri)) return a.value;
  }
  return std::nullopt;
}

// Two passes let the plain href win even when the XLink one is listed before it. Only presence is
// tested, so an empty plain href still hides the XLink one.
std::optional<std::string_view> element_href(const SvgDocument& document, std::uint32_t node) {
  if (!document.is_element(node)) return std::nullopt;
  for (const SvgAttribute& a : document.attributes_of(node)) {
    if (a.local_name == "href" && a.namespace_uri.empty()) return a.value;
  }
  for (const SvgAttribute& a : document.attributes_of(node)) {
    if (a.local_name == "href" && a.namespace_uri == kXlinkNamespace) return a.value;
  }
  return std::nullopt;
}

// The id runs from the '#' to the first space, and after that only white space may follow. " #a "
// gives "a"; "#", "#a b" and "file.svg#a" give nothing.
std::optional<std::string_view> parse_local_reference(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_reference_space(text[i])) ++i;
  if (i >= text.size() || text[i] != '#') return std::nullopt;
  ++i;
  std::size_t end = text.find(' ', i);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view id = text.substr(i, end - i);
  if (id.empty()) return std::nullopt;
  for (std::size_t j = end; j < text.size(); ++j) {
    if (!is_reference_space(text[j])) return std::nullopt;
  }
  return id;
}

// Follows a single step. The target may be the node itself or lead back to it, so a caller that
// follows a chain needs its own bound, as pattern_attribute has.
std::optional<std::uint32_t> referenced_node(const SvgDocument& document, std::uint32_t node,
                                             const SvgIdMap& ids) {
  const auto href = element_href(document, node);
  if (!href) return std::nullopt;
  const auto id = parse_local_reference(*href);
  if (!id) return std::nullopt;
  const auto it = ids.find(*id);
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> pattern_attribute(const SvgDocument& document,
                                                  std::uint32_t pattern, std::string_view name,
                                                  const SvgIdMap& ids) {
  std::uint32_t current = pattern;
  // Patterns can refer to each other in a circle, so the reads are capped at the number of nodes.
  // A chain that repeats no node cannot be longer, so the cap cuts off no value that could be
  // found.
  for (std::size_t read = 0; read < document.size(); ++read) {
    if (const auto value = svg_attribute(document, current, name)) return value;
    if (ids.empty()) return std::nullopt;
    const auto next = referenced_node(document, current, ids);
    // The chain ends at a target that is no pattern, even when that element has the wanted
    // attribute.
    if (!next || !is_named(document, *next, "pattern")) return std::nullopt;
    current = *next;
  }
  return std::nullopt;
}

// The preference is the reverse of element_href: here the XLink href wins over the plain one. With
// both present the two functions can lead to different nodes, so one cannot stand in for the
// other.
std::optional<std::string_view> tref_href(const SvgDocument& document, std::uint32_t tref) {
  if (!document.is_element(tref)) return std::nullopt;
  for (const SvgAttribute& a : document.attributes_of(tref)) {
    if (a.local_name == "href" && a.namespace_uri == kXlinkNamespace) return a.value;
  }
  for (const SvgAttribute& a : document.attributes_of(tref)) {
    if (a.local_name == "href") return a.value;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> resolve_tref_target(const SvgDocument& document, std::uint32_t tref,
                                                 const SvgIdMap& ids) {
  if (!document.is_element(tref)) return std::nullopt;
  const auto value = tref_href(document, tref);
  if (!value) return std::nullopt;
  const auto id = parse_local_reference(*value);
  if (!id) return std::nullopt;
  const auto it = ids.find(*id);
  if (it == ids.end()) return std::nullopt;
  const std::uint32_t target = it->second;
  if (!document.is_element(target)) return std::nullopt;
  const SvgNode& n = document.node(target);
  // The list below compares local names only, so an element of a foreign namespace has to be
  // refused here, before its name is looked at.
  if (!is_svg_element_namespace(n.namespace_uri)) return std::nullopt;
  if (is_rendered_element(document, target)) return target;
  if (in_list(n.name, {"defs", "stop", "style", "feBlend", "feColorMatrix", "feComponentTransfer",
                       "feComposite", "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap",
                       "feDistantLight", "feDropShadow", "feFlood", "feFuncA", "feFuncB", "feFuncG",
                       "feFuncR", "feGaussianBlur", "feMerge", "feMergeNode", "feMorphology",
                       "feOffset", "fePointLight", "feSpecularLighting", "feSpotLight", "feTile",
                       "feTurbulence"})) {
    return target;
  }
  return std::nullopt;
}

// Names are compared exactly, case included. A fill may point at a pattern but not at a mask, and
// a property that is not named here accepts no target.
bool property_accepts_target(std::string_view property, std::string_view target_name) {
  if (property == "fill" || property == "stroke") {
    return in_list(target_name, {"pattern", "linearGradient", "radialGradient"});
  }
  if (property == "mask") return target_name == "mask";
  if (property == "filter") return target_name == "filter";
  if (property == "clip-path") return target_name == "clipPath";
  if (in_list(property, {"marker", "marker-start", "marker-mid", "marker-end"})) {
    return target_name == "marker";
  }
  return false;
}

bool is_shape_element(std::string_view name) {
  return in_list(name, {"path", "line", "rect", "text", "tref", "tspan", "circle", "polygon",
                        "ellipse", "polyline", "textPath"});
}

bool is_href_element(std::string_view name) {
  return in_list(name, {"use", "tref", "image", "filter", "feImage", "pattern", "textPath",
                        "linearGradient", "radialGradient"});
}

// This is a union, so a name added to the shape or href list also becomes a rendered name and with
// that a valid tref target.
bool is_rendered_element_name(std::string_view name) {
  return is_shape_element(name) || is_href_element(name) ||
         in_list(name, {"a", "g", "svg", "mask", "switch", "symbol", "marker", "clipPath"});
}

bool is_rendered_element(const SvgDocument& document, std::uint32_t node) {
  if (!document.is_element(node)) return false;
  const SvgNode& n = document.node(node);
  if (!is_svg_element_namespace(n.namespace_uri)) return false;
  return is_rendered_element_name(n.name);
}

bool is_named(const SvgDocument& document, std::uint32_t node, std::string_view name) {
  return document.is_element(node) && document.node(node).name == name;
}

// The grammar is checked by hand first, because strtod alone would also take leading spaces and
// hexadecimal and would stop quietly at trailing text. "5", "5.", ".5" and "-1e3" pass; ".", "1e",
// "12px" and " 5" do not.
std::optional<double> parse_plain_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t j = i;
  std::size_t int_digits = 0;
  while (j < text.size() && is_digit(text[j])) ++j, ++int_digits;
  std::size_t frac_digits = 0;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && is_digit(text[j])) ++j, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    ++j;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < text.size() && is_digit(text[j])) ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (j != text.size()) return std::nullopt;
  // strtod reads exactly this grammar; the text is copied to end it.
  const std::string copy(text);
  // A large exponent is not refused: "1e999" comes back as infinity. A caller that needs a finite
  // value has to check for it.
  return std::strtod(copy.c_str(), nullptr);
}

// Any run of white space and commas separates two numbers, so "0,,0 24 24" reads like "0 0 24 24".
// The sizes are not checked: zero, negative, infinite and NaN values reach the caller.
std::optional<ViewBox> parse_view_box(std::string_view text) {
  std::array<double, 4> values{};
  std::size_t count = 0;
  std::size_t i = 0;
  const auto separator = [](char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
  };
  while (i < text.size()) {
    if (separator(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !separator(text[end])) ++end;
    // Tested before the store below, since a fifth number would be written past the end of the
    // array.
    if (count == 4) return std::nullopt;
    const auto number = parse_plain_number(text.substr(i, end - i));
    if (!number) return std::nullopt;
    values[count++] = *number;
    i = end;
  }
  if (count != 4) return std::nullopt;
  return ViewBox{values[0], values[1], values[2], values[3]};
}

// False means the view box maps one to one onto the element's size. With viewBox "0 0 24 24", a
// width of "24" and no height the answer is false; a width of "48" or "24px" makes it true. A view
// box that cannot be read also counts as needing a transform.
bool view_box_needs_transform(const SvgDocument& document, std::uint32_t element) {
  const auto text = svg_attribute(document, element, "viewBox");
  if (!text) return false;
  const auto box = parse_view_box(*text);
  if (!box) return true;
  if (!(box->min_x == 0) || !(box->min_y == 0)) return true;
  if (!attribute_equals(document, element, "width", box->width, true)) return true;
  if (!attribute_equals(document, element, "height", box->height, true)) return true;
  return false;
}

// True only for a use directly under the outermost svg; a value that is needed but cannot be read
// answers false. With "0 0 24 24" as the view box of both root and symbol, a use without a size
// gives true, while a use of width "12" compares 24 with 12 and gives false.
bool use_covers_root_canvas(const SvgDocument& document, std::uint32_t use, std::uint32_t symbol) {
  const std::uint32_t root = document.parent_element(use);
  if (root == kNoNode || !is_named(document, root, "svg") ||
      document.parent_element(root) != kNoNode) {
    return false;
  }
  if (has_attribute_named(document, use, "id") || has_attribute_named(document, root, "id")) {
    return false;
  }
  if (!attribute_equals(document, use, "x", 0, true) || !attribute_equals(document, use, "y", 0, true)) {
    return false;
  }
  const auto symbol_box_text = svg_attribute(document, symbol, "viewBox");
  // Without a view box the symbol is not scaled to a size, so the sizes below are not read at all,
  // not even to find them unreadable.
  if (!symbol_box_text) return true;
  double canvas_width = 0;
  double canvas_height = 0;
  // The root's view box goes before its width and height because the content of the root is
  // measured in view box units.
  if (const auto root_box_text = svg_attribute(document, root, "viewBox")) {
    const auto root_box = parse_view_box(*root_box_text);
    if (!root_box) return false;
    canvas_width = root_box->width;
    canvas_height = root_box->height;
  } else {
    const auto w = svg_attribute(document, root, "width");
    const auto h = svg_attribute(document, root, "height");
    if (!w || !h) return false;
    const auto wn = parse_plain_number(*w);
    const auto hn = parse_plain_number(*h);
    if (!wn || !hn) return false;
    canvas_width = *wn;
    canvas_height = *hn;
  }
  // Each side the use gives replaces that side of the canvas; a side it leaves out keeps the
  // canvas value.
  double use_width = canvas_width;
  double use_height = canvas_height;
  if (const auto w = svg_attribute(document, use, "width")) {
    const auto n = parse_plain_number(*w);
    if (!n) return false;
    use_width = *n;
  }
  if (const auto h = svg_attribute(document, use, "height")) {
    const auto n = parse_plain_number(*h);
    if (!n) return false;
    use_height = *n;
  }
  const auto box = parse_view_box(*symbol_box_text);
  return box && box->min_x == 0 && box->min_y == 0 && box->width == use_width &&
         box->height == use_height;
}

// Everything except the two listed values clips: "hidden" and "scroll", but also a word that is
// not known.
bool overflow_clips(std::string_view value) { return value != "auto" && value != "visible"; }

bool style_needs_group(const PropertyMap& map) {
  // A map holds each name once: one pass over its entries asks every question.
  for (const PropertyEntry& e : map.entries()) {
    const std::string_view name = e.name;
    if (name == "mask" || name == "filter" || name == "transform" || name == "clip-path") {
      if (e.value != "none") return true;
    } else if (name == "isolation") {
      if (e.value == "isolate") return true;
    } else if (name == "mix-blend-mode") {
      if (e.value != "normal") return true;
    } else if (name == "opacity") {
      const auto number = parse_plain_number(e.value);
      // Compared as a number, not as text, so "1", "1.0" and "1e0" all mean full opacity, while
      // "0.5" asks for a group.
      if (number && !(*number == 1.0)) return true;
    }
  }
  return false;
}

// Counts where numbers begin without reading their values. A sign or a second point starts a new
// number, as path data may pack them: "M10-5.5.5" holds 10, -5.5 and .5, which makes 3.
std::uint64_t count_numbers(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  const auto digits = [&] {
    while (i < text.size() && is_digit(text[i])) ++i;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (!(is_digit(c) || c == '+' || c == '-' || c == '.')) {
      ++i;
      continue;
    }
    if (count < UINT64_MAX) ++count;
    // Kept to see whether anything was consumed. Each turn of the loop has to move i forward, or
    // the loop would not end.
    const std::size_t start = i;
    if (c == '+' || c == '-') ++i;
    digits();
    if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
      ++i;
      digits();
    }
    if (i == start) ++i;  // a lone "."
    // The exponent is looked up through j and taken only when a digit follows. "1e3" is one
    // number, while the "e" of "2em" is left for the next turn, which skips it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      if (j < text.size() && is_digit(text[j])) {
        i = j;
        digits();
      }
    }
  }
  return count;
}

namespace {

// The context entry a paint value names, when it is "context-fill" or
// "context-stroke" with white space around it.
std::optional<std::string_view> context_paint_key(std::string_view value) {
  // Both names are at least 12 bytes long; most paints are shorter.
  if (value.size() < 12) return std::nullopt;
  const std::string_view trimmed = core::trim_unicode_white_space(value);
  if (trimmed == "context-stroke") return "__context-stroke";
  if (trimmed == "context-fill") return "__context-fill";
  return std::nullopt;
}

}  // namespace

// Looks up one level: the entry found is handed on as it is, and context_paint_properties stores
// values it has already resolved. The result keeps the name of the asking property but takes the
// importance of the entry found.
PropertyEntry resolve_context_paint(const PropertyEntry& value, const PropertyMap& map) {
  const std::optional<std::string_view> key = context_paint_key(value.value);
  if (!key) return value;
  if (const PropertyEntry* found = map.find(*key)) {
    return PropertyEntry{value.name, found->value, found->important};
  }
  return PropertyEntry{value.name, "none", false};
}

// Copies no text, so the view ends with `value` or with the map entry it came from; a temporary
// entry must not be passed if the view is kept.
std::string_view resolved_paint_value(const PropertyEntry& value, const PropertyMap& map) {
  const std::optional<std::string_view> key = context_paint_key(value.value);
  if (!key) return value.value;
  const PropertyEntry* found = map.find(*key);
  return found != nullptr ? std::string_view(found->value) : std::string_view("none");
}

// Builds the two entries that later context paints are looked up in. Resolving against the given
// map first lets an outer paint pass through nested levels: a fill of "context-fill" is stored as
// the outer fill. Missing properties get SVG's initial values, black fill and no stroke.
PropertyMap context_paint_properties(const PropertyMap& map) {
  static const PropertyEntry kDefaultFill{"fill", "black", false};
  static const PropertyEntry kDefaultStroke{"stroke", "none", false};
  PropertyMap out;
  out.reserve(2);
  const PropertyEntry* fill = map.find("fill");
  PropertyEntry f = resolve_context_paint(fill ? *fill : kDefaultFill, map);
  // Renamed only after resolving, which copies the name it was given; context_paint_key produces
  // the underscored name for the lookup.
  f.name = "__context-fill";
  out.put(std::move(f));
  const PropertyEntry* stroke = map.find("stroke");
  PropertyEntry s = resolve_context_paint(stroke ? *stroke : kDefaultStroke, map);
  s.name = "__context-stroke";
  out.put(std::move(s));
  return out;
}

}  // namespace quorvanta::vector::svg
