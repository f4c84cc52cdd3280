// SvgDocument: the few SVG elements the program's own fixed templates use,
// read into drawable geometry.
//
// The reader takes a root `svg` element in the SVG namespace (`width`,
// `height`, optional `viewBox`) whose children come from an element table:
// `path` (M, L and Z), `rect` (with `rx`/`ry`), `ellipse`, `circle` and
// `text` (`x`, `y`, `font-family`, `font-size`, `text-anchor`, `xml:space`),
// each with the presentation attributes `fill`, `fill-opacity`, `stroke`,
// `stroke-opacity`, `stroke-width` and `stroke-linecap` (paints: "none",
// "#rrggbb", "black", "white"); `defs` holding `clipPath`s of `rect`s, and
// `image` with a base64 PNG or JPEG data URI (decoded by the caller's
// decoder) and an optional `clip-path`. Any other element, attribute or value is
// refused with a message naming it: these documents are ours, so anything
// unexpected is a fault, never something to skip. Further elements are added
// to the table, not read by a second reader.
//
// Pure functions over plain values.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/canvas/cairo_canvas.h"
#include "core/fonts/database.h"

namespace quorvanta::core::svgdraw {

// Absolute user-space geometry: Move and Line take one point, Cubic three
// (two controls and the end), Close none.
struct SvgGeometry {
  enum class Verb : std::uint8_t { Move, Line, Cubic, Close };
  std::vector<Verb> verbs;
  std::vector<std::array<double, 2>> points;
};

struct SvgPaint {
  bool none = true;
  canvas::Rgba colour;  // alpha 1; the opacity is separate
};

struct SvgStyle {
  SvgPaint fill{false, {0, 0, 0, 1}};  // SVG's initial fill is black
  SvgPaint stroke;                     // and its initial stroke none
  double fill_opacity = 1;
  double stroke_opacity = 1;
  double stroke_width = 1;
  canvas::LineCap line_cap = canvas::LineCap::Butt;
};

struct SvgShape {
  SvgGeometry geometry;
  SvgStyle style;
};

enum class SvgTextAnchor : std::uint8_t { Start, Middle, End };

struct SvgText {
  double x = 0;
  double y = 0;  // baseline
  double font_size = 16;
  SvgTextAnchor anchor = SvgTextAnchor::Start;
  std::vector<fonts::FamilyEntry> families;  // as listed; the default family follows
  std::string text;                          // white space already handled
  SvgStyle style;
};

// A picture painted into its box (x, y, width, height), its aspect ratio
// kept and centred (preserveAspectRatio's default), through an optional clip.
struct SvgImage {
  double x = 0, y = 0, width = 0, height = 0;
  canvas::RgbaPixels pixels;
  std::optional<SvgGeometry> clip;
};

using SvgElement = std::variant<SvgShape, SvgText, SvgImage>;

// Decodes the bytes of an embedded picture of MIME type "image/png" or
// "image/jpeg" into straight RGBA, or says why it cannot.
using SvgImageDecoder =
    std::function<std::expected<canvas::RgbaPixels, std::string>(std::string_view mime, std::span<const std::uint8_t>)>;

struct SvgDocument {
  double width = 0;
  double height = 0;
  canvas::Matrix view;  // user space to pixels (the viewBox)
  std::vector<SvgElement> elements;  // document order
};

struct SvgReadLimits {
  std::uint64_t bytes = 64ull << 20;
  std::uint64_t elements = 1'000'000;
};

// The document, or the reader's message ("unsupported element foo", an XML
// error with its line and column, ...).
// Without a decoder, `image` elements are refused.
std::expected<SvgDocument, std::string> read_svg_document(std::string_view text, const SvgReadLimits& limits = {},
                                                          const SvgImageDecoder& decode_image = {});

}  // namespace quorvanta::core::svgdraw
