// The one clipboard service the desktop's windows copy text through: started
// on the first copy (on that copy's thread) and kept for the rest of the
// program, so what was copied stays on the clipboard after the window that
// copied it closed. Thread-safe.
#pragma once

#include "desktop/jobs/small_tasks.h"

namespace quorvanta::desktop::services {

// The shared handle; a start-up failure is kept and answered by every copy.
jobs::ClipboardHandle shared_desktop_clipboard();

}  // namespace quorvanta::desktop::services
