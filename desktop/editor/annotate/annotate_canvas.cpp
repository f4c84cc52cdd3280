/*
 * Turns the annotation state into a canvas model and paints it with Qt in two layers, the picture
 * below and the items with selection marks above; the same geometry answers what a pointer has
 * hit. Painting and hit testing share one ViewTransform, which maps picture coordinates to canvas
 * coordinates, so what is drawn and what can be grabbed stay together. While the rendered preview
 * matches the model's revision, the lower layer shows it and the upper layer skips the items;
 * otherwise the source picture lies below and the items are drawn live. A shared cell lets a
 * canvas holding an older snapshot pick up newer edits before it paints. Text is shaped once per
 * string and pixel size, then kept for later paints.
 */
#include "desktop/editor/annotate/annotate_canvas.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/ui/image_cache.h"
#include "engines/imagetools/annotate_render.h"

namespace quorvanta::desktop::editor {
namespace {

// Measured in canvas units, so handles and thin lines are as easy to grab at any zoom.
constexpr double kHandleReach = 8;

QColor item_color(const AnnotationColor& c, int alpha = 255) { return QColor(c.red, c.green, c.blue, alpha); }

QColor selection_color(bool dark) { return dark ? QColor(0x90, 0xB0, 0xFF) : QColor(0x24, 0x57, 0xD6); }
QColor outline_color(bool dark) { return dark ? QColor(0x3A, 0x42, 0x50) : QColor(0xD5, 0xDB, 0xE5); }

// Scale comes first, then offset: at scale 0.5 and offset 10, picture x 100 lands on canvas x 60.
QPointF mapped(const ViewTransform& t, AnnotationPoint p) {
  return {p.x * t.scale + t.offset_x, p.y * t.scale + t.offset_y};
}

QRectF mapped(const ViewTransform& t, const AnnotationRect& r) {
  return {r.x * t.scale + t.offset_x, r.y * t.scale + t.offset_y, r.width * t.scale, r.height * t.scale};
}

// Black digits and plates on light colours, white on dark ones.
bool dark_on(const AnnotationColor& color) { return annotation_text_plate(color).starts_with("#000000"); }

// The size is rounded to whole pixels and kept at 1 or more, because Qt accepts no pixel size of
// zero or less. Family and weight are fixed here, which is what lets the shaping cache tell fonts
// apart by size alone.
QFont item_font(double size) {
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(QFont::Normal);
  return font;
}

// A box's handle points: (fx, fy) halves of the width and height, by corner.
constexpr std::pair<int, int> kCornerFractions[8] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
// Starts at the top left corner, index 7, and goes clockwise. The hit test takes the first handle
// in reach, so on a box too small to keep its handles apart the top left one wins.
constexpr std::uint8_t kHandleOrder[8] = {7, 0, 1, 2, 3, 4, 5, 6};

// `corner` must be below 8. Corner 1 has fractions (2, 0), which gives x + width and y, the top
// right.
ui::Point box_point(const QRectF& r, std::uint8_t corner) {
  const auto [fx, fy] = kCornerFractions[corner];
  return {r.x() + fx * r.width() / 2, r.y() + fy * r.height() / 2};
}

double distance(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Projects the point onto the segment and clamps to its ends. From (0, 0) to (10, 0), the point
// (13, 4) projects to t = 1.3, is clamped to 1 and lies 5 away.
double segment_distance(ui::Point p, QPointF a, QPointF b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  // The floor keeps a segment of no length from dividing by zero; t is then 0 and the result is
  // the distance to its start.
  const double length = std::max(dx * dx + dy * dy, 0.001);
  const double t = std::clamp(((p.x - a.x()) * dx + (p.y - a.y()) * dy) / length, 0.0, 1.0);
  return std::hypot(p.x - (a.x() + t * dx), p.y - (a.y() + t * dy));
}

// The right and bottom edges are outside, so a rectangle without width or height contains no
// point.
bool inside(const QRectF& r, ui::Point p) {
  return p.x >= r.x() && p.x < r.x() + r.width() && p.y >= r.y() && p.y < r.y() + r.height();
}

// The views point into `text` and must not outlive it. An empty text gives one empty line, and "a"
// followed by a newline gives "a" and an empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Runs one step past the last character so that the final line, which has no newline after it,
  // is stored too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// One text line shaped at one pixel size, in pieces of a few dozen glyphs
// with their bounds (relative to the baseline's start), so a paint draws
// only the pieces inside the clip.
struct ShapedLine {
  struct Piece {
    QGlyphRun run;
    QRectF bounds;
  };
  std::vector<Piece> pieces;
  double ascent = 0;  // the runs put the baseline this far below their origin
};

// Holds everything that may differ between two shaped lines. If item_font ever varied family,
// weight or style, that would have to join the key, or one font's glyphs would be drawn for
// another.
struct ShapedKey {
  QString text;
  int pixel_size = 0;
  bool operator==(const ShapedKey&) const = default;
};

struct ShapedKeyHash {
  std::size_t operator()(const ShapedKey& k) const { return qHash(k.text, static_cast<std::size_t>(k.pixel_size)); }
};

constexpr qsizetype kPieceGlyphs = 48;
constexpr std::size_t kShapedLinesKept = 512;

// Lays the text out as a single unwrapped line and cuts its glyph runs into pieces. An invalid
// line leaves no pieces, so nothing is drawn for it.
ShapedLine shape_line(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  ShapedLine shaped;
  if (!line.isValid()) return shaped;
  const double ascent = line.ascent();
  shaped.ascent = ascent;
  // One line can hold several runs, for instance where characters come from a fallback font, so
  // reach and descent are taken from the run's own font.
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const QRawFont raw = run.rawFont();
    const double reach = raw.pixelSize();
    for (qsizetype start = 0; start < glyphs.size(); start += kPieceGlyphs) {
      // The last piece takes what is left: 100 glyphs become pieces of 48, 48 and 4.
      const qsizetype count = std::min(kPieceGlyphs, glyphs.size() - start);
      QGlyphRun piece = run;
      piece.setGlyphIndexes(glyphs.mid(start, count));
      piece.setPositions(positions.mid(start, count));
      double left = positions[start].x(), right = left;
      // Takes the smallest and largest x instead of the first and last, since glyph positions need
      // not grow from left to right.
      for (qsizetype i = start; i < start + count; ++i) {
        left = std::min(left, positions[i].x());
        right = std::max(right, positions[i].x());
      }
      // A glyph reaches at most about a pixel size past its origin.
      const QRectF bounds(left - reach, -ascent - raw.descent() - reach, right - left + 3 * reach,
                          2 * (ascent + raw.descent()) + 2 * reach);
      // The bounds run from one pixel size left of the leftmost origin to two past the rightmost,
      // and equally far above and below the baseline. They may be too large at no harm but not too
      // small, or visible glyphs would be skipped.
      shaped.pieces.push_back({std::move(piece), bounds});
    }
  }
  return shaped;
}

// Shaping a long text line costs more than drawing it; a paint of the same
// items at the same zoom reuses the lines shaped before. Interface thread.
const ShapedLine& shaped_line(const QString& text, const QFont& font) {
  // One cache per thread, so no lock is needed. The returned reference holds until a later call
  // clears the map; use it before asking for another line.
  thread_local std::unordered_map<ShapedKey, ShapedLine, ShapedKeyHash> lines;
  ShapedKey key{text, font.pixelSize()};
  if (const auto it = lines.find(key); it != lines.end()) return it->second;
  // A full cache is emptied as a whole instead of tracking which lines are old; the lines still in
  // use are shaped again as they are asked for.
  if (lines.size() >= kShapedLinesKept) lines.clear();
  return lines.emplace(std::move(key), shape_line(text, font)).first->second;
}

// Draws a line whose baseline starts at `origin`, as drawText would; only
// the pieces that reach into `visible`.
void draw_shaped_line(QPainter& painter, const QString& text, const QFont& font, QPointF origin,
                      const QRectF& visible) {
  const ShapedLine& shaped = shaped_line(text, font);
  for (const ShapedLine::Piece& piece : shaped.pieces) {
    if (!visible.intersects(piece.bounds.translated(origin))) continue;
    // Glyph positions count from the top of the laid out line, whose baseline lies `ascent` lower,
    // so the origin is raised by that much to put the baseline where the caller asked.
    painter.drawGlyphRun(origin - QPointF(0, shaped.ascent), piece.run);
  }
}

// A translucent fill of more than a few dozen rows is blended by Qt's
// thread pool in chunks, and handing them over costs far more than the
// blending on a busy machine. Filled in bands of a few device rows, each
// chunk stays on this thread; the bands meet on whole device rows, so the
// pixels come out the same. `box` bounds what `fill` covers.
constexpr double kFillBandRows = 24;

// `fill` runs once per band and must paint the same shape each time. The bands must not overlap,
// because a translucent colour blended twice on a row would show as a darker or lighter stripe.
template <typename Fill>
void fill_translucent(QPainter& painter, const QRectF& box, Fill fill) {
  const double dpr = painter.device() ? std::max(painter.device()->devicePixelRatioF(), 1.0) : 1.0;
  // Under scaling or rotation the bands would no longer follow device rows, so the shape is filled
  // in one go. The negated comparison also sends a height that is not a number this way, before
  // the loop.
  if (painter.transform().type() > QTransform::TxTranslate || !(box.height() * dpr > kFillBandRows)) {
    fill();
    return;
  }
  const double dy = painter.transform().dy();
  // Works in device rows, with a spare row at both ends for antialiased edges. A box from 10 to
  // 110 at ratio 1 covers rows 9 to 111 in five bands, the last only 6 rows high.
  const double first = std::floor((box.top() + dy) * dpr) - 1, last = std::ceil((box.bottom() + dy) * dpr) + 1;
  // Widened sideways so that the clip does not trim the antialiased left and right edges.
  const QRectF across = box.adjusted(-2, 0, 2, 0);
  for (double row = first; row < last; row += kFillBandRows) {
    const double top = row / dpr - dy, bottom = std::min(row + kFillBandRows, last) / dpr - dy;
    painter.save();
    // Intersecting keeps the clip already set, such as the picture's edge; replacing it would let
    // the fill spill over.
    painter.setClipRect(QRectF(across.left(), top, across.width(), bottom - top), Qt::IntersectClip);
    fill();
    painter.restore();
  }
}

// A rectangle (with corner radius `radius`) that reaches far past what the
// paint can show, cut back to a margin around it: the cut edges and their
// corners stay more than two pixels outside `visible`, so every pixel that
// shows is covered as before, and the fill does not walk a long edge
// nobody sees.
QRectF cut_to_visible(const QRectF& rect, const QRectF& visible, double radius) {
  const double margin = radius + 2;
  // With radius 0 and a visible width from 0 to 800, a rectangle from -5000 to 5000 is cut to -2
  // to 802.
  const QRectF cut = rect.intersected(visible.adjusted(-margin, -margin, margin, margin));
  // What remains must have room for both rounded corners, so at radius 6 anything under 16 wide or
  // high falls back to the whole rectangle. That also covers a rectangle outside the visible part.
  if (cut.width() < 2 * radius + 4 || cut.height() < 2 * radius + 4) return rect;
  return cut;
}

// `visible`: the part of the canvas the paint can reach.
void draw_item(QPainter& painter, const AnnotationItem& item, const ViewTransform& t, ImageSize image,
               const QRectF& visible) {
  const QColor color = item_color(item.style.color);
  // The width follows from the picture's size and is then scaled, so strokes keep their proportion
  // to the picture at any zoom.
  const double stroke = annotation_stroke_width(item.style.width, image.width, image.height) * t.scale;
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, geometry::Segment>) {
          const QPointF a = mapped(t, g.from), b = mapped(t, g.to);
          painter.setPen(pen);
          painter.setBrush(Qt::NoBrush);
          painter.drawLine(a, b);
          if (item.kind == AnnotationKind::Arrow) {
            // The head is four strokes long and four wide. With stroke 3 and a line from (0, 0) to
            // (100, 0), the base is (88, 0) and the corners lie 6 to either side. A line of no
            // length has angle 0 and its head points right.
            const double theta = std::atan2(b.y() - a.y(), b.x() - a.x());
            const QPointF base = b - 4 * stroke * QPointF(std::cos(theta), std::sin(theta));
            const QPointF half = 2 * stroke * QPointF(-std::sin(theta), std::cos(theta));
            painter.fillPath(annotate_arrow_head_path(b, base, half), color);
          }
        } else if constexpr (std::is_same_v<G, geometry::Box>) {
          const QRectF r = mapped(t, g.rect);
          // A highlight is a fill at 40 percent opacity without an outline, hence the early return
          // before the stroke.
          if (item.kind == AnnotationKind::Highlight) {
            const QRectF shown = cut_to_visible(r, visible, 0);
            fill_translucent(painter, shown, [&] { painter.fillRect(shown, item_color(item.style.color, 102)); });
            return;
          }
          QPainterPath shape;
          if (item.kind == AnnotationKind::Ellipse) {
            shape = annotate_ellipse_path(r);
          } else {
            shape.addRect(r);
          }
          // Fill 1 is opaque and 2 about a quarter opaque; other values leave the outline alone.
          // Filling comes before the stroke, which would otherwise lose its inner half under the
          // colour.
          if (item.style.fill == 1) painter.fillPath(shape, color);
          if (item.style.fill == 2) {
            fill_translucent(painter, r, [&] { painter.fillPath(shape, item_color(item.style.color, 64)); });
          }
          painter.strokePath(shape, pen);
        } else if constexpr (std::is_same_v<G, geometry::Text>) {
          const double s = annotation_text_size(item.style.text_size, image.width, image.height) * t.scale;
          // The plate goes down before the glyphs. Its corner radius must be the one given to
          // cut_to_visible, or the cut corners could come into view.
          if (item.style.text_background) {
            const QRectF plate =
                cut_to_visible(mapped(t, annotation_item_bounds(item, image.width, image.height)), visible, 0.15 * s);
            const QColor fill = dark_on(item.style.color) ? QColor(0, 0, 0, 179) : QColor(255, 255, 255, 179);
            QPainterPath path;
            path.addRoundedRect(plate, 0.15 * s, 0.15 * s);
            fill_translucent(painter, plate, [&] { painter.fillPath(path, fill); });
          }
          const QFont font = item_font(s);
          painter.setFont(font);
          painter.setPen(color);
          const QPointF anchor = mapped(t, g.at);
          const std::vector<std::string_view> lines = lines_of(g.text);
          // Empty lines count too and keep their height. At size 20 the baselines lie 20, 44 and
          // 68 below the anchor.
          for (std::size_t i = 0; i < lines.size(); ++i) {
            // The baseline lies 1 + 1.2 i text sizes below the anchor.
            const double baseline = anchor.y() + s * (1 + 1.2 * static_cast<double>(i));
            draw_shaped_line(painter, QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size())),
                             font, QPointF(anchor.x(), baseline), visible);
          }
        } else if constexpr (std::is_same_v<G, geometry::Badge>) {
          const double d = annotation_badge_size(item.style.text_size, image.width, image.height) * t.scale;
          const QPointF c = mapped(t, g.at);
          QPainterPath circle;
          circle.addEllipse(c, d / 2, d / 2);
          painter.fillPath(circle, color);
          const std::string digits = std::to_string(g.number);
          // The width at size 1 scales with the font, so 0.75 * d / w1 is the size at which the
          // digits span three quarters of the badge. For d = 40, a w1 of 0.6 gives 50, capped to
          // 24, while 1.8 gives about 16.7.
          const double w1 = engines::imagetools::annotation_text_width(digits, 1);
          double f = 0.75 * d / w1;
          f = std::isfinite(f) ? std::min(0.6 * d, f) : 0.6 * d;
          const QFont font = item_font(f);
          painter.setFont(font);
          painter.setPen(dark_on(item.style.color) ? Qt::black : Qt::white);
          const QString label = QString::fromStdString(digits);
          // Measured with the font actually drawn, whose size is rounded to whole pixels, so the
          // digits stay centred.
          const double width = QFontMetricsF(font).horizontalAdvance(label);
          draw_shaped_line(painter, label, font, QPointF(c.x() - width / 2, c.y() + 0.36 * f), visible);
        } else {
          QPainterPath circle;
          circle.addEllipse(mapped(t, g.at), g.radius * t.scale, g.radius * t.scale);
          painter.strokePath(circle, pen);
        }
      },
      item.geometry);
}

