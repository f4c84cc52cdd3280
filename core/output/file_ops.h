// Small file-system helpers of the output stage: an owned descriptor, the
// random part of hidden working names, and the few system calls publication
// makes, behind a replaceable table so that tests can make them fail.
//
// The call table is process-wide: replace it only while no job runs (tests
// use ScopedFileOps on their own thread).
#pragma once

#include <string>
#include <utility>

namespace quorvanta::core {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// `count` characters drawn uniformly from A-Z, a-z and 0-9.
std::string random_name_part(std::size_t count);

// The system calls publication goes through; each returns 0 or -1 with errno.
struct FileOps {
  int (*rename_noreplace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
};

const FileOps& file_ops();

// Replaces the call table for the lifetime of the value.
class ScopedFileOps {
 public:
  explicit ScopedFileOps(FileOps ops);
  ~ScopedFileOps();
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;

 private:
  FileOps saved_;
};

// The real calls, for test tables that fail only some of them.
int system_rename_noreplace(const char* from, const char* to);
int system_link(const char* from, const char* to);

}  // namespace quorvanta::core
