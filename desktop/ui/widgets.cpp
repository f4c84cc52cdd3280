/*
 * Holds the widgets behind most element kinds and create_widget(), which picks one for a node.
 * Each widget takes its looks and callbacks from the node in apply(), and containers receive their
 * mounted children through set_children(). Sizes go through apply_size() and rounded boxes through
 * paint_box(), so those rules live in one place. Callbacks are stored as given and tested before
 * use, and the input widgets listen to signals for user actions, so values set by apply() don't
 * come back as input. BoxWidget carries the layout work that buttons, disclosures and scroll areas
 * build on.
 */
#include "desktop/ui/widgets.h"

#include "desktop/ui/canvas_widget.h"
#include "desktop/ui/host_window.h"
#include "desktop/ui/image_widget.h"
#include "desktop/ui/press_area_widget.h"
#include "desktop/ui/slider_widgets.h"
#include "desktop/ui/text_editor_widget.h"
#include "desktop/ui/virtual_list.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace quorvanta::desktop::ui {

QFont to_qfont(const Font& font) {
  QFont f(QString::fromStdString(font.family));
  // Rounded to whole pixels and kept at 1 or more, since Qt refuses a pixel size of zero: 12.4
  // gives 12 and 0.3 gives 1. The font's line height has no place in a QFont; line_height() deals
  // with it.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size))));
  switch (font.weight) {
    case FontWeight::Regular: f.setWeight(QFont::Normal); break;
    case FontWeight::Medium: f.setWeight(QFont::Medium); break;
    case FontWeight::SemiBold: f.setWeight(QFont::DemiBold); break;
    case FontWeight::Bold: f.setWeight(QFont::Bold); break;
  }
  return f;
}

