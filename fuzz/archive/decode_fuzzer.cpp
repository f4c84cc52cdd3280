// libFuzzer entry: member decoding over arbitrary bytes. The first byte picks
// the reader (the ZIP reader with its member streams, the 7Z reader listing
// and decoding, or the peek of a gzip, XZ or Zstandard stream) and the
// working memory; nothing may crash, read out of bounds, loop, or allocate
// beyond the job's working memory. Nothing is written: there is no staging
// folder.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/archive/archive_budget.h"
#include "engines/archive/compressed_stream.h"
#include "engines/archive/member_decoding.h"

namespace {

// The bytes as a file descriptor, as the engine reads archives.
int memory_fd(std::string_view bytes) {
  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) __builtin_trap();
    written += static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  using namespace quorvanta::engines::archive;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ArchiveBudget budget;
  budget.max_archive_input_bytes = 1ull << 30;
  budget.encoded_byte_limit = budget.max_archive_input_bytes;
  budget.memory_budget_bytes = static_cast<std::uint64_t>((choice >> 3) % 32 + 1) << 20;
  budget.max_output_bytes = 64ull << 20;
  budget.max_output_entries = 10000;
  budget.max_output_depth = 64;
  budget.clamped_time = new_shared_flag();
  budget.cancel = core::new_cancel_flag();
  budget.floors.archive = 64ull << 20;
  budget.floors.member = 16ull << 20;

  const int fd = memory_fd(bytes);
  constexpr std::array<std::string_view, 4> kKinds = {"zip", "7z", "7z_structure", "tar"};
  constexpr std::array<std::string_view, 3> kStreams = {"gz", "xz", "zst"};
  const unsigned pick = choice & 7U;
  if (pick < kKinds.size()) {
    (void)decode_archive_members(fd, kKinds[pick], "/in/a", 0, budget, nullptr, {});
  } else if (pick - kKinds.size() < kStreams.size()) {
    auto stream = open_compressed_stream(fd, kStreams[pick - kKinds.size()], "/in/a", budget);
    if (stream) {
      DiscardWriter sink;
      (void)decode_single_stream(*stream, sink, "/in/a", budget);
    }
  }
  ::close(fd);
  return 0;
}
