// decode_text_input over arbitrary bytes: valid UTF-8 out, without carriage
// returns, or an UnsupportedInput refusal. A UTF-16 text decodes the same in
// either byte order, and the subtitle form of an accepted UTF-8 text is the
// text form of its bytes without tabs (a text told as UTF-16 by its NUL
// bytes alone is no UTF-8 text, so that rule does not hold for it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error/utf8.h"
#include "core/textconv/text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<std::string> decoded[2];
  for (const bool subtitle_target : {false, true}) {
    auto& text = decoded[subtitle_target ? 1 : 0];
    text = decode_text_input(bytes, "/in/fuzz.txt", subtitle_target);
    if (!text) {
      if (text.error().kind != ErrorKind::UnsupportedInput) __builtin_trap();
      continue;
    }
    if (!is_valid_utf8(*text) || text->find('\r') != std::string::npos) __builtin_trap();
  }
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (decoded[0] && !utf16 && !looks_like_unmarked_utf16le(bytes)) {
    // Tabs go before line ends are joined ("\r\t\n" is one line end), and
    // after the byte-order mark is dropped (a mark behind tabs stays).
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    std::string without_tabs = "\xEF\xBB\xBF" + std::string(body);
    std::erase(without_tabs, '\t');
    const auto expected = decode_text_input(without_tabs, "/in/fuzz.txt", false);
    if (!decoded[1] || !expected || *decoded[1] != *expected) __builtin_trap();
  }
  if (utf16) {
    std::string swapped(bytes);
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    const auto other = decode_text_input(swapped, "/in/fuzz.txt", false);
    // UTF-32 marks are refused whichever order reads them; otherwise both
    // orders agree.
    const bool utf32 = bytes.size() >= 4 && (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
                                            swapped.starts_with(std::string_view("\xFF\xFE\0\0", 4)));
    if (!utf32 && other.has_value() != decoded[0].has_value()) __builtin_trap();
    if (!utf32 && other && *other != *decoded[0]) __builtin_trap();
  }
  return 0;
}
