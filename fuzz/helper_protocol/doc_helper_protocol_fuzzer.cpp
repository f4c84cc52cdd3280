// The document helper's protocol over arbitrary bytes, both directions: the
// helper's request reader (the first byte even) and the engine's response
// reader (odd) answer or refuse with a reader's error, and what they accept
// the other side writes back into a text that reads to the same values (the
// request when it passes the helper's check, as the engine only sends such).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dochelper/doc_helper_protocol.h"

namespace {

using namespace quorvanta::core::dochelper;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

bool same_request(const DocHelperRequest& a, const DocHelperRequest& b) {
  return a.version == b.version && a.kind == b.kind && a.title == b.title && a.input_path == b.input_path &&
         a.input_format == b.input_format && a.output_path == b.output_path && a.input_bytes == b.input_bytes &&
         a.output_bytes == b.output_bytes;
}

bool same_response(const DocHelperResponse& a, const DocHelperResponse& b) {
  return a.version == b.version && a.status == b.status && a.warnings == b.warnings && a.omissions == b.omissions &&
         a.needs_ocr == b.needs_ocr && a.error == b.error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    const auto request = parse_helper_request(text);
    if (!request || check_helper_request(*request)) return 0;
    std::string written;
    check(serialize_doc_helper_request(*request, written).has_value());
    const auto again = parse_helper_request(written);
    check(again && same_request(*again, *request));
    return 0;
  }
  const auto response = parse_helper_response(text);
  if (!response) return 0;
  const auto again = parse_helper_response(doc_helper_write_response_json(*response));
  check(again && same_response(*again, *response));
  return 0;
}
