// Shared pieces of the duplicates window tests: services whose post collects
// the window's messages, running a task's background work in place, groups
// and windows made by hand, and a real scan of a folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop/duplicates/duplicates_update.h"

namespace quorvanta::desktop::duplicates::testing {

// Collects what worker threads post, for the test thread to take.
class Inbox {
 public:
  Services services(dialogs::DialogFacility dialogs = nullptr);
  // The next message, waiting up to a minute; none when nothing came.
  std::optional<Message> next();
  // Messages taken until `done` says stop (true), feeding each to `seen`.
  bool until(const std::function<bool(const Message&)>& done);
  // Whether the window accepts replies.
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Message> messages;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Runs every background work of the task on this thread; their messages.
std::vector<Message> run_work(Task& task);
// Whether the task holds an action of the kind.
template <class A>
bool has_action(const Task& task) {
  for (const auto& action : task.actions()) {
    if (std::holds_alternative<A>(action.value)) return true;
  }
  return false;
}
inline bool has_work(const Task& task) { return has_action<typename ui::Action<Message>::Perform>(task); }

// A photo record by hand: path and size.
dl::DuplicatePhoto photo(const Path& path, std::uint64_t size = 100);
// A group of the paths; the first is the keeper; similar groups get
// similarity 1.
dl::DuplicateGroup group(const std::vector<Path>& paths, bool similar = false);
// A finished window with the groups; every copy selected.
DuplicatesWindow window_with(std::vector<dl::DuplicateGroup> exact, std::vector<dl::DuplicateGroup> similar = {});

// The real scan of the paths.
dl::DuplicateScanResult scan_paths(const std::vector<Path>& paths);

// Sets XDG_DATA_HOME for the test's lifetime.
class DataHome {
 public:
  explicit DataHome(const Path& folder);
  ~DataHome();
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace quorvanta::desktop::duplicates::testing
