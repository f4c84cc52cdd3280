// The wheel window's content as the application shows it: which session the
// canvas draws (the current drag's, or a neutral wheel while its files are
// read) and the canvas element. Interface thread only.
#pragma once

#include <memory>

#include "desktop/app/look_names.h"
#include "desktop/wheel/wheel_canvas.h"

namespace quorvanta::desktop::app {

struct App;

// The session the wheel window draws: the current drag's own session once
// its files arrived, else a neutral one (flagged `reading`) that shows the
// wheel chosen so far.
struct WheelDrawn {
  std::shared_ptr<const wheel::WheelSession> session;
  bool reading = false;
};
WheelDrawn wheel_drawn_session(const App& app);

// The wheel window's content: the canvas over a copy of the session.
Element wheel_view(const App& app, const AppPalette& palette);

}  // namespace quorvanta::desktop::app
