// A system-call table for the PDF I/O tests: real reads, writes, opens and
// status calls, with interruptions, short or failing writes and hooks that
// change things between two steps.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "platform/files/syscalls.h"

namespace quorvanta::core::pdf_testing {

class ScriptedIo : public platform::Syscalls {
 public:
  int reads = 0;
  int writes = 0;
  int interrupted_reads = 0;   // the next n reads fail with EINTR
  int interrupted_writes = 0;  // the next n writes fail with EINTR
  std::size_t write_cap = 0;   // the most one write accepts; 0: everything
  int write_errno = 0;         // every write fails with this errno
  bool write_nothing = false;  // every write accepts 0 bytes
  std::function<void()> before_read;   // runs once, before the first read
  std::function<void()> after_write;   // runs after every accepted write
  // Opens of `open_name` are counted; the one numbered `fail_open_at` fails
  // with `open_errno`.
  std::string open_name;
  int opens_of_name = 0;
  int fail_open_at = 0;
  int open_errno = EACCES;
  int fstat_errno = 0;  // every fstat fails with this errno

  ssize_t read(int fd, void* buffer, std::size_t size) override {
    ++reads;
    if (before_read) std::exchange(before_read, nullptr)();
    if (interrupted_reads > 0) {
      --interrupted_reads;
      errno = EINTR;
      return -1;
    }
    return Syscalls::read(fd, buffer, size);
  }

  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    ++writes;
    if (interrupted_writes > 0) {
      --interrupted_writes;
      errno = EINTR;
      return -1;
    }
    if (write_errno != 0) {
      errno = write_errno;
      return -1;
    }
    if (write_nothing) return 0;
    const ssize_t wrote = Syscalls::write(fd, buffer, write_cap == 0 ? size : std::min(size, write_cap));
    if (wrote > 0 && after_write) after_write();
    return wrote;
  }

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    if (!open_name.empty() && open_name == path && ++opens_of_name == fail_open_at) {
      errno = open_errno;
      return -1;
    }
    return Syscalls::openat(dirfd, path, flags, mode);
  }

  int fstat(int fd, struct stat* out) override {
    if (fstat_errno != 0) {
      errno = fstat_errno;
      return -1;
    }
    return Syscalls::fstat(fd, out);
  }
};

}  // namespace quorvanta::core::pdf_testing