QColor to_qcolor(const Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

void apply_size(QWidget* w, const Props& p) {
  // Shrink becomes Preferred, so such a widget takes its size hint but may still be stretched or
  // squeezed by its layout.
  auto policy = [](const Length& l) {
    switch (l.kind) {
      case Length::Kind::Fill: return QSizePolicy::Expanding;
      case Length::Kind::Fixed: return QSizePolicy::Fixed;
      case Length::Kind::Shrink: break;
    }
    return QSizePolicy::Preferred;
  };
  w->setSizePolicy(policy(p.width), policy(p.height));
  if (p.width.kind == Length::Kind::Fixed) {
    w->setFixedWidth(static_cast<int>(p.width.value));
  } else {
    // Widgets are reused, so limits left by an earlier fixed width must be lifted, or a length
    // changed to Fill or Shrink would stay stuck at the old size. The height below works the same
    // way.
    w->setMinimumWidth(0);
    w->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  if (p.height.kind == Length::Kind::Fixed) {
    w->setFixedHeight(static_cast<int>(p.height.value));
  } else {
    w->setMinimumHeight(0);
    w->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  w->setEnabled(p.enabled);
  // Qt sends a tooltip-change event on every call; most renders change none.
  QString tooltip = QString::fromStdString(p.tooltip);
  if (w->toolTip() != tooltip) w->setToolTip(std::move(tooltip));
}

void style_scroll_bar(QAbstractScrollArea* area) {
  // The colours are written out: a sheet's palette() roles are read once,
  // when the bar is first polished, and would keep the look it started with.
  const QPalette& pal = area->palette();
  const QString sheet =
      QStringLiteral(
          "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }"
          "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; margin: 2px; }"
          "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %2; }"
          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(pal.color(QPalette::Button).name(), pal.color(QPalette::Mid).name());
  QScrollBar* bar = area->verticalScrollBar();
  // Setting a sheet makes Qt restyle the bar, so it is skipped when the colours have not changed;
  // this runs on every apply and palette change.
  if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
  bar->setFixedWidth(10);
}

namespace {

int line_height(const Font& font) {
  // Rounded up so that a line is not cut: a 12 px font with a line height of 1.3 gives 15.6, so
  // 16.
  return static_cast<int>(std::ceil(font.size * font.line_height));
}

// Background, border and shadow of a rounded box.
void paint_box(QPainter& painter, const QRectF& bounds, const std::optional<Color>& background,
               const Border& border, const std::optional<Shadow>& shadow) {
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen paints half its width on each side of the path. Moving the path in by half the border
  // keeps the whole stroke inside the bounds: a 2 px border moves in by 1.
  const qreal inset = border.width / 2.0;
  const QRectF box = bounds.adjusted(inset, inset, -inset, -inset);
  if (shadow) {
    QColor c = to_qcolor(shadow->color);
    // The blur is imitated with stacked faint boxes, largest first. A blur of 16 gives 4 layers,
    // each with a fifth of the colour's alpha; the outermost has grow = 4 * 16 / 8 = 8 and reaches
    // 2 px past the box, the innermost half a pixel. A blur under 4 still gives one layer.
    const int steps = std::max(1, static_cast<int>(shadow->blur / 4));
    for (int i = steps; i > 0; --i) {
      QColor layer = c;
      layer.setAlphaF(c.alphaF() / (steps + 1));
      QPainterPath path;
      const qreal grow = i * shadow->blur / (2.0 * steps);
      path.addRoundedRect(box.translated(shadow->offset_x, shadow->offset_y)
                              .adjusted(-grow / 4, -grow / 4, grow / 4, grow / 4),
                          border.radius, border.radius);
      painter.fillPath(path, layer);
    }
  }
  QPainterPath path;
  path.addRoundedRect(box, border.radius, border.radius);
  if (background) painter.fillPath(path, to_qcolor(*background));
  // The painter's brush is still unset here, so drawPath adds the outline alone and leaves the
  // fill from above as it is.
  if (border.width > 0) {
    painter.setPen(QPen(to_qcolor(border.color), border.width));
    painter.drawPath(path);
  }
}

Qt::Alignment alignment(const Props& p) {
  Qt::Alignment a;
  a |= p.align_x == Align::Center ? Qt::AlignHCenter
       : p.align_x == Align::End  ? Qt::AlignRight
                                  : Qt::AlignLeft;
  a |= p.align_y == Align::Center ? Qt::AlignVCenter
       : p.align_y == Align::End  ? Qt::AlignBottom
                                  : Qt::AlignTop;
  return a;
}

// Column, row, container, stack and the content box of buttons and
// scrollables: our own box around a Qt layout.
class BoxWidget : public QWidget, public Mountable {
 public:
  BoxWidget(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    if (kind == Kind::Stack) {
      auto* stack = new QStackedLayout(this);
      // Shows all layers at once; the stacked layout's default shows only the current one.
      stack->setStackingMode(QStackedLayout::StackAll);
      layout_ = stack;
    } else {
      layout_ = new QBoxLayout(kind == Kind::Row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
                               this);
    }
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
  }

  QWidget* widget() override { return this; }

  void apply(const Node& node) override {
    props_ = node.props;
    apply_size(this, node.props);
    on_hover_ = node.on_hover;
    if (on_hover_) setAttribute(Qt::WA_Hover);
    const Padding& pad = node.props.padding;
    layout_->setContentsMargins(static_cast<int>(pad.left), static_cast<int>(pad.top),
                                static_cast<int>(pad.right), static_cast<int>(pad.bottom));
    layout_->setSpacing(static_cast<int>(node.props.spacing));
    // The mask is worked out from the children's places, so it is renewed here only when the
    // setting flips; moves and resizes renew it elsewhere.
    if (pass_through_ != node.props.pass_through) {
      pass_through_ = node.props.pass_through;
      update_mask();
    }
    update();
  }

  // Where a child sits across the box; a child that fills an axis is
  // stretched along it instead.
  Qt::Alignment child_alignment(const Props& child) const {
    // An axis left without a flag lets the layout stretch the child along it. Containers and
    // buttons align on both axes, a column only across, and a row centres its children vertically
    // whatever its own align_y says. In a centred container, a child that fills the width gets
    // just the vertical flag.
    const Qt::Alignment own = alignment(props_);
    Qt::Alignment a;
    const bool fill_w = child.width.kind == Length::Kind::Fill;
    const bool fill_h = child.height.kind == Length::Kind::Fill;
    if (kind_ == Kind::Container || kind_ == Kind::Button) {
      if (!fill_w) a |= own & Qt::AlignHorizontal_Mask;
      if (!fill_h) a |= own & Qt::AlignVertical_Mask;
    } else if (kind_ == Kind::Column && !fill_w) {
      a |= own & Qt::AlignHorizontal_Mask;
    } else if (kind_ == Kind::Row && !fill_h) {
      a |= Qt::AlignVCenter;
    }
    return a;
  }

  void set_children(const std::vector<QWidget*>& children,
                    const std::vector<const Node*>& nodes) override {
    // The children as the layout holds them now. Spacer items have no widget and are passed over,
    // so the stretch added at the end does not spoil the comparison below.
    std::vector<QWidget*> current;
    for (int i = 0; i < layout_->count(); ++i) {
      if (QWidget* w = layout_->itemAt(i)->widget()) current.push_back(w);
    }
    std::vector<int> stretches;
    for (const Node* n : nodes) {
      const Length& along = kind_ == Kind::Row ? n->props.width : n->props.height;
      // The value of a Fill length is its share of the spare room: a child with 2 beside one with
      // 1 gets twice as much. Other lengths get 0 and take no share.
      stretches.push_back(along.kind == Length::Kind::Fill ? static_cast<int>(along.value) : 0);
    }
    // Rebuilt before the early return, since the limits can change while the children stay the
    // same, and so that no pointer to a removed child is kept.
    yielding_.clear();
    if (kind_ == Kind::Column) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Props& child = nodes[i]->props;
        if (child.yield_to > 0 && child.height.kind == Length::Kind::Fixed) {
          // The fixed height is the most the child gets, and yield_to the least it can be pressed
          // down to.
          yielding_.push_back(Yielding{children[i], static_cast<int>(child.yield_to), static_cast<int>(child.height.value)});
        }
      }
    }
    // Same widgets, same order, same shares: the layout is left alone, which spares a full
    // relayout on most renders. The yielding heights are still fitted, because their limits may be
    // new.
    if (current == children && stretches == stretches_) {
      fit_yielding();
      return;
    }
    // The loop below deletes only the layout's items. The widgets are not owned by those items and
    // stay alive to be added again.
    stretches_ = stretches;
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (auto* box = dynamic_cast<QBoxLayout*>(layout_)) {
        box->addWidget(children[i], stretches[i], child_alignment(nodes[i]->props));
      } else {
        layout_->addWidget(children[i]);
      }
    }
    // The old stretch went with the other items, so it has to be added again on each rebuild.
    if (auto* box = dynamic_cast<QBoxLayout*>(layout_); box && spare_at_end_) box->addStretch(1);
    if (pass_through_) {
      // Moving, resizing, showing or hiding a child changes the mask. Installing the filter again
      // on a child that was kept does not make it run twice.
      for (QWidget* child : children) child->installEventFilter(this);
    }
    update_mask();
    // A stack shows its layers in order, the last one on top (the stacked
    // layout alone would keep its first widget above the others).
    if (kind_ == Kind::Stack) {
      for (QWidget* child : children) child->raise();
    }
    fit_yielding();
  }

  // Spare room along the box goes after the last child instead of being
  // shared out between the children (a scrolled column taller than its
  // content keeps its rows together at the top).
  void keep_spare_at_end() { spare_at_end_ = true; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ContainerStyle& s = props_.container;
    if (!s.background && s.border.width <= 0 && !s.shadow) return;
    QPainter painter(this);
    paint_box(painter, rect(), s.background, s.border, s.shadow);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    update_mask();
    fit_yielding();
  }
  // A child's natural height changed (a scrolled child's content grew, say).
  bool event(QEvent* e) override {
    const bool handled = QWidget::event(e);
    // Runs after the base class has handled the request. Fitting may set a height and so cause
    // another request; that ends once fit_yielding() finds the heights already right.
    if (e->type() == QEvent::LayoutRequest) fit_yielding();
    return handled;
  }
  // A pass-through box takes pointer input only where its children are.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (pass_through_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show ||
                          e->type() == QEvent::Hide)) {
      update_mask();
    }
    return QWidget::eventFilter(watched, e);
  }
  void update_mask() {
    if (!pass_through_) {
      // A box that was pass-through before may still carry a mask, which would go on clipping its
      // painting and its input.
      if (!mask().isEmpty()) clearMask();
      return;
    }
    QRegion region;
    for (int i = 0; i < layout_->count(); ++i) {
      if (QWidget* w = layout_->itemAt(i)->widget(); w && !w->isHidden()) region += w->geometry();
    }
    // An empty mask would be no mask at all: keep one pixel.
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
  }
  void enterEvent(QEnterEvent*) override {
    if (on_hover_) on_hover_(true);
  }
  void leaveEvent(QEvent*) override {
    if (on_hover_) on_hover_(false);
  }

  // The height a child would take if the column had room: a scrolled
  // child's content at the viewport's width, any other child's size hint
  // within its limits.
  static int natural_height(const QWidget* w) {
    // A scroll area's own size hint is capped and says little about its content, so the content is
    // measured directly, at the width it really has. Wrapped content needs that width to know its
    // height.
    if (const auto* scroll = qobject_cast<const QScrollArea*>(w); scroll && scroll->widget()) {
      const QWidget* content = scroll->widget();
      const int width = scroll->viewport()->width();
      const int content_height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
      return content_height + 2 * scroll->frameWidth();
    }
    return std::clamp(w->sizeHint().height(), w->minimumHeight(), w->maximumHeight());
  }

  // Gives a yielding child what the others leave of the column's height,
  // between its least and its own height.
  void fit_yielding() {
    if (yielding_.empty()) return;
    const QMargins margins = layout_->contentsMargins();
    // Example: a column 400 high with margins of 10 and spacing of 8 holds a child of 100 and a
    // yielding one with least 120 and most 300. Room is 380 - 100 - 8 = 272, which the yielding
    // child gets. If the other child needed 300, only 72 would be left and it would get its least,
    // 120.
    int room = height() - margins.top() - margins.bottom();
    int shown = 0;
    for (int i = 0; i < layout_->count(); ++i) {
      QWidget* w = layout_->itemAt(i)->widget();
      // Hidden children take neither height nor spacing, so they are left out of both sums.
      if (w == nullptr || w->isHidden()) continue;
      ++shown;
      const bool yields = std::any_of(yielding_.begin(), yielding_.end(), [&](const Yielding& y) { return y.widget == w; });
      if (!yields) room -= natural_height(w);
    }
    room -= layout_->spacing() * std::max(0, shown - 1);
    for (const Yielding& y : yielding_) {
      // std::clamp needs its lower bound not above the upper one, so a least greater than the
      // fixed height is cut down to it.
      const int h = std::clamp(room, std::min(y.least, y.most), y.most);
      // Writing an unchanged height would ask for a new layout, which leads back here.
      // apply_size() puts the child back to its full fixed height, so the fit has to be repeated
      // after that.
      if (y.widget->minimumHeight() != h || y.widget->maximumHeight() != h) y.widget->setFixedHeight(h);
      // Children are served in order: an earlier one may take up to its most before a later one
      // gets the remainder.
      room -= h;
    }
  }

  struct Yielding {
    // Not owned; valid until the next set_children(), which rebuilds the list.
    QWidget* widget;
    int least;
    int most;
  };

  Kind kind_;
  Props props_;
  QLayout* layout_;
  // The shares the layout was last built with, kept to tell whether it must be rebuilt.
  std::vector<int> stretches_;
  std::vector<Yielding> yielding_;
  std::function<void(bool)> on_hover_;
  bool spare_at_end_ = false;
  bool pass_through_ = false;
};

