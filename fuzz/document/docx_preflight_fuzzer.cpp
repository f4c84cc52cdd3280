// The DOCX package preflight over arbitrary bytes, under small budgets: a
// private copy within the byte limit, or a failure; memory stays within the
// budgets (run with -malloc_limit_mb).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/documents/docx_preflight.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  constexpr std::uint64_t kByteLimit = 4 << 20;
  core::JobContext job;
  job.started = std::chrono::steady_clock::now();
  job.intake_limits.max_decode_alloc_bytes = 64 << 20;
  job.intake_limits.max_image_side = 4096;
  job.cancel = core::new_cancel_flag();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cleaned = engines::documents::preflight_docx(input, kByteLimit, "/in/fuzz.docx", job);
  if (cleaned && cleaned->bytes.size() > kByteLimit) __builtin_trap();
  return 0;
}
