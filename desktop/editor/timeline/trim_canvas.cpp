/*
 * Paints the trim editor from a constant snapshot of its state and turns pointer events on the
 * timeline into messages. trim_canvas_model takes the snapshot; the canvas classes hold it by
 * shared pointer and only read it. Painting and hit testing use the same time-to-x mapping, so a
 * handle is grabbed where it is drawn. A gesture runs from handle into trim_timeline_event, which
 * advances the drag record kept in the canvas state and returns a message. The range on screen
 * moves once a new snapshot carries the changed times.
 */
#include "desktop/editor/timeline/trim_canvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/editor/canvas/media_ruler.h"

namespace quorvanta::desktop::editor {
namespace {

QColor rgb(int r, int g, int b, double a = 1.0) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(a));
  return c;
}

// Both lists in colors fill these fields by position, so a field added or moved here must be added
// or moved in both. dim and badge are translucent, so what was painted beneath them shows through.
struct TrimColors {
  QColor track, dim, accent, grip, panel, playhead, outline, badge;
};
TrimColors colors(bool dark) {
  if (dark) {
    return {rgb(0x2A, 0x30, 0x3B), rgb(0x17, 0x1A, 0x20, 0.78), rgb(0x90, 0xB0, 0xFF), rgb(0x0E, 0x1A, 0x33),
            rgb(0x22, 0x27, 0x31), rgb(0xF1, 0xF4, 0xF8),       rgb(0x3A, 0x42, 0x50), rgb(0x0F, 0x14, 0x1C, 0.78)};
  }
  return {rgb(0xF2, 0xF4, 0xF8), rgb(0xF7, 0xF8, 0xFA, 0.78), rgb(0x24, 0x57, 0xD6), rgb(0xFF, 0xFF, 0xFF),
          rgb(0xFF, 0xFF, 0xFF), rgb(0x18, 0x20, 0x2A),       rgb(0xD5, 0xDB, 0xE5), rgb(0x0F, 0x14, 0x1C, 0.78)};
}

// The QImage borrows the handle's pixels without copying them, so the handle must outlive it; here
// the snapshot held by the canvas does. Rows are tightly packed at four bytes a pixel. An empty
// handle gives a null image, which QPainter skips.
QImage qimage(const jobs::ImageHandle& image) {
  if (!image.rgba || image.width == 0 || image.height == 0) return {};
  return QImage(image.rgba->data(), static_cast<int>(image.width), static_cast<int>(image.height),
                static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
}

QRectF qrect(const ui::Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

QFont badge_font() {
  QFont font("Inter");
  font.setPixelSize(12);
  return font;
}

// Shared by the preview and its overlay, so that the outline and badge never appear without the
// picture. A status text hides both.
bool picture_shown(const TrimCanvasModel& m) { return !m.status && m.loaded && m.has_video && m.current_frame; }

// Corner masks of the filmstrip band: the square corners of the tiles are
// softened by a quadratic curve in the panel's colour.
void corner_mask(QPainter& p, QPointF corner, double dx, double dy, const QColor& color) {
  // Fills the area between the corner's two straight edges and the curve, whose control point is
  // the corner itself. The signs of dx and dy point into the band: 3, 3 for the top left, -3, -3
  // for the bottom right.
  QPainterPath path;
  path.moveTo(corner);
  path.lineTo(corner.x() + dx, corner.y());
  path.quadTo(corner, QPointF(corner.x(), corner.y() + dy));
  path.closeSubpath();
  p.fillPath(path, color);
}

class PreviewCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit PreviewCanvas(std::shared_ptr<const TrimCanvasModel> m) : m_(std::move(m)) {}
  void draw(QPainter& p, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    // The background is filled even without a picture, so an empty or failed preview still shows a
    // plain surface.
    p.fillRect(qrect(bounds), colors(m_->dark).track);
    if (!picture_shown(*m_)) return;
    const ui::Rect r = trim_preview_rect(m_->video_width, m_->video_height, bounds.width, bounds.height);
    const QImage image = qimage(*m_->current_frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(bounds.x + r.x, bounds.y + r.y, r.width, r.height), image);
  }

 private:
  std::shared_ptr<const TrimCanvasModel> m_;
};

class OverlayCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit OverlayCanvas(std::shared_ptr<const TrimCanvasModel> m) : m_(std::move(m)) {}
  void draw(QPainter& p, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    if (!picture_shown(*m_)) return;
    const TrimColors c = colors(m_->dark);
    const ui::Rect r = trim_preview_rect(m_->video_width, m_->video_height, bounds.width, bounds.height);
    const double px = bounds.x + r.x, py = bounds.y + r.y;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(px, py, r.width, r.height));
    // The width is measured from the duration, not the playhead, so the badge keeps its size while
    // the time in it changes. It sits 8 px in from the picture's left and bottom edges.
    const double b = std::ceil(trim_badge_text_width(m_->duration));
    QPainterPath badge;
    badge.addRoundedRect(QRectF(px + 8, py + r.height - 32, b + 16, 24), 6, 6);
    p.fillPath(badge, c.badge);
    p.setPen(Qt::white);
    p.setFont(badge_font());
    p.drawText(QRectF(px + 16, py + r.height - 28, b + 4, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(media_time_format(m_->playhead)));
  }

 private:
  std::shared_ptr<const TrimCanvasModel> m_;
};

class FilmstripCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit FilmstripCanvas(std::shared_ptr<const TrimCanvasModel> m) : m_(std::move(m)) {}
  void draw(QPainter& p, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    const double w = bounds.width, h = bounds.height;
    p.fillRect(QRectF(bounds.x + kTrackInset, bounds.y + kTrackTop, trim_track_width(w), h - kTrackTop - kTrackBottom),
               colors(m_->dark).track);
    if (m_->audio_only) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const FilmstripTile& tile : trim_filmstrip_tiles(*m_, w)) {
      // Tiles exist before their thumbnails do. Those still missing are skipped and leave the
      // track colour showing.
      if (tile.thumbnail >= m_->thumbnails.size()) continue;
      ui::Rect r = tile.rect;
      r.x += bounds.x;
      r.y += bounds.y;
      p.drawImage(qrect(r), qimage(m_->thumbnails[tile.thumbnail]));
    }
  }

 private:
  std::shared_ptr<const TrimCanvasModel> m_;
};

// The only canvas here with state: each instance starts with an idle TimelineDrag. Painting
// ignores that state and follows the snapshot.
class TimelineCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit TimelineCanvas(std::shared_ptr<const TrimCanvasModel> m) : m_(std::move(m)) {}
  ui::CanvasState initial_state() const override { return TimelineDrag{}; }

  void paint(QPainter& p, const ui::Rect& bounds, std::optional<ui::Point>, const ui::CanvasState&) const override {
    if (!m_->has_timeline) return;
    const TrimColors c = colors(m_->dark);
    const auto w = static_cast<float>(bounds.width), h = static_cast<float>(bounds.height);
    p.save();
    // From here on coordinates are relative to the canvas, as the geometry functions expect;
    // restore undoes the shift.
    p.translate(bounds.x, bounds.y);
    RulerModel ruler;
    if (m_->loaded) ruler.duration = m_->duration;
    ruler.audio_only = m_->audio_only;
    ruler.has_audio = m_->has_audio;
    ruler.waveform = m_->waveform;
    media_draw_ruler_waveform(p, ruler, m_->dark, w, h);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!m_->audio_only) {
      // 24 and 70 are the top and bottom of the 46 px filmstrip tiles. The masks come before the
      // range outline, so they cannot cut into it.
      corner_mask(p, QPointF(8, 24), 3, 3, c.panel);
      corner_mask(p, QPointF(w - 8, 24), -3, 3, c.panel);
      corner_mask(p, QPointF(8, 70), 3, -3, c.panel);
      corner_mask(p, QPointF(w - 8, 70), -3, -3, c.panel);
    }
    if (m_->loaded) {
      const double track_h = h - kTrackTop - kTrackBottom;
      const double xs = trim_time_to_x(*m_, w, m_->range_start);
      const double xe = trim_time_to_x(*m_, w, m_->range_end);
      p.fillRect(QRectF(8, 24, std::max(xs - 8, 0.0), track_h), c.dim);
      p.fillRect(QRectF(xe, 24, std::max(w - 8 - xe, 0.0), track_h), c.dim);
      QPainterPath outline;
      // The 3 px pen is centred on the path. Starting at 25.5 and taking 3 off the height puts its
      // outer edges exactly at the track's top and bottom.
      outline.addRoundedRect(QRectF(xs, 25.5, std::max(xe - xs, 0.0), track_h - 3), 6, 6);
      p.setPen(QPen(c.accent, 3));
      p.setBrush(Qt::NoBrush);
      p.drawPath(outline);
      // Handles disappear while saving, when trim_timeline_event also refuses every gesture.
      if (!m_->saving) {
        for (const double x : {xs, xe}) {
          QPainterPath handle;
          handle.addRoundedRect(QRectF(x - 8, 24, 16, track_h), 6, 6);
          p.fillPath(handle, c.accent);
          // The grip is centred on the track: with a height of 76, track_h is 46 and the grip runs
          // from 39 to 55, around the middle at 47.
          p.fillRect(QRectF(x - 1, track_h / 2 + 16, 2, 16), c.grip);
        }
      }
      // Drawn last so that it stays visible over the handles and outline; it reaches 6 px past the
      // track above and below.
      p.fillRect(QRectF(trim_time_to_x(*m_, w, m_->playhead) - 1, 18, 2, track_h + 12), c.playhead);
    }
    p.restore();
  }

  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override {
    auto* drag = std::any_cast<TimelineDrag>(&state);
    // A state holding some other type is replaced by a fresh idle drag, so the dereference below
    // is valid.
    if (drag == nullptr) {
      state = TimelineDrag{};
      drag = std::any_cast<TimelineDrag>(&state);
    }
    TimelineAction action = trim_timeline_event(*drag, *m_, event, bounds);
    ui::CanvasReply<Message> reply;
    if (action.message) reply.message = Message(msg::Trim{std::move(*action.message)});
    // The pointer is grabbed once, at the press; later moves are also marked captured but need no
    // new grab. The release below is requested even when the action is empty, for instance because
    // saving began in mid-drag, so the pointer is not left grabbed.
    if (action.captured && event.type == ui::CanvasEvent::Type::Pressed) reply.request.capture = ui::CanvasRequest::Capture::Grab;
    if (event.type == ui::CanvasEvent::Type::Released) reply.request.capture = ui::CanvasRequest::Capture::Release;
    return reply;
  }

 private:
  std::shared_ptr<const TrimCanvasModel> m_;
};

}  // namespace