// Two children, one shown; the shown child's messages flip it (they were
// bound to the node's flip slot).
class DisclosureWidget : public BoxWidget {
 public:
  explicit DisclosureWidget(QWidget* parent) : BoxWidget(Kind::Column, parent) {}
  void apply(const Node& node) override {
    BoxWidget::apply(node);
    // The node's slot is filled on each apply, since a new node may bring a new slot. The queued
    // call is tied to this widget, so Qt drops it if the widget is destroyed first.
    if (node.flip) {
      *node.flip = [this] {
        // Deferred: the press that flips comes from inside a child.
        QMetaObject::invokeMethod(this, [this] { flip(); }, Qt::QueuedConnection);
      };
    }
  }
  void set_children(const std::vector<QWidget*>& children, const std::vector<const Node*>& nodes) override {
    children_ = children;
    BoxWidget::set_children(children, nodes);
  }
  // The choice lives in the widget, not in the node, so a render does not close what the user
  // opened.
  bool child_visible(std::size_t index) const override { return index == state_; }

 private:
  void flip() {
    // Switches between 0 and 1, the only two values state_ takes.
    state_ ^= 1U;
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->setVisible(child_visible(i));
    updateGeometry();
    update();
  }

  std::size_t state_ = 0;
  std::vector<QWidget*> children_;
};

