/*
 * Runs one FFmpeg job while a second thread polls its paths, the job's cancel flag and its
 * deadline. Trouble found by that thread reaches the run through run_stop alone; the run has to
 * notice the flag and return by itself. Once the run is over the thread is told to stop and
 * joined, and then its result is read and handed back beside the run's outcome.
 */
#include "engines/media/limits_watcher.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/subprocess/child_process.h"
#include "core/subprocess/named_thread.h"

namespace quorvanta::engines::media {

namespace {

// Bounds how late a breach is noticed: about this wait plus the time one pass over the paths
// takes.
constexpr auto kWatchPeriod = std::chrono::milliseconds(5);

// The watcher's stop signal, waited on with a timeout.
struct StopSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
};

// Inspects before it first looks at the stop signal, so even a run that ends at once gets a pass
// over the paths. A broken bound ends the watch with its error; cancellation or the deadline sets
// run_stop but keeps the loop inspecting until the stop signal, and is not reported as a watcher
// error.
core::Result<void> media_limits_watcher_main(const MediaInput& input,
                                             std::span<const MediaPathBound> paths,
                                             const core::CancelFlag& job_cancel,
                                             const core::CancelFlag& run_stop, StopSignal& signal) {
  for (;;) {
    for (const MediaPathBound& entry : paths) {
      if (auto inspected = inspect_media_path(input, entry.path, entry.bound); !inspected) {
        core::request_cancel(run_stop);
        return inspected;
      }
    }
    if (core::cancel_requested(job_cancel) || std::chrono::steady_clock::now() >= input.deadline) {
      core::request_cancel(run_stop);
    }
    std::unique_lock lock(signal.mutex);
    // The predicate is tested under the mutex before waiting, so a stop set during the inspections
    // is not missed.
    if (signal.changed.wait_for(lock, kWatchPeriod, [&] { return signal.stop; })) return {};
  }
}

}  // namespace

core::Result<WatchedRun> run_with_limits_watcher(const MediaInput& input,
                                                 std::span<const MediaPathBound> paths,
                                                 const core::CancelFlag& job_cancel,
                                                 const core::CancelFlag& run_stop,
                                                 const std::function<RunOutcome()>& run) {
  StopSignal signal;
  // Written by the watcher thread without a lock, as is `abnormal`; the join is what makes reading
  // them here sound.
  core::Result<void> watched;
  bool abnormal = false;
  auto watcher = core::spawn_named_thread("quorvanta-media-limits", [&] {
    // An exception leaving a thread's function would end the process, so it becomes a flag and
    // stops the run.
    try {
      watched = media_limits_watcher_main(input, paths, job_cancel, run_stop, signal);
    } catch (...) {
      abnormal = true;
      core::request_cancel(run_stop);
    }
  });
  const std::filesystem::path error_path = paths.empty() ? input.ffmpeg : paths.front().path;
  if (!watcher) {
    return std::unexpected(
        core::error_from_io("start media limit watcher", error_path, watcher.error(), false));
  }
  // The watcher is stopped and joined on every way out, an unwinding one too.
  struct Joiner {
    StopSignal& signal;
    std::thread& thread;
    ~Joiner() {
      {
        std::lock_guard lock(signal.mutex);
        signal.stop = true;
      }
      signal.changed.notify_all();
      thread.join();
    }
  };
  std::optional<RunOutcome> outcome;
  {
    // The inner scope forces the join before `abnormal` and `watched` are read below.
    Joiner joiner{signal, *watcher};
    outcome = run();
  }
  if (abnormal) {
    return std::unexpected(core::error_new(core::ErrorKind::Io, "join media limit watcher",
                                           error_path, "watcher failed"));
  }
  return WatchedRun{std::move(*outcome), std::move(watched)};
}

}  // namespace quorvanta::engines::media
