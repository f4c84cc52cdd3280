// The Markdown preflight over arbitrary bytes: a document model, or an Error
// of the walk's kinds. Both entry points agree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document/preflight.h"
#include "core/job/cancel_flag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  JobContext job;
  job.cancel = new_cancel_flag();
  job.started = std::chrono::steady_clock::now();
  job.engine_limits.wall_clock_limit = std::chrono::hours(1);
  const auto document = preflight_markdown_document(bytes, 1 << 20, 1 << 20, "/in/fuzz.md", job);
  const auto pages = preflight_markdown_for_pages(bytes, 1 << 20, 1 << 20, "/in/fuzz.md");
  if (document != pages) __builtin_trap();
  if (!document) {
    const ErrorKind kind = document.error().kind;
    if (kind != ErrorKind::LimitsExceeded && kind != ErrorKind::DecodeFailed) __builtin_trap();
    if (document.error().operation != "convert document") __builtin_trap();
  }
  return 0;
}