class TextWidget : public QWidget, public Mountable {
 public:
  explicit TextWidget(QWidget* parent) : QWidget(parent) {
    // Clicks pass through the label to whatever lies below it, such as a button that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QWidget* widget() override { return this; }
  void apply(const Node& node) override {
    // Compared before props_ is overwritten. Only text and font affect the size hint, so a change
    // of colour repaints without a new layout.
    const bool resized = node.props.text != props_.text || !(node.props.font == props_.font);
    props_ = node.props;
    apply_size(this, node.props);
    setFont(to_qfont(props_.font));
    if (resized) updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const QFontMetrics m(to_qfont(props_.font));
    const QStringList lines = QString::fromStdString(props_.text).split('\n');
    int width = 0;
    for (const QString& line : lines) width = std::max(width, m.horizontalAdvance(line));
    // The widest line sets the width, and the extra pixel leaves room so that no line is elided at
    // this size. Three lines of a 12 px font at 1.3 need 3 * 16 = 48 in height.
    return {width + 1, line_height(props_.font) * static_cast<int>(lines.size())};
  }
  QSize minimumSizeHint() const override {
    // A label that fills may shrink to nothing and have its text elided; any other asks for its
    // full width.
    return props_.width.kind == Length::Kind::Fill ? QSize(0, sizeHint().height()) : sizeHint();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(to_qfont(props_.font));
    QColor color = props_.text_color ? to_qcolor(*props_.text_color)
                                     : palette().color(QPalette::WindowText);
    painter.setPen(color);
    const QStringList lines = QString::fromStdString(props_.text).split('\n');
    const int lh = line_height(props_.font);
    // Only Center moves the text down: two 16 px lines in a height of 60 start at (60 - 32) / 2 =
    // 14. Other alignments start at the top.
    const int top = props_.align_y == Align::Center ? (height() - lh * static_cast<int>(lines.size())) / 2 : 0;
    for (int i = 0; i < lines.size(); ++i) {
      const QRect line_rect(0, top + i * lh, width(), lh);
      // Each line is shortened on its own, and in the middle, so its beginning and end stay
      // readable.
      const QString shown = QFontMetrics(painter.font()).elidedText(lines[i], Qt::ElideMiddle, width());
      painter.drawText(line_rect, static_cast<int>(alignment(props_) & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, shown);
    }
  }

  Props props_;
};

class ButtonWidget : public BoxWidget {
 public:
  explicit ButtonWidget(QWidget* parent) : BoxWidget(Kind::Button, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
  }
  void apply(const Node& node) override {
    BoxWidget::apply(node);
    on_press_ = node.on_press;
    // Where the program keeps its own focus order, only its focus tasks and
    // clicks focus a button: the toolkit would hand a fresh window's focus to
    // the first one, and Enter there must reach the program.
    const auto* host = dynamic_cast<const HostWindow*>(window());
    const bool program_focus = host != nullptr && host->program_handles_tab();
    // A button without a handler takes no focus at all. Outside a HostWindow the cast gives null
    // and the normal Tab and click focus applies.
    setFocusPolicy(!node.on_press ? Qt::NoFocus : program_focus ? Qt::ClickFocus : Qt::StrongFocus);
  }
  void set_children(const std::vector<QWidget*>& children,
                    const std::vector<const Node*>& nodes) override {
    // Mouse events must land on the button itself, or a press on its label would not be seen here.
    for (QWidget* child : children) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    BoxWidget::set_children(children, nodes);
  }

 protected:
  ButtonStatus status() const {
    // The order decides when several hold: disabled beats pressed, and pressed beats hovered, as
    // the pointer is normally over a button while it is pressed.
    if (!isEnabled()) return ButtonStatus::Disabled;
    if (pressed_) return ButtonStatus::Pressed;
    if (underMouse()) return ButtonStatus::Hovered;
    return ButtonStatus::Idle;
  }
  void paintEvent(QPaintEvent*) override {
    // Without a style function the button is painted as a plain container, from its container
    // props.
    if (!props_.button_style) return BoxWidget::paintEvent(nullptr);
    const bool focus_shown = keyboard_focus_ && hasFocus() && props_.focused_button_style;
    const ButtonStyle s = (focus_shown ? props_.focused_button_style : props_.button_style)(status());
    QPainter painter(this);
    paint_box(painter, rect(), s.background, s.border, s.shadow);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, to_qcolor(s.text));
    // Hands the state's text colour to the content: a TextWidget without a colour of its own
    // paints with the palette's WindowText.
    for (QObject* child : children()) {
      if (auto* w = qobject_cast<QWidget*>(child)) w->setPalette(pal);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) { pressed_ = true; update(); }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release must fall inside the button, so dragging off it before letting go cancels the
    // press.
    const bool click = pressed_ && rect().contains(e->position().toPoint());
    pressed_ = false;
    update();
    // Called last, once pressed_ is cleared, so a render started by the handler finds the button
    // already released.
    if (click && on_press_) on_press_();
  }
  // A focused button answers Enter and Space itself, and the key watcher
  // then reports the key as taken, so the window's program does not act on
  // it as well.
  bool takes_key(int key) const override {
    // Includes the test for a handler, which lets keyPressEvent() call on_press_ without testing
    // it again.
    return on_press_ && hasFocus() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (takes_key(e->key())) {
      on_press_();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void focusInEvent(QFocusEvent* e) override {
    // Decided when focus arrives and kept until the next time. Any reason but the mouse counts as
    // keyboard, so a click does not bring up the focused style.
    keyboard_focus_ = e->reason() != Qt::MouseFocusReason;
    BoxWidget::focusInEvent(e);
    update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    BoxWidget::focusOutEvent(e);
    update();
  }

  std::function<void()> on_press_;
  bool pressed_ = false;
  bool keyboard_focus_ = false;  // the focus came from Tab or a focus task, not a click
};

class TextInputWidget : public QLineEdit, public Mountable {
 public:
  explicit TextInputWidget(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // textEdited comes from the user's edits and not from setText(), so apply() can change the
    // text without echoing it to the program.
    connect(this, &QLineEdit::textEdited, [this](const QString& t) {
      if (on_input_) on_input_(t.toStdString());
    });
    connect(this, &QLineEdit::returnPressed, [this] {
      if (on_submit_) on_submit_();
    });
  }
  QWidget* widget() override { return this; }
  void apply(const Node& node) override {
    props_ = node.props;
    apply_size(this, node.props);
    setFont(to_qfont(node.props.font));
    const QString wanted = QString::fromStdString(node.props.text);
    // During normal typing the element sends back the text the field already has. Skipping it
    // keeps the selection and undo history, which setText() would drop.
    if (text() != wanted) {
      const int cursor = cursorPosition();
      setText(wanted);
      // setText() moves the cursor to the end, so the old place is put back, cut to the new
      // length: a cursor at 5 in "hello" goes to 3 in "hey".
      setCursorPosition(std::min<int>(cursor, static_cast<int>(wanted.size())));
    }
    setPlaceholderText(QString::fromStdString(node.props.placeholder));
    if (node.props.text_color || node.props.container.background) {
      // The theme's colours, the placeholder dimmed, so the field reads on either theme.
      QPalette pal = palette();
      if (const auto& c = node.props.text_color) {
        pal.setColor(QPalette::Text, to_qcolor(*c));
        pal.setColor(QPalette::PlaceholderText, to_qcolor(c->with_alpha(0.55f)));
      }
      // paintEvent paints the field's own box; a clear base keeps the line
      // edit from filling over its border.
      if (node.props.container.background) pal.setColor(QPalette::Base, Qt::transparent);
      setPalette(pal);
    }
    const Padding& p = node.props.padding;
    setTextMargins(static_cast<int>(p.left), static_cast<int>(p.top), static_cast<int>(p.right),
                   static_cast<int>(p.bottom));
    on_input_ = node.on_input;
    on_submit_ = node.on_submit;
    // With no input handler the field can be read and selected but not changed.
    setReadOnly(!node.on_input);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const ContainerStyle& s = props_.container;
    if (s.background || s.border.width > 0) {
      QPainter painter(this);
      Border border = s.border;
      // Focus thickens a border to at least 2 px: 1 becomes 2 and 3 stays 3. A field without a
      // border gets none.
      if (hasFocus() && border.width > 0) border.width = std::max(border.width, 2.0f);
      paint_box(painter, rect(), s.background, border, std::nullopt);
    }
    // The base class paints text and cursor, so it comes after the box, which would otherwise
    // cover them.
    QLineEdit::paintEvent(e);
  }

  Props props_;
  std::function<void(std::string)> on_input_;
  std::function<void()> on_submit_;
};

class CheckboxWidget : public QCheckBox, public Mountable {
 public:
  explicit CheckboxWidget(QWidget* parent) : QCheckBox(parent) {
    // clicked reports the user's own toggling; unlike toggled, it is not emitted when setChecked()
    // changes the state.
    connect(this, &QCheckBox::clicked, [this](bool on) {
      if (on_toggle_) on_toggle_(on);
    });
  }
  QWidget* widget() override { return this; }
  void apply(const Node& node) override {
    apply_size(this, node.props);
    setFont(to_qfont(node.props.font));
    setText(QString::fromStdString(node.props.text));
    const QSignalBlocker block(this);
    setChecked(node.props.checked);
    on_toggle_ = node.on_toggle;
  }

 private:
  std::function<void(bool)> on_toggle_;
};

class PickListWidget : public QComboBox, public Mountable {
 public:
  explicit PickListWidget(QWidget* parent) : QComboBox(parent) {
    // Wide enough for its longest item, so no choice is cut to a stub.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated is emitted for a choice made by the user, also when the same item is chosen again,
    // and not for setCurrentIndex().
    connect(this, &QComboBox::activated, [this](int i) {
      if (on_select_) on_select_(i);
    });
  }
  QWidget* widget() override { return this; }
  void apply(const Node& node) override {
    apply_size(this, node.props);
    setFont(to_qfont(node.props.font));
    const QSignalBlocker block(this);
    // Refilling is done only when the list changed. It loses the current item, so the selection
    // has to be set after it.
    if (node.props.options != options_) {
      options_ = node.props.options;
      clear();
      for (const std::string& o : options_) addItem(QString::fromStdString(o));
    }
    setCurrentIndex(node.props.selected);
    on_select_ = node.on_select;
    // The look's box, fill and text instead of the platform's plain one.
    const QString sheet = style_sheet(node.props);
    // A new sheet makes Qt restyle the widget, so an equal one is not set again.
    if (sheet != sheet_) {
      sheet_ = sheet;
      setStyleSheet(sheet);
    }
    // An invalid colour means no chevron. That is the case without a sheet, where the platform
    // draws its own arrow, and without a text colour to draw in.
    arrow_ = sheet_.isEmpty() || !node.props.text_color ? QColor() : to_qcolor(*node.props.text_color);
    update();
  }

 protected:
  // A styled box has no platform arrow: a chevron in the text's colour says
  // the list opens.
  void paintEvent(QPaintEvent* event) override {
    QComboBox::paintEvent(event);
    if (!arrow_.isValid()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(arrow_, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // In a box 100 wide and 30 high the centre is (87, 15), so the chevron runs from (83, 13) down
    // to (87, 17) and up to (91, 13).
    const QPointF centre(width() - 13.0, height() / 2.0);
    const QPointF points[] = {centre + QPointF(-4, -2), centre + QPointF(0, 2), centre + QPointF(4, -2)};
    painter.drawPolyline(points, 3);
  }

 private:
  static QString rgba(const Color& c) {
    // Colour channels go from 0..1 to 0..255, rounded: 0.5 becomes 128. Alpha stays a fraction.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(static_cast<int>(std::lround(c.r * 255)))
        .arg(static_cast<int>(std::lround(c.g * 255)))
        .arg(static_cast<int>(std::lround(c.b * 255)))
        .arg(static_cast<double>(c.a));
  }
  static QString style_sheet(const Props& props) {
    const ContainerStyle& box = props.container;
    // With nothing to style, the empty sheet leaves the platform's own look in place.
    if (!box.background && !props.text_color && box.border.width <= 0) return {};
    QString rules;
    if (box.background) rules += QStringLiteral("background-color: %1;").arg(rgba(*box.background));
    if (props.text_color) rules += QStringLiteral("color: %1;").arg(rgba(*props.text_color));
    if (box.border.width > 0) {
      rules += QStringLiteral("border: %1px solid %2; border-radius: %3px;")
                   .arg(static_cast<double>(box.border.width))
                   .arg(rgba(box.border.color))
                   .arg(static_cast<double>(box.border.radius));
    }
    rules += QStringLiteral("padding: 4px 10px;");
    QString sheet = QStringLiteral("QComboBox { %1 } QComboBox::drop-down { border: none; width: 22px; }").arg(rules);
    // The opened list is a view of its own with its own selector, so the colours are stated for it
    // again; border and padding are for the box alone.
    if (box.background || props.text_color) {
      QString list;
      if (box.background) list += QStringLiteral("background-color: %1;").arg(rgba(*box.background));
      if (props.text_color) list += QStringLiteral("color: %1;").arg(rgba(*props.text_color));
      sheet += QStringLiteral(" QComboBox QAbstractItemView { %1 }").arg(list);
    }
    return sheet;
  }

  QString sheet_;
  QColor arrow_;
  std::vector<std::string> options_;
  std::function<void(int)> on_select_;
};

// Progress bar, space and rule: boxes painted from their props.
class PaintedWidget : public QWidget, public Mountable {
 public:
  PaintedWidget(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}
  QWidget* widget() override { return this; }
  void apply(const Node& node) override {
    props_ = node.props;
    apply_size(this, node.props);
    update();
  }
  QSize sizeHint() const override {
    // There is no content to measure, so only a fixed length gives a size. Other lengths hint 0
    // and leave the size to the layout.
    auto px = [](const Length& l) { return l.kind == Length::Kind::Fixed ? static_cast<int>(l.value) : 0; };
    return {px(props_.width), px(props_.height)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A rule without a background paints nothing, and a space matches neither branch, so it only
    // takes up room.
    if (kind_ == Kind::Rule && props_.container.background) {
      painter.fillRect(rect(), to_qcolor(*props_.container.background));
    } else if (kind_ == Kind::ProgressBar) {
      const Color track = props_.container.background.value_or(Color{0.5f, 0.5f, 0.5f, 0.3f});
      const Color fill = props_.text_color.value_or(Color{0.14f, 0.34f, 0.84f, 1});
      const qreal r = height() / 2.0;
      painter.setPen(Qt::NoPen);
      painter.setBrush(to_qcolor(track));
      painter.drawRoundedRect(rect(), r, r);
      QRectF part = rect();
      // A known progress is clamped: 0.25 on a 200 px bar fills 50, and 1.5 fills all of it. The
      // finite test matters because clamping would let NaN through.
      if (props_.progress && std::isfinite(*props_.progress)) {
        part.setWidth(width() * std::clamp(*props_.progress, 0.0, 1.0));
      } else {
        // Unknown progress shows as a third of the bar in the middle: 300 wide gives a piece of
        // 100 starting at 100.
        part.setWidth(width() / 3.0);
        part.moveLeft((width() - part.width()) / 2.0);
      }
      painter.setBrush(to_qcolor(fill));
      painter.drawRoundedRect(part, r, r);
    }
  }
  Kind kind_;
  Props props_;
};

class ScrollWidget : public QScrollArea, public Mountable {
 public:
  explicit ScrollWidget(QWidget* parent) : QScrollArea(parent), content_(new BoxWidget(Kind::Column, this)) {
    // The content is as wide as the viewport and at least as tall; what the
    // viewport has beyond the content's height stays below the last child.
    content_->keep_spare_at_end();
    // Never shorter than its rows' natural height: a view too short for them
    // scrolls instead of squashing sliders and fields to a line.
    content_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Hands the content to the scroll area, which then owns it and also filters its events;
    // eventFilter() below depends on that.
    setWidget(content_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
  }
  QWidget* widget() override { return this; }
  void apply(const Node& node) override {
    apply_size(this, node.props);
    style_scroll_bar(this);
  }
  // Children must be created under the content box, not under the scroll area, or they would not
  // scroll with it.
  QWidget* child_parent() override { return content_; }
  void set_children(const std::vector<QWidget*>& c, const std::vector<const Node*>& n) override {
    content_->set_children(c, n);
  }

 protected:
  // The content's natural height is what a column beside a yielding child
  // makes room for: tell the column when it changes.
  bool eventFilter(QObject* watched, QEvent* e) override {
    const bool handled = QScrollArea::eventFilter(watched, e);
    // Makes Qt post a layout request to the parent. If that is a BoxWidget, its event() runs
    // fit_yielding(), which reads the content's new height through natural_height().
    if (watched == content_ && e->type() == QEvent::LayoutRequest) updateGeometry();
    return handled;
  }
  void changeEvent(QEvent* e) override {
    // The bar's sheet holds fixed colours, so it has to be rebuilt when the theme's palette
    // changes.
    if (e->type() == QEvent::PaletteChange) style_scroll_bar(this);
    QScrollArea::changeEvent(e);
  }

 private:
  BoxWidget* content_;
};

}  // namespace

// The new widget belongs to its Qt parent, so the pointer returned here is not an owning one.
Mountable* create_widget(const Node& node, QWidget* parent) {
  switch (node.props.kind) {
    case Kind::Column:
    case Kind::Row:
    case Kind::Container:
    case Kind::Stack: return new BoxWidget(node.props.kind, parent);
    case Kind::Disclosure: return new DisclosureWidget(parent);
    case Kind::Scrollable: return new ScrollWidget(parent);
    case Kind::Text: return new TextWidget(parent);
    case Kind::Button: return new ButtonWidget(parent);
    case Kind::TextInput: return new TextInputWidget(parent);
    case Kind::Checkbox: return new CheckboxWidget(parent);
    case Kind::Slider: return new SliderWidget(parent);
    case Kind::Toggle: return new ToggleWidget(parent);
    case Kind::VirtualList: return new VirtualListWidget(parent);
    case Kind::PickList: return new PickListWidget(parent);
    case Kind::ProgressBar:
    case Kind::Space:
    case Kind::Rule: return new PaintedWidget(node.props.kind, parent);
    case Kind::Image: return new ImageWidget(parent);
    case Kind::Canvas: return new CanvasWidget(parent);
    case Kind::PressArea: return new PressAreaWidget(parent);
    case Kind::TextEditor: return new TextEditorWidget(parent);
  }
  // Reached only for a kind value outside the cases above; an empty space stands in, so callers
  // get a widget and not null.
  return new PaintedWidget(Kind::Space, parent);
}

// Null when the widget was not built as a Mountable, such as a row's plain host, or when the
// pointer itself is null.
Mountable* as_mountable(QWidget* widget) { return dynamic_cast<Mountable*>(widget); }

}  // namespace quorvanta::desktop::ui
