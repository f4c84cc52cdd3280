// The X11 CLIPBOARD selection through a private xcb connection and window:
// ownership with TARGETS, UTF8_STRING, text/plain;charset=utf-8 and
// text/uri-list (INCR for large content), and reading a selection back.
//
// Used by one thread. Every wait for the server is bounded by the timeout;
// a server that stops answering makes the operation fail.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "platform/clipboard/clipboard_backend.h"

namespace quorvanta::platform {

std::expected<std::unique_ptr<ClipboardBackend>, std::string> open_x11_clipboard(const ClipboardOptions& options);

}  // namespace quorvanta::platform
