// The session clipboard as the clipboard service uses it: open it once, set a
// text, set a file list (`text/uri-list`), read the file list back.
//
// A backend is used by the service thread only. Backends that serve the
// clipboard themselves (X11) expose a descriptor to wait on and a dispatch
// step that answers other programs' requests.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace quorvanta::platform {

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;

  virtual std::expected<void, std::string> set_text(const std::string& text) = 0;
  virtual std::expected<void, std::string> set_file_list(const std::string& uri_list) = 0;
  virtual std::expected<std::string, std::string> get_file_list() = 0;

  // A descriptor that becomes readable when the backend has work, or -1.
  virtual int wait_descriptor() const { return -1; }
  // Answers whatever arrived; false when the backend's connection is gone.
  virtual bool dispatch() { return true; }
};

// How content outlives the program that set it.
enum class ClipboardMode {
  // This process serves the clipboard for as long as the service runs (the
  // desktop application).
  Served,
  // A detached helper program (xclip, wl-copy) is handed the content and
  // keeps serving it after this process ends (the command-line tool).
  HandedOff,
};

struct ClipboardOptions {
  ClipboardMode mode = ClipboardMode::Served;
  // The bound of every wait for the display server or a helper program.
  std::chrono::milliseconds timeout{5000};
};

// Opens the clipboard of this session: Wayland when WAYLAND_DISPLAY is set
// (wl-copy and wl-paste), else X11. The failure is the library's text.
std::expected<std::unique_ptr<ClipboardBackend>, std::string> open_session_clipboard(const ClipboardOptions& options);

}  // namespace quorvanta::platform
