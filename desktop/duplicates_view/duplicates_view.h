// The duplicates window's view. Pure functions; interface thread.
#pragma once

#include <string>

#include "desktop/duplicates/duplicates_message.h"
#include "desktop/duplicates/duplicates_state.h"
#include "desktop/duplicates/duplicates_update.h"
#include "desktop/look/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::duplicates {

ui::Element<Message> duplicates_view(const DuplicatesWindow& window, const look::Theme& theme);

}  // namespace quorvanta::desktop::duplicates
