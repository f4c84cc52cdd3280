// The RAR 4 and RAR 5 header walk over arbitrary bytes: the members an
// archive declares or an Error, never a crash, a loop or a read outside the
// file, and never more members than the job may write. The first byte picks
// the working memory (1 to 64 MiB) and the entry limit; the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "engines/archive/archive_budget.h"
#include "engines/archive/rar_headers.h"
#include "platform/files/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  using namespace quorvanta::engines::archive;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  platform::UniqueFd fd(::memfd_create("rar", MFD_CLOEXEC));
  if (!fd) __builtin_trap();
  for (std::size_t done = 1; done < size;) {
    const ssize_t n = ::write(fd.get(), data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }

  ArchiveBudget budget;
  budget.max_archive_input_bytes = 1ull << 30;
  budget.encoded_byte_limit = budget.max_archive_input_bytes;
  budget.memory_budget_bytes = static_cast<std::uint64_t>((choice & 0x3F) + 1) << 20;
  budget.max_output_bytes = 1ull << 32;
  budget.max_output_entries = (choice & 0x40) != 0 ? 3 : 100000;
  budget.max_output_depth = 64;
  budget.clamped_time = new_shared_flag();
  budget.cancel = core::new_cancel_flag();
  const auto members = read_rar_headers(fd.get(), "/in/a.rar", budget);
  if (members && members->size() > budget.max_output_entries) __builtin_trap();
  return 0;
}