// With an outline the square gets rounded corners, without one it is plain. `side` is in canvas
// units and does not grow with the zoom.
void draw_square(QPainter& painter, ui::Point at, double side, const QColor& fill, const QColor* outline) {
  QPainterPath path;
  const QRectF r(at.x - side / 2, at.y - side / 2, side, side);
  if (outline) {
    path.addRoundedRect(r, 2, 2);
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(*outline, 1));
  } else {
    path.addRect(r);
    painter.fillPath(path, fill);
  }
}

// The selection must be set and within the items; annotate_canvas_draw checks both before calling.
void draw_selection(QPainter& painter, const AnnotateCanvasModel& model, const ViewTransform& t) {
  const AnnotationItem& item = model.items[*model.selection];
  const QColor accent = selection_color(model.dark);
  const QPen thin(accent, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  painter.setPen(thin);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(mapped(t, annotation_item_bounds(item, model.image.width, model.image.height)));
  // These are the same points the hit test uses, so a handle is grabbed where it is seen.
  for (const AnnotateHandlePoint& h : annotate_item_handles(item, t)) draw_square(painter, h.at, 10, Qt::white, &accent);
  if (const auto* loupe = std::get_if<geometry::Loupe>(&item.geometry)) {
    const QRectF source = mapped(t, loupe->source);
    painter.setPen(thin);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(source);
    for (const std::uint8_t corner : kHandleOrder) draw_square(painter, box_point(source, corner), 6, accent, nullptr);
  }
}

}  // namespace

