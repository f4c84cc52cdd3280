/*
 * Turns the file system's count of blocks open to unprivileged writers into bytes and, when they
 * fall short, words the gap in whole MiB.
 */
#include "tests/support/free_space.h"

#include <sys/statvfs.h>

namespace quorvanta::testing {

std::optional<std::string> free_space_shortfall(const std::filesystem::path& folder, std::uint64_t bytes) {
  struct statvfs answer {};
  if (::statvfs(folder.c_str(), &answer) != 0) return std::nullopt;
  // f_bavail counts in units of f_frsize; 2560 units of 4096 bytes read as 10 MiB.
  const std::uint64_t unit = answer.f_frsize != 0 ? answer.f_frsize : answer.f_bsize;
  const std::uint64_t available = static_cast<std::uint64_t>(answer.f_bavail) * unit;
  if (available >= bytes) return std::nullopt;
  return "the disk of " + folder.string() + " has " + std::to_string(available >> 20) +
         " MiB free; this job needs " + std::to_string(bytes >> 20) + " MiB";
}

}  // namespace quorvanta::testing
