/*
 * Draws a waveform with its marked passages and turns pointer events into seeks, selections and
 * passage edits. A press records a BleepDrag in the canvas state, moves update it, and a release
 * publishes one edit; until then the list is untouched and bleep_waveform_draw shows a preview
 * from the same fitting functions that bleep_update uses. The model comes from bleep_canvas_model
 * and is only read by the canvas. A drag holds the revision it began with, so bleep_drag_valid
 * voids it once another edit has raised the number. WaveformCanvas ties update, cursor and drawing
 * to the canvas interface.
 */
#include "desktop/editor/bleep/bleep_canvas.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/editor/timeline/trim_canvas.h"

namespace quorvanta::desktop::editor {
namespace {

using Type = ui::CanvasEvent::Type;
using Kind = BleepDrag::Kind;
using Target = BleepDrag::Target;

QColor rgb(std::uint32_t v, double a = 1.0) {
  QColor c((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  c.setAlphaF(static_cast<float>(a));
  return c;
}

struct BleepColors {
  QColor track, passage, grip, playhead;
};
BleepColors colors(bool dark) {
  if (dark) return {rgb(0x2A303B), rgb(0x90B0FF), rgb(0x0E1A33), rgb(0xF1F4F8)};
  return {rgb(0xF2F4F8), rgb(0x2457D6), rgb(0xFFFFFF), rgb(0x18202A)};
}

double track_height(double h) { return std::max(h - kTrackTop - kTrackBottom, 0.0); }

bool selection_inside(const BleepState& b) { return b.selected_bleep && *b.selected_bleep < b.bleeps.size(); }

// An event that arrives while this holds drops the running drag, so it does not resume once saving
// ends.
bool editing_blocked(const BleepCanvasModel& m) { return m.saving || !m.loaded || m.status; }

// A rounded rectangle as tall as the track, painted in three pieces: its
// rounded top and bottom rows as paths, its straight middle (nearly all of
// it) as rectangles on whole pixels. The raster engine blends a path a
// scanline piece at a time and splits every large batch of pieces over its
// thread pool, waiting each time, so fifty tall passages drawn as paths
// cost a frame's budget twice over, while an opaque whole-pixel rectangle
// is filled in one pass. `reach` is how far the paint goes beyond `r` (half
// an outline's width); the middle is painted only when that lands on whole
// pixels, else the whole path is.
template <class PaintPath, class PaintMiddle>
void paint_tall_rounded(QPainter& p, const QRectF& r, double reach, const PaintPath& paint_path,
                        const PaintMiddle& paint_middle) {
  constexpr double kRadius = 6;
  const double left = r.left() - reach, right = r.right() + reach;
  // Rounded inwards so that the middle starts past the corner curves: r from 20.5 to 99.5 gives
  // rows 27 to 93.
  const double middle_top = std::ceil(r.top() + kRadius), middle_bottom = std::floor(r.bottom() - kRadius);
  if (left != std::round(left) || right != std::round(right) || r.width() < 2 * reach ||
      middle_bottom - middle_top < 2) {
    QPainterPath path;
    path.addRoundedRect(r, kRadius, kRadius);
    paint_path(path);
    return;
  }
  // Each cap: a short rectangle with the same corners, its far edge well
  // past the cap's rows, clipped to them.
  const double cap = middle_top - r.top() + reach + 2 * kRadius;
  const QRectF pieces[][2] = {
      {QRectF(r.left(), r.top(), r.width(), cap),
       QRectF(left - 1, r.top() - reach - 1, right - left + 2, middle_top - r.top() + reach + 1)},
      {QRectF(r.left(), r.bottom() - cap, r.width(), cap),
       QRectF(left - 1, middle_bottom, right - left + 2, r.bottom() + reach + 1 - middle_bottom)}};
  for (const auto& [shape, rows] : pieces) {
    QPainterPath path;
    path.addRoundedRect(shape, kRadius, kRadius);
    p.save();
    p.setClipRect(rows, Qt::IntersectClip);
    paint_path(path);
    p.restore();
  }
  // The caps' clip is already gone here. Smoothing is off only for these rectangles, which the
  // test above has put on whole pixels.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  paint_middle(left, right, middle_top, middle_bottom - middle_top);
  p.restore();
}

// `over` laid at its alpha on the opaque `under`.
QColor composed(const QColor& over, const QColor& under) {
  // Each channel is mixed by alpha and the result is opaque: at 0.16 it takes 16% of over and 84%
  // of under. The alpha of under is not read.
  const float a = over.alphaF();
  return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                          over.blueF() * a + under.blueF() * (1 - a));
}

BleepCanvasAction publish(Message message) { return {std::move(message), false, true}; }

}  // namespace

BleepCanvasModel bleep_canvas_model(const EditorState& state, bool dark) {
  TrimCanvasModel timeline = trim_canvas_model(state, dark);
  BleepCanvasModel m;
  m.dark = dark;
  m.saving = timeline.saving;
  m.status = timeline.status;
  m.generation = timeline.generation;
  m.bleep = state.bleep;
  m.has_timeline = timeline.has_timeline;
  m.loaded = timeline.loaded;
  m.duration = timeline.duration;
  m.playhead = timeline.playhead;
  m.ruler.audio_only = timeline.audio_only;
  if (m.loaded) m.ruler.duration = m.duration;
  m.ruler.has_audio = timeline.has_audio;
  m.ruler.waveform = std::move(timeline.waveform);
  return m;
}

double bleep_time_to_x(const BleepCanvasModel& m, double width, double time) {
  // The floor avoids a division by zero for an empty or unloaded file. With a track 800 wide and
  // 40 s of audio, second 10 lies 200 past the inset.
  const double d = m.loaded ? std::max(m.duration, 0.001) : 0.001;
  return kTrackInset + trim_track_width(width) * (time / d);
}

// Reverses bleep_time_to_x for loaded media of a millisecond or more. Nothing is clamped: x
// outside the track gives a time below 0 or past the end, which the fitting functions cut back for
// edits.
double bleep_x_to_time(const BleepCanvasModel& m, double width, double x) {
  return (x - kTrackInset) / trim_track_width(width) * (m.loaded ? m.duration : 0.0);
}

// A drag on a passage also needs that passage to be selected. After a press on an unselected one,
// the selection message must be applied before the next event, or the drag is dropped.
bool bleep_drag_valid(const BleepDrag& drag, const BleepCanvasModel& m) {
  if (drag.target == Target::None || !m.bleep || drag.revision != m.bleep->edit_revision) return false;
  if (drag.target == Target::NewPassage) return true;
  const BleepState& b = *m.bleep;
  return selection_inside(b) && b.bleep_ids[*b.selected_bleep] == drag.span_id;
}

BleepEdit bleep_drag_edit(const BleepDrag& drag, const BleepCanvasModel& m, double width) {
  const double p = bleep_x_to_time(m, width, drag.press_x);
  const double c = bleep_x_to_time(m, width, drag.current_x);
  switch (drag.kind) {
    case Kind::StartEdge: return bleep::EditStart{c};
    case Kind::EndEdge: return bleep::EditEnd{c};
    // The move is measured from the press, with the span as it was then, so rounding does not add
    // up over many small moves.
    case Kind::Whole: return bleep::EditMove{c - p, drag.initial_start, drag.initial_end};
    case Kind::New: break;
  }
  return bleep::EditNew{p, c};
}

// Uses bleep_adjust and bleep_insert_slot as the update does, so the preview shows what a release
// would store. None means the edit does not fit and the passages would stay as they are.
std::optional<std::pair<std::size_t, BleepSpan>> bleep_preview_edit(const BleepState& b, const BleepDrag& drag,
                                                                     const BleepEdit& edit, double duration) {
  if (drag.revision != b.edit_revision) return std::nullopt;
  if (drag.target == Target::Span) {
    if (!selection_inside(b) || b.bleep_ids[*b.selected_bleep] != drag.span_id) return std::nullopt;
    const auto at = static_cast<std::size_t>(std::find(b.bleep_ids.begin(), b.bleep_ids.end(), drag.span_id) -
                                             b.bleep_ids.begin());
    auto span = bleep_adjust(b.bleeps, at, edit, duration);
    if (!span) return std::nullopt;
    return std::pair{at, *span};
  }
  if (drag.target != Target::NewPassage) return std::nullopt;
  const auto* made = std::get_if<bleep::EditNew>(&edit);
  if (!made) return std::nullopt;
  return bleep_insert_slot(b.bleeps, made->start, made->end, duration);
}

std::optional<BleepCanvasAction> bleep_waveform_update(BleepDrag& drag, const BleepCanvasModel& m,
                                                       const ui::CanvasEvent& event, const ui::Rect& bounds) {
  // A drag begun under another generation is dropped, and the number is noted so that this happens
  // once per change.
  if (m.generation != drag.seen_generation) {
    drag.target = Target::None;
    drag.seen_generation = m.generation;
  }
  if (!m.has_timeline || !m.bleep) return std::nullopt;
  // Checked before the event type is looked at, so a stale drag ends before a move or release
  // could act on it.
  if (!bleep_drag_valid(drag, m)) drag.target = Target::None;
  if (editing_blocked(m)) {
    drag.target = Target::None;
    return std::nullopt;
  }
  const BleepState& b = *m.bleep;
  const double w = bounds.width;
  const auto x = static_cast<float>(event.position.x);
  const auto y = static_cast<float>(event.position.y);
  switch (event.type) {
    case Type::Pressed: {
      if (event.button != ui::MouseButton::Left) return std::nullopt;
      // Cleared before the bounds test, so a press outside or on the ruler leaves no old drag
      // behind.
      drag.target = Target::None;
      if (x < 0 || y < 0 || x >= bounds.width || y >= bounds.height) return std::nullopt;
      // Above the track a press only seeks; no drag starts, so moving on does not scrub.
      if (y < kTrackTop) return publish(msg::Trim{timeline::Seek{bleep_x_to_time(m, w, x)}});
      BleepDrag next;
      next.seen_generation = drag.seen_generation;
      next.target = Target::NewPassage;
      next.kind = Kind::New;
      bool chosen = false;
      // The selected passage's edges are tried before any passage's body, so a handle can be
      // caught even where it reaches over a neighbour.
      if (selection_inside(b)) {
        const BleepSpan& span = b.bleeps[*b.selected_bleep];
        const double ds = std::fabs(x - bleep_time_to_x(m, w, span.start));
        const double de = std::fabs(x - bleep_time_to_x(m, w, span.end));
        if (std::min(ds, de) <= kHandleGrab) {
          next.target = Target::Span;
          next.span_id = b.bleep_ids[*b.selected_bleep];
          // At equal distance the end wins: pressing midway between two close edges grabs the end.
          next.kind = de <= ds ? Kind::EndEdge : Kind::StartEdge;
          chosen = true;
        }
      }
      for (std::size_t i = 0; !chosen && i < b.bleeps.size(); ++i) {
        if (bleep_time_to_x(m, w, b.bleeps[i].start) <= x && x <= bleep_time_to_x(m, w, b.bleeps[i].end)) {
          next.target = Target::Span;
          next.span_id = b.bleep_ids[i];
          next.kind = Kind::Whole;
          next.initial_start = b.bleeps[i].start;
          next.initial_end = b.bleeps[i].end;
          chosen = true;
        }
      }
      // The press message below does not raise the revision, so the drag stays valid after it is
      // applied.
      next.revision = b.edit_revision;
      next.press_x = next.current_x = x;
      drag = next;
      std::optional<std::uint64_t> target;
      if (drag.target == Target::Span) target = drag.span_id;
      return publish(msg::Bleep{bleep::BleepCanvasPress{target, drag.revision}});
    }
    case Type::Moved: {
      if (drag.target == Target::None) return std::nullopt;
      // Small jitter stays a click. Once past the threshold, moved stays set, so a drag brought
      // back near its start is still a drag.
      if (std::fabs(x - drag.press_x) < kDragThreshold && !drag.moved) return std::nullopt;
      drag.moved = true;
      drag.current_x = x;
      return BleepCanvasAction{std::nullopt, true, true};
    }
    case Type::Released: {
      if (event.button != ui::MouseButton::Left) return std::nullopt;
      // The drag is cleared before publishing and the copy is used. The edit's end point comes
      // from the last move, not from the release position.
      const BleepDrag done = drag;
      drag.target = Target::None;
      if (done.target == Target::None) return std::nullopt;
      std::optional<std::uint64_t> target;
      if (done.target == Target::Span) target = done.span_id;
      if (done.moved) {
        return publish(msg::Bleep{bleep::BleepCanvasEdit{target, done.revision, bleep_drag_edit(done, m, w)}});
      }
      // A click without a drag seeks on free track; on a passage, already selected by the press,
      // it publishes TimelinePressed instead.
      if (done.kind == Kind::New) return publish(msg::Trim{timeline::Seek{bleep_x_to_time(m, w, done.press_x)}});
      return publish(msg::Trim{timeline::TimelinePressed{}});
    }
    case Type::FocusLost: drag.target = Target::None; return std::nullopt;
    default: return std::nullopt;
  }
}

ui::CursorShape bleep_waveform_cursor(const BleepDrag& drag, const BleepCanvasModel& m, const ui::Rect& bounds,
                                      std::optional<ui::Point> cursor) {
  if (m.saving || m.status || !cursor) return ui::CursorShape::Default;
  const double x = cursor->x, y = cursor->y;
  if (x < 0 || y < 0 || x >= bounds.width || y >= bounds.height) return ui::CursorShape::Default;
  if (bleep_drag_valid(drag, m)) {
    return drag.kind == Kind::StartEdge || drag.kind == Kind::EndEdge ? ui::CursorShape::ResizeHorizontal
                                                                      : ui::CursorShape::Grabbing;
  }
  if (m.has_timeline && m.bleep && y >= kTrackTop && selection_inside(*m.bleep)) {
    const BleepSpan& span = m.bleep->bleeps[*m.bleep->selected_bleep];
    for (const double edge : {span.start, span.end}) {
      if (std::fabs(x - bleep_time_to_x(m, bounds.width, edge)) <= kHandleGrab) return ui::CursorShape::ResizeHorizontal;
    }
  }
  return ui::CursorShape::Crosshair;
}

void bleep_waveform_draw(QPainter& p, const BleepDrag& drag, const BleepCanvasModel& m, const ui::Rect& bounds) {
  if (!m.has_timeline || !m.bleep) return;
  const BleepState& b = *m.bleep;
  const BleepColors c = colors(m.dark);
  const double w = bounds.width, h = bounds.height;
  const double track_h = track_height(h);
  p.save();
  p.translate(bounds.x, bounds.y);
  p.fillRect(QRectF(kTrackInset, kTrackTop, trim_track_width(w), track_h), c.track);
  p.setRenderHint(QPainter::Antialiasing, true);

  // What a release would make of the running drag.
  std::optional<std::pair<std::size_t, BleepSpan>> preview;
  // Painting cannot clear the drag as the update does, so it tests the generation itself.
  if (drag.moved && drag.seen_generation == m.generation && bleep_drag_valid(drag, m)) {
    preview = bleep_preview_edit(b, drag, bleep_drag_edit(drag, m, w), m.duration);
  }
  const bool new_preview = preview && drag.kind == Kind::New;
  QColor fill = c.passage;
  fill.setAlphaF(0.16f);
  // Each passage on whole pixels, its outline through the edge pixels'
  // centres: crisp at any position.
  struct Drawn {
    QRectF outline;
    double line;
  };
  std::vector<Drawn> drawn;
  drawn.reserve(b.bleeps.size());
  for (std::size_t i = 0; i < b.bleeps.size(); ++i) {
    BleepSpan span = b.bleeps[i];
    // An edited passage is drawn in its preview position only; a new passage is not yet an entry
    // of the list and is painted later.
    if (preview && !new_preview && preview->first == i) span = preview->second;
    const bool selected = b.selected_bleep == i;
    const double xs = std::round(bleep_time_to_x(m, w, span.start));
    // At least one pixel wide, so a short passage in a long file stays visible.
    const double xe = std::max(std::round(bleep_time_to_x(m, w, span.end)), xs + 1);
    const double inset = selected ? 1.5 : 0.5;
    // With xs 100 and xe 140 the outline runs from 100.5 to 139.5: a line of 1 spans 100 to 140,
    // the selected one of 3 spans 99 to 141. The inset keeps both within the track's height.
    drawn.push_back({QRectF(xs + 0.5, kTrackTop + inset, xe - xs - 1, std::max(track_h - 2 * inset, 0.0)),
                     selected ? 3.0 : 1.0});
  }
  // The passages' tint goes on the opaque track before the waveform, as the
  // opaque colour it makes there: the bars are the passages' colour, so
  // tint and bars give the same pixels in either order, and opaque fills
  // are the raster engine's fast ones.
  const QColor tint = composed(fill, c.track);
  for (const Drawn& d : drawn) {
    paint_tall_rounded(
        p, d.outline, d.line / 2, [&](const QPainterPath& path) { p.fillPath(path, tint); },
        [&](double left, double right, double top, double rows) {
          p.fillRect(QRectF(left, top, right - left, rows), tint);
        });
  }
  media_draw_ruler_waveform(p, m.ruler, m.dark, static_cast<float>(w), static_cast<float>(h));
  for (const Drawn& d : drawn) {
    paint_tall_rounded(
        p, d.outline, d.line / 2, [&](const QPainterPath& path) { p.strokePath(path, QPen(c.passage, d.line)); },
        [&](double left, double right, double top, double rows) {
          p.fillRect(QRectF(left, top, d.line, rows), c.passage);
          p.fillRect(QRectF(right - d.line, top, d.line, rows), c.passage);
        });
  }
  // The selected passage's handles over every passage.
  if (selection_inside(b) && !m.saving) {
    // drawn has one entry per passage in the same order, so the selection indexes it directly and
    // the handles follow a preview.
    const QRectF& outline = drawn[*b.selected_bleep].outline;
    // The half pixel leads back to xs and xe, so the handle, 16 wide, lies on whole pixels and its
    // straight part can be filled as a rectangle.
    for (const double x : {outline.left() - 0.5, outline.right() + 0.5}) {
      paint_tall_rounded(
          p, QRectF(x - 8, kTrackTop, 16, track_h), 0, [&](const QPainterPath& path) { p.fillPath(path, c.passage); },
          [&](double left, double right, double top, double rows) {
            p.fillRect(QRectF(left, top, right - left, rows), c.passage);
          });
      p.fillRect(QRectF(x - 1, track_h / 2 + 16, 2, 16), c.grip);
    }
  }
  if (new_preview) {
    // Uses the translucent fill because the waveform is already beneath it; an opaque tint would
    // hide the bars.
    const double xs = std::round(bleep_time_to_x(m, w, preview->second.start));
    const double xe = std::round(bleep_time_to_x(m, w, preview->second.end));
    p.fillRect(QRectF(xs, kTrackTop, std::max(xe - xs, 0.0), track_h), fill);
  }
  if (m.loaded) {
    // Painted last, so it stays visible over passages and handles.
    p.fillRect(QRectF(std::round(bleep_time_to_x(m, w, m.playhead)) - 1, 18, 2, track_h + 12), c.playhead);
  }
  p.restore();
}

namespace {

class WaveformCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit WaveformCanvas(std::shared_ptr<const BleepCanvasModel> m) : m_(std::move(m)) {}
  ui::CanvasState initial_state() const override { return BleepDrag{}; }

