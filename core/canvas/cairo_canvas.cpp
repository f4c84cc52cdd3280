/*
 * Draws paths, pictures and layers onto an in-memory ARGB32 cairo surface, calling cairo through a
 * table of functions loaded at run time. Canvas::create loads the table and reports a failure; the
 * other methods use it unchecked, so they need a canvas that create returned. Path calls build up
 * a path in the context, which fill and stroke keep and clip uses up. Between push_layer and
 * pop_layer drawing goes to a separate group, which comes back as a Layer to be painted later.
 * Pixels are held premultiplied: paint_rgba converts into that form and to_rgba8 converts out of
 * it.
 */
#include "core/canvas/cairo_canvas.h"

#include <cairo.h>

#include <cstring>
#include <expected>
#include <string>
#include <utility>

#include "platform/library/runtime_library.h"

// Every cairo function the canvas calls.
#define QV_CAIRO_FUNCTIONS(X)       \
  X(cairo_clip)                     \
  X(cairo_close_path)               \
  X(cairo_create)                   \
  X(cairo_curve_to)                 \
  X(cairo_destroy)                  \
  X(cairo_fill_preserve)            \
  X(cairo_get_source)               \
  X(cairo_image_surface_create)     \
  X(cairo_image_surface_get_data)   \
  X(cairo_image_surface_get_stride) \
  X(cairo_line_to)                  \
  X(cairo_mask)                     \
  X(cairo_matrix_init)              \
  X(cairo_move_to)                  \
  X(cairo_new_path)                 \
  X(cairo_paint)                    \
  X(cairo_paint_with_alpha)         \
  X(cairo_pattern_destroy)          \
  X(cairo_pattern_set_filter)       \
  X(cairo_pop_group)                \
  X(cairo_pop_group_to_source)      \
  X(cairo_push_group)               \
  X(cairo_restore)                  \
  X(cairo_save)                     \
  X(cairo_scale)                    \
  X(cairo_set_dash)                 \
  X(cairo_set_fill_rule)            \
  X(cairo_set_line_cap)             \
  X(cairo_set_line_join)            \
  X(cairo_set_line_width)           \
  X(cairo_set_miter_limit)          \
  X(cairo_set_operator)             \
  X(cairo_set_source)               \
  X(cairo_set_source_rgba)          \
  X(cairo_set_source_surface)       \
  X(cairo_stroke_preserve)          \
  X(cairo_surface_destroy)          \
  X(cairo_surface_flush)            \
  X(cairo_surface_mark_dirty)       \
  X(cairo_surface_status)           \
  X(cairo_transform)                \
  X(cairo_translate)

