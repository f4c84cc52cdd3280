/*
 * Escapes text for XML in one pass. Bytes that need no change collect in a run, which is copied in
 * one block when a replacement or the end of the text is reached.
 */
#include "core/document/xml_text.h"

namespace quorvanta::core {

void append_xml_escaped(std::string& out, std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t run = 0;
  const auto flush = [&](std::size_t i) {
    out.append(text.substr(run, i - run));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Signed, a byte from 0x80 up would be negative and pass the c < 0x20 test below.
    const auto c = static_cast<unsigned char>(text[i]);
    std::string_view replacement;
    std::size_t length = 1;
    switch (c) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      case '\'': replacement = "&apos;"; break;
      case '\t':
      case '\n':
      // Goes on to the loop's next byte, past the flush, so the byte stays in the run.
      case '\r': continue;
      default:
        if (c < 0x20) {
          replacement = kReplacement;
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
          replacement = kReplacement;  // U+FFFE and U+FFFF
          length = 3;
        } else {
          continue;
        }
    }
    flush(i);
    out.append(replacement);
    // For "a<b" the flush at i = 1 copies "a", run becomes 2 and the last flush copies "b".
    run = i + length;
    i += length - 1;
  }
  flush(text.size());
}

std::string xml_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

}  // namespace quorvanta::core
