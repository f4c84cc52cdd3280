#include "platform/files/syscalls.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace quorvanta::platform {

int Syscalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  return ::openat(dirfd, path, flags, mode);
}
int Syscalls::close(int fd) { return ::close(fd); }
int Syscalls::fcntl_dupfd_cloexec(int fd, int lowest) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
}
int Syscalls::fstat(int fd, struct stat* out) { return ::fstat(fd, out); }
int Syscalls::fstatat(int dirfd, const char* path, struct stat* out, int flags) {
  return ::fstatat(dirfd, path, out, flags);
}
int Syscalls::statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
  // Through syscall() so that a null path and buffer reach the kernel as given.
  return static_cast<int>(::syscall(SYS_statx, dirfd, path, flags, mask, out));
}
int Syscalls::renameat2(int olddir, const char* oldpath, int newdir, const char* newpath,
                        unsigned flags) {
  return static_cast<int>(::syscall(SYS_renameat2, olddir, oldpath, newdir, newpath, flags));
}
int Syscalls::unlinkat(int dirfd, const char* path, int flags) {
  return ::unlinkat(dirfd, path, flags);
}
int Syscalls::mkdirat(int dirfd, const char* path, mode_t mode) {
  return ::mkdirat(dirfd, path, mode);
}
int Syscalls::symlinkat(const char* target, int dirfd, const char* path) {
  return ::symlinkat(target, dirfd, path);
}
ssize_t Syscalls::readlinkat(int dirfd, const char* path, char* buffer, std::size_t size) {
  return ::readlinkat(dirfd, path, buffer, size);
}
ssize_t Syscalls::getdents64(int fd, void* buffer, std::size_t size) {
  return ::syscall(SYS_getdents64, fd, buffer, size);
}
ssize_t Syscalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t Syscalls::write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}
int Syscalls::fsync(int fd) { return ::fsync(fd); }
int Syscalls::start_writeback(int fd) { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
int Syscalls::futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int Syscalls::utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  return ::utimensat(dirfd, path, times, flags);
}
int Syscalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Syscalls::lchown(const char* path, uid_t owner, gid_t group) {
  return ::lchown(path, owner, group);
}
int Syscalls::faccessat2(int dirfd, const char* path, int mode, int flags) {
#ifdef SYS_faccessat2
  return static_cast<int>(::syscall(SYS_faccessat2, dirfd, path, mode, flags));
#else
  (void)dirfd, (void)path, (void)mode, (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}
int Syscalls::faccessat(int dirfd, const char* path, int mode, int flags) {
  // The raw call takes no flags; the caller only asks without flags.
  return static_cast<int>(flags == 0 ? ::syscall(SYS_faccessat, dirfd, path, mode)
                                     : ::faccessat(dirfd, path, mode, flags));
}
int Syscalls::ioctl_get_flags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
ssize_t Syscalls::flistxattr(int fd, char* list, std::size_t size) {
  return ::flistxattr(fd, list, size);
}
ssize_t Syscalls::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int Syscalls::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
ssize_t Syscalls::llistxattr(const char* path, char* list, std::size_t size) {
  return ::llistxattr(path, list, size);
}
ssize_t Syscalls::lgetxattr(const char* path, const char* name, void* value, std::size_t size) {
  return ::lgetxattr(path, name, value, size);
}
int Syscalls::lsetxattr(const char* path, const char* name, const void* value, std::size_t size,
                        int flags) {
  return ::lsetxattr(path, name, value, size, flags);
}
uid_t Syscalls::getuid() { return ::getuid(); }
uid_t Syscalls::geteuid() { return ::geteuid(); }
gid_t Syscalls::getgid() { return ::getgid(); }
gid_t Syscalls::getegid() { return ::getegid(); }

namespace {

// Never destroyed: threads still running while the process exits (a
// clipboard service ending, a reaper) may still close their descriptors.
Syscalls& real_table() {
  static Syscalls* const table = new Syscalls;
  return *table;
}

std::atomic<Syscalls*> installed{nullptr};

}  // namespace

Syscalls& syscalls() {
  Syscalls* table = installed.load(std::memory_order_acquire);
  return table != nullptr ? *table : real_table();
}

ScopedSyscalls::ScopedSyscalls(Syscalls& table)
    : previous_(installed.exchange(&table, std::memory_order_acq_rel)) {}

ScopedSyscalls::~ScopedSyscalls() { installed.store(previous_, std::memory_order_release); }

int statx_call(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
  Syscalls& table = syscalls();
  using State = Syscalls::StatxState;
  const State state = table.statx_state.load(std::memory_order_relaxed);
  if (state == State::Absent) {
    errno = ENOSYS;
    return -1;
  }
  const int result = table.statx(dirfd, path, flags, mask, out);
  if (state == State::Present) {
    return result;
  }
  if (result == 0) {
    table.statx_state.store(State::Present, std::memory_order_relaxed);
    return result;
  }
  const int first_error = errno;
  // A kernel with statx rejects the null buffer with EFAULT; one without it
  // answers anything else. Threads probing at once reach the same answer.
  const int probe = table.statx(AT_FDCWD, nullptr, 0, 0, nullptr);
  const bool present = probe == -1 && errno == EFAULT;
  table.statx_state.store(present ? State::Present : State::Absent, std::memory_order_relaxed);
  errno = present ? first_error : ENOSYS;
  return -1;
}

}  // namespace quorvanta::platform
