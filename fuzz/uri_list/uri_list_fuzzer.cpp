// The reader of every drop and paste over arbitrary bytes: an accepted list
// holds absolute paths without a NUL byte (a C call would read a shorter,
// different path), within the path limit, and the clipboard's own writer
// turns them into a list that reads back to the same paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clipboard/clipboard_paths.h"
#include "platform/x11/uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::platform;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto paths = parse_uri_list(input);
  if (!paths) return 0;
  if (paths->empty() || paths->size() > kUriListPathLimit) __builtin_trap();
  for (const auto& path : *paths) {
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos) __builtin_trap();
  }
  const auto again = parse_uri_list(clipboard_uri_list(*paths));
  if (!again || *again != *paths) __builtin_trap();
  return 0;
}
