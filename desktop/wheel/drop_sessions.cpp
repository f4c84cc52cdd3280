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
  return mark_submitted_if([&](const DropSession& s) { return s.paths == paths && s.operation == operation; }) > 0;
}

std::size_t DropSessionRegistry::mark_submitted_if(const std::function<bool(const DropSession&)>& matches) {
  std::lock_guard lock(mutex_);
  std::size_t moved = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool expected = false;
    if (!it->consumed || !matches(*it) || !it->consumed->compare_exchange_strong(expected, true)) {
      ++it;
      continue;
    }
    submitted_.push_back(std::move(*it));
    it = entries_.erase(it);
    ++moved;
  }
  return moved;
}

std::vector<DropSession> DropSessionRegistry::take_submitted() {
  std::lock_guard lock(mutex_);
  return std::exchange(submitted_, {});
}

}  // namespace quorvanta::desktop::wheel
