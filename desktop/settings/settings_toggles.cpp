/*
 * Wraps a toggle's on or off state in the message that stores it, touching no state itself. The
 * functions share one signature, so the view can take them as plain ToggleCallback pointers and
 * call them more than once.
 */
#include "desktop/settings/settings_toggles.h"

namespace quorvanta::desktop::settings {

Message toggle_show_progress(bool on) { return msg::SetShowProgress{on}; }
Message toggle_sound_effects(bool on) { return msg::SetSoundEffects{on}; }
Message toggle_haptic_feedback(bool on) { return msg::SetHapticFeedback{on}; }
Message toggle_background_removal_cpu_only(bool on) { return msg::SetBackgroundRemovalCpuOnly{on}; }
Message toggle_launch_at_login(bool on) { return msg::SetLaunchAtLogin{on}; }
Message toggle_show_wheels(bool on) { return msg::SetShowWheels{on}; }
Message toggle_most_used_first(bool on) { return msg::SetMostUsedFirst{on}; }
Message toggle_reveal_after_convert(bool on) { return msg::SetRevealAfterConvert{on}; }

}  // namespace quorvanta::desktop::settings
