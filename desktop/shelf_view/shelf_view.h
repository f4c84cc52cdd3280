// The shelf window's view. Pure function; interface thread.
#pragma once

#include "desktop/look/palette.h"
#include "desktop/shelf_view/shelf_message.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::shelf {

ui::Element<Message> shelf_view(const look::Theme& theme);

}  // namespace quorvanta::desktop::shelf
