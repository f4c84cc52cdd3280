// Canvas: the program's one drawing layer over cairo image surfaces.
//
// A canvas is a premultiplied ARGB32 surface with a current transform and a
// current path. Paths take moves, lines, cubic curves and closes; fills take
// a fill rule; strokes take width, caps, joins, the miter limit and dashes.
// Layers (cairo groups) let callers composite a subtree with an opacity or
// through a mask drawn in another layer. `to_rgba8` hands the pixels out as
// straight (unpremultiplied) RGBA.
//
// A canvas belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core::canvas {

// Straight colour components and alpha, 0 to 1.
struct Rgba {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

// (x, y) -> (xx x + xy y + x0, yx x + yy y + y0), cairo's order.
struct Matrix {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

enum class FillRule : std::uint8_t { Winding, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
  double width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter_limit = 4;
  std::vector<double> dashes;  // empty: solid
  double dash_offset = 0;
};

// What a finished layer holds, ready to be painted or used as a mask.
class Layer {
 public:
  Layer() = default;
  ~Layer();
  Layer(Layer&& other) noexcept;
  Layer& operator=(Layer&& other) noexcept;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

 private:
  friend class Canvas;
  void* pattern_ = nullptr;  // cairo_pattern_t
};

// Unpremultiplied RGBA rows, tightly packed.
struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
};

class Canvas {
 public:
  // A transparent canvas; a failure to allocate is EncodeFailed of the
  // caller's operation and path.
  static Result<Canvas> create(std::uint32_t width, std::uint32_t height, std::string_view operation,
                               const std::filesystem::path& path);
  ~Canvas();
  Canvas(Canvas&& other) noexcept;
  Canvas& operator=(Canvas&& other) noexcept;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  void save();
  void restore();
  // Multiplies the current transform by `m` (m applies first).
  void transform(const Matrix& m);
  void fill_background(const Rgba& colour);

  void new_path();
  void move_to(double x, double y);
  void line_to(double x, double y);
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
  void close_path();

  // Limits drawing to the current path (winding rule) until `restore`; the
  // path is consumed.
  void clip();
  // Straight RGBA pixels painted into the box (x, y, width, height) of user
  // space, scaled with bilinear filtering.
  void paint_rgba(const RgbaPixels& pixels, double x, double y, double width, double height);

  // These keep the current path.
  void fill(const Rgba& colour, FillRule rule);
  void stroke(const Rgba& colour, const StrokeStyle& style);

  // Everything drawn until `pop_layer` goes into a fresh transparent layer.
  // A layer is painted (or used as a mask) under the transform it was
  // popped with.
  void push_layer();
  Layer pop_layer();
  void paint_layer(const Layer& layer, double alpha);
  // `content` where `mask` has alpha, times `alpha`.
  void paint_layer_masked(const Layer& content, const Layer& mask, double alpha);

  RgbaPixels to_rgba8() const;

  // The surface's premultiplied native-endian ARGB32 pixels, rows of width()
  // pixels without padding, for callers that read or write pixels directly.
  // Call `pixels_changed` after writing, before drawing again.
  std::span<std::uint32_t> argb32_pixels();
  void pixels_changed();

 private:
  Canvas() = default;
  void release();
  void* surface_ = nullptr;  // cairo_surface_t
  void* context_ = nullptr;  // cairo_t
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// One premultiplied native-endian ARGB32 pixel as straight RGBA, rounded to
// the nearest value.
void unpremultiply_argb32(std::uint32_t argb, std::uint8_t out[4]);

}  // namespace quorvanta::core::canvas
