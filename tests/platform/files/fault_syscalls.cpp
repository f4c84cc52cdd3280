/*
 * Puts test hooks in front of the real system calls. Most overrides pass their name and one text
 * argument to inject(), which runs the before hook, then asks the fault hook for an errno; without
 * one, the call goes on to the base class. close() is only observed, fsync_each() reaches the
 * hooks through fsync(), and geteuid() has its own override value. The hooks match on the names
 * and argument texts chosen here, so changing one changes which faults a test triggers.
 */
#include "tests/platform/files/fault_syscalls.h"

#include <cerrno>
#include <string>

namespace quorvanta::platform::testing {

// The before hook runs even if the call is then failed, so its changes to the file system stay. A
// null argument reaches the hooks as an empty text.
bool FaultSyscalls::inject(std::string_view call, const char* argument) {
  const std::string_view text =
      argument != nullptr ? std::string_view(argument) : std::string_view();
  if (before) {
    before(call, text);
  }
  if (fault) {
    if (auto errnum = fault(call, text)) {
      // Set last, after both hooks have run, so nothing they do can overwrite the errno the caller
      // reads.
      errno = *errnum;
      return true;
    }
  }
  return false;
}

// Returns from the enclosing method. A temporary string passed as argument lives until the
// condition has been evaluated, so hooks may read the text during the call but must not keep the
// view.
#define QV_FAULT(call, argument, failed) \
  if (inject(call, argument)) return failed

int FaultSyscalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  // Opens that may create a file get their own name, so a test can fail creation and leave plain
  // opens alone.
  QV_FAULT((flags & O_CREAT) ? "create" : "openat", path, -1);
  return Syscalls::openat(dirfd, path, flags, mode);
}
int FaultSyscalls::close(int fd) {
  // Observed only: a close is never failed.
  if (before) {
    before("close", std::to_string(fd));
  }
  return Syscalls::close(fd);
}
int FaultSyscalls::fstatat(int dirfd, const char* path, struct stat* out, int flags) {
  QV_FAULT("fstatat", path, -1);
  return Syscalls::fstatat(dirfd, path, out, flags);
}
int FaultSyscalls::statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
  QV_FAULT("statx", path, -1);
  return Syscalls::statx(dirfd, path, flags, mask, out);
}
int FaultSyscalls::renameat2(int olddir, const char* oldpath, int newdir, const char* newpath,
                             unsigned flags) {
  // Hooks see only the destination name; the old name is not passed on.
  QV_FAULT("renameat2", newpath, -1);
  return Syscalls::renameat2(olddir, oldpath, newdir, newpath, flags);
}
int FaultSyscalls::unlinkat(int dirfd, const char* path, int flags) {
  QV_FAULT("unlinkat", path, -1);
  return Syscalls::unlinkat(dirfd, path, flags);
}
int FaultSyscalls::mkdirat(int dirfd, const char* path, mode_t mode) {
  QV_FAULT("mkdirat", path, -1);
  return Syscalls::mkdirat(dirfd, path, mode);
}
ssize_t FaultSyscalls::getdents64(int fd, void* buffer, std::size_t size) {
  QV_FAULT("getdents64", nullptr, -1);
  return Syscalls::getdents64(fd, buffer, size);
}
int FaultSyscalls::fsync(int fd) {
  QV_FAULT("fsync", nullptr, -1);
  return Syscalls::fsync(fd);
}
void FaultSyscalls::fsync_each(std::span<const int> fds, std::span<int> errors) {
  // A failure does not stop the loop: every descriptor gets its own result, 0 or the errno of its
  // fsync. errors must be at least as long as fds.
  for (std::size_t i = 0; i < fds.size(); ++i) errors[i] = fsync(fds[i]) == 0 ? 0 : errno;
}
int FaultSyscalls::futimens(int fd, const struct timespec times[2]) {
  QV_FAULT("futimens", nullptr, -1);
  return Syscalls::futimens(fd, times);
}
int FaultSyscalls::fchmod(int fd, mode_t mode) {
  QV_FAULT("fchmod", nullptr, -1);
  return Syscalls::fchmod(fd, mode);
}
int FaultSyscalls::faccessat2(int dirfd, const char* path, int mode, int flags) {
  QV_FAULT("faccessat2", path, -1);
  return Syscalls::faccessat2(dirfd, path, mode, flags);
}
int FaultSyscalls::ioctl_get_flags(int fd, int* flags) {
  QV_FAULT("ioctl", nullptr, -1);
  return Syscalls::ioctl_get_flags(fd, flags);
}
ssize_t FaultSyscalls::flistxattr(int fd, char* list, std::size_t size) {
  QV_FAULT("flistxattr", std::to_string(fd).c_str(), -1);
  return Syscalls::flistxattr(fd, list, size);
}
ssize_t FaultSyscalls::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  // Descriptor and attribute are joined, so attribute user.name on descriptor 7 arrives as
  // "7:user.name".
  QV_FAULT("fgetxattr", (std::to_string(fd) + ":" + name).c_str(), -1);
  return Syscalls::fgetxattr(fd, name, value, size);
}
int FaultSyscalls::fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                             int flags) {
  QV_FAULT("fsetxattr", (std::to_string(fd) + ":" + name).c_str(), -1);
  return Syscalls::fsetxattr(fd, name, value, size, flags);
}
ssize_t FaultSyscalls::llistxattr(const char* path, char* list, std::size_t size) {
  QV_FAULT("llistxattr", path, -1);
  return Syscalls::llistxattr(path, list, size);
}
ssize_t FaultSyscalls::lgetxattr(const char* path, const char* name, void* value,
                                 std::size_t size) {
  // Unlike llistxattr, this passes the attribute name and not the path, so a fault applies to that
  // attribute on any file.
  QV_FAULT("lgetxattr", name, -1);
  return Syscalls::lgetxattr(path, name, value, size);
}
int FaultSyscalls::lsetxattr(const char* path, const char* name, const void* value,
                             std::size_t size, int flags) {
  QV_FAULT("lsetxattr", name, -1);
  return Syscalls::lsetxattr(path, name, value, size, flags);
}
// A stored 0 counts as a value and reports root; only an empty optional asks the system. Neither
// hook sees this call.
uid_t FaultSyscalls::geteuid() { return effective_uid ? *effective_uid : Syscalls::geteuid(); }

#undef QV_FAULT

}  // namespace quorvanta::platform::testing
