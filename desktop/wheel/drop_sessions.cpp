#include "desktop/wheel/drop_sessions.h"

#include <algorithm>
#include <utility>

namespace quorvanta::desktop::wheel {
namespace {

void remove_consumed(std::vector<DropSession>& entries) {
  std::erase_if(entries, [](const DropSession& s) { return !s.consumed || s.consumed->load(); });
}

}  // namespace

void DropSessionRegistry::record(DropSession session) {
  std::lock_guard lock(mutex_);
  remove_consumed(entries_);
  if (entries_.size() >= kDropSessionLimit) {
    if (entries_.front().consumed) entries_.front().consumed->store(true);
    entries_.erase(entries_.begin());
  }
  entries_.push_back(std::move(session));
}

void DropSessionRegistry::prune() {
  std::lock_guard lock(mutex_);
  remove_consumed(entries_);
}

void DropSessionRegistry::clear() {
  std::lock_guard lock(mutex_);
  for (DropSession& s : entries_) {
    if (s.consumed) s.consumed->store(true);
  }
  entries_.clear();
}

std::vector<DropSession> DropSessionRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool DropSessionRegistry::mark_submitted(const std::vector<std::filesystem::path>& paths,
                                         const std::string& operation) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->paths != paths || it->operation != operation || !it->consumed) continue;
    bool expected = false;
    if (!it->consumed->compare_exchange_strong(expected, true)) continue;
    submitted_.push_back(std::move(*it));
    entries_.erase(it);
    return true;
  }
  return false;
}

std::vector<DropSession> DropSessionRegistry::take_submitted() {
  std::lock_guard lock(mutex_);
  return std::exchange(submitted_, {});
}

}  // namespace quorvanta::desktop::wheel