// Works without an annotation state as well: the picture, view and focus are filled in and the
// function returns before has_annotate is set, which makes annotate_canvas_draw paint nothing.
AnnotateCanvasModel annotate_canvas_model(const EditorState& state, const look::Theme& theme) {
  AnnotateCanvasModel m;
  m.dark = theme.dark;
  m.saving = state.saving;
  m.loaded = state.preview.has_value();
  m.canvas_focused = state.focused_id == "annotate-canvas";
  m.view = state.view_transform;
  m.image = editor_image_size(state);
  m.viewport = state.viewport_size;
  m.generation = state.source_generation;
  if (state.preview) m.source = state.preview->picture;
  if (!state.annotate) return m;
  const AnnotateState& a = *state.annotate;
  m.has_annotate = true;
  m.items = a.items;
  m.selection = a.selection;
  m.tool = a.tool;
  if (a.text_edit) m.text_edit = a.text_edit->item;
  m.revision = a.revision;
  m.shown_preview_revision = a.shown_preview_revision;
  m.preview = a.preview;
  return m;
}

// Call after a change to the state that a canvas should show before it gets a new snapshot. The
// counter is what marks the cell as differing from that snapshot.
void annotate_refresh_canvas_cell(EditorState& state) {
  if (!state.annotate) return;
  if (!state.annotate->canvas_cell) state.annotate->canvas_cell = std::make_shared<AnnotateCanvasCell>();
  AnnotateCanvasCell& cell = *state.annotate->canvas_cell;
  ++cell.refreshes;
  // The theme is a placeholder, so the cell's `dark` means nothing; annotate_current_model leaves
  // that field to the snapshot.
  cell.model = annotate_canvas_model(state, look::Theme{});
}

