/*
 * Turns a wheel session into one painted frame. The painter calls run in numbered steps from back
 * to front: shadows, disc, slots, hub, pill and tabs, and then the texts and icons that lie on
 * them. Text widths come from qt_text_measure, which builds its font the same way as draw_text, so
 * pills, label boxes and line breaks fit what is drawn. Slot outlines and label boxes come from
 * the geometry functions, and labels from the session. The one state kept between frames is the
 * shadow cache; the rest is worked out again for each frame.
 */
#include "desktop/wheel/wheel_canvas.h"

#include "core/texts/labels.h"

#include <fmt/format.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

// Ring members share their name with Qt's keyword macro; this file uses no signals.
#undef slots

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "desktop/look/builders.h"
#include "desktop/ui/widgets.h"
#include "core/texts/format_family.h"
#include "desktop/wheel/wheel_texts.h"

namespace quorvanta::desktop::wheel {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDiscRadius = 174.0;

// The size is rounded to whole pixels because setPixelSize takes an integer. Measuring and drawing
// both pass through here, so a change of rounding or weight steps moves both together. Weights
// fall to the step below: 650 gives DemiBold.
QFont inter(int weight, double size) {
  QFont font("Inter");
  font.setPixelSize(static_cast<int>(std::lround(size)));
  font.setWeight(weight >= 700   ? QFont::Bold
                 : weight >= 600 ? QFont::DemiBold
                 : weight >= 500 ? QFont::Medium
                                 : QFont::Normal);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QColor qc(const ui::Color& c) { return ui::to_qcolor(c); }
QColor qc(const ui::Color& c, double alpha) {
  QColor q = ui::to_qcolor(c);
  q.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return q;
}

// A text run centred on (x, y), line height 1.2.
void draw_text(QPainter& p, std::string_view text, double x, double y, int weight, double size,
               const ui::Color& color) {
  const QFont font = inter(weight, size);
  p.setFont(font);
  p.setPen(qc(color));
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The rectangle is 2 units wider than the measured advance and is centred on x, so the slack
  // does not shift the text.
  const double width = QFontMetricsF(font).horizontalAdvance(s) + 2.0;
  const double height = size * 1.2;
  p.drawText(QRectF(x - width / 2.0, y - height / 2.0, width, height), Qt::AlignCenter, s);
}

void draw_icon(QPainter& p, std::size_t index, double x, double y, const ui::Color& color) {
  const std::string glyph = look::icon_text(index);
  // An index without a glyph draws nothing and leaves the painter's font and pen as they were.
  if (glyph.empty()) return;
  QFont font("lucide");
  font.setPixelSize(22);
  p.setFont(font);
  p.setPen(qc(color));
  p.drawText(QRectF(x - 16, y - 16, 32, 32), Qt::AlignCenter, QString::fromUtf8(glyph.c_str()));
}

// Opacity of the shadow n units outside the shape's edge, on a smooth curve that reaches 0 at n =
// blur. At the edge itself t is 0.5 and the curve gives 1 - 2 * 0.25 = 0.5, so half of
// shadow_alpha.
double shadow_layer_alpha(double blur, double n, double shadow_alpha) {
  const double t = std::clamp((blur + n) / (2.0 * blur), 0.0, 1.0);
  return (1.0 - (3.0 - 2.0 * t) * t * t) * shadow_alpha;
}

// Paints nested rounded rectangles from the largest to the shape itself, each adding to those
// beneath it. The loop starts just inside the blur distance, since layers at or beyond it would
// have no opacity.
void draw_soft_shadow(QPainter& p, const QRectF& rect, double radius, const ui::Color& shadow) {
  const double blur = look::kShadowBlur;
  double previous = 0.0;
  p.setPen(Qt::NoPen);
  for (int n = static_cast<int>(std::ceil(blur)) - 1; n >= 0; --n) {
    const double a = shadow_layer_alpha(blur, n, shadow.a);
    // Solves previous + (1 - previous) * layer = a, so that the stacked layers add up to the
    // wanted opacity. From 0.2 to 0.3 the layer needs 0.1 / 0.8 = 0.125. The test for 1.0 avoids
    // dividing by zero once the stack is opaque.
    const double layer = previous >= 1.0 ? 0.0 : (a - previous) / (1.0 - previous);
    previous = a;
    p.setBrush(qc(shadow, layer));
    // The corner radius grows with n, which keeps the corners of all layers concentric.
    p.drawRoundedRect(rect.adjusted(-n, -n, n, n).translated(0, look::kShadowOffsetY), radius + n,
                      radius + n);
  }
}

// Leaves its brush and pen set on the painter, so the steps after it choose their own.
void draw_outlined_pill(QPainter& p, const QRectF& rect, double radius, const ui::Color& fill,
                        const ui::Color& line) {
  p.setBrush(qc(fill));
  p.setPen(QPen(qc(line), 1.0));
  p.drawRoundedRect(rect, radius, radius);
}

// The shadows change only with the palette, the header's width and the
// tabs, yet they are dozens of soft layers, the disc's as large as the disc,
// and drawing them took most of each frame (more on a busy machine, where
// the toolkit's raster threads wait for a core): they are drawn into an
// image kept for the next frames, and the image is laid down in one piece.
class ShadowCache {
 public:
  // Lays down what `draw` paints (on a clear canvas-sized layer) for `key`,
  // drawn once for each key among the last few. Drawn straight onto `p`
  // when the painter's pixels are not the layer's (scaled or placed between
  // pixels).
  void lay(QPainter& p, const QSizeF& canvas, std::vector<double> key,
           const std::function<void(QPainter&)>& draw) {
    const QTransform device = p.deviceTransform();
    const qreal dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    // The stored image can be copied pixel for pixel only when the painter's scale equals the
    // device pixel ratio and its offset is whole device pixels. Otherwise the image would be
    // resampled and the soft edges would differ from a direct drawing.
    const bool whole_pixels = device.type() <= QTransform::TxScale && device.m11() == dpr &&
                              device.m22() == dpr && device.dx() == std::round(device.dx()) &&
                              device.dy() == std::round(device.dy());
    if (!whole_pixels) {
      draw(p);
      return;
    }
    // The pixel ratio joins the key because the layer's pixel size depends on it. Keys are
    // compared exactly, so a caller must put into its key every value that `draw` depends on.
    key.push_back(dpr);
    auto hit = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.key == key; });
    if (hit == entries_.end()) {
      // Hits are moved to the back and new layers are added there, so the front entry is the one
      // unused for longest.
      if (entries_.size() == kEntries) entries_.erase(entries_.begin());
      QImage layer(static_cast<int>(std::ceil(canvas.width() * dpr)),
                   static_cast<int>(std::ceil(canvas.height() * dpr)),
                   QImage::Format_ARGB32_Premultiplied);
      // Set before the painter is opened on the layer, so that `draw` works in canvas units at any
      // pixel ratio.
      layer.setDevicePixelRatio(dpr);
      layer.fill(Qt::transparent);
      {
        // The inner block ends this painter before the image is moved into the cache; a painter
        // must not outlive its hold on the device it paints.
        QPainter q(&layer);
        // A new painter starts with default hints; without the copy the cached shadows could be
        // smoothed differently from those drawn directly.
        q.setRenderHints(p.renderHints());
        draw(q);
      }
      entries_.push_back({std::move(key), std::move(layer)});
      hit = std::prev(entries_.end());
    } else {
      std::rotate(hit, std::next(hit), entries_.end());  // the most recent last
      hit = std::prev(entries_.end());
    }
    p.drawImage(QPointF(0, 0), hit->layer);
  }

