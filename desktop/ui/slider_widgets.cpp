/*
 * Paints and drives two controls from the props that apply hands in. Slider input is turned into a
 * value on the step grid and passes through change_to, which stores it before calling out; a later
 * apply brings the application's value back, except during a drag, when the local one stands. The
 * toggle holds no state of its own: it asks for the opposite of its current prop, and the knob
 * moves once apply delivers the new one. Styles are computed afresh at each paint, so a change of
 * status needs only update().
 */
#include "desktop/ui/slider_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvanta::desktop::ui {
namespace {

// The order decides ties: disabled beats everything, and pressed beats hovered, so a drag that
// wanders off the widget still looks pressed.
ButtonStatus status_of(const QWidget& w, bool pressed) {
  if (!w.isEnabled()) return ButtonStatus::Disabled;
  if (pressed) return ButtonStatus::Pressed;
  if (w.underMouse()) return ButtonStatus::Hovered;
  return ButtonStatus::Idle;
}

Color from_palette(const QWidget& w, QPalette::ColorRole role) {
  const QColor c = w.palette().color(role);
  return Color{static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
               static_cast<float>(c.alphaF())};
}

}  // namespace

// An empty or inverted range gives min, and so does a value that is not finite. With min 0, max 10
// and step 4, a value of 10 rounds to 12, which is past the end, and steps back to 8; the maximum
// itself is then unreachable.
double snap_to_step(double value, double min, double max, double step) {
  if (!(max > min)) return min;
  double v = std::clamp(std::isfinite(value) ? value : min, min, max);
  if (step > 0) {
    v = min + std::round((v - min) / step) * step;
    // The last step may overshoot a maximum that is not on the grid.
    if (v > max + 1e-9) v -= step;
    // Rounding noise within the tolerance above max is trimmed here instead of costing a whole
    // step.
    v = std::clamp(v, min, max);
  }
  return v;
}

// ---- slider ----

SliderWidget::SliderWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

// Sets the value without calling on_change_, so a state update does not echo back as another
// change.
void SliderWidget::apply(const Node& node) {
  props_ = node.props;
  apply_size(this, node.props);
  on_change_ = node.on_change;
  on_press_ = node.on_slide_press;
  on_release_ = node.on_slide_release;
  // While dragged the widget's own value leads; the state catches up.
  if (!dragging_) value_ = snap_to_step(node.props.value, node.props.min, node.props.max, node.props.step);
  update();
}

QSize SliderWidget::sizeHint() const {
  const SliderStyle s = style();
  // With the default style this is 18 pixels high: a handle of 16 plus 2 spare.
  return {120, static_cast<int>(std::ceil(std::max(s.handle_radius * 2, s.rail_height))) + 2};
}

SliderStyle SliderWidget::style() const {
  const ButtonStatus status = status_of(*this, dragging_);
  if (props_.slider_style) return props_.slider_style(status);
  SliderStyle s;
  s.rail_filled = from_palette(*this, QPalette::Highlight);
  s.rail_empty = from_palette(*this, QPalette::Mid);
  s.handle = from_palette(*this, QPalette::Button);
  s.handle_border = Border{from_palette(*this, QPalette::Dark), 1, 0};
  return s;
}

// The handle's centre travels from r to width - r, the same span paintEvent uses, so the handle
// lands under the pointer. At width 120 and radius 8, x = 60 gives (60 - 8) / 104 = 0.5, the
// middle of the range. The floor of 1 keeps a very narrow widget from dividing by zero.
double SliderWidget::value_at(double x) const {
  const double r = style().handle_radius;
  const double span = std::max(1.0, width() - 2 * r);
  const double t = std::clamp((x - r) / span, 0.0, 1.0);
  return snap_to_step(props_.min + t * (props_.max - props_.min), props_.min, props_.max, props_.step);
}

void SliderWidget::change_to(double v) {
  // Pointer moves that stay on the same step end here, so on_change_ hears each new value once.
  if (v == value_) return;
  value_ = v;
  update();
  if (on_change_) on_change_(v);
}

void SliderWidget::paintEvent(QPaintEvent*) {
  const SliderStyle s = style();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double r = s.handle_radius;
  const double span = props_.max > props_.min ? (value_ - props_.min) / (props_.max - props_.min) : 0;
  const double cx = r + span * std::max(0.0, width() - 2 * r);
  const double cy = height() / 2.0;
  const QRectF rail(r, cy - s.rail_height / 2.0, std::max(0.0, width() - 2 * r), s.rail_height);
  painter.setPen(Qt::NoPen);
  painter.setBrush(to_qcolor(s.rail_empty));
  painter.drawRoundedRect(rail, s.rail_radius, s.rail_radius);
  painter.setBrush(to_qcolor(s.rail_filled));
  painter.drawRoundedRect(QRectF(rail.left(), rail.top(), cx - rail.left(), rail.height()), s.rail_radius,
                          s.rail_radius);
  if (s.handle_border.width > 0) {
    painter.setPen(QPen(to_qcolor(s.handle_border.color), s.handle_border.width));
  }
  painter.setBrush(to_qcolor(s.handle));
  // A pen is centred on its outline, so the ellipse shrinks by half the border: radius 8 with a
  // border of 1 draws at 7.5 and still reaches exactly 8.
  const double inset = s.handle_border.width / 2.0;
  painter.drawEllipse(QPointF(cx, cy), r - inset, r - inset);
}

void SliderWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Set before the callbacks, so that an apply they trigger cannot replace the value being
  // dragged.
  dragging_ = true;
  if (on_press_) on_press_();
  change_to(value_at(e->position().x()));
}

void SliderWidget::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) change_to(value_at(e->position().x()));
}

void SliderWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging_) return;
  change_to(value_at(e->position().x()));
  // Cleared only after the last change has gone out, yet before on_release_, so an apply run from
  // that callback already takes the application's value.
  dragging_ = false;
  update();
  if (on_release_) on_release_();
}

void SliderWidget::keyPressEvent(QKeyEvent* e) {
  // Without own_keys the base class ignores the key and it travels on to the parent.
  if (!props_.own_keys) {
    QWidget::keyPressEvent(e);
    return;
  }
  const double span = props_.max - props_.min;
  // A continuous slider moves by a hundredth of its range: over 0 to 50 an arrow key moves 0.5 and
  // a page key 5.
  const double step = props_.step > 0 ? props_.step : span / 100.0;
  double wanted = value_;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: wanted = value_ - step; break;
    case Qt::Key_Right:
    case Qt::Key_Up: wanted = value_ + step; break;
    case Qt::Key_PageDown: wanted = value_ - 10 * step; break;
    case Qt::Key_PageUp: wanted = value_ + 10 * step; break;
    case Qt::Key_Home: wanted = props_.min; break;
    case Qt::Key_End: wanted = props_.max; break;
    default: QWidget::keyPressEvent(e); return;
  }
  const double v = snap_to_step(wanted, props_.min, props_.max, props_.step);
  // At either end of the range a key changes nothing, and no press or release is sent.
  if (v == value_) return;
  // A key step is a whole adjustment: press, change, release.
  if (on_press_) on_press_();
  change_to(v);
  if (on_release_) on_release_();
}

// ---- toggle ----

ToggleWidget::ToggleWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

void ToggleWidget::apply(const Node& node) {
  // Compared before props_ is overwritten; only the text and font are checked here for a new size
  // hint.
  const bool resized = node.props.text != props_.text || !(node.props.font == props_.font);
  props_ = node.props;
  apply_size(this, node.props);
  on_toggle_ = node.on_toggle;
  if (resized) updateGeometry();
  update();
}

ToggleStyle ToggleWidget::style() const {
  const ButtonStatus status = status_of(*this, false);
  if (props_.toggle_style) return props_.toggle_style(status, props_.checked);
  ToggleStyle s;
  s.track = from_palette(*this, props_.checked ? QPalette::Highlight : QPalette::Mid);
  s.knob = from_palette(*this, QPalette::Base);
  s.text = from_palette(*this, QPalette::WindowText);
  return s;
}

QSize ToggleWidget::sizeHint() const {
  const ToggleStyle s = style();
  int w = static_cast<int>(std::ceil(s.width));
  int h = static_cast<int>(std::ceil(s.height));
  if (!props_.text.empty()) {
    const QFontMetrics m(to_qfont(props_.font));
    // The 8 pixels are the gap paintEvent leaves between label and switch; keep the two equal, or
    // the label is elided at its preferred size.
    w += m.horizontalAdvance(QString::fromStdString(props_.text)) + 8;
    h = std::max(h, static_cast<int>(std::ceil(props_.font.size * props_.font.line_height)));
  }
  return {w, h};
}

void ToggleWidget::paintEvent(QPaintEvent*) {
  const ToggleStyle s = style();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The switch sits at the end; the label fills the room before it.
  const QRectF track(width() - s.width, (height() - s.height) / 2.0, s.width, s.height);
  if (!props_.text.empty()) {
    painter.setFont(to_qfont(props_.font));
    painter.setPen(to_qcolor(s.text));
    const QRectF label(0, 0, std::max(0.0, track.left() - 8), height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(painter.font()).elidedText(QString::fromStdString(props_.text), Qt::ElideRight,
                                                            static_cast<int>(label.width())));
  }
  const qreal r = s.height / 2.0;
  painter.setPen(s.track_border.width > 0 ? QPen(to_qcolor(s.track_border.color), s.track_border.width)
                                          : QPen(Qt::NoPen));
  painter.setBrush(to_qcolor(s.track));
  painter.drawRoundedRect(track, r, r);
  const qreal knob = r - s.knob_inset;
  // With the default 36 by 20 track, r is 10, so the knob's centre sits 10 pixels from the left
  // when off and 26 when on, with a radius of 8.
  const qreal cx = props_.checked ? track.right() - r : track.left() + r;
  painter.setPen(Qt::NoPen);
  painter.setBrush(to_qcolor(s.knob));
  painter.drawEllipse(QPointF(cx, track.center().y()), knob, knob);
}

void ToggleWidget::flip() {
  if (on_toggle_ && isEnabled()) on_toggle_(!props_.checked);
}

void ToggleWidget::mouseReleaseEvent(QMouseEvent* e) {
  // Letting go outside the widget leaves the switch as it was.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) flip();
}

void ToggleWidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) {
    flip();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace quorvanta::desktop::ui
