/*
 * Turns pointer, key and touch events over the picture into editor messages, and paints the hidden
 * regions, suggestions and selection on top of it. Both start from an immutable scene copied out
 * of the editor state, so nothing here changes the model: input only updates a small gesture state
 * and publishes messages. One view transform, taken from the scene, converts between image pixels
 * and canvas pixels for hit tests and painting alike, so what is drawn and what is grabbed stay
 * aligned. A second program draws the picture itself, either the source preview or a finished
 * render.
 */
#include "desktop/editor/redaction/redact_canvas.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "desktop/editor/redaction/video_box_times.h"
#include "desktop/ui/image_cache.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using Type = ui::CanvasEvent::Type;

struct CanvasColors {
  QColor outline, accent, accent_soft, muted, handle_fill;
};

CanvasColors canvas_colors(bool dark) {
  if (dark) return {QColor(0x3A, 0x42, 0x50), QColor(0x90, 0xB0, 0xFF), QColor(0x2A, 0x3A, 0x5C), QColor(0xB0, 0xB9, 0xC8), Qt::white};
  return {QColor(0xD5, 0xDB, 0xE5), QColor(0x24, 0x57, 0xD6), QColor(0xE8, 0xEE, 0xF9), QColor(0x56, 0x62, 0x74), Qt::white};
}

RedactCanvasAction publish(Message m, bool captured = true) { return RedactCanvasAction{std::move(m), captured}; }
RedactCanvasAction publish_redact(RedactMessage m) { return publish(msg::Redact{std::move(m)}); }

// Drops every gesture, touch and held key. Storing the generation here stops the next event from
// taking the same source for a new one and resetting again.
void reset(RedactCanvasState& state, std::uint64_t generation) {
  state.gesture.reset();
  state.touches.clear();
  state.space_held = false;
  state.seen_generation = generation;
}

// Inverse of map_point. With offset 40 and scale 2, canvas x 140 gives image x (140 - 40) / 2 =
// 50. The result is not clamped, so a point beside the picture gives coordinates below zero or
// beyond the image size; the scale must not be zero.
RedactPoint to_image(const ViewTransform& t, ui::Point p) {
  return RedactPoint{(p.x - t.offset_x) / t.scale, (p.y - t.offset_y) / t.scale};
}

// Positions are relative to the canvas's own top left corner, so only the size of the bounds
// counts. The right and bottom edges are outside: at width 300, x 299.5 is inside and x 300 is
// not.
bool inside(const ui::Rect& bounds, ui::Point p) {
  return p.x >= 0 && p.x < bounds.width && p.y >= 0 && p.y < bounds.height;
}

// The picture's rectangle on the canvas: top-left and bottom-right, f32.
QRectF image_rect(const ViewTransform& t, ImageSize image) {
  const float x = static_cast<float>(t.offset_x), y = static_cast<float>(t.offset_y);
  const float right = static_cast<float>(image.width * t.scale + t.offset_x);
  const float bottom = static_cast<float>(image.height * t.scale + t.offset_y);
  return QRectF(x, y, std::max(right - x, 0.0f), std::max(bottom - y, 0.0f));
}

// Maps both edges and takes the size from their difference, rather than scaling the width, so
// boxes that share an edge in the image share it on the canvas too. With scale 2 and offset 5, a
// box at x 10 of width 20 runs from 25 to 65. A negative size becomes zero.
QRectF map_rect(const ViewTransform& t, const CropRect& r) {
  const float x = static_cast<float>(r.x * t.scale + t.offset_x), y = static_cast<float>(r.y * t.scale + t.offset_y);
  const float right = static_cast<float>((r.x + r.width) * t.scale + t.offset_x);
  const float bottom = static_cast<float>((r.y + r.height) * t.scale + t.offset_y);
  return QRectF(x, y, std::max(right - x, 0.0f), std::max(bottom - y, 0.0f));
}

QPointF map_point(const ViewTransform& t, RedactPoint p) {
  return QPointF(static_cast<float>(p.x * t.scale + t.offset_x), static_cast<float>(p.y * t.scale + t.offset_y));
}

float distance(ui::Point a, ui::Point b) {
  return static_cast<float>(std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y)));
}

double fit_scale(const RedactScene& scene, const ui::Rect& bounds) {
  return canvas_fit_zoom(scene.image.width, scene.image.height, static_cast<float>(bounds.width),
                         static_cast<float>(bounds.height))
      .scale;
}

