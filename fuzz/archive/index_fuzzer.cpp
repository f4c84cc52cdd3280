// libFuzzer entry: the ZIP directory check and the 7Z index check must accept
// or refuse with an Error, never crash, read out of bounds, loop, or allocate
// beyond the job's working memory, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/detect/detection_file.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/archive_index.h"
#include "engines/archive/zip_directory_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  using namespace quorvanta::engines::archive;
  if (size == 0) return 0;
  // The first byte: bit 0 picks the check, the others the working memory
  // (1 to 64 MiB, so the memory rules are reached).
  const std::uint8_t choice = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ArchiveBudget budget;
  budget.max_archive_input_bytes = 1ull << 30;
  budget.encoded_byte_limit = budget.max_archive_input_bytes;
  budget.memory_budget_bytes = static_cast<std::uint64_t>((choice >> 1) % 64 + 1) << 20;
  budget.max_output_bytes = 1ull << 32;
  budget.max_output_entries = 100000;
  budget.max_output_depth = 64;
  budget.clamped_time = new_shared_flag();
  budget.cancel = core::new_cancel_flag();

  core::MemoryDetectionFile file(bytes);
  if ((choice & 1) == 0) {
    auto summary = read_zip_directory(file, bytes.size(), "/in/a.zip", budget);
    if (summary && summary->archive_size != bytes.size()) __builtin_trap();
  } else {
    (void)check_7z_start_header(file, bytes.size(), "/in/a.7z", budget);
  }
  return 0;
}
