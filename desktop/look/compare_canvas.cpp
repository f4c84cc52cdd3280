/*
 * Chooses the compare canvas's nine colours by the dark flag; the divider's shadow and line are
 * the same in both themes.
 */
#include "desktop/look/compare_canvas.h"

namespace quorvanta::desktop::look {
namespace {

// Each cast keeps the low eight bits, so 0x2457D6 splits into 0x24, 0x57 and 0xD6.
constexpr Color hex(std::uint32_t v) {
  return Color::rgb8(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
}

}  // namespace

CompareCanvasColors compare_canvas_colors(bool dark) {
  const Color shadow = hex(0x18202A).with_alpha(0.4f);
  const Color white = hex(0xFFFFFF);
  if (dark) {
    return {hex(0x2A303B), hex(0x3A4250), shadow, white, hex(0x222731), hex(0x90B0FF), hex(0xB0B9C8), hex(0x0E1A33),
            hex(0x90B0FF)};
  }
  return {hex(0xF2F4F8), hex(0xD5DBE5), shadow, white, white, hex(0x2457D6), hex(0x566274), white, hex(0x2457D6)};
}

}  // namespace quorvanta::desktop::look
