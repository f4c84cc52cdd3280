// The geometry every editor canvas shares: fitting a picture into its
// canvas and zooming about the pointer, the crop rectangle (clamping,
// moving, resizing by its handles, fixed sizes and aspect locks, turning it
// into operation parameters), hit testing of its handles, and media times as
// text. All coordinates are source pixels unless named screen coordinates.
// Pure functions; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/params/param_spec.h"

namespace quorvanta::desktop::editor {

// Screen point = source point × scale + offset.
struct ViewTransform {
  double scale = 1;
  double offset_x = 0;
  double offset_y = 0;
  bool operator==(const ViewTransform&) const = default;
};

// A picture's size; never 0 (1 × 1 stands for nothing loaded).
struct ImageSize {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool operator==(const ImageSize&) const = default;
};

// A rectangle in source pixels: the crop, and the boxes of the redaction
// editors; the parameter rectangle the operations take.
using CropRect = core::ParamRect;

// The handles of a rectangle: edges and corners clockwise from the top
// middle, then the inside (move) and none.
enum class HandleKind : std::uint8_t {
  Top = 0, TopRight = 1, Right = 2, BottomRight = 3, Bottom = 4, BottomLeft = 5, Left = 6, TopLeft = 7,
  Move = 8, None = 255,
};

// The crop editor's aspect choice: 0 free, 1 the image's own, 2 square,
// 3 wide (16:9), 4 tall (9:16), 5 4:3, 6 3:4.
using AspectPreset = std::uint8_t;

// The parameter text of a preset ("free", "original", "square", "wide",
// "tall", "custom").
std::string_view aspect_preset_text(AspectPreset preset);
// The width / height ratio a preset fixes for an image; none for free.
std::optional<double> aspect_preset_ratio(AspectPreset preset, ImageSize image);

// Fits the content into the viewport with a margin of 24 on each side.
ViewTransform canvas_fit_zoom(std::uint32_t content_width, std::uint32_t content_height, float viewport_width,
                              float viewport_height);
// Zooms by `factor` about the screen point, the scale kept within
// fit / 16 .. max(fit, 1) × 64; the source point under it stays put.
ViewTransform canvas_zoom_at(const ViewTransform& current, double factor, float point_x, float point_y,
                             double fit_scale);

CropRect crop_rect_clamp(const CropRect& rect, std::uint32_t image_width, std::uint32_t image_height);
CropRect crop_rect_offset(const CropRect& rect, double dx, double dy, std::uint32_t image_width,
                          std::uint32_t image_height);
// A typed size or a ratio choice fitted into the image around the old
// centre: with the lock both sides shrink together, without it each side is
// limited by the image on its own.
CropRect crop_rect_constrain(const CropRect& rect, bool lock, std::uint32_t image_width, std::uint32_t image_height,
                             double width, double height, double ratio);
// The rectangle after `handle` was dragged by (dx, dy) source pixels.
CropRect crop_rect_drag(const CropRect& rect, HandleKind handle, bool lock, bool symmetric, std::uint32_t image_width,
                        std::uint32_t image_height, double dx, double dy, double ratio);
// "rect", "aspect", "width", "height", "format" and, for presets 5 and 6,
// "aspect_ratio".
core::ParamMap crop_rect_to_params(const CropRect& rect, AspectPreset preset, std::uint32_t image_width,
                                   std::uint32_t image_height, std::string_view format);
// The rectangle taken to whole pixels and clamped; its width and height
// as the Width and Height fields show them.
struct CropSizeTexts {
  std::string width;
  std::string height;
};
CropSizeTexts crop_rect_size_texts(const CropRect& rect, ImageSize image);

// Which handle of `rect` is under the screen pointer.
HandleKind canvas_handle_hit(const CropRect& rect, const ViewTransform& view, float pointer_x, float pointer_y);
// Which of two handles is nearer the screen pointer: less when a is.
std::strong_ordering compare_sample_distance(float pointer_x, float pointer_y, const CropRect& rect,
                                              const ViewTransform& view, std::uint8_t a, std::uint8_t b);

// m:ss.cc below an hour, h:mm:ss.cc from one hour on; negative and NaN
// read as 0.
std::string media_time_format(double seconds);
// One to three ":"-separated parts, all but the last whole; none otherwise.
std::optional<double> media_time_parse(std::string_view text);

// A decimal whole number above 0 with an optional leading "+", at most
// 4,294,967,295; none otherwise (the editors' size fields).
std::optional<std::uint32_t> parse_positive_whole(std::string_view text);

}  // namespace quorvanta::desktop::editor
