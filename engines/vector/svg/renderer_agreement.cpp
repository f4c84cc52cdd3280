#include "engines/vector/svg/renderer_agreement.h"

#include <array>
#include <string>

#include "engines/vector/svg/css.h"
#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

namespace {

constexpr std::array<std::string_view, 7> kReferenceProperties = {
    "marker", "marker-start", "marker-mid", "marker-end", "mask", "filter", "clip-path"};

core::Error disagreement(const std::filesystem::path& path, std::string_view what) {
  return vector_error(core::ErrorKind::DecodeFailed, path, std::string(kCannotParsePrefix) + std::string(what));
}

bool sets_reference(const StyleDeclaration& d) {
  for (const std::string_view name : kReferenceProperties) {
    if (d.name == name) return true;
  }
  return (d.name == "fill" || d.name == "stroke") && d.value.find("url(") != std::string::npos;
}

// All text of a style element, as librsvg reads it.
std::string style_text(const SvgDocument& document, std::uint32_t element) {
  std::string text;
  for (std::uint32_t child = document.node(element).first_child; child != kNoNode;
       child = document.node(child).next_sibling) {
    if (document.node(child).kind == SvgNodeKind::Text) text += document.node(child).text;
  }
  return text;
}

bool is_css_style(const SvgDocument& document, std::uint32_t element) {
  for (const SvgAttribute& a : document.attributes_of(element)) {
    if (a.namespace_uri.empty() && a.local_name == "type") return a.value.empty() || a.value == "text/css";
  }
  return true;
}

}  // namespace

core::Result<void> check_renderer_agreement(const SvgDocument& document, const std::filesystem::path& path) {
  for (std::uint32_t node = 0; node < document.size(); ++node) {
    if (!document.is_element(node)) continue;
    const SvgNode& element = document.node(node);
    if (element.namespace_uri == kXIncludeNamespace) return std::unexpected(disagreement(path, "XInclude is not supported"));
    for (const SvgAttribute& a : document.attributes_of(node)) {
      if (a.namespace_uri == kXIncludeNamespace) return std::unexpected(disagreement(path, "XInclude is not supported"));
    }
    if (element.name != "style" || element.namespace_uri != kSvgNamespace || !is_css_style(document, node)) continue;
    SkippedStyle skipped;
    parse_style_sheet(style_text(document, node), &skipped);
    if (skipped.imports) return std::unexpected(disagreement(path, "style sheet imports are not supported"));
    for (const StyleDeclaration& d : skipped.declarations) {
      if (sets_reference(d)) {
        return std::unexpected(
            disagreement(path, "a style rule that sets `" + d.name + "` has a selector that cannot be evaluated"));
      }
    }
  }
  return {};
}

}  // namespace quorvanta::vector::svg
