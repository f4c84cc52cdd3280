/*
 * Asks the system for the working directory with a buffer that doubles until the result fits.
 */
#include "core/neighbours/resolve_input_path.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvanta::core {

Result<std::filesystem::path> resolve_input_path(const std::filesystem::path& path) {
  if (path.native().starts_with('/')) return path;
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(error_from_io("resolve path", path, IoError::from_errno(errno), false));
    buffer.resize(buffer.size() * 2);
  }
  // getcwd ends the text with a NUL, so cutting there drops the unused tail.
  buffer.resize(buffer.find('\0'));
  return std::filesystem::path(buffer) / path;
}

}  // namespace quorvanta::core
