// libFuzzer entry: the property-list readers and the ZIP package reader must
// answer or fail with their text, never crash or read out of bounds. A list
// that reads is written and read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pages-codec/package/package_zip.h"
#include "pages-codec/package/property_list.h"

namespace {

using namespace quorvanta::pages_codec;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto value = iwork_parse_plist(bytes)) {
    const std::string written = iwork_write_binary_plist(*value);
    const auto again = iwork_parse_plist(written);
    check(again.has_value());
    check(iwork_write_binary_plist(*again) == written);
  }
  (void)iwork_read_package_zip(bytes);
  return 0;
}