 private:
  // A frame lays two layers. While palette and pixel ratio stay the same, the disc's layer is used
  // each time and keeps its place, which leaves five for the changing pill and tab boxes.
  static constexpr std::size_t kEntries = 6;
  struct Entry {
    std::vector<double> key;
    QImage layer;
  };
  std::vector<Entry> entries_;
};

// Painting happens on the interface thread alone.
ShadowCache& shadow_cache() {
  static ShadowCache cache;
  return cache;
}

QPainterPath closed_polyline_path(const std::vector<WheelPoint>& points) {
  QPainterPath path;
  // An outline without points, as slot_wedge_points gives for a slot outside the layout, becomes
  // an empty path and paints nothing.
  if (points.empty()) return path;
  path.moveTo(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
  path.closeSubpath();
  return path;
}

// Follows the arc in 40 straight steps. `start` already lies past the slot's first dead band, and
// `sweep` is the whole slot, so both bands come off here; progress 0.5 ends the arc at the middle
// of the slot.
QPainterPath dwell_arc_path(double start, double sweep, double progress) {
  QPainterPath path;
  QPointF last;
  for (int k = 0; k <= 40; ++k) {
    const double a = start + k / 40.0 * progress * (sweep - 2.0 * kDeadBand);
    const QPointF point(kCentre + 166.0 * std::cos(a), kCentre + 166.0 * std::sin(a));
    if (k == 0) {
      path.moveTo(point);
    } else if (std::hypot(point.x() - last.x(), point.y() - last.y()) >= 1e-3) {
      path.lineTo(point);
    } else {
      continue;
    }
    last = point;
  }
  return path;
}

// Whether a Unicode white-space character starts at text[i]; `len` is the
// length of the character there.
bool is_space_at(std::string_view text, std::size_t i, std::size_t& len) {
  len = core::utf8_sequence_length(text, i);
  // A sequence length of 0 counts as one byte that is not a space. Callers advance by `len`, so it
  // must never be 0 or their loops would not end.
  if (len == 0) {
    len = 1;
    return false;
  }
  return core::is_unicode_white_space(core::utf8_decode(text, i, len));
}

std::string_view trim_leading_space(std::string_view text) {
  std::size_t len = 0;
  while (!text.empty() && is_space_at(text, 0, len)) text.remove_prefix(len);
  return text;
}

std::string header_prompt(WheelKind wheel) {
  switch (wheel) {
    case WheelKind::Tools: return "Choose a tool";
    case WheelKind::Actions: return "Choose an action";
    case WheelKind::Recipes: return "Choose a recipe";
    default: return "Choose a format";
  }
}

// Text without the separator comes back as a single part, and empty text as one empty part. The
// separator must not be empty, because the search would then find it at the same place for ever.
std::vector<std::string> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    // On the last part `at` is npos and the count is larger than what remains, which makes substr
    // take the rest.
    parts.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return parts;
}

}  // namespace

