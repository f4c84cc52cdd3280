#include "desktop/app/wheel_window.h"

#include "desktop/app/app_state.h"
#include "desktop/app/wheel_gesture.h"

namespace quorvanta::desktop::app {

using wheel::WheelKind;
using wheel::WheelSession;

WheelDrawn wheel_drawn_session(const App& app) {
  const WheelSession& s = app.wheel.session;
  // A session that is finished, empty or another drag's is never drawn: the
  // window can be shown before this drag's files have been read.
  if (s.session_id == app.wheel.drag && s.wheel != WheelKind::None && !s.finished) {
    return {std::make_shared<const WheelSession>(s), false};
  }
  auto neutral = std::make_shared<WheelSession>();
  neutral->wheel = app.wheel.pending;
  return {std::move(neutral), true};
}

Element wheel_view(const App& app, const AppPalette& palette) {
  WheelDrawn drawn = wheel_drawn_session(app);
  auto program = std::make_shared<wheel::WheelCanvas<Message>>(std::move(drawn.session), wheel_key_settings(app),
                                                               palette, drawn.reading);
  return ui::canvas<Message>(std::move(program), ui::Length::fixed(436), ui::Length::fixed(520))
      .id("wheel-canvas");
}

}  // namespace quorvanta::desktop::app
