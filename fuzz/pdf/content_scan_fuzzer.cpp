// libFuzzer entry: scan_pdf_content and the content parser must answer or fail
// with an Error within a small budget, never crash or allocate past it,
// whatever the bytes. A scanned stream keeps its length in the masked copy.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_content_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  PdfBudget budget;
  budget.cancel = new_cancel_flag();
  budget.input_byte_limit = 1 << 20;
  budget.allocation_limit = 64 << 20;
  budget.max_image_side = 4096;
  budget.output_byte_limit = 8 << 20;
  budget.entry_limit = 1000;
  budget.depth_limit = 64;
  budget.timeout = std::chrono::seconds(10);
  budget.time_left = budget.timeout;
  budget.started = std::chrono::steady_clock::now();
  if (size > budget.input_byte_limit) return 0;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto masked = scan_pdf_content(content, budget, "/in/fuzz.pdf");
  if (masked && masked->size() != size) std::abort();
  (void)pdf_content_operations(content, budget, "/in/fuzz.pdf");
  return 0;
}
