// Dominant colours: the 1 to 10 colours that stand for most of an image's
// visible pixels, and their shares. Pixels go into a 32 × 32 × 32 histogram
// in Oklab, its bins are clustered by a weighted k-means with deterministic
// seeding, close clusters are merged and the result is ordered by weight:
// the same pixels and count always give the same colours in the same order.
// The palette tool and the desktop's palette editor both call it. Also the
// premultiplied resize that the extraction and the colour card's photo share.
//
// Thread-safety: pure functions; only the cancel flag is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/cancel_flag.h"

namespace quorvanta::engines::imagetools {

struct PaletteColour {
  float share = 0;
  std::array<std::uint8_t, 3> rgb{};
  bool operator==(const PaletteColour&) const = default;
};

using Oklab = std::array<double, 3>;

Oklab srgb8_to_oklab(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Gamma-encoded, rounded half away from zero and clamped.
std::array<std::uint8_t, 3> oklab_to_srgb8(const Oklab& lab);

// Cancelled "extract colors", "cancellation requested" once cancellation was asked for.
core::Result<void> palette_check_cancel(const core::CancelFlag& cancel);

// The colours of an RGBA8 image, most pixels first. Pixels with alpha below
// 128 are not counted; images above 65,536 pixels are first reduced to at
// most 256 pixels a side; `icc` (when given and usable) converts the pixels
// to sRGB first. Refuses a count outside 1..10 ("count: expected 1 to 10")
// and an image without visible pixels ("image: This image has no visible
// pixels"), both InvalidOptions "edit image" without a path.
core::Result<std::vector<PaletteColour>> extract_palette(const core::PixelImage& rgba,
                                                         const std::optional<std::span<const std::uint8_t>>& icc,
                                                         std::uint8_t count, const core::CancelFlag& cancel);

enum class ResizeFilter : std::uint8_t { Triangle, Lanczos3 };

// An RGBA8 image resampled to width × height, rows first (vertical pass,
// then horizontal). Images with any translucent pixel are filtered
// premultiplied and divided back (alpha 0 gives colour 0). Lanczos shares
// its taps with the other Lanczos-3 users.
core::Result<core::PixelImage> resize_rgba_premultiplied(const core::PixelImage& rgba, std::uint32_t width,
                                                         std::uint32_t height, ResizeFilter filter,
                                                         const core::CancelFlag& cancel);

}  // namespace quorvanta::engines::imagetools