// Starts from the snapshot and takes over the annotation fields from the cell. An unchanged
// counter means there is nothing newer, and another generation means the cell describes a
// different picture, whose items must not be laid over this one. View, theme, focus and saving
// stay as in the snapshot.
AnnotateCanvasModel annotate_current_model(const AnnotateCanvasModel& snapshot, std::uint64_t snapshot_refreshes,
                                           const AnnotateCanvasCell* cell) {
  AnnotateCanvasModel m = snapshot;
  if (!cell || cell->refreshes == snapshot_refreshes || cell->model.generation != snapshot.generation) return m;
  const AnnotateCanvasModel& live = cell->model;
  m.items = live.items;
  m.selection = live.selection;
  m.tool = live.tool;
  m.text_edit = live.text_edit;
  m.revision = live.revision;
  m.shown_preview_revision = live.shown_preview_revision;
  m.preview = live.preview;
  return m;
}

// A view set in the model wins; without one the picture is fitted to the given size. Drawing and
// hit testing must pass the same size, or they disagree on where items lie.
ViewTransform annotate_transform(const AnnotateCanvasModel& model, double width, double height) {
  if (model.view) return *model.view;
  return canvas_fit_zoom(model.image.width, model.image.height, static_cast<float>(width), static_cast<float>(height));
}

