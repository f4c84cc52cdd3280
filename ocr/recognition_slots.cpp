#include "ocr/recognition_slots.h"

#include <algorithm>
#include <chrono>

namespace quorvanta::ocr {
namespace {

// A waiter looks at its cancellation flag this often; a release wakes it at once.
constexpr auto kCancelCheck = std::chrono::milliseconds(20);

bool cancel_requested(const core::CancelFlag& cancel) {
  return cancel && cancel->load() == core::CancelState::Requested;
}

}  // namespace

RecognitionSlots::RecognitionSlots(std::uint64_t count) : count_(std::max<std::uint64_t>(count, 1)) {}

bool RecognitionSlots::acquire(const core::CancelFlag& cancel) {
  std::unique_lock lock(mutex_);
  while (held_ >= count_) {
    if (cancel_requested(cancel)) return false;
    freed_.wait_for(lock, kCancelCheck);
  }
  if (cancel_requested(cancel)) return false;
  ++held_;
  return true;
}

void RecognitionSlots::release() {
  {
    const std::lock_guard lock(mutex_);
    --held_;
  }
  freed_.notify_one();
}

}  // namespace quorvanta::ocr
