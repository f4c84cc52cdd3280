// The system calls of the file layer, behind one replaceable table.
//
// Every call the routes, removal, metadata carry-over and extended-attribute
// code make goes through `syscalls()`. The default table makes the real calls;
// tests install a subclass (ScopedSyscalls) that injects failures such as
// EXDEV, ENOSPC or EINTR, or changes the file system between two steps.
// Each method follows the C convention: -1 (or a negative count) and errno on
// failure. The table itself is thread-safe; installing a replacement is meant
// for tests and must not race with calls on other threads.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvanta::platform {

class Syscalls {
 public:
  Syscalls() = default;
  virtual ~Syscalls() = default;
  Syscalls(const Syscalls&) = delete;
  Syscalls& operator=(const Syscalls&) = delete;

  virtual int openat(int dirfd, const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual int fcntl_dupfd_cloexec(int fd, int lowest);
  virtual int fstat(int fd, struct stat* out);
  virtual int fstatat(int dirfd, const char* path, struct stat* out, int flags);
  // Raw statx: `path` may be null (the availability probe passes null).
  virtual int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out);
  virtual int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath,
                        unsigned flags);
  virtual int unlinkat(int dirfd, const char* path, int flags);
  virtual int mkdirat(int dirfd, const char* path, mode_t mode);
  virtual int symlinkat(const char* target, int dirfd, const char* path);
  virtual ssize_t readlinkat(int dirfd, const char* path, char* buffer, std::size_t size);
  virtual ssize_t getdents64(int fd, void* buffer, std::size_t size);
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t write(int fd, const void* buffer, std::size_t size);
  virtual int fsync(int fd);
  // fsync of every descriptor in `fds`, all submitted at once (Linux AIO: the
  // kernel runs them side by side while this thread waits), so that many
  // small files share their journal commits and disk flushes. `errors[i]`
  // becomes 0 or the errno of the fsync of `fds[i]`. Without AIO, one fsync()
  // after the other.
  virtual void fsync_each(std::span<const int> fds, std::span<int> errors);
  virtual int futimens(int fd, const struct timespec times[2]);
  virtual int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags);
  virtual int fchmod(int fd, mode_t mode);
  virtual int lchown(const char* path, uid_t owner, gid_t group);
  virtual int faccessat2(int dirfd, const char* path, int mode, int flags);
  virtual int faccessat(int dirfd, const char* path, int mode, int flags);
  virtual int ioctl_get_flags(int fd, int* flags);
  virtual ssize_t flistxattr(int fd, char* list, std::size_t size);
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
  virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
  virtual ssize_t llistxattr(const char* path, char* list, std::size_t size);
  virtual ssize_t lgetxattr(const char* path, const char* name, void* value, std::size_t size);
  virtual int lsetxattr(const char* path, const char* name, const void* value, std::size_t size,
                        int flags);
  virtual uid_t getuid();
  virtual uid_t geteuid();
  virtual gid_t getgid();
  virtual gid_t getegid();

  // Whether the kernel has statx, learned on first use (see statx_call).
  // Kept with the table because it describes the kernel the table talks to.
  enum class StatxState : int { Unknown, Absent, Present };
  std::atomic<StatxState> statx_state{StatxState::Unknown};
};

// The table in use: the installed replacement, or the real calls.
Syscalls& syscalls();

// Installs a replacement table for its own lifetime (tests only).
class ScopedSyscalls {
 public:
  explicit ScopedSyscalls(Syscalls& table);
  ~ScopedSyscalls();
  ScopedSyscalls(const ScopedSyscalls&) = delete;
  ScopedSyscalls& operator=(const ScopedSyscalls&) = delete;

 private:
  Syscalls* previous_;
};

// statx through the table, honouring the process-wide availability: while
// statx is known to be absent no call is made and the answer is ENOSYS; the
// first failure while unknown is followed by the EFAULT probe.
int statx_call(int dirfd, const char* path, int flags, unsigned mask, struct statx* out);

// Repeats a call while it fails with EINTR.
template <class F>
auto retry_eintr(F&& call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) {
      return result;
    }
  }
}

}  // namespace quorvanta::platform