// The canvas size travels with the view, so the receiver has both from the same moment. Panning,
// wheel and pinch all go out through this one message.
Message set_zoom(const ViewTransform& view, const ui::Rect& bounds) {
  return msg::ViewChanged{view, {static_cast<float>(bounds.width), static_cast<float>(bounds.height)}};
}

// Decides what a press starts, in a fixed order: a suggestion under the pointer, then panning,
// then drawing or editing. Only the last two leave a gesture in the state, and moved and released
// do nothing without one.
std::optional<RedactCanvasAction> press(const RedactScene& scene, RedactCanvasState& state, const ui::CanvasEvent& e,
                                        const ui::Rect& bounds, const ViewTransform& t) {
  if (!inside(bounds, e.position)) return std::nullopt;
  const bool left = e.button == ui::MouseButton::Left, middle = e.button == ui::MouseButton::Middle;
  if (!left && !middle) return std::nullopt;
  const RedactState& model = scene.model;
  const RedactPoint point = to_image(t, e.position);
  // Accepting a suggestion finishes with the press itself, so no gesture is stored and the pointer
  // is not captured. Holding space skips this, which lets a pan begin on top of a suggestion.
  if (left && !state.space_held) {
    if (const auto id = redact_suggestion_at(model, point)) return publish_redact(AddSuggestion{*id});
  }
  const bool pans = middle || state.space_held;
  // What a rectangle-tool press grabs: a handle of the selection, else the
  // topmost region under it, else nothing.
  std::size_t target = 0;
  HandleKind handle = HandleKind::None;
  // The selection's handles are tried before any region body, so a handle can be grabbed even
  // where another region lies over it. On a miss the target is still the selected index, but the
  // handle stays None, and that is what marks the press as drawing a new region.
  if (model.selected) {
    std::tie(target, handle) = redact_handle_hit(model, static_cast<std::size_t>(*model.selected), t,
                                                 static_cast<float>(e.position.x), static_cast<float>(e.position.y));
  }
  if (handle == HandleKind::None) {
    // Later regions are painted on top, so the search runs from the end and the first match is the
    // topmost. The decrement inside the condition lets the unsigned index reach 0 without
    // wrapping, and an empty list skips the loop.
    for (std::size_t i = model.regions.size(); i-- > 0;) {
      if (redact_region_contains(model.regions[i], point)) {
        target = i;
        handle = HandleKind::Move;
        break;
      }
    }
  }
  // Keeps the transform of the moment of the press; later moves are converted with it, not with
  // the current view. The region under the press is remembered for a brush click, which is only
  // resolved on release.
  RedactGesture gesture{redact_region_at(model, point), e.position, t, false, pans};
  // A pan may begin anywhere on the canvas, also beside the picture, so this comes before the
  // picture test.
  if (pans) {
    state.gesture = gesture;
    return publish(msg::FocusCanvas{});
  }
  const QRectF picture = image_rect(t, scene.image);
  const bool in_picture = e.position.x >= picture.left() && e.position.x < picture.right() &&
                          e.position.y >= picture.top() && e.position.y < picture.bottom();
  // Handles of a box at the picture's edge reach beyond it, so a press outside still counts when
  // it grabbed something with the rectangle tool. A brush stroke or a new rectangle has to begin
  // inside the picture; elsewhere the press only moves the focus.
  if (!in_picture && (model.brush || handle == HandleKind::None)) return publish(msg::FocusCanvas{});
  // With the brush, a press may turn out to be a click or a stroke. It stays pending until the
  // pointer travels far enough or the button goes up, so only the focus message is sent now. The
  // rectangle tool has no such wait and publishes its press at once.
  gesture.pending_click = model.brush;
  state.gesture = gesture;
  if (model.brush) return publish(msg::FocusCanvas{});
  return publish_redact(Press{point, target, handle});
}

std::optional<RedactCanvasAction> moved(RedactCanvasState& state, const ui::CanvasEvent& e, const ui::Rect& bounds) {
  if (!state.gesture) return std::nullopt;
  RedactGesture& g = *state.gesture;
  if (g.panning) {
    // Adds the whole travel since the press to the view as it was then, instead of summing steps,
    // so skipped moves and rounding do not build up. With offset 40, a press at x 100 and the
    // pointer now at 130, the new offset is 70.
    ViewTransform view = g.press_transform;
    view.offset_x += e.position.x - g.press_position.x;
    view.offset_y += e.position.y - g.press_position.y;
    return publish(set_zoom(view, bounds));
  }
  if (g.pending_click) {
    // Travel below the slop keeps the click pending and returns an action with no message put into
    // it, so a slightly shaky click does not leave a stroke.
    if (distance(e.position, g.press_position) < kClickSlop) return RedactCanvasAction{};
    g.pending_click = false;
    // The first message of a stroke carries both the press point and the current one, because the
    // press itself was never published as drawing. Without the first point the stroke would begin
    // a slop's distance away from where the user pressed.
    return publish_redact(DrawFromTo{to_image(g.press_transform, g.press_position), to_image(g.press_transform, e.position)});
  }
  return publish_redact(Drag{to_image(g.press_transform, e.position)});
}

