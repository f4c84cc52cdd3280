/*
 * Implements the descriptor owner, the random name source and the process-wide call table with its
 * scoped replacement.
 */
#include "core/output/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <random>
#include <string_view>

namespace quorvanta::core {
namespace {

FileOps g_ops{&system_rename_noreplace, &system_link};

}  // namespace

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so a second reset or the destructor cannot close a reused
  // number.
  fd_ = -1;
}

std::string random_name_part(std::size_t count) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive: 62 characters give indexes 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(kAlphabet[pick(generator)]);
  return out;
}

int system_rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int system_link(const char* from, const char* to) { return ::link(from, to); }

const FileOps& file_ops() { return g_ops; }

// Saves the table before replacing it, so nested scopes must end in reverse order.
ScopedFileOps::ScopedFileOps(FileOps ops) : saved_(g_ops) { g_ops = ops; }
ScopedFileOps::~ScopedFileOps() { g_ops = saved_; }

}  // namespace quorvanta::core
