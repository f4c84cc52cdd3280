/*
 * Builds the state a checksums window opens with, decides when its list may be saved, and ends the
 * worker's job when that state goes away. The worker holds the same cancel flag and channel as the
 * state, so stopping acts through those two.
 */
#include "desktop/checksums/checksums_state.h"

#include <algorithm>

#include "desktop/checksums/checksums_channel.h"

namespace quorvanta::desktop::checksums {
namespace {

// Whether `path` is `base` or lies below it, by whole components.
bool starts_with(const Path& path, const Path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

Path parent_or_dot(const Path& path) {
  const Path parent = path.parent_path();
  return parent.empty() ? Path(".") : parent;
}

}  // namespace

WorkerStop& WorkerStop::operator=(WorkerStop&& other) noexcept {
  if (this != &other) {
    // The old worker is stopped before its flag and channel are overwritten, since nothing here
    // could reach them afterwards.
    stop();
    cancel_ = std::move(other.cancel_);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

WorkerStop::~WorkerStop() { stop(); }

void WorkerStop::stop() {
  if (cancel_) core::request_cancel(cancel_);
  // Closing the channel also wakes a worker blocked in send on a full queue, which would not see
  // the flag while it waits.
  if (channel_) channel_->close_receiver();
}

Path checksums_base_folder(const std::vector<Path>& selection) {
  if (selection.empty()) return {};
  Path base = selection.front().parent_path();
  for (std::size_t i = 1; i < selection.size(); ++i) {
    const Path parent = parent_or_dot(selection[i]);
    while (!starts_with(parent, base)) {
      const Path up = base.parent_path();
      // The parent of a root is the root itself and a single relative component has an empty one;
      // without this break the climb would never end.
      if (up.empty() || up == base) break;
      base = up;
    }
  }
  return base;
}

ChecksumsWindow checksums_window_new(std::vector<Path> selection) {
  ChecksumsWindow window;
  window.base_folder = checksums_base_folder(selection);
  std::optional<Path> named;
  std::size_t count = 0;
  for (const Path& path : selection) {
    if (engines::actions::is_checksum_file_name(path)) {
      ++count;
      named = path;
    }
  }
  if (count == 1) window.checksum_file = named;
  window.selection = std::move(selection);
  window.worker = WorkerStop(core::new_cancel_flag());
  return window;
}

bool checksums_can_save(const ChecksumsWindow& window) {
  // The emptiness test matters because all_of answers true for an empty list.
  return !window.reading && !window.saving && !window.failure && !window.checksum_file && !window.entries.empty() &&
         std::all_of(window.entries.begin(), window.entries.end(), [](const ChecksumEntry& e) {
           return e.status == EntryStatus::Hashed && e.digest.has_value();
         });
}

}  // namespace quorvanta::desktop::checksums
