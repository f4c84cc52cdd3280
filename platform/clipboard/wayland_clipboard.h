// The Wayland clipboard through wl-copy and wl-paste (wl-clipboard): wl-copy
// keeps serving the content in the background after it returns, so content
// outlives this process in both modes.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/clipboard/clipboard_backend.h"

namespace quorvanta::platform {

std::expected<std::unique_ptr<ClipboardBackend>, std::string> open_wayland_clipboard(const ClipboardOptions& options);

}  // namespace quorvanta::platform
