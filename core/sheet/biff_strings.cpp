#include "core/sheet/biff_strings.h"

#include "core/error/utf8.h"

namespace quorvanta::core::sheet {

void append_biff_characters(std::string_view bytes, bool wide, std::string& out) {
  char encoded[4];
  if (!wide) {
    for (const char c : bytes) {
      out.append(encoded, utf8_encode(static_cast<unsigned char>(c), encoded));
    }
    return;
  }
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const Utf16Step step = utf16_step(bytes, i, false);
    out.append(encoded, utf8_encode(step.valid ? step.code_point : U'\uFFFD', encoded));
    i += step.length;
  }
}

}  // namespace quorvanta::core::sheet
