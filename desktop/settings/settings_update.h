// The settings window's behaviour: each message changes the window state and
// the application's settings record at once, and answers a task plus the
// effects only the shell can carry out (the gesture configuration, the
// panel's offers, the progress window). Nothing here writes the settings
// file: the shell saves a changed record after every message. Interface
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/engine_registry.h"
#include "desktop/dialogs/dialog_request.h"
#include "desktop/persist/settings_record.h"
#include "desktop/settings/settings_state.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::settings {

using SettingsTask = ui::Task<Message>;

// What the window edits and reaches beside its own state.
struct SettingsEnv {
  persist::SettingsRecord& prefs;
  bool show_progress = true;  // as the shell shows it
  // True only while the drag-gesture observer of an X11 session runs.
  bool wheels_available = false;
  // The application's engines; the processor option replaces them.
  std::shared_ptr<const core::EngineRegistry>* engines = nullptr;
  // Hands a new registry to the worker pool for the jobs started from now on.
  std::function<void(const core::EngineRegistry&)> hand_to_pool;
  dialogs::DialogFacility dialogs;
};

// What the shell does after the message.
struct SettingsEffects {
  bool reapply_gestures = false;       // send the observer the keys and trigger mode again
  bool reset_wheel_drag = false;       // the wheels were shown or hidden
  bool learned_order_changed = false;  // pending uses are dropped, offers recomputed
  bool engines_changed = false;        // the registry was replaced
  bool check_for_updates = false;      // open the download page
  std::optional<bool> show_progress;
  std::optional<bool> reveal_after_convert;
  std::optional<std::uint8_t> play_sound;  // a preview's cue
  bool operator==(const SettingsEffects&) const = default;
};

struct SettingsStep {
  SettingsTask task;
  SettingsEffects effects;
  SettingsStep& append(SettingsStep other);
};

SettingsStep settings_update(SettingsWindowState& state, SettingsEnv& env, Message message);

// Focuses "settings-" + the focus id and scrolls the page so it shows.
SettingsTask settings_focus_task(const std::string& focus_id);

// Applies the background-removal option to the engines: a new registry with
// the processor-only option, handed to the pool, the rows and credits
// recomputed. False when the value is already the stored one.
bool settings_apply_engine_option(SettingsWindowState& state, SettingsEnv& env, bool cpu_only);

// Gives the ring being captured the key slot (0 Shift, 1 Ctrl, 2 Alt) or
// none: the rule that one key serves one ring. Answers whether the key slots
// changed (the capture then ended).
bool settings_assign_ring_key(SettingsWindowState& state, persist::KeySlots& key_slots, std::optional<std::uint8_t> slot);

// The key slot's name on Linux: "Shift", "Ctrl", "Alt".
std::string_view slot_name(std::uint8_t slot);

// Asks once, in the background, whether feedback sounds can be heard;
// none once known, while asking, or without a probe.
SettingsTask settings_sound_check_task(SettingsWindowState& state);

// Starts a launch-at-login operation (0 off, 1 on, 2 refresh) unless one
// runs; none without a service.
SettingsTask settings_login_task(SettingsWindowState& state, std::uint8_t operation);

}  // namespace quorvanta::desktop::settings
