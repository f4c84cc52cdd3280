// The small rules the SVG preflight decides by: attribute access, local
// references, element classes, which property may point at which element, and
// the few values that matter (plain numbers, view boxes, overflow, grouping
// styles, number counts, context paint). None of them fails; each answers a
// value, a yes or no, or nothing. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engines/vector/svg/document.h"
#include "engines/vector/svg/style.h"

namespace quorvanta::vector::svg {

// Id text -> the first node in document order that has it.
using SvgIdMap = std::unordered_map<std::string_view, std::uint32_t>;

SvgIdMap build_id_map(const SvgDocument& document);

// The first attribute with this local name that has no namespace or is in the
// XML, XLink or SVG namespace.
inline bool is_svg_attribute_namespace(std::string_view uri) {
  return uri.empty() || uri == kXmlNamespace || uri == kXlinkNamespace || uri == kSvgNamespace;
}
// Whether an element in this namespace is an SVG element: the SVG namespace or none.
inline bool is_svg_element_namespace(std::string_view uri) {
  return uri.empty() || uri == kSvgNamespace;
}
std::optional<std::string_view> svg_attribute(const SvgDocument& document, std::uint32_t node,
                                              std::string_view name);

// The first `href` without a namespace, else the first XLink `href`.
std::optional<std::string_view> element_href(const SvgDocument& document, std::uint32_t node);

// The id of a local reference ("#id" with surrounding white space), or nothing.
std::optional<std::string_view> parse_local_reference(std::string_view text);

// The node a local reference of this element's `href` leads to.
std::optional<std::uint32_t> referenced_node(const SvgDocument& document, std::uint32_t node,
                                             const SvgIdMap& ids);

// `svg_attribute` of the pattern, else of the patterns its references lead to.
std::optional<std::string_view> pattern_attribute(const SvgDocument& document,
                                                  std::uint32_t pattern, std::string_view name,
                                                  const SvgIdMap& ids);

// A tref's reference: its XLink `href`, else its first `href` in any namespace.
std::optional<std::string_view> tref_href(const SvgDocument& document, std::uint32_t tref);

std::optional<std::uint32_t> resolve_tref_target(const SvgDocument& document, std::uint32_t tref,
                                                 const SvgIdMap& ids);

bool property_accepts_target(std::string_view property, std::string_view target_name);
bool is_shape_element(std::string_view name);
bool is_href_element(std::string_view name);
bool is_rendered_element(const SvgDocument& document, std::uint32_t node);
// The name part of is_rendered_element: an SVG element of this name is rendered.
bool is_rendered_element_name(std::string_view name);
// Whether the node is an element of this local name, in any namespace.
bool is_named(const SvgDocument& document, std::uint32_t node, std::string_view name);

// A plain number read as a 64-bit float: sign, digits with an optional
// fraction and exponent, or inf, infinity, nan in any case; nothing else.
std::optional<double> parse_plain_number(std::string_view text);

struct ViewBox {
  double min_x = 0;
  double min_y = 0;
  double width = 0;
  double height = 0;
};

std::optional<ViewBox> parse_view_box(std::string_view text);
bool view_box_needs_transform(const SvgDocument& document, std::uint32_t element);
bool use_covers_root_canvas(const SvgDocument& document, std::uint32_t use, std::uint32_t symbol);

bool overflow_clips(std::string_view value);
bool style_needs_group(const PropertyMap& map);
std::uint64_t count_numbers(std::string_view text);

PropertyEntry resolve_context_paint(const PropertyEntry& value, const PropertyMap& map);
// The value of `resolve_context_paint`, as a view of the entry it comes from.
std::string_view resolved_paint_value(const PropertyEntry& value, const PropertyMap& map);
PropertyMap context_paint_properties(const PropertyMap& map);

}  // namespace quorvanta::vector::svg
