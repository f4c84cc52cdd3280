// The limits the media benches run under: 1 GiB of allocations, inputs of up
// to 1 TiB, 10,000 entries 128 deep and pictures up to 16,384 pixels a side,
// so that only the work is timed. Header-only.
#pragma once

#include "engines/media/media_input.h"

namespace quorvanta::bench {

inline engines::media::MediaLimits roomy_media_limits() {
  engines::media::MediaLimits limits;
  limits.allocation_budget = 1ull << 30;
  limits.input_byte_bound = 1ull << 40;
  limits.max_entries = 10000;
  limits.max_depth = 128;
  limits.max_picture_side = 16384;
  return limits;
}

}  // namespace quorvanta::bench
