// The system's HEIC codec as the HEIC/AVIF engine asks it what it can do:
// whether it decodes HEIC, and whether its encoder comes up within a job's
// limits. Linux has no such service: no decoding, and the probe answers
// Unavailable.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <expected>

#include "platform/heic/heic_error.h"

namespace quorvanta::platform {

struct HeicProbeLimits {
  std::uint64_t max_input_bytes = 0;
  std::uint64_t max_alloc_bytes = 0;
  std::uint32_t max_side = 0;
};

bool heic_decoding_available();
std::expected<void, HeicPlatformError> heic_encoder_probe(const HeicProbeLimits& limits);

}  // namespace quorvanta::platform
