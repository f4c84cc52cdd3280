// The SVG helper's protocol over arbitrary bytes, both directions: the
// helper's request reader (the first byte even) and the client's response
// reader (odd) answer or refuse with a reader's error, and what they accept
// the other side writes back into a text that reads to the same values (the
// request when it passes the helper's check, as the client only sends such).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/vector/helper/protocol/svg_helper_protocol.h"

namespace {

using namespace quorvanta::vector::helper;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

bool same_request(const SvgHelperRequest& a, const SvgHelperRequest& b) {
  return a.version == b.version && a.input_path == b.input_path && a.output_path == b.output_path &&
         a.input_bytes == b.input_bytes && a.max_pixels == b.max_pixels && a.max_dimension == b.max_dimension &&
         a.max_alloc == b.max_alloc && a.scale == b.scale && a.white == b.white;
}

bool same_response(const SvgHelperResponse& a, const SvgHelperResponse& b) {
  return a.version == b.version && a.width == b.width && a.height == b.height && a.warnings == b.warnings &&
         a.error == b.error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    const auto request = read_svg_request(text);
    if (!request || svg_helper_check_request(*request)) return 0;
    std::string written;
    check(write_svg_helper_request(*request, written).has_value());
    const auto again = read_svg_request(written);
    check(again && same_request(*again, *request));
    return 0;
  }
  const auto response = read_svg_helper_response(text);
  if (!response) return 0;
  const auto again = read_svg_helper_response(write_svg_helper_response(*response));
  check(again && same_response(*again, *response));
  return 0;
}
