// The clipping reader over arbitrary bytes, binary and XML: flavours or a
// failure of its own kinds, never a crash; the payload chosen from the
// flavours never holds more than the reader's 16 MiB of copied bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/plist/clipping_plist.h"
#include "engines/documents/text_clipping_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto flavours = engines::documents::parse_clipping_plist(input, "/in/fuzz.textClipping");
  if (!flavours) {
    if (flavours.error().kind != core::ErrorKind::DecodeFailed) __builtin_trap();
    return 0;
  }
  for (const bool prefer_rtf : {false, true}) {
    const auto payload = engines::documents::clipping_text_or_error(*flavours, prefer_rtf, "/in/fuzz.textClipping");
    if (payload && payload->bytes.size() > 2 * core::kClipPlistByteBudget) __builtin_trap();
  }
  return 0;
}