  void paint(QPainter& p, const ui::Rect& bounds, std::optional<ui::Point>, const ui::CanvasState& state) const override {
    const auto* drag = std::any_cast<BleepDrag>(&state);
    bleep_waveform_draw(p, drag ? *drag : BleepDrag{}, *m_, bounds);
  }

  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override {
    // The pointer leads into state itself, so what bleep_waveform_update changes is kept for the
    // next event.
    auto* drag = std::any_cast<BleepDrag>(&state);
    if (drag == nullptr) {
      state = BleepDrag{};
      drag = std::any_cast<BleepDrag>(&state);
    }
    ui::CanvasReply<Message> reply;
    auto action = bleep_waveform_update(*drag, *m_, event, bounds);
    if (action) {
      reply.message = std::move(action->message);
      if (action->captured && event.type == Type::Pressed) reply.request.capture = ui::CanvasRequest::Capture::Grab;
    }
    if (event.type == Type::Released) reply.request.capture = ui::CanvasRequest::Capture::Release;
    if (event.type == Type::Pressed || event.type == Type::Moved || event.type == Type::Released) {
      // Asked after the update, so the shape fits the drag as it now stands.
      reply.request.cursor = bleep_waveform_cursor(*drag, *m_, bounds, event.position);
    }
    return reply;
  }

 private:
  std::shared_ptr<const BleepCanvasModel> m_;
};

}  // namespace

std::shared_ptr<const ui::CanvasProgram<Message>> bleep_waveform_canvas(std::shared_ptr<const BleepCanvasModel> m) {
  return std::make_shared<WaveformCanvas>(std::move(m));
}

}  // namespace quorvanta::desktop::editor
