// The size and the memory of one SVG render, worked out before anything is
// drawn: the pixel size from the SVG's size and the scale under the side, area
// and budget rules, and the peak of the surfaces the renderer holds at once
// (the output, layers, filters, clip paths, masks, pattern tiles, images and
// strokes), walked once over the model with an explicit stack. Every byte sum
// saturates. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kRenderTooLargeText =
    "SVG render is too large: maximum 16,384 pixels per side and 64 MP, within the job allocation budget; lower "
    "scale.";
inline constexpr std::string_view kRenderLayersText =
    "SVG render layers and filters exceed allocation budget; lower scale.";
inline constexpr std::uint32_t kRenderMaxSide = 16'384;
inline constexpr double kRenderMaxPixels = 64'000'000;

struct RenderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const RenderSize&) const = default;
};

// The box around what `root` draws (strokes, images, filter regions
// included, a little generously at stroke joins), in the space `root` sits
// in; nothing when it draws nothing.
std::optional<Rect> drawing_box(const Group& root);

// ceil(scale x size) per side, refused (LimitsExceeded) unless the scale is
// 0.25 to 8, both sides are 1 to min(max_dimension, 16384), the area is at
// most 64 MP and 16 bytes per pixel fit max_alloc.
core::Result<RenderSize> svg_render_size(float svg_width, float svg_height, double scale,
                                         std::uint32_t max_dimension, std::uint64_t max_alloc,
                                         const std::filesystem::path& input_path);

// The bytes the render of `tree` at width x height holds at its peak,
// output and model included; LimitsExceeded when a stroke or the total passes
// max_alloc.
core::Result<std::uint64_t> estimate_svg_render_memory(const Tree& tree, std::uint32_t width, std::uint32_t height,
                                                       std::uint64_t max_alloc,
                                                       const std::filesystem::path& input_path);

}  // namespace quorvanta::vector::svg
