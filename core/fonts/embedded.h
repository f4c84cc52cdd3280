// The fonts compiled into the program (assets/fonts), loaded once per process
// and measured from their own advance widths. Thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assets/fonts/fonts.h"

namespace quorvanta::core::fonts {

// The font file of an embedded face.
std::span<const std::uint8_t> embedded_face_bytes(assets::FontFace face);

// Width of `text` set in `face` at `font_size` pixels: the sum of the glyphs'
// advances, without kerning. Characters the face lacks count zero; an
// invalid UTF-8 byte counts as U+FFFD.
double embedded_advance_width(std::string_view text, double font_size, assets::FontFace face);

// The face's typographic ascender / (ascender - descender): where a first
// baseline sits in a line box of one em. 0 when the face cannot be read.
double embedded_ascent_share(assets::FontFace face);

}  // namespace quorvanta::core::fonts