std::optional<RedactCanvasAction> released(RedactCanvasState& state, const ui::CanvasEvent& e) {
  if (e.button != ui::MouseButton::Left && e.button != ui::MouseButton::Middle) return std::nullopt;
  if (!state.gesture) return std::nullopt;
  // Copied before the reset, since the press position and transform are still needed to build the
  // message.
  const RedactGesture g = *state.gesture;
  state.gesture.reset();
  // A brush press that never left the slop is a click: it selects the region found under the
  // press, or, where there was none, reports the point itself. Everything else, panning included,
  // ends with a plain release.
  if (g.pending_click) {
    if (g.press_region) return publish_redact(Select{static_cast<std::uint64_t>(*g.press_region)});
    return publish_redact(ClickAt{to_image(g.press_transform, g.press_position)});
  }
  return publish_redact(Release{});
}

// Zooms around the pointer. Wheel input is ignored during a gesture, as a pan measures from the
// transform stored at the press and its next move would overwrite the zoom.
std::optional<RedactCanvasAction> wheel(const RedactScene& scene, const RedactCanvasState& state,
                                        const ui::CanvasEvent& e, const ui::Rect& bounds, const ViewTransform& t) {
  if (state.gesture || !inside(bounds, e.position)) return std::nullopt;
  // Devices that report pixels take precedence over those that report lines, and each unit has its
  // own zoom rate. A purely horizontal scroll leaves dy at 0 and publishes nothing.
  const bool pixels = e.wheel_pixels.y != 0;
  const double dy = pixels ? e.wheel_pixels.y : e.wheel_lines.y;
  if (dy == 0) return std::nullopt;
  const double k = pixels ? kWheelPixelZoom : kWheelLineZoom;
  // The exponential makes steps multiply evenly: scrolling by some amount and back by the same
  // amount gives factors whose product is 1. The clamp bounds how far a single event can zoom in
  // either direction.
  const double factor = std::exp(std::clamp(k * dy, -kWheelZoomClamp, kWheelZoomClamp));
  return publish(set_zoom(canvas_zoom_at(t, factor, static_cast<float>(e.position.x), static_cast<float>(e.position.y),
                                         fit_scale(scene, bounds)),
                          bounds));
}

std::optional<RedactCanvasAction> touch(const RedactScene& scene, RedactCanvasState& state, const ui::CanvasEvent& e,
                                        const ui::Rect& bounds, const ViewTransform& t) {
  std::optional<RedactCanvasAction> action;
  for (const ui::TouchPoint& p : e.touches) {
    switch (p.state) {
      case ui::TouchPoint::State::Pressed:
        // Only fingers that land on the canvas are tracked; later moves of others are not found in
        // the list and change nothing.
        if (inside(bounds, p.position)) state.touches.push_back(RedactTouch{p.id, p.position});
        break;
      case ui::TouchPoint::State::Released:
        std::erase_if(state.touches, [&](const RedactTouch& held) { return held.id == p.id; });
        break;
      case ui::TouchPoint::State::Moved: {
        // Zooming needs exactly two tracked fingers; a third one pauses it until a finger lifts.
        if (state.touches.size() != 2) break;
        // Measured before the finger's stored position is replaced, since the zoom factor is the
        // new distance over the old. Fingers going from 100 to 150 pixels apart zoom by 1.5 around
        // the point midway between them.
        const double before = distance(state.touches[0].position, state.touches[1].position);
        const auto finger = std::find_if(state.touches.begin(), state.touches.end(),
                                         [&](const RedactTouch& held) { return held.id == p.id; });
        if (finger == state.touches.end()) break;
        finger->position = p.position;
        const double after = distance(state.touches[0].position, state.touches[1].position);
        // Two fingers on the same spot would give a division by zero or a zero zoom. Written as
        // negations, the tests also turn away a distance that is not a number.
        if (!(before > 0) || !(after > 0)) break;
        const float cx = static_cast<float>((state.touches[0].position.x + state.touches[1].position.x) / 2);
        const float cy = static_cast<float>((state.touches[0].position.y + state.touches[1].position.y) / 2);
        action = publish(set_zoom(canvas_zoom_at(t, after / before, cx, cy, fit_scale(scene, bounds)), bounds));
        break;
      }
      case ui::TouchPoint::State::Stationary: break;
    }
  }
  return action;
}

