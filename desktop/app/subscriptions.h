// What reaches the update without a click: keyboard and window events of
// the toolkit (filtered here), the HUD clock "quorvanta-hud-clock" (while
// something moves with time) and the trim clock "quorvanta-trim-clock" (while a trim editor
// plays). Job events arrive from "quorvanta-events" through the loop's
// sender. Interface thread, except the clock threads.
#pragma once

#include <optional>
#include <vector>

#include "desktop/app/app_state.h"
#include "desktop/ui/host_window.h"
#include "desktop/ui/subscription.h"

namespace quorvanta::desktop::app {

// The wheel window's id as the event filter sees it (process-wide).
void set_wheel_window_slot(std::optional<WindowId> id);
std::optional<WindowId> wheel_window_slot();

// Toolkit events into messages: uncaptured key presses; captured ones only
// for Tab, Escape and Ctrl with one of "+ , - 0 = W w"; modifier changes;
// file drags over the wheel window as WheelWindowFileDrag; every other
// window event as WindowEvent.
std::optional<Message> app_filter_runtime_event(const ui::RuntimeEvent& event);

// Whether anything moves with time: HUD rows (elapsed and remaining times,
// fades), a wheel on screen (dwell timers) or a checksum row's "Copied"
// mark. An idle application has no clock and does no work.
bool app_needs_clock(const App& app);

std::vector<ui::Subscription<Message>> app_subscription(const App& app);

// A clock thread named `name` sending `make(now)` every `period` through the
// sender, dropping ticks while the previous one is undelivered; stops when
// the returned function runs or the loop is gone.
ui::Subscription<Message> clock_subscription(std::string identity, std::string thread_name,
                                             std::chrono::milliseconds period,
                                             std::function<Message(Instant)> make);

}  // namespace quorvanta::desktop::app