namespace quorvanta::core::canvas {

namespace {

// Gets its members from the same list that the loader walks, so a cairo function must be added to
// that list before lib() can call it.
struct CairoLibrary {
  QV_CAIRO_FUNCTIONS(QV_RUNTIME_SLOT)
};

// cairo, loaded when the first canvas is made: with it come pixman and the X
// libraries, which would otherwise be mapped by every run of every program,
// most of which draw nothing. QV_CAIRO_SONAME: the soname the build found.
const std::expected<CairoLibrary, std::string>& cairo_library() {
  // A function-local static is initialised once, even with several threads. A failed load is kept
  // too, so later calls to create report the same error without trying again.
  static const std::expected<CairoLibrary, std::string> loaded =
      QV_RUNTIME_LOAD(CairoLibrary, QV_CAIRO_SONAME, QV_CAIRO_FUNCTIONS);
  return loaded;
}

// The table, for a canvas or layer that exists: making its canvas loaded it.
const CairoLibrary& lib() { return *cairo_library(); }

// The handles are stored as untyped pointers; these two casts give them back their cairo types.
cairo_t* cr(void* p) { return static_cast<cairo_t*>(p); }
cairo_pattern_t* pat(void* p) { return static_cast<cairo_pattern_t*>(p); }

}  // namespace

// A Layer owns one reference to its pattern. An empty or moved-from one holds null and never
// touches the function table, so it can be destroyed even if cairo was never loaded.
Layer::~Layer() {
  if (pattern_ != nullptr) lib().cairo_pattern_destroy(pat(pattern_));
}

Layer::Layer(Layer&& other) noexcept : pattern_(std::exchange(other.pattern_, nullptr)) {}

// Drops the pattern held so far before taking over the other one. Without the self-check, moving a
// layer onto itself would destroy the pattern and lose the layer.
Layer& Layer::operator=(Layer&& other) noexcept {
  if (this != &other) {
    if (pattern_ != nullptr) lib().cairo_pattern_destroy(pat(pattern_));
    pattern_ = std::exchange(other.pattern_, nullptr);
  }
  return *this;
}

Result<Canvas> Canvas::create(std::uint32_t width, std::uint32_t height, std::string_view operation,
                              const std::filesystem::path& path) {
  // 32767 is the longest side cairo accepts for an image surface. The test comes before the load,
  // so a bad size never brings the library in.
  if (width == 0 || height == 0 || width > 32767 || height > 32767) {
    return std::unexpected(error_with_detail(ErrorKind::EncodeFailed, operation, path,
                                             "Cannot create a drawing surface of this size"));
  }
  if (const auto& loaded = cairo_library(); !loaded) {
    return std::unexpected(
        error_with_detail(ErrorKind::EncodeFailed, operation, path,
                          "Cannot create a drawing surface: the drawing library is unavailable (" +
                              loaded.error() + ")"));
  }
  cairo_surface_t* surface = lib().cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // On failure cairo returns an error object and not null, so the status has to be asked for.
  if (lib().cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    lib().cairo_surface_destroy(surface);
    return std::unexpected(error_with_detail(ErrorKind::EncodeFailed, operation, path,
                                             "Cannot create a drawing surface"));
  }
  Canvas c;
  c.surface_ = surface;
  // The context takes its own reference to the surface, while the canvas keeps the one from its
  // creation. release gives back both.
  c.context_ = lib().cairo_create(surface);
  c.width_ = width;
  c.height_ = height;
  // The local is moved into the result, which leaves its handles null, so its destructor releases
  // nothing.
  return c;
}

Canvas::~Canvas() { release(); }

// Clears both handles afterwards, so a second call does nothing. Move assignment relies on this
// when it frees the old drawing before taking the new one.
void Canvas::release() {
  if (context_ != nullptr) lib().cairo_destroy(cr(context_));
  if (surface_ != nullptr) lib().cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
  context_ = nullptr;
  surface_ = nullptr;
}

// The source keeps its width and height but loses its handles, so after a move it may only be
// destroyed or assigned to.
Canvas::Canvas(Canvas&& o) noexcept
    : surface_(std::exchange(o.surface_, nullptr)),
      context_(std::exchange(o.context_, nullptr)),
      width_(o.width_),
      height_(o.height_) {}

Canvas& Canvas::operator=(Canvas&& o) noexcept {
  if (this != &o) {
    release();
    surface_ = std::exchange(o.surface_, nullptr);
    context_ = std::exchange(o.context_, nullptr);
    width_ = o.width_;
    height_ = o.height_;
  }
  return *this;
}

void Canvas::save() { lib().cairo_save(cr(context_)); }
void Canvas::restore() { lib().cairo_restore(cr(context_)); }

// Adds m to the current transformation: new coordinates go through m first and then through what
// was set before. It lasts until the matching restore.
void Canvas::transform(const Matrix& m) {
  cairo_matrix_t matrix;
  // cairo takes the matrix column by column, so yx comes before xy. A point maps to x' = xx·x +
  // xy·y + x0 and y' = yx·x + yy·y + y0.
  lib().cairo_matrix_init(&matrix, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
  lib().cairo_transform(cr(context_), &matrix);
}

void Canvas::fill_background(const Rgba& c) {
  lib().cairo_save(cr(context_));
  lib().cairo_set_source_rgba(cr(context_), c.red, c.green, c.blue, c.alpha);
  // SOURCE replaces the pixels where the default operator would blend, so a background with alpha
  // 0 really clears the surface. The surrounding save and restore keep the operator and colour
  // from affecting later drawing.
  lib().cairo_set_operator(cr(context_), CAIRO_OPERATOR_SOURCE);
  lib().cairo_paint(cr(context_));
  lib().cairo_restore(cr(context_));
}

void Canvas::new_path() { lib().cairo_new_path(cr(context_)); }
void Canvas::move_to(double x, double y) { lib().cairo_move_to(cr(context_), x, y); }
void Canvas::line_to(double x, double y) { lib().cairo_line_to(cr(context_), x, y); }
void Canvas::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  lib().cairo_curve_to(cr(context_), x1, y1, x2, y2, x3, y3);
}
void Canvas::close_path() { lib().cairo_close_path(cr(context_)); }

// Keeps the path, so a shape can be filled and then stroked without being built again. The next
// shape needs new_path first, or it is added to this one.
void Canvas::fill(const Rgba& c, FillRule rule) {
  lib().cairo_set_source_rgba(cr(context_), c.red, c.green, c.blue, c.alpha);
  lib().cairo_set_fill_rule(
      cr(context_), rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  lib().cairo_fill_preserve(cr(context_));
}

// Sets every stroke property on each call, so nothing carries over from an earlier stroke. The
// width is in user units and therefore scales with the current transformation. The path is kept,
// as in fill.
void Canvas::stroke(const Rgba& c, const StrokeStyle& s) {
  cairo_t* context = cr(context_);
  lib().cairo_set_source_rgba(context, c.red, c.green, c.blue, c.alpha);
  lib().cairo_set_line_width(context, s.width);
  lib().cairo_set_line_cap(context, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                    : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_BUTT);
  lib().cairo_set_line_join(context, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                     : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                 : CAIRO_LINE_JOIN_MITER);
  lib().cairo_set_miter_limit(context, s.miter_limit);
  // A count of zero turns dashing off, which also clears the dashes of an earlier stroke.
  lib().cairo_set_dash(context, s.dashes.empty() ? nullptr : s.dashes.data(),
                       static_cast<int>(s.dashes.size()), s.dash_offset);
  lib().cairo_stroke_preserve(context);
}

// Narrows the current clip to its overlap with the path and then discards the path. A clip can
// only shrink; the way back is a restore to a save made before it.
void Canvas::clip() {
  // An earlier fill may have left the even-odd rule in the context, and clipping uses that same
  // setting.
  lib().cairo_set_fill_rule(cr(context_), CAIRO_FILL_RULE_WINDING);
  lib().cairo_clip(cr(context_));
}

// Copies the straight-alpha picture into a temporary premultiplied surface and paints that, scaled
// to the given rectangle. An empty picture or rectangle draws nothing, and neither does a failed
// surface.
void Canvas::paint_rgba(const RgbaPixels& pixels, double x, double y, double width, double height) {
  if (pixels.width == 0 || pixels.height == 0 || width <= 0 || height <= 0) return;
  cairo_surface_t* image = lib().cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width), static_cast<int>(pixels.height));
  if (lib().cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    lib().cairo_surface_destroy(image);
    return;
  }
  unsigned char* data = lib().cairo_image_surface_get_data(image);
  const int stride = lib().cairo_image_surface_get_stride(image);
  for (std::uint32_t row = 0; row < pixels.height; ++row) {
    // Rows are found by cairo's stride, which is in bytes, so the offset is applied before the
    // cast to pixels.
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) *
                                                            static_cast<std::size_t>(stride));
    const std::uint8_t* in = &pixels.bytes[std::size_t{row} * pixels.width * 4];
    for (std::uint32_t col = 0; col < pixels.width; ++col, in += 4) {
      const std::uint32_t a = in[3];
      // Multiplies by alpha and rounds to nearest. For c = 200 and a = 128 this gives (25600 +
      // 127) / 255 = 100. The result never exceeds a, as premultiplied data requires.
      const auto p = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      out[col] = (a << 24) | (p(in[0]) << 16) | (p(in[1]) << 8) | p(in[2]);
    }
  }
  // The pixels were written behind cairo's back, so it must be told before it uses the surface as
  // a source.
  lib().cairo_surface_mark_dirty(image);
  cairo_t* context = cr(context_);
  lib().cairo_save(context);
  lib().cairo_translate(context, x, y);
  // Makes one picture pixel one user unit: 400 pixels shown at width 100 get a factor of 0.25.
  // This has to come before the source is set, because cairo ties a source to the transformation
  // in force at that moment.
  lib().cairo_scale(context, width / pixels.width, height / pixels.height);
  lib().cairo_set_source_surface(context, image, 0, 0);
  lib().cairo_pattern_set_filter(lib().cairo_get_source(context), CAIRO_FILTER_BILINEAR);
  lib().cairo_paint(context);
  lib().cairo_restore(context);
  lib().cairo_surface_destroy(image);
}

