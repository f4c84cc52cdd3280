// decode_text_input over arbitrary bytes: valid UTF-8 out, without carriage
// returns, or an UnsupportedInput refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error/utf8.h"
#include "core/textconv/text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool subtitle_target : {false, true}) {
    const auto text = decode_text_input(bytes, "/in/fuzz.txt", subtitle_target);
    if (!text) {
      if (text.error().kind != ErrorKind::UnsupportedInput) __builtin_trap();
      continue;
    }
    if (!is_valid_utf8(*text) || text->find('\r') != std::string::npos) __builtin_trap();
  }
  return 0;
}
