// The desktop's clipboard as its tasks see it: the running clipboard service
// (started once, kept for the program's life), or its start-up failure.
#pragma once

#include <expected>
#include <string>

#include "desktop/jobs/small_tasks.h"
#include "platform/clipboard/clipboard_service.h"

namespace quorvanta::desktop::services {

// The copy task's handle over a started service, or carrying the failure.
jobs::ClipboardHandle clipboard_handle(const std::expected<platform::ClipboardService, std::string>& started);

// Starts the service the desktop keeps and serves from its own thread.
jobs::ClipboardHandle start_desktop_clipboard();

}  // namespace quorvanta::desktop::services
