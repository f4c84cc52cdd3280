/*
 * Builds the list of paths a media run touches, each with its byte bound, and checks one path at a
 * time against its bound. A check first looks for a descriptor pinned in the input's table, then
 * tells folders from everything else by a stat. Folders are walked here entry by entry, while
 * pinned inputs and single files go to the input pinning helpers.
 */
#include "engines/media/media_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "platform/files/io_result.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::string_view kTreeBound = "media output tree exceeds entry or byte bound";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

core::Error io_error(std::string_view operation, const std::filesystem::path& path, int errnum) {
  return core::error_from_io(operation, path, core::IoError::from_errno(errnum), false);
}

// Accepts a flat folder of regular files only: a subdirectory, symlink or device fails like an
// exceeded bound. Both limits are inclusive, and an empty folder passes.
core::Result<void> inspect_output_folder(const std::filesystem::path& path, std::uint64_t bound,
                                         std::uint64_t max_entries) {
  const int fd = platform::syscalls().openat(AT_FDCWD, path.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(io_error("inspect media outputs", path, errno));
  // On success the stream owns fd and closes it; on failure fd is still ours, and errno is saved
  // before close can overwrite it.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int errnum = errno;
    platform::syscalls().close(fd);
    return std::unexpected(io_error("inspect media outputs", path, errnum));
  }
  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, so only a cleared errno tells them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(io_error("inspect media outputs", path, errno));
      return {};
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat status {};
    if (platform::syscalls().fstatat(::dirfd(dir.get()), entry->d_name, &status,
                                     AT_SYMLINK_NOFOLLOW) != 0) {
      return std::unexpected(io_error("inspect media output", path / entry->d_name, errno));
    }
    ++entries;
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    // Saturates, since a wrapped sum could fall back under the bound. With bound 100, files of 60
    // and 50 bytes give 110 and fail at the second.
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    if (!S_ISREG(status.st_mode) || entries > max_entries || total > bound) {
      return std::unexpected(media_limit_error(path, kTreeBound));
    }
  }
}

}  // namespace

std::vector<MediaPathBound> media_run_paths(const std::filesystem::path& input_path,
                                            std::uint64_t input_bound,
                                            std::span<const MediaPathBound> outputs) {
  std::vector<MediaPathBound> paths;
  paths.reserve(1 + outputs.size());
  paths.push_back(MediaPathBound{input_path, input_bound});
  paths.insert(paths.end(), outputs.begin(), outputs.end());
  return paths;
}

core::Result<void> inspect_media_path(const MediaInput& input, const std::filesystem::path& path,
                                      std::uint64_t bound) {
  PinnedInputTable& table = *input.table;
  // Held until return, because the descriptor found below belongs to the table.
  const MediaLockGuard held = QV_TRY(table.lock.take(path));
  if (const auto pinned = table.descriptors.find(path.native());
      pinned != table.descriptors.end()) {
    return inspect_opened_media_input(pinned->second.get(), path, bound);
  }
  struct stat status {};
  const auto text = platform::kernel_text(path.native());
  // A path that cannot be converted or examined also goes to the file check, so its result decides
  // the outcome.
  if (!text || platform::syscalls().fstatat(AT_FDCWD, text->c_str(), &status, 0) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return inspect_media_file(path, bound);
  }
  return inspect_output_folder(path, bound, input.limits.max_entries);
}

}  // namespace quorvanta::engines::media
