// The settings window's own styles: a sidebar entry (a ghost row that
// shows the page it stands for as selected) and the look of its toggles.
// Pure functions; safe on any thread.
#pragma once

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// Ghost (kind 5) with the active flag; selected: background `accent_soft`,
// text `accent`.
ButtonStyle style_settings_item(const Theme& theme, ButtonStatus status, bool selected, bool active);

// A switch: accent track when on, muted with a strong border when off;
// muted text and track while disabled.
ui::ToggleStyle style_settings_toggle(const Theme& theme, ButtonStatus status, bool checked);

}  // namespace quorvanta::desktop::look
