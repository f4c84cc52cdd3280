// Fitting a file name into a width, and the width of a text in the embedded
// interface font.
//
// elide_file_name measures through a caller's callback, so the desktop can
// measure with its own font system and the core with the embedded faces.
// The embedded-font measures load their face once per process (the first
// call parses it) and serialise the glyph look-ups behind a lock: safe on any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "assets/fonts/fonts.h"

namespace quorvanta::core {

// The width of one line of text, in pixels.
using TextMeasure = std::function<double(std::string_view text)>;

// The text unchanged when it fits `max_width`; otherwise the longest form
// "<head>…<tail><extension>" of it that fits, cutting the middle of the stem
// and keeping the extension; the empty text when nothing fits or `max_width`
// is 0 or less.
std::string elide_file_name(std::string_view text, double max_width, const TextMeasure& measure);

// The same, measured with an embedded Inter face at `font_size` pixels.
std::string elide_file_name(std::string_view text, std::uint32_t font_size,
                            assets::FontFace face, double max_width);

// The text unchanged when it fits `max_width`; otherwise the longest form
// "<start>…<end><rest>" of it that fits, cutting the middle of its first
// `head` bytes (a whole number of characters) and keeping the rest whole, so
// that a name's distinguishing end (" 2", " (2)", its extension) stays
// readable; the empty text when nothing fits or `max_width` is 0 or less.
// elide_file_name is this with the stem as the head.
std::string elide_middle_of_head(std::string_view text, std::size_t head, double max_width,
                                 const TextMeasure& measure);
std::string elide_middle_of_head(std::string_view text, std::size_t head, std::uint32_t font_size,
                                 assets::FontFace face, double max_width);

// The summed horizontal advances of the text's characters in an embedded
// face, scaled to `font_size` (no kerning, no shaping; characters without a
// glyph add nothing). 0 when the face cannot be read.
double embedded_text_width(std::string_view text, double font_size, assets::FontFace face);

// embedded_text_width in Inter Regular: the plain estimate editors use.
double text_advance_width(std::string_view text, double font_size);

// A measure over embedded_text_width for one face and size.
TextMeasure embedded_font_measure(double font_size, assets::FontFace face);

}  // namespace quorvanta::core
