// Bodies of the small background tasks: revealing outputs, measuring a
// payload, copying files to the clipboard, delays, and letting the pool forget
// finished jobs. Each runs once on a background thread and answers a value or
// a sentence for the user.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/job/cancel_flag.h"
#include "core/pool/worker_pool.h"
#include "platform/x11/observer_transport.h"

namespace quorvanta::desktop::jobs {

using TaskAnswer = std::expected<void, std::string>;

TaskAnswer reveal_path_task(const std::filesystem::path& path);
// Opens the maker's download page (`address`, an https address) in the browser.
TaskAnswer open_download_page_task(std::string_view address);
// Stops at the first failure; the paths after it are not revealed.
TaskAnswer reveal_paths_task(const std::vector<std::filesystem::path>& paths);

inline constexpr std::string_view kNoFileManagerText =
    "No file manager answered, so outputs are not shown in Files during this session.";

// Shows new outputs after converting, as the setting asks. Once no file
// manager answered (here or on a "Show in Files"), it says so once and then
// stays quiet for the rest of the session.
TaskAnswer reveal_outputs_task(const std::vector<std::filesystem::path>& paths);

// Forgets that no file manager answered (tests).
void forget_missing_file_manager();

// Total bytes of regular files: "Read payload size '{}': {}", "Folder size is
// unknown", "Payload size exceeds display range".
std::expected<std::uint64_t, std::string> payload_size_task(const std::vector<std::filesystem::path>& paths);

// The regular files inside a folder and its subfolders, links not followed:
// how many and their bytes. With `entry_limit`, the walk stops after that
// many entries and says it is not `complete`. None when the folder cannot be
// read or the sum overflows.
struct FolderContents {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool complete = true;
  bool operator==(const FolderContents&) const = default;
};
std::optional<FolderContents> count_folder_contents(const std::filesystem::path& folder,
                                                    std::optional<std::uint64_t> entry_limit = std::nullopt);

// The bytes of `count_folder_contents` without a limit.
std::optional<std::uint64_t> folder_contents_size(const std::filesystem::path& folder);

// The clipboard service as the copy tasks see it: its start-up failure, or
// the operations that offer paths as copied files and a text as text.
struct ClipboardHandle {
  std::optional<std::string> start_error;
  std::function<TaskAnswer(const std::vector<std::filesystem::path>&)> copy_files;
  std::function<TaskAnswer(const std::string&)> copy_text;
};
TaskAnswer copy_files_task(const std::vector<std::filesystem::path>& paths, const ClipboardHandle& clipboard);
// Puts a text (a checksum, a colour value) on the clipboard.
TaskAnswer copy_text_task(const std::string& text, const ClipboardHandle& clipboard);

void delay_task();
void delay_until_task(std::chrono::steady_clock::time_point until);
// "Preview canceled" when the flag is set after the 250 ms wait.
TaskAnswer preview_debounce_task(const std::shared_ptr<std::atomic<bool>>& cancel);
// The same wait on a job's cancel flag (set once it has left Running).
TaskAnswer preview_debounce_task(const core::CancelFlag& cancel);

void take_finished_jobs_task(core::WorkerPool& pool, const std::vector<core::JobId>& jobs);

// The wheel's requests to the X11 gesture observer, kept off the interface
// thread: show or hide the wheel; place it around a point.
std::expected<void, std::string> gesture_request_task(bool show);
std::expected<std::optional<platform::GesturePoint>, std::string> gesture_payload_request_task(
    std::optional<platform::GesturePoint> point);

}  // namespace quorvanta::desktop::jobs
