/*
 * Quotes text in one pass, taking an ASCII byte, a whole UTF-8 sequence or one invalid byte at
 * each step.
 */
#include "core/error/debug_text.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::core {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // The header has no increment because each branch advances i by what it consumed.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Length 0 means that no valid sequence starts at i.
    if (const std::size_t length = utf8_sequence_length(text, i)) {
      // C1 controls are as invisible and as able to steer a terminal as C0.
      const char32_t code = utf8_decode(text, i, length);
      if (code >= 0x80 && code <= 0x9F) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
    } else {
      out += fmt::format("\\x{:02X}", c);
      // Skips one byte only, so a valid character right after a stray byte is still read as such.
      ++i;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace quorvanta::core
