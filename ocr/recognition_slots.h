// RecognitionSlots: how many page recognitions of one service run at once.
//
// Tesseract runs with one thread and keeps the processor busy for the whole
// page. More runs than the processors this process may use do not finish
// sooner: they share those processors and evict each other's caches, which
// costs a fifth more processor time with four runs on one processor. A
// recognition therefore waits for a slot; a waiter answers to cancellation.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/job/cancel_flag.h"

namespace quorvanta::ocr {

class RecognitionSlots {
 public:
  // At most `count` holders at once (at least one).
  explicit RecognitionSlots(std::uint64_t count);
  RecognitionSlots(const RecognitionSlots&) = delete;
  RecognitionSlots& operator=(const RecognitionSlots&) = delete;

  // Waits for a slot; false, holding none, once `cancel` is requested first.
  bool acquire(const core::CancelFlag& cancel);
  void release();

  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_;
  std::uint64_t held_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// Holds one slot until destroyed; `held()` is false when acquiring was cancelled.
class RecognitionSlot {
 public:
  RecognitionSlot(RecognitionSlots& owner, const core::CancelFlag& cancel)
      : slots_(owner), held_(owner.acquire(cancel)) {}
  ~RecognitionSlot() {
    if (held_) slots_.release();
  }
  RecognitionSlot(const RecognitionSlot&) = delete;
  RecognitionSlot& operator=(const RecognitionSlot&) = delete;
  bool held() const { return held_; }

 private:
  RecognitionSlots& slots_;
  bool held_;
};

}  // namespace quorvanta::ocr
