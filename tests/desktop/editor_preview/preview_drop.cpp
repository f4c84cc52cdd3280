#include "tests/desktop/editor_preview/preview_drop.h"

#include "platform/x11/wheel_handoff.h"
#include "tests/desktop/wheel/wheel_drive.h"
#include "tests/support/wheel_route.h"

namespace quorvanta::desktop::app::testing {
namespace {

using quorvanta::testing::Modifier;
namespace g = platform::gesture;

// One gesture of the replayed drag (its session is 1). The opened editor's
// own background work (a media editor's load, filmstrip and frame) is left
// to the interface loop: run here, it would hold the loop back until it all
// ended, and its clock could not tick.
void handle(App& app, platform::GestureEvent event, AppTask& loop) {
  handle_all(app, msg::X11GestureEvent{gesture(std::move(event), 1)}, false, &loop, true);
}

}  // namespace

std::expected<AppTask, std::string> replay_wheel_drop(App& app, std::string_view operation,
                                                      const std::vector<Path>& files) {
  if (!app.wheel.engines) return std::unexpected(std::string("no engines"));
  // The wheel that offers the operation, and the key that opens it.
  std::optional<Modifier> modifier;
  std::optional<quorvanta::testing::WheelRoute> route;
  std::string wheels;
  for (const Modifier m : {Modifier::Shift, Modifier::Ctrl, Modifier::Alt}) {
    const wheel::WheelKind kind = quorvanta::testing::wheel_for_modifier(app.prefs, m);
    if (kind == wheel::WheelKind::None) continue;
    const auto session = quorvanta::testing::wheel_session_for(app.prefs, *app.wheel.engines, files, kind);
    auto found = quorvanta::testing::wheel_route(session, operation);
    if (found) {
      modifier = m;
      route = *found;
      break;
    }
    wheels += (wheels.empty() ? "" : ", ") + std::string(wheel::wheel_title(kind));
  }
  if (!route && wheels.empty()) return std::unexpected(std::string("the wheels are hidden in the settings"));
  if (!route) {
    return std::unexpected(std::string(operation) + " is offered for these files on none of the wheels (" +
                           wheels + ")");
  }

  const wheel::WheelKind kind = quorvanta::testing::wheel_for_modifier(app.prefs, *modifier);
  AppTask loop;
  const double cx = 640, cy = 450;  // where the drag is when the key is pressed
  handle(app, g::Started{}, loop);
  handle(app, g::ModifierRing{cx, cy, static_cast<std::uint8_t>(kind)}, loop);
  handle(app, g::DraggedFiles{files, {}}, loop);
  for (const quorvanta::testing::WheelStop& more : route->pages) {
    // A slot under the pointer when the page turns waits for the pointer
    // to leave it, as a hand does: come in from the corner.
    handle(app, g::Pointer{1, 1}, loop);
    handle(app, g::Pointer{more.centre.x, more.centre.y}, loop);
    handle_all(app, msg::ClockTick{std::chrono::steady_clock::now() + wheel::kDwellTime * 2}, false, &loop);
    if (app.wheel.session.ring_index != more.page + 1) {
      return std::unexpected("dwelling on More did not turn page " + std::to_string(more.page));
    }
  }
  handle(app, g::Pointer{route->target.centre.x, route->target.centre.y}, loop);
  platform::WheelDropInfo info;
  info.snapshot = platform::wheel_layout_snapshot();
  if (!info.snapshot) return std::unexpected(std::string("the wheel published no layout"));
  info.has_position = true;
  info.x = info.snapshot->x + route->target.centre.x;
  info.y = info.snapshot->y + route->target.centre.y;
  handle(app, g::Dropped{files, info}, loop);
  return loop;
}

}  // namespace quorvanta::desktop::app::testing
