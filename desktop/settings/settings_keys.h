// The settings window from the keyboard: Tab and Shift+Tab walk the focus
// targets of the page shown (wrapping), Space activates the focused control,
// the arrow keys move through the sidebar, and a wheel key is captured from
// the modifier keys. Ctrl and Alt are taken when they go down, Shift when it
// comes up after being pressed alone (so Shift+Tab is not taken for Shift).
// Interface thread only.
#pragma once

#include <cstdint>

#include "desktop/settings/settings_update.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::settings {

// A key as the capture sees it.
enum class CaptureKey : std::uint8_t { Shift, Ctrl, Alt, Super, Escape, Other };

// A key press in the settings window with the modifiers held.
SettingsStep settings_on_event(SettingsWindowState& state, SettingsEnv& env, const ui::Key& key,
                               std::uint32_t modifiers);

// The modifier set of the settings window changed.
SettingsStep settings_on_modifiers_changed(SettingsWindowState& state, SettingsEnv& env, std::uint32_t modifiers);

// A key pressed during a capture: Shift, Ctrl and Alt go to their slots,
// Escape ends the capture, any other key asks for one of the three.
// Answers whether the key slots changed.
bool settings_capture_key(SettingsWindowState& state, CaptureKey key, persist::KeySlots& key_slots);

// Ends an open capture (the focus goes to the ring's "Change…", the notice
// is cleared) and forgets the modifier state. True when a capture ended.
bool settings_end_capture(SettingsWindowState& state);

}  // namespace quorvanta::desktop::settings
