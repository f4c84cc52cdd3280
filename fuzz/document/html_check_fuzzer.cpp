// validate_html_output over arbitrary text: passes, or fails with one of its
// own kinds; a pattern error (EncodeFailed) would mean a match limit was hit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document/html_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checked = validate_html_output(text, "/out/fuzz.html");
  if (!checked && checked.error().kind != ErrorKind::ValidationFailed &&
      checked.error().kind != ErrorKind::LimitsExceeded) {
    __builtin_trap();
  }
  const std::string escaped = markdown_escape_text(text);
  if (escaped.size() > 2 * text.size()) __builtin_trap();
  return 0;
}
