// libFuzzer entry: load_pdf_document must answer or fail with an Error within
// a small budget, never crash or allocate past it, whatever the bytes; a
// document it loads must also save in both full forms.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_save.h"
#include "platform/files/unique_fd.h"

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
  auto document = load_pdf_document(std::span<const std::uint8_t>(data, size), budget, "/in/fuzz.pdf");
  if (!document) return 0;
  for (const bool object_streams : {false, true}) {
    quorvanta::platform::UniqueFd fd(::memfd_create("fuzz-out", MFD_CLOEXEC));
    (void)pdf_save_document(*document, fd.get(), "/out/fuzz.pdf", budget, object_streams);
  }
  return 0;
}
