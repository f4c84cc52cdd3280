// The work behind one checked SVG-helper request: read the SVG within its
// byte limit, open it with the full SVG checks on the "svg-worker" thread,
// size the render, estimate every buffer and stroke, and only then let
// librsvg draw into a cairo surface of exactly the render size; the pixels
// come back as straight (not premultiplied) RGBA.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "engines/vector/helper/protocol/svg_helper_protocol.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::helper {

inline constexpr std::string_view kSvgInputNotRegularText = "SVG input exceeds byte limit or is not a regular file";
inline constexpr std::string_view kSvgInputTooLongText = "SVG input exceeds byte limit";
inline constexpr std::string_view kSvgPixelLimitText = "SVG render exceeds pixel limit";
inline constexpr std::string_view kSvgPixelAllocText = "cannot allocate SVG render pixels";
inline constexpr std::string_view kSvgPixelLayoutText = "invalid rendered pixel layout";
inline constexpr std::uint32_t kSvgMaxPixelRowWidth = 536'870'911;

struct SvgRenderResult {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4, RGBA, not premultiplied
  bool built_in_font_used = false;
};

// Reads the SVG file: a regular file of at most `input_bytes`, read up to one
// byte more. "io" failures carry the system's text, "limits" the limit's.
std::expected<std::vector<std::uint8_t>, Failure> svg_helper_read_input(const SvgHelperRequest& request);

// Premultiplied native-endian ARGB words to straight RGBA bytes, in place.
void demultiply_argb_to_rgba(std::span<std::uint8_t> pixels);

// Draws a checked tree's source bytes with librsvg: the estimate, the pixel
// buffer (opaque white first when `white`) and the drawing.
core::Result<std::vector<std::uint8_t>> render_svg_pixels(const vector::svg::Tree& tree,
                                                          std::span<const std::uint8_t> svg_bytes, std::uint32_t width,
                                                          std::uint32_t height, bool white, std::uint64_t max_alloc,
                                                          const std::filesystem::path& input_path);

// The render on the calling thread (the worker): checks, size, pixel limit,
// pixels, and whether text fell back to the built-in font.
core::Result<SvgRenderResult> svg_worker_render(std::span<const std::uint8_t> svg_bytes,
                                                const SvgHelperRequest& request,
                                                std::span<const std::uint8_t> font_bytes);

// A render failure as the response's failure: LimitsExceeded is "limits",
// any other kind "decode"; the message is the error's detail.
Failure svg_render_failure(const core::Error& error);

// The whole request: check, read, render on the worker, write the pixel file
// (created exclusively, mode 0666 before the umask). Never fails: every
// outcome, an escaped exception included, is a response.
SvgHelperResponse svg_helper_render_request(const SvgHelperRequest& request, std::span<const std::uint8_t> font_bytes);

}  // namespace quorvanta::vector::helper
