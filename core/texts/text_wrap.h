// Breaking a text into lines that fit a width in an embedded interface face,
// for labels that do not wrap by themselves. Safe on any thread (the
// measures are text_fitting's).
#pragma once

#include <string>
#include <string_view>

#include "assets/fonts/fonts.h"

namespace quorvanta::core {

// The text broken into lines at spaces ("\n" between them) so that each fits
// `max_width` at `font_size` px; a word longer than a line keeps its own line.
std::string wrap_text_to_width(std::string_view text, double font_size, assets::FontFace face, double max_width);

}  // namespace quorvanta::core
