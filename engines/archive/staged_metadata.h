// The permission bits and modification time of an extracted file or folder,
// and the folders that staging creates members in. Extracted entries never keep the
// archive's own permission bits. Plain functions over handles and paths the
// caller owns; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/io_error.h"
#include "core/error/result.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::archive {

// 0755 for a folder or when any execute bit is set, else 0644.
std::uint32_t safe_member_mode(std::uint32_t mode, bool is_directory);

// Sets the mode on the open handle, then the modification time to the
// nanosecond, leaving the access time alone (the time is the last change).
// Negative seconds are refused: readers clamp pre-1970 times first.
core::Result<void> apply_staged_metadata(int fd, const std::filesystem::path& path,
                                         std::uint32_t mode, std::int64_t seconds,
                                         std::uint32_t nanoseconds);

// Whether the folder open as `folder_fd` treats names that differ only in
// letter case as one name (vfat, exFAT, a case-folding ext4 folder). It
// creates a probe file, looks for it under its upper-case spelling and
// removes it. A folder that cannot be probed counts as folding case.
bool folder_folds_case(int folder_fd);

// The folders of a staging folder that a pass creates its members in, kept
// open: the chain of the folder last asked for, each folder opened from its
// parent without following links. Members of one folder, and of its
// neighbours, are then created with openat, without the path being walked
// or inspected again. Belongs to the one thread of its pass.
class StagedFolderChain {
 public:
  explicit StagedFolderChain(std::filesystem::path root) : root_(std::move(root)) {}

  // A descriptor (owned by the chain, valid until the next call) of
  // `relative` (slash-separated, empty for the staging folder itself) after
  // creating it and its missing parents, each with mode 0777 before the
  // umask. An existing folder is accepted; anything else in the way (a
  // file, a link) fails.
  std::expected<int, core::IoError> folder(std::string_view relative);

  const std::filesystem::path& root() const { return root_; }

 private:
  struct Link {
    std::string name;
    platform::UniqueFd fd;
  };

  std::filesystem::path root_;
  platform::UniqueFd root_fd_;
  std::vector<Link> chain_;
};

}  // namespace quorvanta::engines::archive
