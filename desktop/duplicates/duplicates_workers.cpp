/*
 * Builds the window's background work as tasks that report back through messages. Scans, moves and
 * put backs share one shape: the task starts a detached thread and answers with WorkerStarted,
 * while the thread posts its progress and closing event under the window's id. Saving the list,
 * the Trash check and the folder dialog answer with the task's own message instead. Each thread
 * owns or shares what it uses through its lambda, because it may outlive the call that started it;
 * the cancel flag and the immutable scan result stay shared with the window.
 */
#include "desktop/duplicates/duplicates_workers.h"

#include <sys/stat.h>

#include <future>

#include <fmt/format.h>

#include "desktop/dialogs/dialog_tasks.h"
#include "desktop/duplicates/duplicates_list.h"
#include "desktop/jobs/inspect_tasks.h"
#include "desktop/jobs/window_tasks.h"
#include "duplicates/scan.h"
#include "platform/process/named_thread.h"

namespace quorvanta::desktop::duplicates {
namespace {

// Starts `body` on a detached thread of that name; the window hears of it
// through WorkerStarted.
Task start_detached(std::string label, std::string_view thread, std::function<void()> body) {
  // WorkerStarted without a reason says only that the thread runs, not that its work is done. With
  // a reason no thread was started, so no closing event will follow. Both ways of failing, the
  // spawn and the task itself, produce the same text.
  return Task::perform(
      std::move(label),
      [thread = std::string(thread), body = std::move(body)]() -> Message {
        auto started = platform::spawn_named_thread(thread, body);
        if (!started) return msg::WorkerStarted{fmt::format("Start duplicates worker: {}", started.error().message())};
        // Nobody joins this thread, so `body` has to own everything it touches.
        started->detach();
        return msg::WorkerStarted{};
      },
      [](std::string reason) -> Message {
        return msg::WorkerStarted{fmt::format("Start duplicates worker: {}", reason)};
      });
}

// Paths that stat cannot read are skipped, and a link to a folder counts because stat follows
// links. Two folders, a photo and a missing path give 2.
std::uint64_t count_folders(const std::vector<Path>& selection) {
  std::uint64_t n = 0;
  for (const Path& p : selection) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ++n;
  }
  return n;
}

Message task_event(TaskEvent e) { return msg::TaskEvent{std::move(e)}; }

}  // namespace

Task duplicates_scan_thread(const Services& services, ui::WindowId window, std::vector<Path> selection,
                            core::CancelFlag cancel) {
  // Copied out of `services`, which is only a reference here and may be gone while the thread
  // still runs.
  auto post_to_window = services.post;
  return start_detached("duplicates scan", kWorkerThread, [post_to_window, window, selection, cancel] {
    const jobs::WindowPost<Message> post = [&](Message m) {
      if (post_to_window) post_to_window(window, std::move(m));
    };
    // The ScanStarted argument is built first, so the folders are counted on this worker thread
    // and slow disks do not hold up the interface.
    jobs::duplicates_scan_task<Message>(
        post, task_event(event::ScanStarted{count_folders(selection)}), [&](const jobs::WindowPost<Message>& send) {
          if (dl::cancel_requested(cancel)) return;
          const dl::DuplicatesProgressCallback progress = [&](const dl::DuplicatesProgress& p) {
            send(task_event(event::ScanProgress{ScanProgress{p.found, p.hashed, p.compared, p.stage}}));
          };
          auto result =
              dl::duplicates_scan_worker(selection, dl::DuplicateScanOptions{}, core::IntakeLimits{}, progress, cancel);
          // Carries either the result or the error text, not both.
          event::ScanFinished finished;
          if (result) {
            finished.result = std::make_shared<const dl::DuplicateScanResult>(std::move(*result));
          } else {
            finished.error = dl::duplicates_error_text(result.error());
          }
          // A scan canceled while it ran sends no ScanFinished, even if it has a result, so the
          // window must not wait for one after canceling.
          if (dl::cancel_requested(cancel)) return;
          send(task_event(std::move(finished)));
        });
  });
}

