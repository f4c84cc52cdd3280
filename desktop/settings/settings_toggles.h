// The change callbacks of the settings window's eight toggles: each turns
// the toggle's new state into the message for its setting. The view uses a
// callback twice: as the toggle's change callback, and with the opposite of
// the shown state for the message that Space sends from the keyboard.
#pragma once

#include "desktop/settings/settings_message.h"

namespace quorvanta::desktop::settings {

using ToggleCallback = Message (*)(bool);

Message toggle_show_progress(bool on);
Message toggle_sound_effects(bool on);
Message toggle_haptic_feedback(bool on);
Message toggle_background_removal_cpu_only(bool on);
Message toggle_launch_at_login(bool on);
Message toggle_show_wheels(bool on);
Message toggle_most_used_first(bool on);
Message toggle_reveal_after_convert(bool on);

}  // namespace quorvanta::desktop::settings
