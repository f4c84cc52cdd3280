// A system-call table for tests: real calls, plus a hook that may fail any
// call with a chosen errno and a hook that runs before a call (to change the
// file system between two steps of an operation).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/syscalls.h"

namespace quorvanta::platform::testing {

class FaultSyscalls : public Syscalls {
 public:
  // (call name, path or name argument) -> errno to fail with, or nothing.
  // Calls on a descriptor pass its number ("7", or "7:user.name" for one
  // attribute).
  std::function<std::optional<int>(std::string_view, std::string_view)> fault;
  // Runs before the call is made (or failed).
  std::function<void(std::string_view, std::string_view)> before;
  std::optional<uid_t> effective_uid;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  int fstatat(int dirfd, const char* path, struct stat* out, int flags) override;
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) override;
  int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath,
                unsigned flags) override;
  int unlinkat(int dirfd, const char* path, int flags) override;
  int mkdirat(int dirfd, const char* path, mode_t mode) override;
  ssize_t getdents64(int fd, void* buffer, std::size_t size) override;
  int fsync(int fd) override;
  // One fsync() after the other, so that each meets the hooks.
  void fsync_each(std::span<const int> fds, std::span<int> errors) override;
  int futimens(int fd, const struct timespec times[2]) override;
  int fchmod(int fd, mode_t mode) override;
  int faccessat2(int dirfd, const char* path, int mode, int flags) override;
  int ioctl_get_flags(int fd, int* flags) override;
  ssize_t flistxattr(int fd, char* list, std::size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override;
  ssize_t llistxattr(const char* path, char* list, std::size_t size) override;
  ssize_t lgetxattr(const char* path, const char* name, void* value, std::size_t size) override;
  int lsetxattr(const char* path, const char* name, const void* value, std::size_t size,
                int flags) override;
  uid_t geteuid() override;

 private:
  // True when the call must fail (errno set).
  bool inject(std::string_view call, const char* argument);
};

}  // namespace quorvanta::platform::testing
