// The element type the main window's views build: elements that send the
// main window's own message.
#pragma once

#include "desktop/panel/panel_message.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::panel {

using Element = ui::Element<Message>;

}  // namespace quorvanta::desktop::panel
