// Our lossless PNG optimiser: from a PNG's decoded pixels it tries colour
// reductions that keep every pixel (16 to 8 bits, dropping an opaque alpha,
// grey, palette, packed bit depths) and row-filter strategies on a small
// pool of named threads, measures each trial with a fast libdeflate level,
// and writes the best few with stronger deflaters (zlib at level 9,
// libdeflate up to level 12, Zopfli for the exhaustive setting), keeping
// the smallest. The source's ancillary chunks are copied over, except those
// whose meaning depends on the colour type when it changed.
//
// Thread-safety: one run per call; the pool lives for that call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::imagetools {

struct PngOptimizerSettings {
  int preset = 4;                  // 2, 4 or 6: how many trials run and how hard the last deflate works
  bool clean_transparent = false;  // colours under alpha 0 may change
  bool allow_grey = true;          // colour may become grey
  bool exhaustive = false;         // Zopfli for the final stream
  std::uint64_t threads = 1;
  core::MonotonicInstant deadline{};
  core::MonotonicClock clock;
  core::CancelFlag cancel;
};

// What a run did: the new file, and the trial it kept.
struct PngOptimized {
  std::vector<std::uint8_t> bytes;
  std::string trial;  // e.g. "palette 4-bit, filter none"
};

// `chunks` are the source's chunks in file order (length to CRC), `pixels`
// its decoded pixels. Failures carry a reason only; the caller frames them.
core::Result<PngOptimized> optimize_png_pixels(const core::PixelImage& pixels,
                                               std::span<const std::span<const std::uint8_t>> chunks,
                                               const PngOptimizerSettings& settings);

// The exhaustive deflater (Zopfli, 15 iterations, at most 15 block splits)
// as a zlib stream, with the bytes ZopfliCompress gives when `block` is
// ZOPFLI_MASTER_BLOCK_SIZE: Zopfli deflates its input in master blocks of
// that size, each on its own but for the window of the bytes before it, and
// joins their bits; here the blocks run side by side on up to `threads`
// threads ("quorvanta-png-N") and their bits are joined in order. None when
// `late` stopped a block from starting (a running block cannot be stopped).
core::Result<std::optional<std::vector<std::uint8_t>>> zopfli_zlib(std::span<const std::uint8_t> in,
                                                                   std::uint64_t threads,
                                                                   const std::function<bool()>& late,
                                                                   std::size_t block);

}  // namespace quorvanta::engines::imagetools
