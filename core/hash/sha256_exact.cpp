/*
 * Hashes a file while holding it to a size the caller already knows, so that a digest comes back
 * only if exactly that many bytes were read. Each round runs the optional check, reads a chunk,
 * compares the running total, feeds the hash and then calls the optional hook.
 */
#include "core/hash/sha256_exact.h"

#include <cerrno>
#include <span>
#include <vector>

#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::core {

Result<Sha256Digest> sha256_file_exact(const platform::EntryRoute& entry, std::uint64_t expected_size,
                                       const HashStepCheck& check, const HashChunkHook& hook) {
  constexpr std::size_t kChunk = 65'536;
  const std::filesystem::path shown = platform::route_display_path(entry);
  auto opened = platform::route_open_file(entry, false);
  if (!opened) return std::unexpected(error_from_io("open verification file", shown, opened.error(), false));
  std::vector<std::uint8_t> buffer(kChunk);
  Sha256 hash;
  std::uint64_t total = 0;
  for (;;) {
    if (check) QV_TRY(check());
    // An interrupted read ends the hash like any other failure: a retry
    // could not tell whether the file changed meanwhile.
    const ssize_t got = platform::syscalls().read(opened->get(), buffer.data(), buffer.size());
    if (got < 0) {
      return std::unexpected(error_from_io("hash verification file", shown, IoError::from_errno(errno), false));
    }
    if (got == 0) break;
    const auto count = static_cast<std::uint64_t>(got);
    // Saturates instead of wrapping, since a wrapped total could look small enough to pass the
    // comparison below.
    total = total > UINT64_MAX - count ? UINT64_MAX : total + count;
    // Tested before the chunk is hashed, so a file that keeps growing cannot keep the loop alive.
    // With 100 bytes expected, a read of 150 fails at once.
    if (total > expected_size) {
      return std::unexpected(
          error_new(ErrorKind::InvalidOptions, "move selected item", shown, "file grew during verification"));
    }
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    if (hook) {
      if (auto ran = hook(entry); !ran) {
        return std::unexpected(error_from_io("hash source chunk", shown, ran.error(), false));
      }
    }
  }
  // Larger totals have already returned, so this catches a file that ended early.
  if (total != expected_size) {
    return std::unexpected(
        error_new(ErrorKind::InvalidOptions, "move selected item", shown, "file size differs during verification"));
  }
  return hash.finish();
}

}  // namespace quorvanta::core
