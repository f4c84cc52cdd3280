// Helpers of the media runtime tests: a MediaInput with test budgets, small
// files, and counts of this process's descriptors.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engines/media/media_input.h"

namespace quorvanta::engines::media::testing {

inline constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

inline MediaInput test_input(const std::filesystem::path& ffmpeg = "/usr/bin/ffmpeg",
                             std::chrono::nanoseconds left = std::chrono::seconds(60)) {
  MediaLimits limits;
  limits.allocation_budget = kGiB;
  limits.input_byte_bound = kGiB;
  limits.max_entries = 4;
  limits.max_depth = 8;
  limits.max_picture_side = 16384;
  return media_input_new(ffmpeg, std::chrono::steady_clock::now() + left, limits);
}

// Everything readable from `fd` at its present offset.
inline std::string read_rest(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Points TMPDIR at `folder` for its lifetime, then restores it.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> old_;
};

inline std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace quorvanta::engines::media::testing
