#include "platform/heic/heic_codec.h"

namespace quorvanta::platform {

bool heic_decoding_available() { return false; }

std::expected<void, HeicPlatformError> heic_encoder_probe(const HeicProbeLimits& /*limits*/) {
  return std::unexpected(HeicPlatformError{HeicUnavailable{}});
}

}  // namespace quorvanta::platform