// Where a suggestion's label is drawn: just above its box, else just below
// it, to its right or to its left, the first of these places inside the
// picture that covers none of the suggested boxes, so that no label hides
// the text it asks about; where each covers some, the one that covers
// least; where none fits in the picture, the box's top left corner.
QRectF label_place(const QRectF& box, qreal width, const QRectF& picture, const std::vector<QRectF>& marked) {
  constexpr qreal kHeight = 20, kGap = 2;
  // Slides the label along the box's edge to keep it within the picture. The inner max keeps the
  // upper limit from falling below the lower one when the picture is smaller than the label, which
  // std::clamp does not allow.
  const qreal left = std::clamp(box.left(), picture.left(), std::max(picture.right() - width, picture.left()));
  const qreal top = std::clamp(box.top(), picture.top(), std::max(picture.bottom() - kHeight, picture.top()));
  // Order is preference. In a picture starting at y 0, a box from y 10 to 30 has no room above
  // (the label would start at -12), so the place below at y 32 is tried next. If another box
  // covers part of that, the places to the right and left follow.
  const QRectF places[] = {
      {left, box.top() - kGap - kHeight, width, kHeight},
      {left, box.bottom() + kGap, width, kHeight},
      {box.right() + kGap, top, width, kHeight},
      {box.left() - kGap - width, top, width, kHeight},
  };
  std::optional<QRectF> best;
  qreal least = 0;
  for (const QRectF& place : places) {
    if (!picture.contains(place)) continue;
    qreal covered = 0;
    for (const QRectF& other : marked) {
      const QRectF shared = place.intersected(other);
      // Overlap is summed per box, so an area shared by two marked boxes counts twice. A label 60
      // wide with 18 pixels of its height over one box scores 1080, and the place with the lowest
      // score wins; on a tie the earlier place stays.
      covered += shared.width() * shared.height();
    }
    if (covered == 0) return place;
    if (!best || covered < least) {
      best = place;
      least = covered;
    }
  }
  return best.value_or(QRectF(left, std::max(box.top(), picture.top()), width, kHeight));
}

void stroke_rect(QPainter& painter, const QRectF& rect, const QColor& color, qreal width) {
  QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect);
}

}  // namespace

// Copies only the model fields the canvas works with. The drag, the undo history and the scan's
// progress stay behind, so those members of the scene's model hold their defaults and must not be
// relied on here.
RedactScene redact_scene(const EditorState& s) {
  RedactScene scene;
  scene.has_redact = s.redact.has_value();
  scene.video = s.video_redact.has_value();
  scene.saving = s.saving;
  scene.cleaning_all = s.save_all_remaining;
  scene.generation = s.source_generation;
  scene.viewport = s.viewport_size;
  scene.canvas_focused = s.focused_id == kRedactCanvasId;
  scene.view = s.view_transform;
  scene.image = editor_image_size(s);
  scene.display = editor_display_size(s);
  // Set only while the editor itself has a preview; otherwise the scene has no source picture, and
  // the preview layer shows just its background unless a render is available.
  if (s.preview && s.redact) scene.source_preview = s.redact->source_image;
  if (s.redact) {
    const RedactState& m = s.redact->model;
    RedactState& c = scene.model;
    c.selected = m.selected;
    c.previewed_revision = m.previewed_revision;
    c.suggestions = m.suggestions;
    c.regions = m.regions;
    c.clean = m.clean;
    c.revision = m.revision;
    c.accepted = m.accepted;
    c.brush = m.brush;
    c.rendered_preview = m.rendered_preview;
    c.scanning = m.scanning;
    c.suggest_all_text = m.suggest_all_text;
    c.hide_names = m.hide_names;
    c.style = m.style;
    c.color = m.color;
    if (scene.video) {
      const bool known = video_redact::video_redact_media_known(s);
      const double frame = video_redact::video_redact_frame_duration(s);
      const double duration = video_redact::video_redact_duration(s);
      const double time = video_redact::video_redact_position(s);
      for (const RedactRegion& region : m.regions) {
        // One entry per region, in the same order, so the two lists can share an index. While the
        // media's details are unknown every entry is false, and the boxes are drawn as dashed
        // outlines instead of fills.
        scene.shown_now.push_back(known && video_redact::video_redact_box_shown(region, time, frame, duration));
      }
    }
  }
  return scene;
}

