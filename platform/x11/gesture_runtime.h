// Attaching the drag-gesture observer to the wheel window, and detaching it.
//
// The runtime handle lives in a slot of the thread that attached it (the
// interface thread); only that thread starts, keeps and drops it. Dropping
// the handle stops the observer thread: Stop is sent and the thread joined
// when it ends within 300 ms; otherwise its socket is cut and it is joined
// when it then ends within another 300 ms, or detached.
#pragma once

#include <cstdint>
#include <expected>

#include "platform/x11/gesture_observer.h"
#include "platform/x11/gesture_types.h"

namespace quorvanta::platform {

// Starts `quorvanta-x11-gesture` for `wheel_window`. Does not wait for the
// connection: its failures arrive as a Failed event. Fails at once with
// AttachOverlay "already attached" when this thread already holds a runtime,
// or StartObserver when the thread cannot be spawned.
std::expected<void, X11GestureError> start_x11_gesture_runtime(
    std::uint32_t wheel_window, GestureMessageSender app, GestureObserverOptions options = {});

// Clears the active flag and the observer's sender, and drops this thread's
// runtime. Does nothing when nothing is attached.
void gesture_observer_disconnect();

enum class GestureAttach { Attached, NotX11Session };

// What the application shell does once the wheel window exists: on an X11
// session start the runtime and send it the configuration; elsewhere (a
// Wayland session) leave the observer off.
std::expected<GestureAttach, X11GestureError> attach_x11_gesture_to_window(
    std::uint32_t wheel_window, GestureMessageSender app, std::uint64_t generation,
    TriggerConfig config, GestureObserverOptions options = {});

}  // namespace quorvanta::platform
