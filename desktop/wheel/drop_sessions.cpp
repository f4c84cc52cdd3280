#include "desktop/wheel/drop_sessions.h"

#include <algorithm>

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

}  // namespace quorvanta::desktop::wheel
