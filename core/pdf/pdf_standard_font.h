// The standard Type 1 font the stamping tools draw with: WinAnsiEncoding
// (code page 1252 without its five unassigned codes) and the advance widths
// of Helvetica under that encoding. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::core {

// The WinAnsiEncoding bytes of UTF-8 `text`, one byte per character; nothing
// when a character has no code (or the text is not UTF-8).
std::optional<std::string> pdf_win_ansi_encode(std::string_view text);

// The UTF-8 text of WinAnsiEncoding bytes; an unassigned code decodes to
// U+FFFD.
std::string pdf_win_ansi_decode(std::string_view bytes);

// The width of WinAnsiEncoding bytes drawn in Helvetica at a size of 1 point
// (text space units): the sum of the advance widths / 1000.
double helvetica_text_width(std::string_view win_ansi_bytes);

}  // namespace quorvanta::core
