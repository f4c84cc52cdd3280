// The shelf window's message. Until the window is built it is the shell's
// stand-in: the requests the application itself sends the window.
#pragma once

#include "desktop/ui/window_message.h"

namespace quorvanta::desktop::shelf {

struct Tag {};
using Message = ui::WindowMessage<Tag>;

}  // namespace quorvanta::desktop::shelf