ui::Rect annotate_picture_rect(const AnnotateCanvasModel& model, const ViewTransform& t) {
  const double w = std::max(model.image.width * t.scale, 0.0);
  const double h = std::max(model.image.height * t.scale, 0.0);
  return {t.offset_x, t.offset_y, w, h};
}

// An edit that moves the revision on makes the preview stale at once, and both layers switch back
// to source and live items. They must ask the same question, or items would appear twice or not at
// all.
bool annotate_preview_current(const AnnotateCanvasModel& model) {
  return model.has_annotate && model.shown_preview_revision == model.revision && model.preview.has_value();
}

// The index can be out of range or point to an item of another kind; then no text counts as edited
// and no item is hidden.
std::optional<std::size_t> annotate_edited_text(const AnnotateCanvasModel& model) {
  if (!model.text_edit || *model.text_edit >= model.items.size()) return std::nullopt;
  if (!std::holds_alternative<geometry::Text>(model.items[*model.text_edit].geometry)) return std::nullopt;
  return model.text_edit;
}

// Where the baseline lies in a line box 1.2 text sizes high with the font centred in it, as a
// share of the text size. Ascent 900 and descent 200 at 1000 pixels give (1200 - 1100) / 2 + 900,
// so 0.95. Computed once, it keeps the metrics found on the first call.
double annotation_baseline_ratio() {
  static const double ratio = [] {
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(1000);
    const QFontMetricsF metrics(font);
    const double content = metrics.ascent() + metrics.descent();
    if (content <= 0) return 1.0;
    return ((1200 - content) / 2 + metrics.ascent()) / 1000;
  }();
  return ratio;
}

