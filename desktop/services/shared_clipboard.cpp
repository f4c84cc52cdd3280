/*
 * Starts the clipboard on the first call through a function-local static; concurrent first callers
 * wait for that start.
 */
#include "desktop/services/shared_clipboard.h"

#include "desktop/services/clipboard_handle.h"

namespace quorvanta::desktop::services {

jobs::ClipboardHandle shared_desktop_clipboard() {
  static const jobs::ClipboardHandle handle = start_desktop_clipboard();
  return handle;
}

}  // namespace quorvanta::desktop::services
