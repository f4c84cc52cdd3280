#include "engines/documents/helper/helper_io.h"

#include <unistd.h>

#include <cerrno>

namespace quorvanta::engines::documents {

std::expected<std::string, int> read_up_to(int fd, std::size_t max_bytes) {
  std::string bytes;
  constexpr std::size_t kChunk = 64 * 1024;
  while (bytes.size() < max_bytes) {
    const std::size_t want = std::min(kChunk, max_bytes - bytes.size());
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + want);
    const ssize_t got = ::read(fd, bytes.data() + old_size, want);
    if (got < 0) {
      bytes.resize(old_size);
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.resize(old_size + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace quorvanta::engines::documents
