// The image data of the common PNG: one pass (not interlaced), 8 or 16 bits a
// sample, grey, grey and alpha, RGB or RGBA, without a transparency chunk.
// libpng reads everything up to the first IDAT chunk; from there this reader
// takes over: it checks each chunk's CRC, inflates the zlib stream with ISA-L
// (several times faster than zlib on photographs), restores the filtered rows
// and publishes each finished row, then reads the chunks after the image data
// up to IEND as libpng would: critical chunks must be sound, a damaged
// ancillary chunk is skipped, and an eXIf chunk is kept for its orientation.
//
// Thread-safety: one read per call, on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/imaging/encoded_input.h"
#include "core/imaging/row_feed.h"

namespace quorvanta::core {

struct PngRowsLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 1 to 4
  std::uint32_t depth = 0;     // 8 or 16
};

// Why the image data could not be read: libpng-style text, and the read
// failure when the input itself failed.
struct PngRowsFailure {
  std::string text;
  std::optional<IoError> io;
};

// What followed the image data.
struct PngTrailer {
  std::optional<std::vector<std::uint8_t>> exif;  // the first eXIf chunk after IDAT
};

// `input` stands at the data of the first IDAT chunk, `idat_length` bytes
// long. Rows go to `pixels` (`layout`'s rows, 16-bit samples in host order),
// each published to `feed` when there is one.
std::expected<PngTrailer, PngRowsFailure> read_png_rows(EncodedInput& input, std::uint32_t idat_length,
                                                        const PngRowsLayout& layout, std::uint8_t* pixels,
                                                        RowFeed* feed);

}  // namespace quorvanta::core
