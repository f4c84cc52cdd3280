// The PNG that page recognition hands to tesseract.
//
// A page is written once and read once, so the encoder is built for speed
// on scanned and drawn pages rather than for size: one deflate block under
// the fixed Huffman codes, whose matches copy the pixel to the left or the
// row above (which is how a page of paper-white runs and repeated rows
// packs), everything else as literals. Rows are unfiltered. The result is an
// ordinary PNG with 8-bit samples that any decoder reads; it is a few times
// faster than zlib's fastest level and about twice its size on text pages.
//
// Thread-compatible: each call works on its own data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error/error.h"
#include "core/imaging/bounded_output.h"

namespace quorvanta::ocr {

// Writes `samples` (rows top to bottom without padding, `channels` bytes a
// pixel: 1 for grey, 4 for RGBA) as a PNG to `out`. Pixels that do not fill
// a non-empty page exactly are refused; every failure of the output (I/O,
// deadline) comes back as its error; `path` names the file in them.
core::Result<void> encode_page_png(core::BufferedOutput& out, std::span<const std::uint8_t> samples,
                                   std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                   const std::filesystem::path& path);

}  // namespace quorvanta::ocr