// Sends the drawing that follows to a transparent group. cairo saves its state here and restores
// it at the pop, so each push needs its pop_layer, with saves and restores balanced in between.
void Canvas::push_layer() { lib().cairo_push_group(cr(context_)); }

Layer Canvas::pop_layer() {
  Layer layer;
  // The popped pattern comes with a reference, which passes to the Layer and is given back by its
  // destructor.
  layer.pattern_ = lib().cairo_pop_group(cr(context_));
  return layer;
}

void Canvas::paint_layer(const Layer& layer, double alpha) {
  lib().cairo_save(cr(context_));
  // The context takes its own reference to the pattern, so the layer stays with the caller and can
  // be painted again.
  lib().cairo_set_source(cr(context_), pat(layer.pattern_));
  lib().cairo_paint_with_alpha(cr(context_), alpha);
  lib().cairo_restore(cr(context_));
}

void Canvas::paint_layer_masked(const Layer& content, const Layer& mask, double alpha) {
  cairo_t* context = cr(context_);
  lib().cairo_save(context);
  // cairo_mask takes no opacity, so the masked content is first drawn into a group and that group
  // is then faded as a whole. Content at 0.8 under a mask of 0.5 with alpha 0.5 ends up at 0.2.
  // Only the mask's alpha channel counts, not its colours.
  if (alpha < 1) {
    lib().cairo_push_group(context);
    lib().cairo_set_source(context, pat(content.pattern_));
    lib().cairo_mask(context, pat(mask.pattern_));
    lib().cairo_pop_group_to_source(context);
    lib().cairo_paint_with_alpha(context, alpha);
  } else {
    lib().cairo_set_source(context, pat(content.pattern_));
    lib().cairo_mask(context, pat(mask.pattern_));
  }
  lib().cairo_restore(context);
}