QPainterPath annotate_arrow_head_path(QPointF tip, QPointF base, QPointF half_width) {
  QPainterPath path(tip);
  path.lineTo(base + half_width);
  path.lineTo(base - half_width);
  path.closeSubpath();
  return path;
}

QPainterPath annotate_ellipse_path(const QRectF& rect) {
  QPainterPath path;
  path.addEllipse(rect.center(), rect.width() / 2, rect.height() / 2);
  return path;
}

// Texts and badges get no handles, so they can be moved but not reshaped. The order counts where
// handles lie close together: on a very short segment the start is found before the end.
std::vector<AnnotateHandlePoint> annotate_item_handles(const AnnotationItem& item, const ViewTransform& t) {
  std::vector<AnnotateHandlePoint> handles;
  if (const auto* s = std::get_if<geometry::Segment>(&item.geometry)) {
    const QPointF a = mapped(t, s->from), b = mapped(t, s->to);
    handles.push_back({{a.x(), a.y()}, AnnotationHandle::Start, 0});
    handles.push_back({{b.x(), b.y()}, AnnotationHandle::End, 0});
  } else if (const auto* box = std::get_if<geometry::Box>(&item.geometry)) {
    const QRectF r = mapped(t, box->rect);
    for (const std::uint8_t corner : kHandleOrder) handles.push_back({box_point(r, corner), AnnotationHandle::Resize, corner});
  } else if (const auto* loupe = std::get_if<geometry::Loupe>(&item.geometry)) {
    const QPointF c = mapped(t, loupe->at);
    handles.push_back({{c.x() + loupe->radius * t.scale, c.y()}, AnnotationHandle::Radius, 0});
  }
  return handles;
}

// Tries the selected item's handles first, even where another item covers them, then the items
// themselves. No hit gives a default AnnotateHit.
AnnotateHit annotate_hit_test(const std::vector<AnnotationItem>& items, std::optional<std::size_t> selection,
                              ImageSize image, const ViewTransform& t, ui::Point p) {
  if (selection && *selection < items.size()) {
    const AnnotationItem& item = items[*selection];
    for (const AnnotateHandlePoint& h : annotate_item_handles(item, t)) {
      if (distance(h.at, p) <= kHandleReach) return {*selection, static_cast<std::uint8_t>(h.handle), h.corner};
    }
    // A loupe's source area can be grabbed only while the loupe is selected. The last field then
    // carries a HandleKind, not a corner index, and must be read according to the handle.
    if (const auto* loupe = std::get_if<geometry::Loupe>(&item.geometry)) {
      const HandleKind part = canvas_handle_hit(
          CropRect{loupe->source.x, loupe->source.y, loupe->source.width, loupe->source.height}, t,
          static_cast<float>(p.x), static_cast<float>(p.y));
      if (part != HandleKind::None) {
        return {*selection, static_cast<std::uint8_t>(AnnotationHandle::Source), static_cast<std::uint8_t>(part)};
      }
    }
  }
  // Goes from last to first because later items are drawn on top, so the uppermost one under the
  // pointer wins.
  for (std::size_t i = items.size(); i-- > 0;) {
    const AnnotationItem& item = items[i];
    const bool hit = std::visit(
        [&](const auto& g) {
          using G = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<G, geometry::Segment>) {
            const double stroke = annotation_stroke_width(item.style.width, image.width, image.height) * t.scale;
            return segment_distance(p, mapped(t, g.from), mapped(t, g.to)) <= stroke / 2 + kHandleReach;
          } else if constexpr (std::is_same_v<G, geometry::Badge>) {
            const double d = annotation_badge_size(item.style.text_size, image.width, image.height) * t.scale;
            const QPointF c = mapped(t, g.at);
            return distance({c.x(), c.y()}, p) <= d / 2 + 4;
          } else if constexpr (std::is_same_v<G, geometry::Loupe>) {
            const QPointF c = mapped(t, g.at);
            return distance({c.x(), c.y()}, p) <= g.radius * t.scale + 4;
          } else {
            // Boxes, ellipses and texts are hit anywhere within their bounds, including the empty
            // inside of an outline and the corners around an ellipse.
            return inside(mapped(t, annotation_item_bounds(item, image.width, image.height)), p);
          }
        },
        item.geometry);
    if (hit) return {i, static_cast<std::uint8_t>(AnnotationHandle::Move), 0};
  }
  return {};
}

