// validate_epub over arbitrary bytes: passes, or fails with ValidationFailed;
// never with another kind (the flag is never set and the deadline is far).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/documents/epub_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const engines::documents::EpubCheckContext context{1 << 20, core::new_cancel_flag(),
                                                     std::chrono::steady_clock::now() + std::chrono::hours(1)};
  const auto checked = engines::documents::validate_epub(bytes, "/out/fuzz.epub", context);
  if (!checked && checked.error().kind != core::ErrorKind::ValidationFailed) __builtin_trap();
  return 0;
}