TrimCanvasModel trim_canvas_model(const EditorState& state, bool dark) {
  TrimCanvasModel m;
  m.dark = dark;
  m.saving = state.saving;
  m.status = state.status_text.has_value();
  // Must be the source generation: trim_timeline_event compares it with the drag's own to notice
  // that the media changed.
  m.generation = state.source_generation;
  // Without a trim state the model keeps has_timeline false, and the timeline neither paints nor
  // reacts.
  if (!state.trim) return m;
  const MediaTimeline& t = *state.trim;
  m.has_timeline = true;
  m.audio_only = t.audio_only;
  m.loaded = t.timeline_media.has_value();
  m.duration = timeline_duration(t);
  m.range_start = t.range_start;
  m.range_end = t.range_end;
  m.playhead = t.playhead;
  if (t.timeline_media) {
    m.has_video = t.timeline_media->has_video();
    m.has_audio = t.timeline_media->info.has_audio;
    m.video_width = t.timeline_media->width();
    m.video_height = t.timeline_media->height();
  }
  m.thumbnail_target = t.thumbnail_target;
  m.thumbnails = t.timeline_thumbnails;
  if (t.timeline_waveform) {
    m.waveform.reserve(t.timeline_waveform->size());
    for (const auto& bucket : *t.timeline_waveform) m.waveform.emplace_back(bucket.min, bucket.max);
  }
  m.current_frame = t.current_frame;
  return m;
}

// At least 1, because both mappings and the drag arithmetic divide by it or scale with it, even in
// a canvas narrower than its insets.
double trim_track_width(double width) { return std::max(width - 2 * kTrackInset, 1.0); }

