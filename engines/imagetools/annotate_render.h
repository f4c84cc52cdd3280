// Annotation rendering: each item becomes an SVG fragment of fixed form; the
// fragments are drawn in batches by the shared SVG-fragment renderer onto a
// premultiplied copy of the photo, magnifier discs sample what has been
// drawn before them, and the result comes back as straight 8-bit RGBA with
// every untouched pixel exactly as it was.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/canvas/cairo_canvas.h"
#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/params/param_spec.h"
#include "core/svgdraw/render_options.h"
#include "core/svgdraw/svg_paint.h"
#include "engines/imagetools/annotate_items.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::size_t kAnnotationSvgLimit = 8388608;

// Width in pixels of `text` set in the embedded Inter at `size`: the sum of
// the glyphs' advances, without shaping or kerning.
double annotation_text_width(std::string_view text, double size);

// `{name}="#rrggbb" {name}-opacity="{alpha/255}"`.
std::string annotation_paint(std::string_view name, const AnnotationColor& color);

// The item's SVG fragment (a magnifier's is only its ring).
std::string write_annotation_svg(const Annotation& item);

// The renderer's options and the faces it has opened, kept for a whole run.
struct AnnotationRenderer {
  explicit AnnotationRenderer(core::svgdraw::SvgRenderOptions o)
      : options(std::make_unique<core::svgdraw::SvgRenderOptions>(std::move(o))), faces(*options) {}
  std::unique_ptr<core::svgdraw::SvgRenderOptions> options;
  core::svgdraw::SvgFaces faces;
};

// Draws the buffered fragments into `pixmap` and empties the buffer; an
// empty buffer is left alone.
core::Result<void> render_annotation_svg(std::string& buffer, core::canvas::Canvas& pixmap,
                                         AnnotationRenderer& renderer, core::JobContext& context,
                                         const std::filesystem::path& path);

// The enlarged disc of a magnifier, sampled from what `pixmap` holds.
core::Result<void> draw_magnifier(core::canvas::Canvas& pixmap, const MagnifierAnnotation& magnifier,
                                  core::JobContext& context, const std::filesystem::path& path);

// The same kind and detail under "magnify annotation", at `path`.
core::Error magnifier_error(core::Error error, const std::filesystem::path& path);

// The run: the photo with every item of `annotations` drawn, as RGBA8.
core::Result<core::PixelImage> rasterize_annotations(const core::PixelImage& photo, const core::ParamMap& params,
                                                     core::JobContext& context, const std::filesystem::path& path);

}  // namespace quorvanta::engines::imagetools
