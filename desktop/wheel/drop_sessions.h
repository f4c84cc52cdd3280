// The registry of recent drops on the wheel that may still teach the learned
// order: at most 500 entries, each with a consumed flag that job submission
// and the settings handler share. Whoever swaps the flag from false to true
// owns the use. Thread-safe: one mutex around the list; the flags are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/wheel/wheel_kind.h"

namespace quorvanta::desktop::wheel {

inline constexpr std::size_t kDropSessionLimit = 500;

struct DropSession {
  std::vector<std::filesystem::path> paths;
  std::string operation;
  std::shared_ptr<std::atomic<bool>> consumed;
  std::uint64_t settings_token = 0;
  std::uint64_t time = 0;  // seconds since the Unix epoch
  WheelKind wheel = WheelKind::None;
};

class DropSessionRegistry {
 public:
  // Removes consumed entries, makes room (the oldest beyond 499 is consumed
  // and removed) and appends `session`.
  void record(DropSession session);
  // Removes consumed entries.
  void prune();
  // Marks every entry consumed and empties the list (clearing the learned order).
  void clear();
  // A copy of the entries (their flags shared).
  std::vector<DropSession> snapshot() const;

  // Job submission: the pending entry of this drop was submitted. Whoever
  // swaps its consumed flag from false to true moves it to the submitted
  // list; false when no pending entry matched.
  bool mark_submitted(const std::vector<std::filesystem::path>& paths, const std::string& operation);
  // The same for every pending entry `matches` accepts; answers how many moved.
  std::size_t mark_submitted_if(const std::function<bool(const DropSession&)>& matches);
  // The entries submitted since the last call, oldest first.
  std::vector<DropSession> take_submitted();

 private:
  mutable std::mutex mutex_;
  std::vector<DropSession> entries_;
  std::vector<DropSession> submitted_;
};

}  // namespace quorvanta::desktop::wheel
