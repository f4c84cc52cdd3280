/*
 * Gives duplicates window tests two ways to get messages: posted replies go through a
 * mutex-guarded queue that the test drains, while run_work calls a task's work directly and
 * returns the results, bypassing that queue. Hand-made photos build up into groups, and groups
 * into a window whose scan is already over.
 */
#include "tests/desktop/duplicates/duplicates_harness.h"

#include <cstdlib>

#include "duplicates/scan.h"

namespace quorvanta::desktop::duplicates::testing {

Services Inbox::services(dialogs::DialogFacility dialogs) {
  // The callback holds its own references to the queue and flag, so a late post stays valid after
  // the Inbox is destroyed.
  auto shared = shared_;
  auto open_flag = open;
  return Services{[shared, open_flag](ui::WindowId, Message m) {
                    if (!open_flag->load()) return false;
                    std::lock_guard lock(shared->mutex);
                    shared->messages.push_back(std::move(m));
                    shared->ready.notify_all();
                    return true;
                  },
                  std::move(dialogs)};
}

std::optional<Message> Inbox::next() {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->ready.wait_for(lock, std::chrono::minutes(1), [&] { return !shared_->messages.empty(); })) {
    return std::nullopt;
  }
  Message m = std::move(shared_->messages.front());
  shared_->messages.pop_front();
  return m;
}

// Messages that fail the test are consumed too, and the one-minute wait restarts for each message.
bool Inbox::until(const std::function<bool(const Message&)>& done) {
  while (auto m = next()) {
    if (done(*m)) return true;
  }
  return false;
}

std::vector<Message> run_work(Task& task) {
  std::vector<Message> out;
  for (auto& action : task.actions()) {
    if (auto* perform = std::get_if<ui::Action<Message>::Perform>(&action.value)) out.push_back(perform->work());
  }
  return out;
}

dl::DuplicatePhoto photo(const Path& path, std::uint64_t size) {
  dl::DuplicatePhoto p;
  p.path = path;
  p.size = size;
  p.format = "jpg";
  return p;
}

// The paths must not be empty, since the first becomes the keeper.
dl::DuplicateGroup group(const std::vector<Path>& paths, bool similar) {
  dl::DuplicateGroup g;
  for (const Path& p : paths) g.members.push_back(photo(p));
  g.keeper = paths.front();
  g.similarity = similar ? 1 : 0;
  return g;
}

DuplicatesWindow window_with(std::vector<dl::DuplicateGroup> exact, std::vector<dl::DuplicateGroup> similar) {
  DuplicatesWindow w;
  w.scanning = false;
  w.scan.exact_groups = std::move(exact);
  w.scan.similar_groups = std::move(similar);
  // Runs after the moves because it reads the stored groups. One group of a, b, c with keeper a
  // gives three photos and selects b and c.
  for (const auto* groups : {&w.scan.exact_groups, &w.scan.similar_groups}) {
    for (const dl::DuplicateGroup& g : *groups) {
      for (const dl::DuplicatePhoto& m : g.members) {
        w.scan.photos.push_back(m);
        if (m.path != g.keeper) w.selected.insert(m.path);
      }
    }
  }
  w.scan.photo_count = w.scan.photos.size();
  return w;
}

dl::DuplicateScanResult scan_paths(const std::vector<Path>& paths) {
  auto result = dl::duplicates_scan_worker(paths, dl::DuplicateScanOptions{}, core::IntakeLimits{}, nullptr,
                                           core::new_cancel_flag());
  // A failed scan looks like one that found nothing.
  if (!result) return {};
  return std::move(*result);
}

DataHome::DataHome(const Path& folder) {
  // Copied before setenv replaces the value; staying empty records that the variable was unset, so
  // the destructor removes it.
  if (const char* v = std::getenv("XDG_DATA_HOME")) before_ = v;
  std::filesystem::create_directories(folder);
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

DataHome::~DataHome() {
  if (before_) ::setenv("XDG_DATA_HOME", before_->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace quorvanta::desktop::duplicates::testing
