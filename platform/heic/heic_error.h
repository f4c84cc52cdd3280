// HeicPlatformError: how the system's HEIC codec fails. Linux has no such
// codec, so the image tools meet only Unavailable here; the other variants
// keep the texts a platform with the codec reports.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quorvanta::platform {

struct HeicUnavailable {};
struct HeicLimits {
  std::string text;
};
struct HeicTooManyImages {
  std::uint64_t count = 0;
};
struct HeicDecode {
  std::string text;
};
struct HeicEncode {
  std::string text;
};

using HeicPlatformError = std::variant<HeicUnavailable, HeicLimits, HeicTooManyImages, HeicDecode, HeicEncode>;

// The sentence shown to the user for the failure.
std::string heic_error_text(const HeicPlatformError& error);

}  // namespace quorvanta::platform
