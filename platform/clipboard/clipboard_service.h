// The clipboard service: one long-lived thread, `quorvanta-clipboard`, opens
// the session's clipboard once, keeps it open (content on X11 and Wayland is
// served by the program that set it) and performs every write for the rest of
// the program. Callers hold a handle, send a request and wait for its answer.
//
// Handles are cheap to copy and may be shared between threads; the service
// ends when the last handle is gone. Every wait is bounded by the options'
// timeout, so a stuck display server cannot block a caller for ever.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard_backend.h"
#include "platform/clipboard/clipboard_paths.h"

namespace quorvanta::platform {

inline constexpr std::string_view kClipboardStoppedText = "Clipboard ownership service stopped";
inline constexpr std::string_view kClipboardStartStoppedText = "Clipboard service stopped during startup";

class ClipboardService {
 public:
  struct Shared;
  explicit ClipboardService(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

// Opens the clipboard on a new thread; a handle, or the reason there is none.
std::expected<ClipboardService, std::string> start_clipboard_service(ClipboardOptions options = {});

// For tests: the same with a backend of the caller's choosing (opened on the
// service thread).
using ClipboardOpener =
    std::function<std::expected<std::unique_ptr<ClipboardBackend>, std::string>(const ClipboardOptions&)>;
std::expected<ClipboardService, std::string> start_clipboard_service_with(ClipboardOpener opener,
                                                                          ClipboardOptions options);

// Puts a text on the clipboard.
std::expected<void, std::string> clipboard_service_request(const ClipboardService& service, std::string text);

// Puts files on the clipboard as a file list; what was placed and skipped.
std::expected<ClipboardPathsOutcome, std::string> clipboard_service_copy_paths(
    const ClipboardService& service, std::vector<std::filesystem::path> paths);

}  // namespace quorvanta::platform