TextMeasure qt_text_measure() {
  return [](std::string_view text, int weight, double size) {
    return QFontMetricsF(inter(weight, size))
        .horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
}

// Names the keys of the other wheels, leaving out the one shown and those with no key. With Tools
// shown, Shift bound to Convert and Alt to Actions, it gives "Hold Shift to convert · Alt for file
// actions". The Recipes wheel is not offered in the hint.
std::string key_hint_text(WheelKind shown, const WheelKeySettings& keys) {
  std::vector<std::string> phrases;
  const std::pair<WheelKind, std::string_view> wheels[] = {{WheelKind::Convert, "convert"},
                                                           {WheelKind::Tools, "use tools"},
                                                           {WheelKind::Actions, "file actions"}};
  for (const auto& [wheel_kind, phrase] : wheels) {
    if (wheel_kind == shown) continue;
    const std::string labels = wheel_key_labels(keys, wheel_kind);
    if (labels.empty()) continue;
    phrases.push_back(fmt::format("{} {}{}", labels,
                                  wheel_kind == WheelKind::Actions ? "for " : "to ", phrase));
  }
  if (phrases.empty()) return "Enable other wheel shortcuts in Settings.";
  // wheel_canvas_draw splits the hint into lines at this same " · ", so the two separators must
  // change together.
  return fmt::format("{} {}", keys.trigger_mode == 1 ? "Tap" : "Hold",
                     fmt::join(phrases, " · "));
}

// Tries a break at each white-space character and keeps the one whose halves differ least in
// width, provided both fit. Halves of 50 and 75 (difference 25) win over 87 and 35 (52); on a tie
// the earlier break stays. Text that is too wide and has no fitting break gives nothing, and the
// caller picks a fallback.
std::optional<std::vector<std::string>> split_two_lines(std::string_view text, double size,
                                                        double max_width,
                                                        const TextMeasure& measure) {
  if (measure(text, 600, size) <= max_width) return std::vector<std::string>{std::string(text)};
  std::optional<std::vector<std::string>> best;
  double best_difference = 0.0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    if (is_space_at(text, i, len)) {
      const std::string_view first = text.substr(0, i);
      const std::string_view second = trim_leading_space(text.substr(i));
      const double w1 = measure(first, 600, size);
      const double w2 = measure(second, 600, size);
      if (w1 <= max_width && w2 <= max_width) {
        const double difference = std::abs(w1 - w2);
        if (!best || difference < best_difference) {
          best = std::vector<std::string>{std::string(first), std::string(second)};
          best_difference = difference;
        }
      }
    }
    // Steps by whole characters, so that a break never falls inside a multi-byte one.
    i += len;
  }
  return best;
}

