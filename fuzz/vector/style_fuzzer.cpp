// libFuzzer entry: the style value normaliser and the CSS reader take any
// text. Every id the normaliser answers came from a url() whose reference
// began with "#", so a refused value can never come back as ids.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/vector/svg/css.h"
#include "engines/vector/svg/style.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::vector::svg;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ids = check_style_value(text, "fuzz.svg");
  if (ids && text.find('(') == std::string_view::npos && text.find('\\') == std::string_view::npos &&
      !ids->empty()) {
    __builtin_trap();
  }
  for (const StyleRule& rule : parse_style_sheet(text)) {
    if (rule.selector.parts.empty()) __builtin_trap();
    for (const StyleDeclaration& d : rule.declarations) (void)check_style_value(d.value, "fuzz.svg");
  }
  (void)parse_declarations(text);
  (void)parse_selector(text);
  return 0;
}
