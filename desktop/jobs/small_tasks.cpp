/*
 * Runs small blocking jobs and turns their outcomes into a value or a sentence to show. The reveal
 * tasks share one atomic flag: either kind can set it, but only the reveal after converting goes
 * quiet because of it. The measuring tasks use the error_code forms of the filesystem calls they
 * make, and check sums before adding. The clipboard tasks work through the handle they are given,
 * and the debounce tasks differ only in how they read their cancel flag.
 */
#include "desktop/jobs/small_tasks.h"

#include <fmt/format.h>

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <thread>

#include "core/error/utf8.h"
#include "platform/launch/reveal.h"
#include "platform/launch/url_open.h"

namespace quorvanta::desktop::jobs {
namespace {

// Set once no file manager answered: showing every output after converting
// would only repeat that failure, so the session stops trying.
std::atomic<bool> file_manager_missing{false};

// xdg-open's status 3 is "a required tool could not be found".
bool means_no_file_manager(const platform::RevealError& error) {
  // The exit code can only be read from a wait status that reports a normal exit, so a child ended
  // by a signal never counts as a missing file manager. A launch that fails with ENOENT does
  // count, because the program itself was not found.
  if (error.kind == platform::RevealError::Kind::Exit) {
    return WIFEXITED(error.wait_status) && WEXITSTATUS(error.wait_status) == 3;
  }
  return error.kind == platform::RevealError::Kind::Launch && error.io &&
         error.io->raw_os_error() == ENOENT;
}

}  // namespace

// Sets the flag but never reads it, so a direct request tries again, and reports again, even after
// an earlier one found no file manager. A success leaves the flag as it was.
TaskAnswer reveal_path_task(const std::filesystem::path& path) {
  if (const auto error = platform::reveal_in_file_manager(path)) {
    if (means_no_file_manager(*error)) {
      file_manager_missing = true;
      return std::unexpected(std::string(kNoFileManagerText));
    }
    return std::unexpected(platform::reveal_error_text(*error));
  }
  return {};
}

TaskAnswer reveal_outputs_task(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    // Read before each path because another task may set the flag midway. The remaining paths are
    // then skipped and the answer is success, which keeps the task quiet.
    if (file_manager_missing) return {};
    if (const auto error = platform::reveal_in_file_manager(path)) {
      // Other failures end the loop with their own text and leave the flag alone, so later outputs
      // are still tried. For a missing file manager, the atomic exchange lets just one of several
      // concurrent output reveals see false and report it.
      if (!means_no_file_manager(*error)) return std::unexpected(platform::reveal_error_text(*error));
      // Said once, by whichever reveal found out first.
      if (file_manager_missing.exchange(true)) return {};
      return std::unexpected(std::string(kNoFileManagerText));
    }
  }
  return {};
}

void forget_missing_file_manager() { file_manager_missing = false; }

TaskAnswer open_download_page_task(std::string_view address) {
  if (const auto error = platform::open_https_url(address)) {
    return std::unexpected(platform::open_url_error_text(*error));
  }
  return {};
}

TaskAnswer reveal_paths_task(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    if (auto revealed = reveal_path_task(path); !revealed) return revealed;
  }
  return {};
}

std::expected<std::uint64_t, std::string> payload_size_task(const std::vector<std::filesystem::path>& paths) {
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    std::error_code error;
    // This status follows links, so a link to a regular file is measured by its target.
    const auto status = std::filesystem::status(path, error);
    if (error) {
      return std::unexpected(
          fmt::format("Read payload size '{}': {}", core::utf8_lossy(path.string()), error.message()));
    }
    if (!std::filesystem::is_regular_file(status)) return std::unexpected(std::string("Folder size is unknown"));
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error) {
      return std::unexpected(
          fmt::format("Read payload size '{}': {}", core::utf8_lossy(path.string()), error.message()));
    }
    // Compares before adding, since an unsigned sum would wrap silently. With total at max - 10, a
    // size of 10 still fits, while 11 is refused because max - 11 is below total.
    if (total > std::numeric_limits<std::uint64_t>::max() - size) {
      return std::unexpected(std::string("Payload size exceeds display range"));
    }
    total += size;
  }
  return total;
}

