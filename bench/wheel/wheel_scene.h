// A wheel scene for the benchmark and the renderer: the Qt application with
// the embedded fonts, and one drag of a PNG shown as a painted wheel.
#pragma once

#include <QGuiApplication>
#include <QImage>

#include <memory>

#include "desktop/look/palette.h"
#include "desktop/wheel/wheel_session.h"

namespace quorvanta::bench {

// Creates the offscreen application and registers the fonts; the caller
// destroys the application before leaving main.
std::unique_ptr<QGuiApplication> wheel_scene_init(int& argc, char** argv);

// From the gesture to the first frame: starts a session for `files`, builds
// the wheel `kind` and paints it.
QImage gesture_to_first_paint(desktop::wheel::WheelSession& session,
                              const std::vector<desktop::wheel::DraggedItem>& files,
                              desktop::wheel::WheelKind kind, bool dark,
                              std::optional<std::size_t> hovered);

}  // namespace quorvanta::bench
