// The built-in font for librsvg's text: when fontconfig offers no font at
// all, the embedded Inter is handed to fontconfig (through an anonymous
// memory file that stays open for the process's life) so that text still
// draws in the font the model measured it with.
#pragma once

#include <cstdint>
#include <span>

namespace quorvanta::vector::helper {

// Registers `font_bytes` with the current fontconfig configuration when it
// lists no font; at most once per process. True when it was registered.
bool offer_builtin_font_to_fontconfig(std::span<const std::uint8_t> font_bytes);

}  // namespace quorvanta::vector::helper