std::optional<FolderContents> count_folder_contents(const std::filesystem::path& folder,
                                                    std::optional<std::uint64_t> entry_limit) {
  namespace fs = std::filesystem;
  std::error_code error;
  // With no options set, a subfolder that denies permission is an error rather than being skipped,
  // so the whole count answers none instead of a sum that is too small.
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
  FolderContents contents;
  std::uint64_t entries = 0;
  while (!error && it != fs::recursive_directory_iterator()) {
    // Tested before the entry is counted, and folders and links use up the limit too. With a limit
    // of 3, a folder of three entries leaves the loop as complete, while a fourth entry returns
    // with complete false and the first three accounted for.
    if (entry_limit && entries == *entry_limit) {
      contents.complete = false;
      return contents;
    }
    ++entries;
    // Links are neither followed nor counted; the iterator does not enter them.
    const fs::file_status status = it->symlink_status(error);
    if (!error && fs::is_regular_file(status)) {
      const std::uint64_t size = it->file_size(error);
      if (error || contents.bytes > std::numeric_limits<std::uint64_t>::max() - size) return std::nullopt;
      contents.bytes += size;
      ++contents.files;
    }
    if (error) return std::nullopt;
    // The error_code form reports a failed step instead of throwing. The loop then stops, and the
    // check after it tells that failure from a normal end.
    it.increment(error);
  }
  if (error) return std::nullopt;
  return contents;
}

std::optional<std::uint64_t> folder_contents_size(const std::filesystem::path& folder) {
  const auto contents = count_folder_contents(folder);
  if (!contents) return std::nullopt;
  return contents->bytes;
}

TaskAnswer copy_files_task(const std::vector<std::filesystem::path>& paths, const ClipboardHandle& clipboard) {
  std::vector<std::filesystem::path> kept;
  for (const auto& path : paths) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Paths that have vanished or are neither file nor folder are dropped without a message. If
    // none remain, the task succeeds before looking at the clipboard, so a start-up failure is not
    // reported.
    if (!error && (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status))) {
      kept.push_back(path);
    }
  }
  if (kept.empty()) return {};
  if (clipboard.start_error) return std::unexpected(*clipboard.start_error);
  if (!clipboard.copy_files) return std::unexpected(std::string("Clipboard service unavailable"));
  return clipboard.copy_files(kept);
}

TaskAnswer copy_text_task(const std::string& text, const ClipboardHandle& clipboard) {
  // The start-up failure goes first because it says more than the general text. The next check
  // matters because calling an empty std::function throws.
  if (clipboard.start_error) return std::unexpected(*clipboard.start_error);
  if (!clipboard.copy_text) return std::unexpected(std::string("Clipboard service unavailable"));
  return clipboard.copy_text(text);
}

void delay_task() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

void delay_until_task(std::chrono::steady_clock::time_point until) { std::this_thread::sleep_until(until); }

namespace {

// The debounced previews' wait: 250 ms, then whether it was called off.
TaskAnswer debounce_wait(const std::function<bool()>& cancelled) {
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // The flag is read once, after the full wait; setting it earlier does not shorten the sleep.
  if (cancelled()) return std::unexpected(std::string("Preview canceled"));
  return {};
}

}  // namespace

TaskAnswer preview_debounce_task(const std::shared_ptr<std::atomic<bool>>& cancel) {
  // A null flag means the wait cannot be called off. Capturing by reference is fine because the
  // lambda is used only before this call returns.
  return debounce_wait([&cancel] { return cancel && cancel->load(); });
}

TaskAnswer preview_debounce_task(const core::CancelFlag& cancel) {
  return debounce_wait([&cancel] { return cancel && cancel->load() != core::CancelState::Running; });
}

void take_finished_jobs_task(core::WorkerPool& pool, const std::vector<core::JobId>& jobs) {
  for (core::JobId job : jobs) core::job_pool_forget_job(pool, job);
}

std::expected<void, std::string> gesture_request_task(bool show) {
  return platform::gesture_observer_call_simple(show);
}

std::expected<std::optional<platform::GesturePoint>, std::string> gesture_payload_request_task(
    std::optional<platform::GesturePoint> point) {
  return platform::gesture_observer_call_payload(point);
}

}  // namespace quorvanta::desktop::jobs