// A view the user has set wins; without one the picture is fitted to the given size, so it follows
// the canvas as that is resized. Input, cursor and both painters call this with the same bounds,
// which keeps them in agreement.
ViewTransform redact_scene_transform(const RedactScene& scene, float width, float height) {
  if (scene.view) return *scene.view;
  return canvas_fit_zoom(scene.display.width, scene.display.height, width, height);
}

// Brush strokes have no handles, and an index past the end, such as a selection that outlived its
// region, counts as a miss. The index is handed back either way, so callers must look at the
// handle to tell a hit.
std::pair<std::size_t, HandleKind> redact_handle_hit(const RedactState& state, std::size_t index,
                                                     const ViewTransform& view, float x, float y) {
  if (index >= state.regions.size() || state.regions[index].stroke) return {index, HandleKind::None};
  return {index, canvas_handle_hit(state.regions[index].rect, view, x, y)};
}

// Keeps every point of the stroke. A single point gives a path with a start and no line, and an
// empty stroke gives an empty path.
QPainterPath redact_brush_path(const RedactStroke& stroke, const ViewTransform& view) {
  QPainterPath path;
  if (stroke.points.empty()) return path;
  path.moveTo(map_point(view, stroke.points.front()));
  for (std::size_t i = 1; i < stroke.points.size(); ++i) path.lineTo(map_point(view, stroke.points[i]));
  return path;
}

namespace {

// The path a stroke is painted along: redact_brush_path without the points
// that lie on the straight run from the last point kept to the next one, in
// the same direction. With round joins and caps the painted shape is a disc
// swept along the points, so those points add nothing to it but a join the
// stroker would build and fill.
QPainterPath painted_brush_path(const RedactStroke& stroke, const ViewTransform& view) {
  const std::vector<RedactPoint>& points = stroke.points;
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(map_point(view, points.front()));
  std::size_t kept = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (i + 1 < points.size()) {
      const double ax = points[i].x - points[kept].x, ay = points[i].y - points[kept].y;
      const double bx = points[i + 1].x - points[i].x, by = points[i + 1].y - points[i].y;
      // A zero cross product means the next step runs along the same line, and a positive dot
      // product that it does not turn back. For (0,0), (10,0), (20,0), (20,10) the second point is
      // dropped, while the third has a cross product of 200 and stays. A reversal must stay
      // because its tip is part of the shape. The last point is added without this test.
      if (ax * by - ay * bx == 0 && ax * bx + ay * by > 0) continue;
    }
    path.lineTo(map_point(view, points[i]));
    kept = i;
  }
  return path;
}

}  // namespace

