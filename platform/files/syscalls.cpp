#include "platform/files/syscalls.h"

#include <linux/aio_abi.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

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

namespace {

// Linux AIO contexts kept for the next flushes of the process: destroying
// one waits for a grace period of the kernel (tens of milliseconds), which
// would otherwise end every flush of a job. Only a context whose requests
// were all reaped comes back; a few are kept, each for as many events as
// its first use asked for (at least kLeastEvents), since every context
// counts against the system's limit on AIO events.
class AioContextPool {
 public:
  static constexpr std::size_t kKept = 8;
  static constexpr std::size_t kLeastEvents = 64;

  struct Lease {
    aio_context_t context = 0;
    std::size_t events = 0;
  };

  static AioContextPool& instance() {
    static AioContextPool pool;
    return pool;
  }

  // A context for at least `events` requests; context 0 when none can be set up.
  Lease take(std::size_t events) {
    {
      std::lock_guard lock(mutex_);
      const auto fits = std::ranges::find_if(
          kept_, [events](const Lease& lease) { return lease.events >= events; });
      if (fits != kept_.end()) {
        const Lease lease = *fits;
        kept_.erase(fits);
        return lease;
      }
    }
    Lease lease{0, std::max(events, kLeastEvents)};
    if (::syscall(SYS_io_setup, static_cast<long>(lease.events), &lease.context) != 0) {
      lease.context = 0;
    }
    return lease;
  }

  // Takes back a context none of whose requests is still in flight.
  void give_back(Lease lease) {
    {
      std::lock_guard lock(mutex_);
      if (kept_.size() < kKept) {
        kept_.push_back(lease);
        return;
      }
    }
    ::syscall(SYS_io_destroy, lease.context);
  }

 private:
  std::mutex mutex_;
  std::vector<Lease> kept_;
};

// A context of the pool for one flush: given back on scope exit when every
// request it took was reaped, destroyed (which waits for them) otherwise.
class AioContext {
 public:
  explicit AioContext(std::size_t events) : lease_(AioContextPool::instance().take(events)) {}
  ~AioContext() {
    if (lease_.context == 0) return;
    if (settled_) {
      AioContextPool::instance().give_back(lease_);
    } else {
      ::syscall(SYS_io_destroy, lease_.context);
    }
  }
  AioContext(const AioContext&) = delete;
  AioContext& operator=(const AioContext&) = delete;
  bool ready() const { return lease_.context != 0; }
  aio_context_t get() const { return lease_.context; }
  void set_settled(bool settled) { settled_ = settled; }

 private:
  AioContextPool::Lease lease_;
  bool settled_ = false;
};

}  // namespace

void Syscalls::fsync_each(std::span<const int> fds, std::span<int> errors) {
  constexpr int kNotDone = -1;
  std::fill(errors.begin(), errors.end(), kNotDone);
  if (fds.size() > 1) {
    AioContext context(fds.size());
    std::vector<struct iocb> requests(fds.size());
    std::vector<struct iocb*> queue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      requests[i] = {};
      requests[i].aio_fildes = static_cast<std::uint32_t>(fds[i]);
      requests[i].aio_lio_opcode = IOCB_CMD_FSYNC;
      requests[i].aio_data = i;
      queue.push_back(&requests[i]);
    }
    std::size_t next = 0;
    long in_flight = 0;
    while (context.ready() && next < queue.size()) {
      const long n = ::syscall(SYS_io_submit, context.get(), static_cast<long>(queue.size() - next),
                               queue.data() + next);
      if (n > 0) {
        next += static_cast<std::size_t>(n);
        in_flight += n;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EBADF || errno == EINVAL)) {
        ++next;  // this descriptor is flushed, and answered, below
      } else {
        break;  // the rest too
      }
    }
    std::vector<struct io_event> events(fds.size());
    long done = 0;
    while (done < in_flight) {
      const long n = ::syscall(SYS_io_getevents, context.get(), 1L,
                               static_cast<long>(events.size()), events.data(), nullptr);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;  // what is not reported yet is flushed below, one by one
      }
      for (long k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(events[static_cast<std::size_t>(k)].data);
        const auto res = events[static_cast<std::size_t>(k)].res;
        errors[i] = res == -EINTR ? kNotDone : static_cast<int>(-res);
      }
      done += n;
    }
    context.set_settled(done >= in_flight);
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (errors[i] != kNotDone) continue;
    errors[i] = retry_eintr([&] { return fsync(fds[i]); }) == 0 ? 0 : errno;
  }
}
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
