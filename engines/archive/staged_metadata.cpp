/*
 * Gives extracted entries their mode and modification time, tests a folder for case folding, and
 * keeps open the folders in which members are created. StagedFolderChain::folder() reuses the
 * descriptors shared with the previous path and calls enter_folder() for the rest, level by level.
 * Those descriptors are opened with O_PATH, which serves openat but not fchmod or futimens, so
 * apply_staged_metadata() needs an ordinary descriptor.
 */
#include "engines/archive/staged_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

bool folder_folds_case(int folder_fd) {
  static std::atomic<unsigned> probes{0};
  // The process id and the counter keep concurrent probes apart: process 42 first creates
  // .case-probe-42-0 and looks for .CASE-PROBE-42-0.
  const std::string lower = fmt::format(".case-probe-{}-{}", ::getpid(), probes++);
  std::string upper = lower;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  const platform::UniqueFd probe(::openat(folder_fd, lower.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!probe) return true;
  struct stat made {};
  struct stat other {};
  // Finding the upper-case name is not enough, as it could be a separate file; inode and device
  // must match the probe. This is settled before the unlink, which takes the name away.
  const bool same = ::fstat(probe.get(), &made) == 0 &&
                    ::fstatat(folder_fd, upper.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
                    made.st_ino == other.st_ino && made.st_dev == other.st_dev;
  ::unlinkat(folder_fd, lower.c_str(), 0);
  return same;
}

std::uint32_t safe_member_mode(std::uint32_t mode, bool is_directory) {
  // Set-id and sticky bits are dropped too: 04711 becomes 0755 and 0600 becomes 0644.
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
  // The mode has already been changed when a negative time is refused.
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

namespace {

// Opens the folder `name` in `parent`, creating it when it is missing.
std::expected<platform::UniqueFd, core::IoError> enter_folder(int parent, const std::string& name) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  platform::UniqueFd fd(::openat(parent, name.c_str(), kFlags));
  if (!fd && errno == ENOENT) {
    // EEXIST means the name appeared after the first openat; the second one, with the same flags,
    // decides whether it is a real folder.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(core::IoError::from_errno(errno));
    }
    fd = platform::UniqueFd(::openat(parent, name.c_str(), kFlags));
  }
  // A link in the way (ELOOP on some systems) is not a folder either.
  if (!fd) return std::unexpected(core::IoError::from_errno(errno == ELOOP ? ENOTDIR : errno));
  return fd;
}

}  // namespace

std::expected<int, core::IoError> StagedFolderChain::folder(std::string_view relative) {
  if (!root_fd_) {
    root_fd_ = platform::UniqueFd(
        ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root_fd_) return std::unexpected(core::IoError::from_errno(errno));
  }
  std::size_t depth = 0;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (depth < chain_.size() && chain_[depth].name == name) {
      ++depth;
      continue;
    }
    // Going from a/b/c to a/d/e keeps a, closes b and c here, then opens d below a and e below d.
    // If a step fails, the chain still holds the levels opened so far, and a later call can build
    // on them.
    chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(depth), chain_.end());
    const int parent = depth == 0 ? root_fd_.get() : chain_[depth - 1].fd.get();
    std::string owned(name);
    platform::UniqueFd fd = QV_TRY(enter_folder(parent, owned));
    chain_.push_back({std::move(owned), std::move(fd)});
    ++depth;
  }
  // Needed when the request is a prefix of the chain: asking for a after a/b meets no mismatch, so
  // b is closed here.
  chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(depth), chain_.end());
  return depth == 0 ? root_fd_.get() : chain_[depth - 1].fd.get();
}

}  // namespace quorvanta::engines::archive