double trim_time_to_x(const TrimCanvasModel& model, double width, double time) {
  // The floor avoids a division by zero for unloaded or zero-length media. With width 816,
  // duration 10 and time 2.5, the result is 8 + 800 * 2.5 / 10 = 208.
  const double d = model.loaded ? std::max(model.duration, 0.001) : 0.001;
  return kTrackInset + trim_track_width(width) * time / d;
}

// Inverse of trim_time_to_x for loaded media: 208 gives 2.5 again. Nothing is clamped here, so an
// x outside the track gives a time below 0 or past the duration.
double trim_x_to_time(const TrimCanvasModel& model, double width, double x) {
  return (x - kTrackInset) / trim_track_width(width) * model.duration;
}

std::vector<FilmstripTile> trim_filmstrip_tiles(const TrimCanvasModel& model, double width) {
  std::vector<FilmstripTile> tiles;
  if (model.audio_only) return tiles;
  const double tw = trim_track_width(width);
  // Natural tile width at 46 px height; the fallback equals that of a 16:9 picture.
  const double f = model.loaded && model.has_video && model.video_height > 0
                       ? 46.0 * model.video_width / model.video_height
                       : 81.77778;
  // Rounding up makes tiles slightly narrower than natural rather than leaving a gap. A 1920x1080
  // video in an 800 px track gives 800 / 81.78, so 10 tiles of 80 px.
  const auto n = static_cast<std::size_t>(std::clamp(std::ceil(tw / f), 1.0, 24.0));
  const std::size_t target = std::max<std::size_t>(model.thumbnail_target, 1);
  // Tiles are spread over the expected number of thumbnails, not those that arrived, so a tile
  // keeps its picture while others load. With 10 tiles and a target of 24, tile 3 shows thumbnail
  // 7 and tile 9 shows 21; with a smaller target, neighbours share one.
  for (std::size_t i = 0; i < n; ++i) {
    tiles.push_back(FilmstripTile{ui::Rect{kTrackInset + static_cast<double>(i) * tw / static_cast<double>(n), kTrackTop,
                                           tw / static_cast<double>(n), 46},
                                  i * target / n});
  }
  return tiles;
}

ui::Rect trim_preview_rect(std::uint32_t vw, std::uint32_t vh, double width, double height) {
  if (vw == 0 || vh == 0) return {};
  // The smaller ratio fits both sides, and small videos are enlarged too. A 1920x1080 video in
  // 1008x588 gets 0.5, so 960x540 at 24, 24. A canvas under 48 px gives an empty rectangle, not a
  // negative one.
  const double s = std::max(std::min((width - 48) / vw, (height - 48) / vh), 0.0);
  const double pw = s * vw, ph = s * vh;
  return ui::Rect{(width - pw) / 2, (height - ph) / 2, pw, ph};
}

double trim_badge_text_width(double duration) {
  const QFontMetricsF metrics(badge_font());
  const std::string shape = media_time_format(duration);
  double widest = 0;
  // Digits may differ in width, so the whole text is measured with every digit set to 0, then to
  // 1, up to 9, and the widest result is kept.
  for (char digit = '0'; digit <= '9'; ++digit) {
    std::string text = shape;
    for (char& ch : text) {
      if (ch >= '0' && ch <= '9') ch = digit;
    }
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
  }
  return widest;
}