// Gives direct access to the premultiplied pixels; the one at (x, y) is at index y · width + x.
// The span borrows the surface's memory and ends with it. After writing through it, call
// pixels_changed before drawing again.
std::span<std::uint32_t> Canvas::argb32_pixels() {
  cairo_surface_t* surface = static_cast<cairo_surface_t*>(surface_);
  // Finishes any pending drawing, so that the memory holds the current picture.
  lib().cairo_surface_flush(surface);
  // ARGB32 rows are four bytes a pixel and need no padding at any width.
  auto* data = reinterpret_cast<std::uint32_t*>(lib().cairo_image_surface_get_data(surface));
  return {data, std::size_t{width_} * height_};
}

void Canvas::pixels_changed() {
  lib().cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(surface_));
}

// Turns one premultiplied pixel into straight R, G, B, A bytes. 0x80402010 has alpha 128, so red
// 64 becomes (16320 + 64) / 128 = 128, and the output is 128, 64, 32, 128.
void unpremultiply_argb32(std::uint32_t argb, std::uint8_t out[4]) {
  const std::uint32_t a = argb >> 24;
  const auto channel = [a](std::uint32_t c) -> std::uint8_t {
    // A fully transparent pixel has no colour left to recover, and dividing by its alpha would be
    // a division by zero.
    if (a == 0) return 0;
    const std::uint32_t v = (c * 255 + a / 2) / a;
    // A channel larger than its alpha is not valid premultiplied data but would overflow the byte:
    // 200 at alpha 100 gives 510, which is held at 255.
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
  };
  out[0] = channel((argb >> 16) & 0xFF);
  out[1] = channel((argb >> 8) & 0xFF);
  out[2] = channel(argb & 0xFF);
  out[3] = static_cast<std::uint8_t>(a);
}

// Returns a tightly packed copy that does not depend on the canvas. Colours can shift slightly on
// the way through: 200 at alpha 128 is stored as 100 and comes back as 199.
RgbaPixels Canvas::to_rgba8() const {
  cairo_surface_t* surface = static_cast<cairo_surface_t*>(surface_);
  lib().cairo_surface_flush(surface);
  RgbaPixels out;
  out.width = width_;
  out.height = height_;
  out.bytes.resize(std::size_t{width_} * height_ * 4);
  const unsigned char* data = lib().cairo_image_surface_get_data(surface);
  const int stride = lib().cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < height_; ++y) {
    const unsigned char* row =
        data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (std::uint32_t x = 0; x < width_; ++x) {
      std::uint32_t argb = 0;
      // Reads the pixel as a native 32-bit value, so alpha is in the top byte whatever the
      // machine's byte order; memcpy does this without casting the byte pointer.
      std::memcpy(&argb, row + std::size_t{x} * 4, 4);
      unpremultiply_argb32(argb, &out.bytes[(std::size_t{y} * width_ + x) * 4]);
    }
  }
  return out;
}

}  // namespace quorvanta::core::canvas
