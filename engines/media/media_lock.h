// MediaLock: a mutex that remembers a holder that ended abnormally.
//
// A guard released while an exception unwinds marks the lock broken; every
// later attempt to take it fails with LimitsExceeded, "check media resource
// limits" and the lock's own "... lock failed" detail, so a half-updated
// table or an interrupted run is never built upon. Thread-safe; a guard
// belongs to the thread that took it.
#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::engines::media {

class MediaLock;

class MediaLockGuard {
 public:
  MediaLockGuard(MediaLockGuard&& other) noexcept;
  MediaLockGuard(const MediaLockGuard&) = delete;
  MediaLockGuard& operator=(const MediaLockGuard&) = delete;
  MediaLockGuard& operator=(MediaLockGuard&&) = delete;
  ~MediaLockGuard();

 private:
  friend class MediaLock;
  explicit MediaLockGuard(MediaLock& lock);

  MediaLock* lock_;
  int exceptions_at_entry_;
};

class MediaLock {
 public:
  // `failure_detail` is the detail of the error a broken lock gives.
  explicit MediaLock(std::string_view failure_detail) : failure_detail_(failure_detail) {}

  // Waits for the lock; fails, without holding it, when it is broken.
  core::Result<MediaLockGuard> take(const std::filesystem::path& error_path);

  bool broken() const { return broken_.load(); }

 private:
  friend class MediaLockGuard;
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  std::string_view failure_detail_;
};

}  // namespace quorvanta::engines::media