std::size_t operation_icon(std::string_view id) {
  // Has to come before the table, where the verb "compress" alone would give icon 22.
  if (id == "tool.archive.compress") return 33;
  const std::size_t dot = id.rfind('.');
  // Only the part after the last dot counts, and an id without a dot is compared whole. Names must
  // match in full, so "split_pages" is not taken for "split". An unknown verb gets 56, the icon
  // that also stands in for an offer without a representative.
  const std::string_view verb = dot == std::string_view::npos ? id : id.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::size_t> kIcons[] = {
      {"fit", 19}, {"crop", 18}, {"trim", 39}, {"join", 40}, {"move", 49}, {"copy", 50},
      {"split", 38}, {"merge", 40}, {"bleep", 48}, {"redact", 28}, {"palette", 25},
      {"collage", 32}, {"extract", 34}, {"airdrop", 53}, {"compress", 22}, {"annotate", 30},
      {"vectorize", 21}, {"decode_qr", 27}, {"visualize", 46}, {"copy_path", 52},
      {"checksums", 1}, {"duplicates", 37}, {"split_pages", 38}, {"optimize_png", 23},
      {"assemble_pdf", 31}, {"remove_audio", 35}, {"change_speed", 36}, {"mix_channels", 47},
      {"edit_metadata", 24}, {"adjust_colors", 25}, {"add_watermark", 43},
      {"open_terminal", 55}, {"add_background", 26}, {"extract_frames", 37},
      {"organize_pages", 41}, {"floating_shelf", 54}, {"make_searchable", 44},
      {"add_page_numbers", 42}, {"remove_background", 20}, {"clean_for_sharing", 29},
      {"normalize_loudness", 45}};
  for (const auto& [name, icon] : kIcons) {
    if (name == verb) return icon;
  }
  return 56;
}

std::size_t recipe_shape_icon(std::uint8_t shape) {
  // Indexed by the numeric value of the recipe's shape, so the order here must follow that
  // enumeration. Values from 8 upwards give icon 0.
  static constexpr std::size_t kShapes[] = {17, 0, 2, 3, 4, 5, 0, 0};
  return shape < 8 ? kShapes[shape] : 0;
}

WheelHeader wheel_header(const WheelSession& s, bool reading, const TextMeasure& measure) {
  WheelHeader h;
  if (reading) {
    h.last_run = std::string(kReadingFilesText);
    return h;
  }
  h.size_run = s.total_size ? " · " + core::format_byte_size(*s.total_size) : "";
  h.arrow = " → ";
  if (s.hovered_slot) {
    // A hovered slot may have no label; the header then shows the prompt, in the prompt's weight.
    if (auto label = wheel_slot_label(s, *s.hovered_slot, true)) {
      h.last_run = *label;
      h.last_hovered = true;
    }
  }
  if (!h.last_hovered) h.last_run = header_prompt(s.wheel);
  h.last_weight = h.last_hovered ? 600 : 400;
  const double others = (h.size_run.empty() ? 0.0 : measure(h.size_run, 400, 13)) +
                        measure(h.arrow, 400, 13) + measure(h.last_run, h.last_weight, 13);
  // The name gets what the other runs leave of 308 units, the widest pill (336) less its padding
  // of 28. If the others take 180, the name is fitted into 128; if they take more than 308, it is
  // fitted into 0.
  h.name = fit_file_name(s.center_label, std::max(0.0, 308.0 - others), 600, 13, measure);
  return h;
}

