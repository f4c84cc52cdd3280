// The colour card: a picture 1200 pixels wide with an optional photo on top
// and one rounded swatch per colour below it, labelled with its hex code and
// RGB values. The card is always laid out as SVG; it is written as that SVG
// (the photo embedded as a data URI) or rasterised with the shared SVG
// renderer into RGB8 for a PNG. A staged SVG card is read back and
// test-rendered before it is published.
//
// Thread-safety: pure functions on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/output/output_validator.h"
#include "core/svgdraw/render_options.h"
#include "engines/imagetools/palette.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::uint32_t kCardWidth = 1200;

struct ColourCardBody {
  std::string body;  // the elements inside the root, photo fragment excluded
  std::uint32_t height = 0;
  std::uint32_t photo_width = 0;  // 0 without a photo
  std::uint32_t photo_height = 0;
};

// "#1D2533": the channels as upper-case hexadecimal pairs.
std::string colour_hex(const std::array<std::uint8_t, 3>& rgb);

// Swatch width and the x of swatch i for n colours.
double card_swatch_width(std::size_t n);
double card_swatch_x(std::size_t n, std::size_t i);

core::Result<ColourCardBody> build_colour_card_body(std::span<const PaletteColour> colours,
                                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> photo,
                                                    const std::filesystem::path& path);

// The photo's fragment of an SVG card: a clip path rounded by 16 and the
// image as a base64 data URI of `mime` ("png" or "jpeg").
std::string colour_card_photo_fragment(std::uint32_t photo_width, std::uint32_t photo_height, std::string_view mime,
                                       std::span<const std::uint8_t> encoded);

std::string format_colour_card_svg(std::string_view body, std::uint32_t height);

// The embedded Inter only, every family falling back to it; "font: cannot
// load embedded Inter" when it cannot be read.
core::Result<core::svgdraw::SvgRenderOptions> colour_card_render_options(const std::filesystem::path& path);

// InvalidOptions "edit image", "card: {message}".
core::Error colour_card_svg_error(const std::filesystem::path& path, std::string_view message);

// The share of the pixel (c, r) inside a pw × ph rectangle with corners
// rounded by min(side / 2, 16), from 16 samples.
double rounded_rect_coverage(std::uint32_t c, std::uint32_t r, std::uint32_t pw, std::uint32_t ph);

// The card as RGB8: the body drawn on a 1200 × H canvas, then the photo
// (RGBA8, of the body's photo size) blended over white into its rounded box.
core::Result<core::PixelImage> rasterise_colour_card(const ColourCardBody& body, const core::PixelImage* photo,
                                                     core::JobContext& context, const std::filesystem::path& path);

// The output check of a staged SVG card of height `height`.
std::shared_ptr<const core::FileValidator> colour_card_svg_validator(std::uint32_t height);

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace quorvanta::engines::imagetools
