/*
 * Gives the process a mount namespace once and mounts small file systems inside it. Each
 * SmallTmpfs enters the namespace first, then creates its folder and mounts over it; the first
 * step that fails leaves its reason in failure_, which also tells the destructor whether there is
 * a mount to undo.
 */
#include "tests/support/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace quorvanta::testing {
namespace {

std::string system_text(std::string_view step) { return std::string(step) + ": " + std::strerror(errno); }

bool write_text(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  // Flushing makes a refusal by the kernel show in the stream's state before it is tested.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::optional<std::string> enter_private_mounts() {
  // The outer optional tells whether entry was tried, the inner one holds the outcome. Failures
  // are remembered too, so later calls repeat the first answer.
  static std::optional<std::optional<std::string>> entered;
  if (entered) return *entered;
  if (::unshare(CLONE_NEWNS) != 0) {
    // Worded now because the next unshare may overwrite errno.
    const std::string as_root = system_text("a mount namespace");
    // Without the privilege, a user namespace of our own makes this process
    // root within it, which may mount a tmpfs there.
    const uid_t uid = ::getuid();
    // Read before unshare: inside a new user namespace the ids are unmapped. User 1000 then gives
    // the map "0 1000 1", root inside and 1000 outside.
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      entered = as_root + "; " + system_text("a user namespace");
      return *entered;
    }
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      entered = "cannot map this user into its user namespace";
      return *entered;
    }
  }
  // Without this, mounts made here could propagate back to the namespace the process came from.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    entered = system_text("making the mounts private");
    return *entered;
  }
  entered = std::optional<std::string>();
  return *entered;
}

SmallTmpfs::SmallTmpfs(std::filesystem::path folder, const std::string& size, bool read_only)
    : folder_(std::move(folder)) {
  failure_ = enter_private_mounts();
  if (failure_) return;
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    failure_ = "create " + folder_.string() + ": " + error.message();
    return;
  }
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) != 0) {
    failure_ = system_text("mount a tmpfs");
  }
}

SmallTmpfs::~SmallTmpfs() {
  if (!failure_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace quorvanta::testing
