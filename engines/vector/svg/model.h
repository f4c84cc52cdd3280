// The render model: what an SVG draws, as our own tree.
//
// A tree is a root group of groups, paths, images and texts in user units,
// with every reference already followed: `use` and `symbol` become groups,
// basic shapes and arcs become path verbs, markers are instantiated at their
// vertices, `switch` is resolved and hidden content is dropped. Items that
// several places share (clip paths, masks, filters, paint servers, geometry,
// stop lists, dash lists, image bytes) are held by shared pointers, and the
// walks over the tree tell them apart by identity.
//
// The model is our own: of the packaged SVG libraries, librsvg 2.54 loads and
// renders but offers no tree to walk and no hook for images or fonts, Qt SVG
// 6.4 keeps its tree private (and has no clip paths, masks, patterns, markers
// or filters), and svgpp parses attribute grammars only. librsvg stays the
// rasteriser inside the SVG helper.
//
// A built tree is immutable; it may be read from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/fonts/database.h"

namespace quorvanta::vector::svg {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const Rect&) const = default;
};

// The affine map (x, y) -> (a x + c y + e, b x + d y + f).
struct Transform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Transform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }
  // this * other: `other` applies first.
  Transform then(const Transform& other) const;
  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  bool is_identity() const { return *this == Transform{}; }
  bool operator==(const Transform&) const = default;
};

enum class PathVerb : std::uint8_t { Move, Line, Quad, Cubic, Close };

// Move and Line take one point, Quad two, Cubic three, Close none.
struct PathGeometry {
  std::vector<PathVerb> verbs;
  std::vector<Point> points;
  bool operator==(const PathGeometry&) const = default;
};

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Color&) const = default;
};

enum class Units : std::uint8_t { UserSpaceOnUse, ObjectBoundingBox };
enum class SpreadMethod : std::uint8_t { Pad, Reflect, Repeat };

struct GradientStop {
  float offset = 0;
  Color color;
  float opacity = 1;
  bool operator==(const GradientStop&) const = default;
};

using StopList = std::shared_ptr<const std::vector<GradientStop>>;

struct LinearGradient {
  std::string id;
  float x1 = 0, y1 = 0, x2 = 1, y2 = 0;
  Units units = Units::ObjectBoundingBox;
  SpreadMethod spread = SpreadMethod::Pad;
  Transform transform;
  StopList stops;
};

struct RadialGradient {
  std::string id;
  float cx = 0.5f, cy = 0.5f, r = 0.5f, fx = 0.5f, fy = 0.5f;
  Units units = Units::ObjectBoundingBox;
  SpreadMethod spread = SpreadMethod::Pad;
  Transform transform;
  StopList stops;
};

struct Group;

struct Pattern {
  std::string id;
  Rect rect;
  Units units = Units::ObjectBoundingBox;
  Units content_units = Units::UserSpaceOnUse;
  Transform transform;
  std::optional<Rect> view_box;
  std::shared_ptr<const Group> root;
};

// A colour, a gradient or a pattern; the paint's own opacity is beside it.
using PaintServer = std::variant<Color, std::shared_ptr<const LinearGradient>,
                                 std::shared_ptr<const RadialGradient>,
                                 std::shared_ptr<const Pattern>>;

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
enum class ShapeRendering : std::uint8_t { OptimizeSpeed, CrispEdges, GeometricPrecision };

struct Fill {
  PaintServer paint;
  float opacity = 1;
  FillRule rule = FillRule::NonZero;
};

struct Stroke {
  PaintServer paint;
  float opacity = 1;
  float width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4;
  std::shared_ptr<const std::vector<float>> dashes;  // null: solid
  float dash_offset = 0;
};

struct Path {
  std::string id;
  std::shared_ptr<const PathGeometry> geometry;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  ShapeRendering rendering = ShapeRendering::GeometricPrecision;
};

using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The image callback's answer: encoded raster bytes or the embedded SVG's model.
struct Tree;
using ImageContent = std::variant<ImageBytes, std::shared_ptr<const Tree>>;

struct Image {
  std::string id;
  Rect view;  // the image's viewport in user units
  ImageContent content;
};

struct ClipPath {
  std::string id;
  Units units = Units::UserSpaceOnUse;
  Transform transform;
  std::shared_ptr<const ClipPath> clip_path;  // the clip path's own clip path
  std::shared_ptr<const Group> root;
};

enum class MaskType : std::uint8_t { Luminance, Alpha };

struct Mask {
  std::string id;
  Rect rect;
  Units units = Units::ObjectBoundingBox;
  Units content_units = Units::UserSpaceOnUse;
  MaskType type = MaskType::Luminance;
  std::shared_ptr<const Mask> mask;  // the mask's own mask
  std::shared_ptr<const Group> root;
};

struct FilterPrimitive {
  std::string kind;  // the element's local name, e.g. "feGaussianBlur"
  std::string result;
  std::vector<std::pair<std::string, std::string>> attributes;  // as written
  // feImage: the element it refers to, or the image it names.
  std::shared_ptr<const Group> subtree;
  ImageBytes image;
};

struct Filter {
  std::string id;
  Rect region;
  Units units = Units::ObjectBoundingBox;
  Units primitive_units = Units::UserSpaceOnUse;
  std::vector<FilterPrimitive> primitives;
};

enum class BlendMode : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight,
  SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity
};

enum class TextAnchor : std::uint8_t { Start, Middle, End };

// A run of a chunk's text with one style: [start, end) in bytes of the text.
struct TextSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  std::vector<std::string> font_families;
  float font_size = 16;
  std::uint16_t font_weight = 400;
  std::uint16_t font_stretch = core::fonts::kStretchNormal;
  core::fonts::FontStyle font_style = core::fonts::FontStyle::Normal;
  std::optional<std::uint32_t> face;  // the font callback's answer
  std::string text;
};

// The text from one absolute position on, or the text of a textPath.
struct TextChunk {
  std::optional<float> x;
  std::optional<float> y;
  TextAnchor anchor = TextAnchor::Start;
  // textPath: the path the glyphs follow (in the text's user space) and the
  // distance along it where the text starts.
  std::shared_ptr<const PathGeometry> path;
  float path_offset = 0;
  std::string text;
  std::vector<TextSpan> spans;
};

// The glyphs that set one span of a chunk, in the face's glyph ids.
struct GlyphRun {
  std::uint32_t face = 0;
  std::vector<std::uint32_t> glyphs;
  std::string text;
};

struct Text {
  std::string id;
  // Per character of the whole text, in order (chunks after one another):
  // offsets and rotations in degrees. Characters past a list's end have 0.
  std::vector<float> dx, dy, rotate;
  std::vector<TextChunk> chunks;
  std::vector<GlyphRun> runs;  // the laid-out glyphs; empty until text layout
  std::shared_ptr<const Group> flattened;  // what draws the text; null until layout
};

struct Node;

struct Group {
  std::string id;
  Transform transform;
  float opacity = 1;
  bool isolate = false;
  BlendMode blend = BlendMode::Normal;
  std::shared_ptr<const ClipPath> clip_path;
  std::shared_ptr<const Mask> mask;
  std::vector<std::shared_ptr<const Filter>> filters;
  std::vector<Node> children;
};

struct Node {
  std::variant<Group, Path, Image, Text> item;
};

struct Tree {
  float width = 0;
  float height = 0;
  // The root gives no view box and no absolute width and height: the size
  // is that of the drawing's bounding box (as librsvg sizes it; the SVG
  // helper asks librsvg for its exact box).
  bool sized_by_content = false;
  Group root;
};

}  // namespace quorvanta::vector::svg
