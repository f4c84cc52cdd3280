// The read-back of a JPEG whose coded data restarts at whole rows of blocks,
// as the banded encoder writes it, decoded in groups of restart intervals side
// by side. Each group is decoded as a JPEG of its own: the file's tables and
// frame (with the group's height), the group's coded data with its restart
// markers numbered from zero, and an end marker. A restart resets everything
// the coded data carries from one interval to the next, so every interval is
// entropy-decoded exactly as in one decode from top to bottom, at the
// read-back's 1/8 scale (decode_jpeg_output).
//
// Only a file laid out exactly so is decoded in groups: one baseline scan of
// every component after the tables, a restart interval of whole rows of blocks,
// the restart markers in sequence, one per interval, and the end marker as the
// file's last bytes. Anything else, or a group that fails, gives no answer:
// the caller then decodes the file from top to bottom, which also gives a
// failure its own text.
//
// Thread-safety: the groups are decoded on worker threads while the calling
// thread reads the file (following a writer's growth when given).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/imaging/file_growth.h"
#include "core/imaging/output_decoders.h"

namespace quorvanta::core {

// The groups' decoded rows, in order (tests).
using JpegSegmentRows = std::vector<std::vector<std::uint8_t>>;

// The file `fd` (read with pread from offset 0, up to `growth`'s extent as it
// is written when given) decoded in groups: its dimensions, or nullopt as
// above.
std::optional<DecodedDimensions> decode_jpeg_segments(int fd, const FileGrowth* growth,
                                                      const ValidationLimits& limits,
                                                      JpegSegmentRows* rows = nullptr);

}  // namespace quorvanta::core
