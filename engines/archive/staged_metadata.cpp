#include "engines/archive/staged_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

std::uint32_t safe_member_mode(std::uint32_t mode, bool is_directory) {
  return is_directory || (mode & 0111) != 0 ? 0755 : 0644;
}

core::Result<void> apply_staged_metadata(int fd, const std::filesystem::path& path,
                                         std::uint32_t mode, std::int64_t seconds,
                                         std::uint32_t nanoseconds) {
  while (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    if (errno != EINTR) {
      return std::unexpected(core::error_from_io("set safe member permissions", path,
                                                 core::IoError::from_errno(errno), true));
    }
  }
  if (seconds < 0) {
    return std::unexpected(
        archive_error(core::ErrorKind::DecodeFailed, path, "member timestamp out of range"));
  }
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  if (::futimens(fd, times) != 0) {
    return std::unexpected(core::error_from_io("set member modification time", path,
                                               core::IoError::from_errno(errno), true));
  }
  return {};
}

std::expected<void, core::IoError> create_folder_tree(const std::filesystem::path& root,
                                                      std::string_view relative) {
  std::string path = root.native();
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    path += '/';
    path += relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (::mkdir(path.c_str(), 0777) == 0) continue;
    if (errno != EEXIST) return std::unexpected(core::IoError::from_errno(errno));
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::unexpected(core::IoError::from_errno(errno));
    if (!S_ISDIR(status.st_mode)) return std::unexpected(core::IoError::from_errno(ENOTDIR));
  }
  return {};
}

}  // namespace quorvanta::engines::archive
