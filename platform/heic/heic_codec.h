// The HEIC codec as the HEIC/AVIF engine asks it what it can do: libheif
// with its HEVC decoder (libde265) and encoder (x265) and its AV1 decoder
// (dav1d or aom), each present only when libheif was built with it.
//
// libheif is loaded by the first of these calls; without it (see
// heif_library) no codec is present and the summary says why.
//
// Thread-safety: pure functions (libheif's plugin tables are read only).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/heic/heic_error.h"

namespace quorvanta::platform {

struct HeicProbeLimits {
  std::uint64_t max_input_bytes = 0;
  std::uint64_t max_alloc_bytes = 0;
  std::uint32_t max_side = 0;
};

bool heic_decoding_available();
bool avif_decoding_available();
// Unavailable without an HEVC encoder; Limits when the limits leave no room
// for one image.
std::expected<void, HeicPlatformError> heic_encoder_probe(const HeicProbeLimits& limits);

// What the build ships, as the engine's display names it: libheif's version
// and the codecs it found ("libheif 1.15.1: HEVC libde265/x265, AV1 dav1d").
std::string heic_codec_summary();

}  // namespace quorvanta::platform
