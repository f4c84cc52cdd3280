// The canvas's input: gestures on the picture become the editor's messages.
#include <algorithm>
#include <cmath>

#include "desktop/editor/annotate/annotate_canvas.h"

namespace quorvanta::desktop::editor {
namespace {

namespace am = annotate_msg;
using Type = ui::CanvasEvent::Type;

// Event positions count from the canvas's own corner, so only the size of the bounds matters here.
// The far edges are outside: on a canvas 800 wide, x = 799.5 is over it and x = 800 is not.
bool over(const ui::Rect& b, ui::Point p) { return p.x >= 0 && p.y >= 0 && p.x < b.width && p.y < b.height; }

// Unlike the canvas test above, this one uses the rectangle's origin, since the picture can lie
// anywhere on the canvas.
bool in_picture(const ui::Rect& r, ui::Point p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Undoes the view: the offset comes off first, then the scale is divided out. With offset 100 and
// scale 0.5, canvas x = 150 is image x = 100. The scale must not be zero.
AnnotationPoint to_image(const ViewTransform& t, ui::Point p) {
  return {(p.x - t.offset_x) / t.scale, (p.y - t.offset_y) / t.scale};
}

// Floats, because the result is compared exactly with the model's viewport and sent in the
// messages that carry it.
std::pair<float, float> size_of(const ui::Rect& b) {
  return {static_cast<float>(b.width), static_cast<float>(b.height)};
}

// Editor messages are nested: the annotate message goes into its variant, and that into the
// editor's own message.
template <class M>
Message annotate(M m) {
  return msg::Annotate{AnnotateMessage{std::move(m)}};
}

// The scale at which the whole picture fits these bounds, worked out even while a manual zoom is
// in force, because zooming at a point needs it as a reference.
double fit_scale(const AnnotateCanvasModel& model, const ui::Rect& b) {
  return canvas_fit_zoom(model.image.width, model.image.height, static_cast<float>(b.width),
                         static_cast<float>(b.height))
      .scale;
}

// Ends a drag or pan only. Tracked fingers, the space key and the click record stay, so callers
// that must drop those do it themselves.
void settle(AnnotateCanvasState& s) {
  s.dragging = false;
  s.panning = false;
}

AnnotateCanvasAnswer captured(Message m) {
  AnnotateCanvasAnswer answer;
  answer.message = std::move(m);
  answer.captured = true;
  return answer;
}

AnnotateCanvasAnswer focus_canvas() {
  AnnotateCanvasAnswer answer = captured(msg::FocusCanvas{});
  answer.request.take_focus = true;
  return answer;
}

// The order of the tests decides the meaning of a press: pan first, then the margin around the
// picture, then double clicks, and last an ordinary press for the current tool.
AnnotateCanvasAnswer pressed(const AnnotateCanvasModel& model, AnnotateCanvasState& s, const ui::CanvasEvent& e,
                             const ui::Rect& b, const ViewTransform& t, std::chrono::steady_clock::time_point now) {
  const bool counted = e.button == ui::MouseButton::Left || e.button == ui::MouseButton::Middle;
  if (!counted || !over(b, e.position)) return {};
  // Tested before the picture's rectangle, so a pan can also start in the empty margin. The view
  // is kept as it was at the press, and every later move is measured from it.
  if (e.button == ui::MouseButton::Middle || s.space_held) {
    s.panning = true;
    s.pan_start = e.position;
    s.pan_transform = t;
    AnnotateCanvasAnswer answer = focus_canvas();
    answer.request.capture = ui::CanvasRequest::Capture::Grab;
    return answer;
  }
  // A press in the margin ends the text being typed, if there is one, and otherwise just focuses
  // the canvas. It returns before the click is registered, so it never counts towards a double
  // click.
  if (!in_picture(annotate_picture_rect(model, t), e.position)) {
    if (annotate_edited_text(model)) return captured(annotate(am::FinishText{}));
    return focus_canvas();
  }
  const AnnotateHit hit = annotate_hit_test(model.items, model.selection, model.image, t, e.position);
  // Must come before the count is read below, as this is what makes the present press the second
  // of a pair.
  s.last_click = ui::click_register(s.last_click, e.position, e.button, now);
  const bool hit_text = hit.handle != static_cast<std::uint8_t>(AnnotationHandle::None) &&
                        hit.index < model.items.size() && model.items[hit.index].kind == AnnotationKind::Text;
  // Returns without a Press message and without starting a drag, so opening a text for editing
  // cannot also move it.
  if (model.tool == AnnotationKind::Select && s.last_click->count == 2 && hit_text) {
    s.placed_text.reset();
    return captured(annotate(am::EditText{hit.index}));
  }
  // The second press of a double click that placed a text: the model may
  // not have seen the first press yet, so this one is read as the double
  // click on that new text, which goes on being typed.
  if (s.last_click->count == 2 && s.placed_text) {
    const std::size_t placed = *s.placed_text;
    s.placed_text.reset();
    return captured(annotate(am::EditText{placed}));
  }
  s.placed_text.reset();
  // A new text goes at the end of the list: with three items, its index will be 3. The index is
  // noted now because the model does not hold the text yet.
  if (model.tool == AnnotationKind::Text) s.placed_text = model.items.size();
  // Texts and numbers are placed by the press alone. Without a drag, the moves and the release
  // that follow send nothing, and the pointer is not grabbed.
  s.dragging = model.tool != AnnotationKind::Text && model.tool != AnnotationKind::Number;
  // Drag points are converted with this view, so a view that changes during the gesture does not
  // make the item jump.
  s.press_transform = t;
  AnnotateCanvasAnswer answer = captured(annotate(am::Press{to_image(t, e.position), hit.index, hit.handle, hit.corner}));
  answer.request.take_focus = true;
  if (s.dragging) answer.request.capture = ui::CanvasRequest::Capture::Grab;
  return answer;
}

AnnotateCanvasAnswer touched(const AnnotateCanvasModel& model, AnnotateCanvasState& s, const ui::CanvasEvent& e,
                             const ui::Rect& b, const ViewTransform& t) {
  AnnotateCanvasAnswer answer;
  for (const ui::TouchPoint& finger : e.touches) {
    const auto tracked = std::find_if(s.touches.begin(), s.touches.end(),
                                      [&](const ui::TouchPoint& p) { return p.id == finger.id; });
    switch (finger.state) {
      case ui::TouchPoint::State::Pressed:
        if (!over(b, finger.position)) break;
        // At most two fingers are tracked, and each id once. A third finger still focuses the
        // canvas but takes no part in the pinch.
        if (s.touches.size() < 2 && tracked == s.touches.end()) s.touches.push_back(finger);
        answer = focus_canvas();
        break;
      case ui::TouchPoint::State::Moved: {
        // An untracked finger changes nothing (not even fit into a manual zoom).
        if (s.touches.size() != 2 || tracked == s.touches.end()) break;
        // The distance has to be taken before the finger's new position is stored, and again after
        // it. Their ratio is the zoom step: fingers going from 100 to 120 apart zoom by 1.2.
        const double d0 = std::hypot(s.touches[0].position.x - s.touches[1].position.x,
                                     s.touches[0].position.y - s.touches[1].position.y);
        tracked->position = finger.position;
        const double d1 = std::hypot(s.touches[0].position.x - s.touches[1].position.x,
                                     s.touches[0].position.y - s.touches[1].position.y);
        // Fingers on the same spot give no usable ratio, and d0 = 0 would divide by zero. The new
        // position is already stored, so the pinch goes on from there with the next move.
        if (d0 <= 0 || d1 <= 0) break;
        const float cx = static_cast<float>((s.touches[0].position.x + s.touches[1].position.x) / 2 - b.x);
        const float cy = static_cast<float>((s.touches[0].position.y + s.touches[1].position.y) / 2 - b.y);
        answer = captured(msg::ViewChanged{canvas_zoom_at(t, d1 / d0, cx, cy, fit_scale(model, b)), size_of(b)});
        break;
      }
      case ui::TouchPoint::State::Released:
        // The other finger stays tracked, so putting a second one down again resumes the pinch.
        if (tracked != s.touches.end()) s.touches.erase(tracked);
        break;
      case ui::TouchPoint::State::Stationary: break;
    }
  }
  return answer;
}

}  // namespace

// Turns one event into at most one message. The gesture lives in the state passed in, while the
// model is only read; the time matters only to presses.
AnnotateCanvasAnswer annotate_canvas_update(const AnnotateCanvasModel& model, AnnotateCanvasState& s,
                                            const ui::CanvasEvent& e, const ui::Rect& b,
                                            std::chrono::steady_clock::time_point now) {
  if (!model.has_annotate) return {};
  // While saving, or before the picture is loaded, input is dropped and a running drag or pan is
  // ended, so it does not resume when input is accepted again.
  if (model.saving || !model.loaded) {
    settle(s);
    return {};
  }
  // A new generation discards the whole gesture state, including tracked fingers, the held space
  // key and the index of a placed text. Noting the number keeps this from happening again on the
  // next event.
  if (s.seen_generation != model.generation) {
    s = AnnotateCanvasState{};
    s.seen_generation = model.generation;
  }
  const ViewTransform t = annotate_transform(model, b.width, b.height);
  switch (e.type) {
    case Type::Resized:
    case Type::RedrawRequested: {
      AnnotateCanvasAnswer answer;
      // Asked on redraws as well as on resizes, so the size is reported until the model holds the
      // same one, and then no more.
      if (size_of(b) != model.viewport) answer.message = msg::ViewportResized{size_of(b)};
      return answer;
    }
    case Type::KeyPressed:
    case Type::KeyReleased:
      // Only remembered here; the next press reads it to choose between panning and the tool.
      if (e.key.named == ui::Key::Named::Space) s.space_held = e.type == Type::KeyPressed;
      return {};
    // The key's release may go to another window, so a held space is forgotten here; otherwise
    // later presses would keep panning.
    case Type::FocusLost: {
      s.space_held = false;
      s.touches.clear();
      settle(s);
      AnnotateCanvasAnswer answer;
      answer.message = annotate(am::Release{});
      return answer;
    }
    case Type::Wheel: {
      if (s.dragging || s.panning || !over(b, e.position)) return {};
      // Exact pixels when the device gives them, else notches.
      const bool pixels = e.wheel_pixels.y != 0;
      const double dy = pixels ? e.wheel_pixels.y * 0.002 : e.wheel_lines.y * 0.15;
      // The exponential makes equal steps up and down cancel out. One notch gives exp(0.15), about
      // 1.16, and the clamp keeps a single event between about 0.14 and 7.4 times.
      const double factor = std::exp(std::clamp(dy, -2.0, 2.0));
      return captured(msg::ViewChanged{canvas_zoom_at(t, factor, static_cast<float>(e.position.x),
                                                      static_cast<float>(e.position.y), fit_scale(model, b)),
                                       size_of(b)});
    }
    case Type::Pressed: return pressed(model, s, e, b, t, now);
    case Type::Moved:
      if (s.panning) {
        // Measured from the start of the pan rather than from the last move, so no error adds up:
        // offset 100, pressed at x = 300 and now at 320, gives 120. The scale stays the same.
        const ViewTransform& p = s.pan_transform;
        const ViewTransform moved{p.scale, p.offset_x + (e.position.x - s.pan_start.x),
                                  p.offset_y + (e.position.y - s.pan_start.y)};
        return captured(msg::ViewChanged{moved, size_of(b)});
      }
      if (s.dragging) return captured(annotate(am::Drag{to_image(s.press_transform, e.position)}));
      return {};
    case Type::Released: {
      const bool counted = e.button == ui::MouseButton::Left || e.button == ui::MouseButton::Middle;
      // A release whose press started no gesture here, such as one after placing a text, sends
      // nothing.
      if (!counted || !(s.dragging || s.panning)) return {};
      settle(s);
      AnnotateCanvasAnswer answer = captured(annotate(am::Release{}));
      answer.request.capture = ui::CanvasRequest::Capture::Release;
      return answer;
    }
    case Type::Touch: return touched(model, s, e, b, t);
    case Type::Left: return {};
  }
  return {};
}

ui::CursorShape annotate_canvas_interaction(const AnnotateCanvasModel& model, const AnnotateCanvasState& s,
                                            const ui::Rect& b, std::optional<ui::Point> cursor) {
  if (model.saving) return ui::CursorShape::Default;
  // Comes before the bounds test, so the closed hand stays while a pan leads the pointer off the
  // canvas.
  if (s.panning) return ui::CursorShape::Grabbing;
  if (!model.has_annotate || !cursor || !over(b, *cursor)) return ui::CursorShape::Default;
  if (model.tool != AnnotationKind::Select) return ui::CursorShape::Crosshair;
  // Only the select tool needs the hit test: an item's body shows a hand, its resize handles a
  // crosshair.
  const AnnotateHit hit = annotate_hit_test(model.items, model.selection, model.image,
                                            annotate_transform(model, b.width, b.height), *cursor);
  if (hit.handle == static_cast<std::uint8_t>(AnnotationHandle::None)) return ui::CursorShape::Default;
  if (hit.handle == static_cast<std::uint8_t>(AnnotationHandle::Move)) return ui::CursorShape::Grab;
  return ui::CursorShape::Crosshair;
}

// The count is read from the member, not the parameter, which has been moved from by then. This
// relies on cell_ being declared before refreshes_.
AnnotateCanvas::AnnotateCanvas(std::shared_ptr<const AnnotateCanvasModel> model, ui::ClickClock clock,
                               std::shared_ptr<const AnnotateCanvasCell> cell)
    : model_(std::move(model)), clock_(std::move(clock)), cell_(std::move(cell)), refreshes_(cell_ ? cell_->refreshes : 0) {}

ui::CanvasState AnnotateCanvas::initial_state() const {
  AnnotateCanvasState s;
  // Starts at the model's generation so that the first event does not count as a change and reset
  // the state.
  s.seen_generation = model_->generation;
  return s;
}

void AnnotateCanvas::paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>,
                           const ui::CanvasState&) const {
  annotate_canvas_draw(painter, *model_, bounds);
}

ui::CanvasReply<Message> AnnotateCanvas::handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                                const ui::Rect& bounds) const {
  // The pointer form of the cast gives null for a state of another type, which is then replaced by
  // a fresh one and cast again.
  auto* s = std::any_cast<AnnotateCanvasState>(&state);
  if (s == nullptr) {
    state = initial_state();
    s = std::any_cast<AnnotateCanvasState>(&state);
  }
  // The platform's time of the press when it gives one, so that a slow
  // redraw between two quick presses does not split a double click.
  const auto now = event.timestamp != 0
                       ? std::chrono::steady_clock::time_point(std::chrono::milliseconds(event.timestamp))
                       : clock_();
  // A press that comes before the redraw of the previous one's message is
  // read against the items that message left.
  const AnnotateCanvasModel model = annotate_current_model(*model_, refreshes_, cell_.get());
  AnnotateCanvasAnswer answer = annotate_canvas_update(model, *s, event, bounds, now);
  ui::CanvasReply<Message> reply{std::move(answer.message), answer.request};
  const bool pointer = event.type == Type::Moved || event.type == Type::Pressed || event.type == Type::Released ||
                       event.type == Type::Wheel;
  // Chosen after the update, so a press that starts a pan shows the closed hand at once.
  if (pointer) reply.request.cursor = annotate_canvas_interaction(model, *s, bounds, event.position);
  if (event.type == Type::Left) reply.request.cursor = ui::CursorShape::Default;
  return reply;
}

}  // namespace quorvanta::desktop::editor