void annotate_canvas_draw(QPainter& painter, const AnnotateCanvasModel& model, const ui::Rect& bounds) {
  if (!model.has_annotate) return;
  const ViewTransform t = annotate_transform(model, bounds.width, bounds.height);
  const ui::Rect pic = annotate_picture_rect(model, t);
  const QRectF picture(pic.x, pic.y, pic.width, pic.height);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A current preview already contains the annotations, so drawing them here again would double
  // translucent fills and thicken edges.
  if (!annotate_preview_current(model)) {
    const std::optional<std::size_t> edited = annotate_edited_text(model);
    painter.save();
    painter.setClipRect(picture);
    // Limited to both the picture and the canvas, so a strongly enlarged picture costs little
    // beyond what shows.
    const QRectF visible = picture.intersected(QRectF(0, 0, bounds.width, bounds.height));
    for (std::size_t i = 0; i < model.items.size(); ++i) {
      if (edited == i) continue;  // the text entry stands in its place
      draw_item(painter, model.items[i], t, model.image, visible);
    }
    painter.restore();
  }
  painter.setPen(QPen(outline_color(model.dark), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(picture);
  // Drawn after the clip is lifted, so handles at the picture's edge stay whole. They are hidden
  // while saving.
  if (!model.saving && model.selection && *model.selection < model.items.size()) draw_selection(painter, model, t);
  if (model.canvas_focused) {
    painter.setPen(QPen(selection_color(model.dark), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // The 2 wide pen is centred on a rectangle set in by 1, which keeps the focus ring inside the
    // canvas.
    painter.drawRect(QRectF(1, 1, std::max(bounds.width - 2, 0.0), std::max(bounds.height - 2, 0.0)));
  }
  painter.restore();
}

void annotate_image_layer_draw(QPainter& painter, const AnnotateCanvasModel& model, const ui::Rect& bounds) {
  painter.fillRect(QRectF(0, 0, bounds.width, bounds.height),
                   model.dark ? QColor(0x2A, 0x30, 0x3B) : QColor(0xF2, 0xF4, 0xF8));
  QImage picture;
  // QImage is given no buffer length, so the source's size is checked before its pixels are
  // wrapped. The wrapped image owns nothing and must not outlive model.source.
  if (annotate_preview_current(model)) {
    picture = ui::ImageCache::shared().get(ui::image_data(*model.preview));
  } else if (model.source && jobs::preview_size_ok(*model.source) && model.source->width > 0 &&
             model.source->height > 0) {
    // The source's own pixels, borrowed for this paint.
    picture = QImage(model.source->rgba.data(), static_cast<int>(model.source->width),
                     static_cast<int>(model.source->height), static_cast<qsizetype>(model.source->width) * 4,
                     QImage::Format_RGBA8888);
  }
  // Without a preview or a usable source the background alone is painted.
  if (picture.isNull()) return;
  const ViewTransform t = annotate_transform(model, bounds.width, bounds.height);
  const ui::Rect r = annotate_picture_rect(model, t);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Preview and source are stretched to the same rectangle, taken from the model's image size, so
  // a preview of another resolution still lines up with the items.
  painter.drawImage(QRectF(r.x, r.y, r.width, r.height), picture);
  painter.restore();
}

}  // namespace quorvanta::desktop::editor