TimelineAction trim_timeline_event(TimelineDrag& drag, const TrimCanvasModel& m, const ui::CanvasEvent& event,
                                   const ui::Rect& bounds) {
  using Type = ui::CanvasEvent::Type;
  // A drag begun on earlier media is dropped, so its stored range cannot be applied to the new
  // one.
  if (m.generation != drag.generation) {
    drag.phase = TimelineDrag::Phase::Idle;
    drag.generation = m.generation;
  }
  if (!m.has_timeline) return {};
  if (m.saving || !m.loaded || m.status) {
    drag.phase = TimelineDrag::Phase::Idle;
    return {};
  }
  const double w = bounds.width;
  const double x = event.position.x, y = event.position.y;
  const double tw = trim_track_width(w);
  switch (event.type) {
    case Type::Pressed: {
      if (event.button != ui::MouseButton::Left) return {};
      if (x < 0 || y < 0 || x > bounds.width || y > bounds.height) return {};
      // A press on the ruler seeks at once and starts no drag, so moving on from there publishes
      // nothing.
      if (y < kTrackTop) return {timeline::Seek{trim_x_to_time(m, w, x)}, true};
      const double xs = trim_time_to_x(m, w, m.range_start), xe = trim_time_to_x(m, w, m.range_end);
      const double ds = std::fabs(x - xs), de = std::fabs(x - xe);
      // Handles win over the kept range and also catch presses just outside it. On a tie the End
      // handle is taken, so it is the one grabbed when both edges coincide.
      if (std::min(ds, de) <= kHandleGrab) {
        drag.target = ds < de ? TimelineDrag::Target::Start : TimelineDrag::Target::End;
      } else if (xs < x && x < xe) {
        drag.target = TimelineDrag::Target::Kept;
      } else {
        return {timeline::Seek{trim_x_to_time(m, w, x)}, true};
      }
      // The range at the press is kept because MoveRange carries it with the total shift, so
      // errors do not add up over many moves. From 208 to 248 in an 800 px track of 10 s, the
      // shift is 0.5 s.
      drag.start = m.range_start;
      drag.end = m.range_end;
      drag.press_x = x;
      drag.phase = TimelineDrag::Phase::Pressed;
      return {timeline::TimelinePressed{}, true};
    }
    case Type::Moved: {
      if (drag.phase == TimelineDrag::Phase::Idle) return {};
      const double dx = x - drag.press_x;
      // The threshold applies only until the drag starts; after that, coming back near the press
      // point still publishes moves.
      if (drag.phase == TimelineDrag::Phase::Pressed && std::fabs(dx) < kDragThreshold) return {};
      drag.phase = TimelineDrag::Phase::Dragging;
      switch (drag.target) {
        case TimelineDrag::Target::Start: return {timeline::SetRangeStart{(x - kTrackInset) / tw * m.duration}, true};
        case TimelineDrag::Target::End: return {timeline::SetRangeEnd{(x - kTrackInset) / tw * m.duration}, true};
        case TimelineDrag::Target::Kept: return {timeline::MoveRange{drag.start, drag.end, dx / tw * m.duration}, true};
      }
      return {};
    }
    case Type::Released: {
      if (event.button != ui::MouseButton::Left) return {};
      const TimelineDrag::Phase was = drag.phase;
      drag.phase = TimelineDrag::Phase::Idle;
      if (was == TimelineDrag::Phase::Idle) return {};
      // A press on the kept range that never became a drag counts as a click and seeks. Other
      // releases publish TimelinePressed, which changes focus but not the range through this
      // canvas.
      if (was == TimelineDrag::Phase::Pressed && drag.target == TimelineDrag::Target::Kept) {
        return {timeline::Seek{trim_x_to_time(m, w, x)}, true};
      }
      return {timeline::TimelinePressed{}, true};
    }
    case Type::FocusLost:
      // The drag ends without a message, so the edits already published stand.
      drag.phase = TimelineDrag::Phase::Idle;
      return {};
    default: return {};
  }
}

std::shared_ptr<const ui::CanvasProgram<Message>> trim_preview_canvas(std::shared_ptr<const TrimCanvasModel> m) {
  return std::make_shared<PreviewCanvas>(std::move(m));
}
std::shared_ptr<const ui::CanvasProgram<Message>> trim_overlay_canvas(std::shared_ptr<const TrimCanvasModel> m) {
  return std::make_shared<OverlayCanvas>(std::move(m));
}
std::shared_ptr<const ui::CanvasProgram<Message>> trim_filmstrip_canvas(std::shared_ptr<const TrimCanvasModel> m) {
  return std::make_shared<FilmstripCanvas>(std::move(m));
}
std::shared_ptr<const ui::CanvasProgram<Message>> trim_timeline_canvas(std::shared_ptr<const TrimCanvasModel> m) {
  return std::make_shared<TimelineCanvas>(std::move(m));
}

}  // namespace quorvanta::desktop::editor