// The selection is matched to the scan on the worker, not by the caller. Holding the scan by
// shared_ptr lets the window replace its own result while the moves go on.
Task duplicates_move_thread(const Services& services, ui::WindowId window,
                            std::shared_ptr<const dl::DuplicateScanResult> scan, std::set<Path> selected,
                            std::optional<Path> folder, core::CancelFlag cancel) {
  auto post_to_window = services.post;
  return start_detached("duplicates move", kWorkerThread, [post_to_window, window, scan, selected, folder, cancel] {
    const jobs::WindowPost<Message> post = [&](Message m) {
      if (post_to_window) post_to_window(window, std::move(m));
    };
    using Items = std::vector<MoveWorkItem>;
    jobs::duplicates_apply_task<Message, Items, MoveResult>(
        post, [&] { return duplicates_collect_moves(*scan, selected); },
        [&](Items items, const core::CancelFlag& flag, const jobs::WindowPost<Message>& progress) {
          return duplicates_apply_moves(
              items, folder, [&](const event::MoveProgress& p) { progress(task_event(p)); }, flag);
        },
        [](std::expected<MoveResult, std::string> outcome) -> Message {
          // An error becomes WorkerFailed and a completed run MoveFinished, so the window has to
          // handle both as the end of a move.
          if (!outcome) return task_event(event::WorkerFailed{outcome.error()});
          return task_event(event::MoveFinished{std::make_shared<const MoveResult>(std::move(*outcome))});
        },
        cancel);
  });
}

Task duplicates_put_back_thread(const Services& services, ui::WindowId window, std::vector<PutBackItem> items,
                                core::CancelFlag cancel) {
  auto post_to_window = services.post;
  return start_detached("duplicates put back", kWorkerThread, [post_to_window, window, items, cancel] {
    const auto post = [&](Message m) {
      if (post_to_window) post_to_window(window, std::move(m));
    };
    // The task returns the closing message and this post sends it, after the progress posted from
    // inside. Cancellation is not checked here, so a canceled put back still reports the batch it
    // returned.
    post(jobs::duplicates_put_back_task<Message, PutBackBatch>(
        [&] {
          return duplicates_put_back(
              items, [&](const event::MoveProgress& p) { post(task_event(p)); }, cancel);
        },
        [](PutBackBatch batch) -> Message {
          return task_event(event::PutBackFinished{std::make_shared<const PutBackBatch>(std::move(batch))});
        }));
  });
}

Task duplicates_save_list_thread(const Services& services, std::shared_ptr<const dl::DuplicateScanResult> scan,
                                 std::vector<MoveOutcome> outcomes) {
  using Saved = std::expected<std::optional<Path>, std::string>;
  auto facility = services.dialogs;
  const auto saved = [](Saved r) -> Message { return msg::ListSaved{std::move(r)}; };
  // The whole chain runs inside one task: ask for a path, start the list thread, wait for its
  // answer. It therefore occupies its background runner until the list is written.
  return Task::perform(
      "save duplicates list",
      [facility, scan, outcomes = std::move(outcomes), saved]() -> Message {
        const auto chosen = facility ? facility(dialogs::save_file_request(std::string(kSuggestedListName)))
                                     : std::nullopt;
        // No dialog facility, a dismissed dialog and an empty choice all end as an empty path,
        // which is not an error.
        if (!chosen || chosen->empty()) return saved(std::optional<Path>{});
        const Path path = chosen->front();
        auto promise = std::make_shared<std::promise<std::expected<Path, std::string>>>();
        auto answer = promise->get_future();
        auto thread = platform::spawn_named_thread(std::string(kListThread), [promise, path, scan, outcomes] {
          promise->set_value(jobs::save_duplicates_list_task<std::expected<Path, std::string>>(
              [&] { return duplicates_save_list(path, *scan, outcomes); }));
        });
        if (!thread) return saved(std::unexpected("Save list: " + thread.error().message()));
        thread->detach();
        // Leaves the promise to the thread's closure. If that goes away without setting a value,
        // get() throws a broken promise; with a reference kept here it would wait forever.
        promise.reset();
        try {
          auto result = answer.get();
          if (!result) return saved(std::unexpected(result.error()));
          return saved(std::optional<Path>{*result});
        } catch (const std::future_error&) {
          return saved(std::unexpected(std::string("Save list: oneshot canceled")));
        }
      },
      [saved](std::string reason) -> Message { return saved(std::unexpected("Save list: " + reason)); });
}

Task duplicates_trash_check(std::vector<Path> paths, std::uint64_t request) {
  return Task::perform(
      "check trash",
      [paths = std::move(paths), request]() -> Message {
        // The request number goes back with the answer, so the receiver can tell it from the
        // answer to another request. A task that fails also answers, with the same number and an
        // empty result.
        return msg::TrashChecked{request, jobs::trash_locations_task(paths)};
      },
      [request](std::string) -> Message { return msg::TrashChecked{request, {}}; });
}

Task duplicates_choose_folder(const Services& services) {
  return dialogs::choose_folder_task<Message>(services.dialogs, std::string(kMoveFolderTitle),
                                              [](dialogs::MaybePath folder) -> Message {
                                                return msg::FolderChosen{std::move(folder)};
                                              });
}

}  // namespace quorvanta::desktop::duplicates
