// Whether an image input has transparent pixels, as the wheel and the panel
// keep it with an inspected image: its size and 0 opaque, 1 at least one
// pixel not fully opaque, 2 not determined, 255 not probed. Reads at most
// 2 MiB of the file; safe on any thread.
#pragma once

#include <cstdint>

#include "core/intake/intake_record.h"

namespace quorvanta::desktop::inputs {

struct TransparencyProbe {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t transparency = 255;
  bool operator==(const TransparencyProbe&) const = default;
};

inline constexpr std::uint8_t kOpaque = 0;
inline constexpr std::uint8_t kTransparent = 1;
inline constexpr std::uint8_t kUndetermined = 2;
inline constexpr std::uint8_t kNotProbed = 255;

TransparencyProbe probe_input_transparency(const core::IntakeRecord& record);

}  // namespace quorvanta::desktop::inputs
