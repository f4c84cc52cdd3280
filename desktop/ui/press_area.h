// A press area: one child whose pointer input goes to a program instead of
// the child, for rows that turn a press, a small movement and a release into
// a click or a drag, and for areas that act on the press itself (a window's
// drag handle). The child only draws. PressProgram is the usual program:
//
//   ui::press_area<Msg>(row_content, ui::press_program<Msg>({}, select, drag))
//
// Values; the program is shared between renders and keeps its press in the
// widget's state.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/ui/element.h"

namespace quorvanta::desktop::ui {

// The press in progress of one area.
struct PressState {
  bool pressed = false;
  Point press_point;  // in the area's own coordinates
  bool dragging = false;
};

// `on_press` on the left button going down; `on_click` on its release over
// the area unless the press became a drag; `on_drag` once the pointer moved
// more than `threshold` px with the button held. Without `on_drag` a press
// never becomes a drag: its release is a click wherever it moved inside.
template <class Msg>
class PressProgram final : public CanvasProgram<Msg> {
 public:
  PressProgram(std::optional<Msg> on_press, std::optional<Msg> on_click, std::optional<Msg> on_drag,
               double threshold = 4)
      : on_press_(std::move(on_press)),
        on_click_(std::move(on_click)),
        on_drag_(std::move(on_drag)),
        threshold_(threshold) {}

  CanvasState initial_state() const override { return PressState{}; }

  CanvasReply<Msg> handle(CanvasState& any, const CanvasEvent& e, const Rect& bounds) const override {
    CanvasReply<Msg> reply;
    auto* s = std::any_cast<PressState>(&any);
    if (s == nullptr) {
      any = PressState{};
      s = std::any_cast<PressState>(&any);
    }
    const bool inside = e.position.x >= 0 && e.position.y >= 0 && e.position.x < bounds.width &&
                        e.position.y < bounds.height;
    const bool follows = on_click_ || on_drag_;
    switch (e.type) {
      case CanvasEvent::Type::Pressed:
        if (e.button != MouseButton::Left || !inside) break;
        *s = PressState{true, e.position, false};
        reply.message = on_press_;
        if (follows) reply.request.capture = CanvasRequest::Capture::Grab;
        break;
      case CanvasEvent::Type::Moved:
        if (!s->pressed || s->dragging || !on_drag_) break;
        if (std::hypot(e.position.x - s->press_point.x, e.position.y - s->press_point.y) > threshold_) {
          s->dragging = true;
          reply.message = on_drag_;
        }
        break;
      case CanvasEvent::Type::Released:
        if (e.button != MouseButton::Left || !s->pressed) break;
        if (!s->dragging && inside) reply.message = on_click_;
        *s = PressState{};
        if (follows) reply.request.capture = CanvasRequest::Capture::Release;
        break;
      case CanvasEvent::Type::FocusLost: *s = PressState{}; break;
      default: break;
    }
    return reply;
  }

 private:
  std::optional<Msg> on_press_, on_click_, on_drag_;
  double threshold_;
};

template <class Msg>
std::shared_ptr<const CanvasProgram<Msg>> press_program(std::optional<Msg> on_press, std::optional<Msg> on_click,
                                                        std::optional<Msg> on_drag, double threshold = 4) {
  return std::make_shared<PressProgram<Msg>>(std::move(on_press), std::move(on_click), std::move(on_drag),
                                             threshold);
}

template <class Msg>
Element<Msg> press_area(Element<Msg> child, std::shared_ptr<const CanvasProgram<Msg>> program) {
  std::vector<Element<Msg>> children;
  children.push_back(std::move(child));
  auto e = make(Kind::PressArea, std::move(children));
  e.canvas = std::move(program);
  e.props.width = e.children.front().props.width;
  e.props.height = e.children.front().props.height;
  return e;
}

}  // namespace quorvanta::desktop::ui