void wheel_canvas_draw(QPainter& p, const WheelSession& s, const WheelKeySettings& keys,
                       const AppPalette& c, bool reading) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const TextMeasure measure = qt_text_measure();
  const WheelRing* ring = s.current_ring();
  WheelLayout layout;
  if (ring != nullptr) layout = ring->layout;
  // With no ring, or while files are being read, the count is 0. This one value then skips the
  // slot loops and the dwell arc and selects the empty ring.
  const std::size_t slot_count = ring != nullptr && !reading ? ring->slots.size() : 0;
  const auto tabs = wheel_tab_row(keys, measure);
  const std::optional<std::size_t> hovered =
      reading ? std::optional<std::size_t>() : s.hovered_slot;

  // Header runs (item 14), measured first: the pill's width depends on them.
  const WheelHeader header = wheel_header(s, reading, measure);
  const std::string& name = header.name;
  const std::string& size_run = header.size_run;
  const std::string& arrow = header.arrow;
  const std::string& last_run = header.last_run;
  const int last_weight = header.last_weight;
  const bool last_hovered = header.last_hovered;
  const double others = (size_run.empty() ? 0.0 : measure(size_run, 400, 13)) +
                        (arrow.empty() ? 0.0 : measure(arrow, 400, 13)) +
                        measure(last_run, last_weight, 13);
  const double header_width = measure(name, 600, 13) + others;
  // Text 200 units wide gives a pill of 228, which is 14 of padding on each side; the width stops
  // at 336.
  const double pill_width = std::min(header_width + 28.0, 336.0);
  const QRectF pill(kCentre - pill_width / 2.0, 400, pill_width, 34);

  // 1-2. Shadows.
  p.setPen(Qt::NoPen);
  const QSizeF canvas(2.0 * kCentre, 520.0);
  // The disc never moves on the canvas, so the shadow's colour alone identifies its layer.
  const std::vector<double> colour{c.shadow.r, c.shadow.g, c.shadow.b, c.shadow.a};
  shadow_cache().lay(p, canvas, colour, [&](QPainter& q) {
    q.setPen(Qt::NoPen);
    double previous = 0.0;
    // The same layering as in draw_soft_shadow, with circles: from the outside in, each layer
    // adding only the opacity still wanting.
    for (int n = 27; n >= 0; --n) {
      const double a = shadow_layer_alpha(look::kShadowBlur, n, c.shadow.a);
      const double layer = previous >= 1.0 ? 0.0 : (a - previous) / (1.0 - previous);
      previous = a;
      q.setBrush(qc(c.shadow, layer));
      q.drawEllipse(QPointF(kCentre, kCentre + look::kShadowOffsetY), kDiscRadius + n,
                    kDiscRadius + n);
    }
  });
  std::vector<double> boxes = colour;
  // Every box drawn below goes into the key. These keys are longer than the disc's, so the two
  // kinds of layer cannot be mistaken for each other in the shared cache.
  boxes.insert(boxes.end(), {pill.x(), pill.y(), pill.width(), pill.height()});
  for (const auto& tab : tabs) {
    boxes.insert(boxes.end(), {tab.rect.x, tab.rect.y, tab.rect.width, tab.rect.height});
  }
  shadow_cache().lay(p, canvas, std::move(boxes), [&](QPainter& q) {
    draw_soft_shadow(q, pill, 17, c.shadow);
    for (const auto& tab : tabs) {
      draw_soft_shadow(q, QRectF(tab.rect.x, tab.rect.y, tab.rect.width, tab.rect.height), 10,
                       c.shadow);
    }
  });

  // 3. Disc.
  p.setBrush(qc(c.surface));
  p.setPen(QPen(qc(c.outline), 1.0));
  p.drawEllipse(QPointF(kCentre, kCentre), kDiscRadius, kDiscRadius);

  // 4. Slots.
  p.setPen(Qt::NoPen);
  for (std::size_t i = 0; i < slot_count; ++i) {
    // When nothing is hovered the optional is empty and equals no index, so no slot takes the
    // accent colour.
    p.setBrush(qc(hovered == i ? c.accent : c.surface_muted));
    p.drawPath(closed_polyline_path(slot_wedge_points(i, layout)));
  }

  // 5. Empty ring.
  if (slot_count == 0) {
    QPen dashed(qc(c.border), 2.0);
    dashed.setDashPattern({4.0, 4.0});  // in pen widths: 8 on, 8 off
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(kCentre, kCentre), kOuterRadius, kOuterRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(c.background));
    p.drawEllipse(QPointF(kCentre, kCentre), 124.0, 124.0);
  }

  // 6. Hub.
  p.setBrush(qc(c.background));
  p.setPen(QPen(qc(c.border_strong), 1.0));
  p.drawEllipse(QPointF(kCentre, kCentre), 34.0, 34.0);

  // 7. Header pill.
  draw_outlined_pill(p, pill, 17, c.surface, c.outline);

  // 8. Tabs.
  for (const auto& tab : tabs) {
    const QRectF r(tab.rect.x, tab.rect.y, tab.rect.width, tab.rect.height);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(qc(c.outline), 1.0));
    // The outline sits 1 unit outside the tab, and its radius of 11 is the tab's 10 plus that
    // unit, which keeps the corners parallel.
    p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), 11, 11);
    if (tab.rect.wheel == s.wheel) {
      p.setPen(Qt::NoPen);
      p.setBrush(qc(c.accent));
      p.drawRoundedRect(r, 10, 10);
    } else {
      draw_outlined_pill(p, r, 10, c.surface, c.border_strong);
    }
  }

  // 9. Dwell arc.
  if (!s.progress_hidden && s.dwell_progress > 0.0f && hovered && *hovered < slot_count) {
    const double slot = 2.0 * kPi / static_cast<double>(slot_count);
    // slot_angle gives the middle of the slot; half a slot back and one dead band forward is where
    // the drawn wedge begins.
    const double start = slot_angle(*hovered, slot_count, layout.rotation) - slot / 2.0 +
                         kDeadBand;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(qc(c.on_accent), 3.0));
    p.drawPath(dwell_arc_path(start, slot, s.dwell_progress));
  }

  // 10. Ring dots.
  const std::size_t rings = reading ? 0 : s.rings.size();
  if (rings > 1) {
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < rings; ++i) {
      p.setBrush(qc(i == s.ring_index ? c.accent : c.border));
      // Centres the row at a spacing of 8: three rings give offsets of -8, 0 and 8, two give -4
      // and 4.
      const double x = kCentre + (static_cast<double>(i) - (static_cast<double>(rings) - 1) / 2.0) * 8.0;
      p.drawEllipse(QPointF(x, 235.0), 2.0, 2.0);
    }
  }

  // 11. Convert name pills (drawn under every text).
  struct ConvertLabel {
    std::size_t slot;
    std::string name, family;
    SlotLabelBox box;
  };
  // Kept for step 16, which draws the texts at these boxes. A slot missing from this list is drawn
  // there with an icon instead.
  std::vector<ConvertLabel> convert_labels;
  for (std::size_t i = 0; i < slot_count; ++i) {
    const auto* offer = std::get_if<core::Offer>(&ring->slots[i]);
    if (offer == nullptr) continue;
    const auto target = offer_target_format(*offer);
    if (!target) continue;
    ConvertLabel label{i, std::string(core::format_display_name(*target)),
                       std::string(core::format_family_word(*target)), {}};
    label.box = convert_slot_label_box(i, layout, label.name, label.family, measure);
    // The same 16 units of padding and height of 24 that convert_label_request reserves; if they
    // differ, the pill no longer matches the place found for it.
    const double width = measure(label.name, 700, 13) + 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(qc(hovered == i ? c.on_accent : c.accent_soft));
    p.drawRoundedRect(QRectF(label.box.first_x - width / 2.0, label.box.first_y - 12.0, width, 24.0),
                      6, 6);
    convert_labels.push_back(std::move(label));
  }

  // 12. Centre word.
  if (!reading) {
    // With more than one ring the word moves up by 4 units to make room for the dots at 235.
    draw_text(p, wheel_files_word(s), kCentre, rings > 1 ? 214.0 : 218.0, 600, 12, c.text);
  }

  // 13. Empty wheel text and hints.
  if (slot_count == 0 && !reading) {
    const std::string empty = wheel_empty_text(s);
    // If no break fits, the text stays on one line although it is wider than 280.
    const auto lines = split_two_lines(empty, 13, 280, measure)
                           .value_or(std::vector<std::string>{empty});
    for (std::size_t k = 0; k < lines.size(); ++k) {
      // The last line stays at 164 and earlier ones go above it: two lines stand at 145 and 164.
      const double y = 164.0 - 19.0 * static_cast<double>(lines.size() - 1 - k);
      draw_text(p, lines[k], kCentre, y, 600, 13, c.text);
    }
    const auto hint_lines = split_on(key_hint_text(s.wheel, keys), " · ");
    for (std::size_t k = 0; k < hint_lines.size(); ++k) {
      draw_text(p, hint_lines[k], kCentre, 272.0 + 20.0 * static_cast<double>(k), 400, 12,
                c.text_secondary);
    }
  }

  // 14. Header texts.
  {
    double x = pill.left() + 14.0;
    // Each run is centred in its own measured width and then moves x on by that width, so the runs
    // follow one another without gaps. The 14 before the first is half of the pill's padding, and
    // 417 is the pill's middle, 400 + 34 / 2.
    auto run = [&](const std::string& text, int weight, const ui::Color& color) {
      if (text.empty()) return;
      const double width = measure(text, weight, 13);
      draw_text(p, text, x + width / 2.0, 417.0, weight, 13, color);
      x += width;
    };
    run(name, 600, c.text);
    run(size_run, 400, c.text_secondary);
    run(arrow, 400, c.text_secondary);
    run(last_run, last_weight, last_hovered ? c.accent : c.text_secondary);
  }

  // 15. Tab texts.
  for (const auto& tab : tabs) {
    draw_text(p, tab.text, tab.rect.x + tab.rect.width / 2.0, tab.rect.y + tab.rect.height / 2.0,
              600, 12, tab.rect.wheel == s.wheel ? c.on_accent : c.text_secondary);
  }

  // 16. Slot contents.
  for (std::size_t i = 0; i < slot_count; ++i) {
    const ui::Color content = hovered == i ? c.on_accent : c.text;
    const auto convert = std::find_if(convert_labels.begin(), convert_labels.end(),
                                      [&](const ConvertLabel& l) { return l.slot == i; });
    if (convert != convert_labels.end()) {
      const SlotLabelBox& box = convert->box;
      // The name stays in the accent colour when hovered, because its pill changes to on_accent
      // beneath it.
      draw_text(p, convert->name, box.first_x, box.first_y, 700, 13, c.accent);
      draw_text(p, convert->family, box.x + box.width / 2.0, box.y + box.height / 2.0, 400, 12,
                hovered == i ? c.on_accent : c.text_secondary);
      continue;
    }
    const SlotLabelBox box = place_slot_label(i, layout, kIconLabelRequest);
    const WheelSlot& slot = ring->slots[i];
    std::size_t icon = 56;
    if (const auto* recipe = std::get_if<RecipeSlot>(&slot)) {
      // A slot without a recipe is treated as shape 0, which gives icon 17.
      icon = recipe_shape_icon(recipe->recipe ? static_cast<std::uint8_t>(recipe->recipe->shape) : 0);
    } else if (std::holds_alternative<MoreSlot>(slot)) {
      icon = 57;
    } else if (std::holds_alternative<BackSlot>(slot)) {
      icon = 58;
    } else if (const auto* offer = std::get_if<core::Offer>(&slot)) {
      icon = operation_icon(offer->representative ? offer->representative->id : "");
    }
    draw_icon(p, icon, box.first_x, box.first_y, content);
    const std::string label = wheel_slot_label(s, i, false).value_or("");
    double size = 13;
    // Tries size 13 and then 12, within the box less 4 units. If neither can be broken to fit, the
    // whole label is drawn as one line at size 12.
    auto lines = split_two_lines(label, 13, box.width - 4.0, measure);
    if (!lines) {
      size = 12;
      lines = split_two_lines(label, 12, box.width - 4.0, measure);
    }
    if (!lines) lines = std::vector<std::string>{label};
    const double cy = box.y + box.height / 2.0;
    const double n = static_cast<double>(lines->size());
    for (std::size_t k = 0; k < lines->size(); ++k) {
      // Lines are 1.3 times the size apart and centred on the box as a block: two lines at size 13
      // lie 8.45 above and below its middle.
      draw_text(p, (*lines)[k], box.x + box.width / 2.0,
                cy + (static_cast<double>(k) - (n - 1.0) / 2.0) * size * 1.3, 600, size, content);
    }
  }
  p.restore();
}

void wheel_canvas_paint(QPainter& painter, const ui::Rect& bounds, const WheelSession* session,
                        const WheelKeySettings& keys, const AppPalette& palette, bool reading) {
  painter.save();
  // A fractional offset here puts the canvas between pixels, and the shadow cache then draws
  // directly instead of using its images.
  painter.translate(bounds.x, bounds.y);
  if (session) wheel_canvas_draw(painter, *session, keys, palette, reading);
  painter.restore();
}

}  // namespace quorvanta::desktop::wheel
