// Small file systems a test mounts for itself, so that a full disk or a
// read-only volume is real rather than imitated: the test process moves into
// a mount namespace of its own (as root, or unprivileged through a user
// namespace of its own) and mounts a tmpfs of a few megabytes there. The
// programs it starts inherit the namespace; nothing outside it sees the
// mounts, which go when the process ends.
//
// Call on the test's main thread before it starts any thread (a user
// namespace cannot be entered by a process with several threads).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvanta::testing {

// Enters the private mount namespace; nothing when it worked, else why not.
std::optional<std::string> enter_private_mounts();

// A tmpfs of `size` ("1m", "64k" ...) mounted at `folder` (created first),
// read-only when asked, after enter_private_mounts; unmounted when dropped.
class SmallTmpfs {
 public:
  SmallTmpfs(std::filesystem::path folder, const std::string& size, bool read_only = false);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  const std::filesystem::path& path() const { return folder_; }
  // Why it could not be mounted; nothing when it is.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> failure_;
};

}  // namespace quorvanta::testing

// Skips the test, with the reason printed, when it cannot have its own
// file system here (an unprivileged CI runner without user namespaces, say).
#define QV_SKIP_UNLESS_MOUNTED(tmpfs)        \
  if (const auto& qv_failure = (tmpfs).failure()) \
  GTEST_SKIP() << "cannot mount a small file system for this test: " << *qv_failure
