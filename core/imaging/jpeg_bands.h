// Large single-scan JPEGs decoded in bands of rows side by side. The coded
// data has no point to start from but its beginning (without restart markers
// nothing says where a row of blocks begins), so every band's decoder reads
// the data from the start: it skips the rows above its band, which costs only
// their entropy decoding, then decodes its own rows in full. The bands are
// cut so that all decoders end at about the same time (the lower a band, the
// more its decoder skips, the fewer rows it decodes). A row is the same as in
// one decode from top to bottom: each decoder goes through the same coded data
// in the same order up to its last row.
//
// Thread-safety: the band decoders run on their own threads; they read the
// bytes and the input's checks (cancellation, deadline) and write distinct
// rows of the pixels.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/imaging/encoded_input.h"
#include "core/imaging/row_feed.h"

namespace quorvanta::core {

// For a single-scan image decoded at full size without colour conversion:
// the row where each band starts, and the image's height last; none (empty)
// when it is decoded in one piece (under a megapixel, or a single core).
// `row_unit` is the height of a row of blocks (bands start on one).
// `turned`: the band sink turns every decoded row upright, which makes the
// decoded rows dearer beside the skipped ones (the upper bands get fewer).
std::vector<std::uint32_t> plan_jpeg_bands(std::uint32_t width, std::uint32_t height, std::uint32_t row_unit,
                                           std::uint32_t threads, bool turned = false);

// What the band decoders write.
struct JpegBandTarget {
  std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  J_COLOR_SPACE colour_space = JCS_RGB;
  std::uint64_t max_memory = 0;  // each decoder's libjpeg memory limit
  // When given with a band sink, the rows go to the sink, not to `pixels`.
  const RowFeed* feed = nullptr;
};

// The failure of the first failing band, in band order: the first failure
// in the coded data's order, which a decode from top to bottom meets first.
struct JpegBandFailure {
  std::string message;
  std::optional<IoError> io;
};

// Decodes `bytes` (the whole file) into the target's rows by the bands of
// `edges`, the first band on the calling thread; each decoder checks the
// input's cancellation and deadline before every piece of data it reads.
std::optional<JpegBandFailure> decode_jpeg_bands(std::span<const std::uint8_t> bytes, const EncodedInput& checks,
                                                 const std::vector<std::uint32_t>& edges,
                                                 const JpegBandTarget& target);

}  // namespace quorvanta::core
