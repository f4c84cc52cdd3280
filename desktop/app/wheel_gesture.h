// The update side of the wheel: gesture events of the X11 observer drive the
// wheel session and the wheel window; a drop is checked and routed (planning
// and submission in the background, editors, the panel, the shelf, the
// checksums and duplicates windows, or the HUD's failure card); the clock
// advances dwells. Interface thread only.
#pragma once

#include "desktop/app/app_state.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::app {

using AppTask = ui::Task<Message>;

// The wheel key settings of the preferences; every key unbound while the
// wheels are hidden.
wheel::WheelKeySettings wheel_key_settings(const App& app);

// The layout the hit test uses: the shown ring with the tab row.
wheel::WheelLayout wheel_current_layout(const App& app);

AppTask wheel_gesture_event(App& app, const platform::GestureMessage& message);
AppTask wheel_clock_tick(App& app, Instant now);

// The wheel window's placement answered: reports a failure, or takes the
// window's real top-left corner for hit-testing drops.
AppTask wheel_window_shown(App& app, const msg::WheelWindowShow& shown);

// The dragged files' total size arrived: the header shows it when it belongs
// to the drag under way (a drag with a folder has none).
AppTask wheel_payload_measured(App& app, const msg::PayloadSizeMeasured& measured);
// Moves the dropped items into the chosen folder; nothing when none was chosen.
AppTask wheel_move_destination(App& app, const msg::WheelMoveDestination& chosen);

// The keys and trigger mode the gesture observer works with.
platform::TriggerConfig wheel_trigger_config(const App& app);
// A setting of the wheel changed: raises the configuration generation and
// sends the observer the new configuration while it runs.
AppTask app_apply_setting(App& app);

// Attaches the observer to the wheel window once its id is known.
AppTask attach_gesture_overlay(App& app);
AppTask wheel_attach_result(App& app, const std::expected<void, std::string>& result);

// Counts the uses of wheel drops whose batches were submitted since.
void wheel_learn_from_submission(App& app);

// Opens the window an operation's route leads to (`panel::tool_editor_kind`
// codes 2 to 11): its editor, the shelf, the checksums or duplicates window.
// The wheel's drops and the panel share these openers.
AppTask open_operation_route(App& app, std::uint8_t code, const std::string& operation,
                             std::vector<Path> paths);
// Opens the editor window of a tool (or a recipe's tool) for these files.
AppTask open_editor_window(App& app, std::string tool, std::vector<Path> paths);

// The feedback of a drop (haptic, sound), each as its setting says.
void app_queue_drop_feedback(App& app);

// The engines the wheel ranks and plans with (the built-in set until boot
// gives the full registry).
std::shared_ptr<const core::EngineRegistry> wheel_engines(App& app);

}  // namespace quorvanta::desktop::app
