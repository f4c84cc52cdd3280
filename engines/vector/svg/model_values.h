// The value parsers of the model builder: numbers and number lists, lengths
// with their units, colours, transform lists, path data (arcs become cubics),
// view boxes with their aspect rules, and the basic shapes as path verbs.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg::model_values {

// Reads numbers separated by white space and at most one comma each.
class NumberReader {
 public:
  explicit NumberReader(std::string_view text) : text_(text) {}
  std::optional<double> next();
  // Skips white space and one comma; true when nothing is left.
  bool at_end();
  std::size_t position() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::vector<double> parse_number_list(std::string_view text);

enum class LengthUnit : std::uint8_t { None, Px, Em, Ex, In, Cm, Mm, Pt, Pc, Percent };

struct Length {
  double value = 0;
  LengthUnit unit = LengthUnit::None;
};

std::optional<Length> parse_length(std::string_view text);

enum class Axis : std::uint8_t { X, Y, Diagonal };

// In user units: 96 px per inch; percentages of the viewport's axis.
double resolve_length(const Length& length, Axis axis, float viewport_width, float viewport_height,
                      float font_size);

struct ColorValue {
  Color color;
  float alpha = 1;
};

// #rgb, #rrggbb, rgb()/rgba() with numbers or percentages, and the named
// colours. currentColor is the caller's.
std::optional<ColorValue> parse_color(std::string_view text);

// A transform list; nothing when it is malformed.
std::optional<Transform> parse_transform(std::string_view text);

// Path data up to its first error, as SVG asks.
PathGeometry parse_path_data(std::string_view text);

struct AspectRatio {
  // 0 min, 1 mid, 2 max per axis; none stretches.
  bool none = false;
  std::uint8_t align_x = 1;
  std::uint8_t align_y = 1;
  bool slice = false;
};

AspectRatio parse_aspect_ratio(std::string_view text);

// The transform that maps the view box into the viewport rectangle.
Transform view_box_transform(const Rect& view_box, const AspectRatio& aspect, float width,
                             float height);

PathGeometry rect_geometry(float x, float y, float width, float height, float rx, float ry);
PathGeometry ellipse_geometry(float cx, float cy, float rx, float ry);

std::string_view trim(std::string_view text);

}  // namespace quorvanta::vector::svg::model_values
