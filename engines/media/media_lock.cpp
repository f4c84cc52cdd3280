/*
 * Hands out the mutex as a movable guard. take() locks first and then tests the flag, and the
 * guard's destructor sets that flag before it unlocks, so the next holder sees it.
 */
#include "engines/media/media_lock.h"

#include <utility>

#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

MediaLockGuard::MediaLockGuard(MediaLock& lock)
    : lock_(&lock), exceptions_at_entry_(std::uncaught_exceptions()) {}

MediaLockGuard::MediaLockGuard(MediaLockGuard&& other) noexcept
    : lock_(std::exchange(other.lock_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}

MediaLockGuard::~MediaLockGuard() {
  if (lock_ == nullptr) return;
  // Compared with the count at entry, so a guard taken during an earlier unwinding doesn't break
  // the lock.
  if (std::uncaught_exceptions() > exceptions_at_entry_) lock_->broken_.store(true);
  lock_->mutex_.unlock();
}

core::Result<MediaLockGuard> MediaLock::take(const std::filesystem::path& error_path) {
  mutex_.lock();
  if (broken_.load()) {
    mutex_.unlock();
    return std::unexpected(media_limit_error(error_path, failure_detail_));
  }
  return MediaLockGuard(*this);
}

}  // namespace quorvanta::engines::media