std::string_view redact_suggestion_label(RedactSuggestionKind kind) {
  switch (kind) {
    case RedactSuggestionKind::Face: return "Face";
    case RedactSuggestionKind::Qr: return "QR code";
    case RedactSuggestionKind::Barcode: return "Code";
    case RedactSuggestionKind::Email: return "Email";
    case RedactSuggestionKind::Phone: return "Phone";
    case RedactSuggestionKind::Card: return "Card";
    case RedactSuggestionKind::IdNumber: return "ID";
    case RedactSuggestionKind::Text: return "Text";
    case RedactSuggestionKind::Name: return "Name";
    case RedactSuggestionKind::Address: return "Address";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so compilers that
  // check this can warn when a new kind lacks a label.
  return "Text";
}

// The single entry for input. The checks before the switch apply to every event, key releases and
// resizes included, so a gesture cannot carry on across a change of source, a save or a
// clean-for-sharing scan.
std::optional<RedactCanvasAction> redact_canvas_update(const RedactScene& scene, RedactCanvasState& state,
                                                       const ui::CanvasEvent& e, const ui::Rect& bounds) {
  // Another source has been loaded since the last event, so a gesture begun on the earlier picture
  // would refer to regions and coordinates that no longer apply.
  if (state.seen_generation != scene.generation) reset(state, scene.generation);
  if (scene.saving || scene.cleaning_all) {
    reset(state, scene.generation);
    return std::nullopt;
  }
  if (!scene.has_redact) return std::nullopt;
  if (scene.model.clean && scene.model.scanning) {
    reset(state, scene.generation);
    return std::nullopt;
  }
  const ViewTransform t =
      redact_scene_transform(scene, static_cast<float>(bounds.width), static_cast<float>(bounds.height));
  switch (e.type) {
    case Type::KeyPressed:
      if (e.key.named == ui::Key::Named::Space) state.space_held = true;
      return std::nullopt;
    case Type::KeyReleased:
      if (e.key.named == ui::Key::Named::Space) state.space_held = false;
      return std::nullopt;
    case Type::Pressed: return press(scene, state, e, bounds, t);
    case Type::Moved: return moved(state, e, bounds);
    case Type::Released: return released(state, e);
    case Type::Wheel: return wheel(scene, state, e, bounds, t);
    case Type::Touch: return touch(scene, state, e, bounds, t);
    case Type::Resized:
    // Redraws also report the size, so a resize that arrived while input was blocked is still
    // published afterwards. Comparing with the size already known to the editor ends the cycle:
    // once it has been stored, further redraws publish nothing.
    case Type::RedrawRequested: {
      const float w = static_cast<float>(bounds.width), h = static_cast<float>(bounds.height);
      if (w == scene.viewport.first && h == scene.viewport.second) return std::nullopt;
      return publish(msg::ViewportResized{{w, h}}, false);
    }
    // After losing the focus the canvas may not see the space key or the button go up, so both are
    // treated as released. The release message goes out even when no gesture was open.
    case Type::FocusLost:
      state.space_held = false;
      state.gesture.reset();
      state.touches.clear();
      return publish_redact(Release{});
    case Type::Left: return std::nullopt;
  }
  return std::nullopt;
}

// The order of the checks mirrors press: space or a running pan comes before a suggestion, because
// a press would then pan rather than accept it.
ui::CursorShape redact_canvas_cursor(const RedactScene& scene, const RedactCanvasState& state, const ui::Rect& bounds,
                                     std::optional<ui::Point> pointer) {
  if (scene.saving) return ui::CursorShape::Default;
  if (!pointer || !inside(bounds, *pointer)) return ui::CursorShape::Default;
  if (state.space_held || (state.gesture && state.gesture->panning)) return ui::CursorShape::Grabbing;
  if (!scene.has_redact) return ui::CursorShape::Crosshair;
  const ViewTransform t =
      redact_scene_transform(scene, static_cast<float>(bounds.width), static_cast<float>(bounds.height));
  if (redact_suggestion_at(scene.model, to_image(t, *pointer))) return ui::CursorShape::Pointer;
  return ui::CursorShape::Crosshair;
}

void redact_canvas_draw(QPainter& painter, const RedactScene& scene, bool dark, const ui::Rect& bounds) {
  if (!scene.has_redact) return;
  const CanvasColors colors = canvas_colors(dark);
  const RedactState& model = scene.model;
  const float cw = static_cast<float>(bounds.width), ch = static_cast<float>(bounds.height);
  const ViewTransform t = redact_scene_transform(scene, cw, ch);
  const QRectF picture = image_rect(t, scene.image);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel outwards places the one pixel line just outside the picture, so it covers none of
  // the image.
  stroke_rect(painter, picture.adjusted(-0.5, -0.5, 0.5, 0.5), colors.outline, 1);

  painter.save();
  // Fills and wide brush strokes may reach beyond the picture and are cut off at its edge. The
  // clip ends before the selection is drawn, so handles on the border stay whole.
  painter.setClipRect(picture);
  if (!scene.saving) {
    QFont font("Inter");
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    // Collected in a pass of its own because each label has to avoid all pending boxes, including
    // those later in the list.
    std::vector<QRectF> marked;
    for (const RedactSuggestion& suggestion : model.suggestions) {
      if (redact_suggestion_pending(model, suggestion)) marked.push_back(map_rect(t, suggestion.rect));
    }
    for (const RedactSuggestion& suggestion : model.suggestions) {
      if (!redact_suggestion_pending(model, suggestion)) continue;
      const QRectF s = map_rect(t, suggestion.rect);
      QColor soft = colors.accent_soft;
      soft.setAlphaF(0.15f);
      painter.fillRect(s, soft);
      QPen dash(colors.accent, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
      dash.setDashPattern({4, 3});
      painter.setPen(dash);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(s);
      const QString text = QString::fromUtf8(redact_suggestion_label(suggestion.kind).data(),
                                             static_cast<int>(redact_suggestion_label(suggestion.kind).size()));
      // The extra 12 is 6 pixels of padding on each side of the text, matching the shift of 6 when
      // the text is drawn.
      const QRectF label = label_place(s, metrics.horizontalAdvance(text) + 12, picture, marked);
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.accent_soft);
      painter.drawRoundedRect(label, 4, 4);
      painter.setPen(colors.accent);
      painter.drawText(QRectF(label.x() + 6, label.y() + 2, label.width(), 12 * 1.2), Qt::AlignLeft | Qt::AlignTop,
                       text);
    }
  }
  const QColor fill(model.color.red, model.color.green, model.color.blue);
  // Outside the video editor every region counts as shown. In it, an index without an entry counts
  // as not shown.
  const auto shown = [&](std::size_t i) { return !scene.video || (i < scene.shown_now.size() && scene.shown_now[i]); };
  for (std::size_t i = 0; i < model.regions.size(); ++i) {
    const RedactRegion& region = model.regions[i];
    // A region's own style overrides the common one. Only solid regions are painted here; the
    // other styles appear through the rendered preview underneath.
    if (!shown(i) || region.style.value_or(model.style) != RedactStyle::Solid) continue;
    if (!region.stroke) {
      painter.fillRect(map_rect(t, region.rect), fill);
      continue;
    }
    // The stroke width is in image pixels and grows with the zoom, so the painted stroke covers
    // the same part of the picture at any scale.
    const qreal width = region.stroke->width * t.scale;
    painter.setPen(QPen(fill, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(painted_brush_path(*region.stroke, t));
    // A path that only has a start point paints nothing, so a single click of the brush is drawn
    // as a disc of the stroke's width.
    if (region.stroke->points.size() == 1) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawEllipse(map_point(t, region.stroke->points.front()), width / 2, width / 2);
    }
  }
  painter.restore();

  // The video editor outlines the boxes the current frame does not show.
  QPen dashed(colors.muted, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  dashed.setDashPattern({4, 3});
  for (std::size_t i = 0; i < model.regions.size(); ++i) {
    if (shown(i)) continue;
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(map_rect(t, model.regions[i].rect));
  }

  // The selection may point past the end of the list, so it is checked before use. While saving,
  // selection and suggestions are both left out and only the regions remain.
  if (!scene.saving && model.selected && *model.selected < model.regions.size()) {
    const RedactRegion& region = model.regions[*model.selected];
    stroke_rect(painter, map_rect(t, region.rect), colors.accent, 1);
    if (!region.stroke) {
      // Positions in half widths and half heights of the box: {1, 0} on a box 100 wide is 50 from
      // its left, on the top edge. The drawing order begins at the top left corner and goes
      // clockwise, so on a very small box later handles cover earlier ones. Handles are 12 canvas
      // pixels across at any zoom.
      static constexpr std::pair<int, int> kFactors[] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
      static constexpr int kOrder[] = {7, 0, 1, 2, 3, 4, 5, 6};
      const CropRect& r = region.rect;
      painter.setPen(QPen(colors.accent, 1));
      painter.setBrush(colors.handle_fill);
      for (int h : kOrder) {
        const auto [fx, fy] = kFactors[h];
        const QPointF c = map_point(t, RedactPoint{r.x + r.width * fx / 2, r.y + r.height * fy / 2});
        painter.drawRoundedRect(QRectF(c.x() - 6, c.y() - 6, 12, 12), 3, 3);
      }
    }
  }
  if (scene.canvas_focused) {
    // The pen is 2 wide and centred on the rectangle's edge, so insetting by 1 keeps the whole
    // focus ring within the canvas.
    stroke_rect(painter, QRectF(1, 1, std::max(cw - 2, 0.0f), std::max(ch - 2, 0.0f)), colors.accent, 2);
  }
  painter.restore();
}

// A render is needed only when some region is not solid, as solid ones are painted over the source
// by the canvas. Without a usable render the source preview is returned, which may itself be
// empty.
std::optional<jobs::ImageHandle> redact_preview_picture(const RedactScene& scene) {
  if (scene.has_redact) {
    const RedactState& model = scene.model;
    const bool needs = std::any_of(model.regions.begin(), model.regions.end(), [&](const RedactRegion& r) {
      return r.style.value_or(model.style) != RedactStyle::Solid;
    });
    if (needs && model.rendered_preview) {
      // The plain image editor keeps an older render on screen until the new
      // one arrives; the clean variant and the video editor show only a
      // render of the current revision.
      if (!model.clean && !scene.video) return model.rendered_preview;
      // An empty previewed revision never equals a number, so a render whose revision was not
      // recorded is not shown here.
      if (model.previewed_revision == model.revision) return model.rendered_preview;
    }
  }
  return scene.source_preview;
}

void redact_preview_draw(QPainter& painter, const RedactScene& scene, bool dark, const ui::Rect& bounds) {
  const float cw = static_cast<float>(bounds.width), ch = static_cast<float>(bounds.height);
  painter.fillRect(QRectF(0, 0, cw, ch), dark ? QColor(0x2A, 0x30, 0x3B) : QColor(0xF2, 0xF4, 0xF8));
  const auto picture = redact_preview_picture(scene);
  if (!picture) return;
  const QImage image = ui::ImageCache::shared().get(ui::image_data(*picture));
  if (image.isNull()) return;
  const ViewTransform t = redact_scene_transform(scene, cw, ch);
  // Scaled into the rectangle of the full image, so a preview with fewer pixels than the original
  // still lines up with the regions.
  painter.drawImage(image_rect(t, scene.image), image);
}

namespace {

// Connects the functions above to the canvas widget. The scene is shared and constant, and
// everything that changes between events lives in the state the widget hands back, so a program
// rebuilt for a new scene can continue a running gesture.
class CanvasProgram final : public ui::CanvasProgram<Message> {
 public:
  CanvasProgram(std::shared_ptr<const RedactScene> scene, bool dark) : scene_(std::move(scene)), dark_(dark) {}
  ui::CanvasState initial_state() const override {
    RedactCanvasState state;
    state.seen_generation = scene_->generation;
    return state;
  }
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>, const ui::CanvasState&) const override {
    redact_canvas_draw(painter, *scene_, dark_, bounds);
  }
  ui::CanvasReply<Message> handle(ui::CanvasState& any, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override {
    // The pointer form of any_cast gives null when the widget holds no state of this type; a fresh
    // one is then put in its place, and the pointer is taken again.
    auto* state = std::any_cast<RedactCanvasState>(&any);
    if (state == nullptr) {
      any = initial_state();
      state = std::any_cast<RedactCanvasState>(&any);
    }
    // Capture follows from comparing the gesture before and after the event, so it is released
    // however the gesture ended: by a button, by lost focus or by a reset when saving starts.
    const bool had_gesture = state->gesture.has_value();
    ui::CanvasReply<Message> reply;
    if (auto action = redact_canvas_update(*scene_, *state, event, bounds)) reply.message = std::move(action->message);
    if (!had_gesture && state->gesture) reply.request.capture = ui::CanvasRequest::Capture::Grab;
    if (had_gesture && !state->gesture) reply.request.capture = ui::CanvasRequest::Capture::Release;
    std::optional<ui::Point> pointer;
    if (event.type == ui::CanvasEvent::Type::Pressed || event.type == ui::CanvasEvent::Type::Moved ||
        event.type == ui::CanvasEvent::Type::Released || event.type == ui::CanvasEvent::Type::Wheel) {
      pointer = event.position;
    }
    // Only events that carry a pointer position update the cursor. Leaving the canvas passes no
    // position, which gives the default shape.
    if (pointer || event.type == ui::CanvasEvent::Type::Left) {
      reply.request.cursor = redact_canvas_cursor(*scene_, *state, bounds, pointer);
    }
    return reply;
  }

 private:
  std::shared_ptr<const RedactScene> scene_;
  bool dark_;
};

// Draws only and handles no events. Being separate from the canvas program, it can show a picture
// while the regions and suggestions are painted by the other one.
class PreviewProgram final : public ui::CanvasProgram<Message> {
 public:
  PreviewProgram(std::shared_ptr<const RedactScene> scene, bool dark) : scene_(std::move(scene)), dark_(dark) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    redact_preview_draw(painter, *scene_, dark_, bounds);
  }

 private:
  std::shared_ptr<const RedactScene> scene_;
  bool dark_;
};

}  // namespace

std::shared_ptr<const ui::CanvasProgram<Message>> redact_canvas_program(std::shared_ptr<const RedactScene> scene,
                                                                        bool dark) {
  return std::make_shared<CanvasProgram>(std::move(scene), dark);
}

std::shared_ptr<const ui::CanvasProgram<Message>> redact_preview_program(std::shared_ptr<const RedactScene> scene,
                                                                         bool dark) {
  return std::make_shared<PreviewProgram>(std::move(scene), dark);
}

}  // namespace quorvanta::desktop::editor::redact
