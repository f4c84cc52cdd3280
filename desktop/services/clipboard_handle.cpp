/*
 * Turns a started clipboard service, or the text of its failed start, into the handle the copy
 * tasks use; after a failure only start_error is filled in here.
 */
#include "desktop/services/clipboard_handle.h"

namespace quorvanta::desktop::services {

jobs::ClipboardHandle clipboard_handle(const std::expected<platform::ClipboardService, std::string>& started) {
  jobs::ClipboardHandle handle;
  if (!started) {
    handle.start_error = started.error();
    return handle;
  }
  // Both lambdas hold their own copy of the service, because the handle outlives `started`, a
  // temporary in start_desktop_clipboard.
  handle.copy_files = [service = *started](const std::vector<std::filesystem::path>& paths) -> jobs::TaskAnswer {
    auto placed = platform::clipboard_service_copy_paths(service, paths);
    if (!placed) return std::unexpected(placed.error());
    return {};
  };
  handle.copy_text = [service = *started](const std::string& text) -> jobs::TaskAnswer {
    return platform::clipboard_service_request(service, text);
  };
  return handle;
}

jobs::ClipboardHandle start_desktop_clipboard() { return clipboard_handle(platform::start_clipboard_service()); }

}  // namespace quorvanta::desktop::services
