// CancelFlag: a job's single-use cancellation token, shared between the
// worker that runs the job and whoever may ask it to stop.
//
// Thread-safe: every change out of Running is a compare-and-swap from
// Running, so of a racing cancel request and commit exactly one wins.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/error/result.h"

namespace quorvanta::core {

enum class CancelState : std::uint8_t { Running = 0, Requested = 1, Committed = 2, Finished = 3 };

class CancelFlagState {
 public:
  CancelState load() const { return static_cast<CancelState>(state_.load()); }
  // Compare-and-swap from Running; true when this call made the change.
  bool transition_from_running(CancelState to);
  // Unconditional store, for the end of a job.
  void store(CancelState state) { state_.store(static_cast<std::uint8_t>(state)); }

 private:
  std::atomic<std::uint8_t> state_{0};
};

using CancelFlag = std::shared_ptr<CancelFlagState>;

CancelFlag new_cancel_flag();

// Asks the job to stop: Running -> Requested. False when the flag had already
// left Running (committed or finished), which it then keeps.
bool request_cancel(const CancelFlag& flag);

// Running passes; Requested is Cancelled "cancellation requested"; Committed
// and Finished are InvalidTransition "token is single-use".
Result<void> check_cancel_flag(const CancelFlag& flag, const std::filesystem::path& path);

// Running -> Committed just before publication; fails when a cancellation
// won the race or the flag was already used.
Result<void> commit_cancel_flag(const CancelFlag& flag, const std::filesystem::path& path);

}  // namespace quorvanta::core
