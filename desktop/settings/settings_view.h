// The settings window's view: its page with id "settings-page". Pure
// function; interface thread.
#pragma once

#include <optional>
#include <string>

#include "desktop/look/palette.h"
#include "desktop/settings/settings_message.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::settings {

// `notice`: a sentence the window shows in place of its detail line.
ui::Element<Message> settings_view(const look::Theme& theme, const std::optional<std::string>& notice);

}  // namespace quorvanta::desktop::settings
