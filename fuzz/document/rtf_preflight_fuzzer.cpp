// The RTF preflight over arbitrary bytes: a cleaned copy never longer than
// the input, or a failure of its own kinds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/documents/rtf_preflight.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cleaned = engines::documents::preflight_rtf(input, "/in/fuzz.rtf");
  if (cleaned && cleaned->bytes.size() > input.size()) __builtin_trap();
  if (!cleaned && cleaned.error().kind != core::ErrorKind::DecodeFailed &&
      cleaned.error().kind != core::ErrorKind::UnsupportedInput && cleaned.error().kind != core::ErrorKind::LimitsExceeded) {
    __builtin_trap();
  }
  return 0;
}
