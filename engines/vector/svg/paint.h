// The model painter: draws a render model onto the program's cairo canvas.
//
// It draws groups with their transform, opacity and clip paths, and paths
// with solid fills and strokes (dashes included), and laid-out texts as their
// outline paths. Everything else (masks, filters, blend modes, gradients,
// patterns, images, texts not laid out, clip paths in
// bounding-box units) is refused with DecodeFailed naming the element, never
// drawn as a silently partial picture.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/canvas/cairo_canvas.h"
#include "core/error/result.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

enum class PaintScope : std::uint8_t {
  Model,       // everything listed above
  TracedOnly,  // what the tracer writes: groups with transform and opacity, solid paths
};

// The tree drawn onto `canvas` under `transform` (user units to canvas
// pixels). On a refusal the canvas may hold part of the picture.
core::Result<void> paint_tree_onto(core::canvas::Canvas& canvas, const Tree& tree,
                                   const core::canvas::Matrix& transform, PaintScope scope,
                                   const std::filesystem::path& path);

// The tree on a transparent canvas, drawn at `scale` pixels per user unit of
// the tree size; the canvas is the scaled size rounded up, as librsvg sizes it.
core::Result<core::canvas::RgbaPixels> paint_tree(const Tree& tree, double scale,
                                                  const std::filesystem::path& path);

}  // namespace quorvanta::vector::svg
