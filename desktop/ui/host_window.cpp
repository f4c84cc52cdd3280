#include "desktop/ui/host_window.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "desktop/ui/placement.h"
#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {
namespace {

std::function<bool()>& compositing_probe() {
  static std::function<bool()> probe;
  return probe;
}

}  // namespace

void set_compositing_probe(std::function<bool()> probe) { compositing_probe() = std::move(probe); }

HostWindow::HostWindow(WindowId id, const WindowSettings& s,
                       std::function<void(RuntimeEvent)> report, HostWindow* parent)
    : QWidget(nullptr),
      id_(id),
      transparent_(s.transparent),
      program_handles_tab_(s.program_handles_tab),
      report_(std::move(report)) {
  // The toolkit tells an X11 window manager of a transient parent only for a
  // dialog; such a window keeps the buttons of an ordinary one.
  if (!s.override_redirect) parent_ = parent;
  Qt::WindowFlags flags = parent_ ? Qt::Dialog : Qt::Window;
  if (parent_ && s.decorations && s.resizable) flags |= Qt::WindowMinMaxButtonsHint;
  if (!s.decorations) flags |= Qt::FramelessWindowHint;
  if (s.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (s.override_redirect) flags |= Qt::X11BypassWindowManagerHint | Qt::Tool;
  if (!s.focus_on_show) {
    flags |= Qt::WindowDoesNotAcceptFocus;
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Never the active window, so tooltips must not wait for it to be.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    waits_for_click_ = true;
  }
  setWindowFlags(flags);
  if (s.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    shape_timer_.setSingleShot(true);
    shape_timer_.setInterval(0);
    QObject::connect(&shape_timer_, &QTimer::timeout, this, [this] { refresh_shape(); });
  }
  setAcceptDrops(s.accepts_drops);
  resize(s.width, s.height);
  if (s.min_size) setMinimumSize(s.min_size->first, s.min_size->second);
  if (!s.resizable) setFixedSize(s.width, s.height);
  if (s.position) move(s.position->first, s.position->second);
}

void HostWindow::place_in_work_area(const WindowSettings& s) {
  // The parent counts only while it is up on the screen.
  const HostWindow* over = parent_ && parent_->isVisible() && !parent_->isMinimized() ? parent_.data() : nullptr;
  QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  PlacementRequest r;
  r.width = s.width;
  r.height = s.height;
  if (!s.resizable) {
    r.min_width = s.width;
    r.min_height = s.height;
  } else if (s.min_size) {
    r.min_width = s.min_size->first;
    r.min_height = s.min_size->second;
  }
  if (over != nullptr) {
    const QRect frame = over->frameGeometry();
    const QRect inner = over->geometry();
    r.parent = ScreenBox{frame.x(), frame.y(), frame.width(), frame.height()};
    // Ours has not been drawn yet: the window manager frames it as it does the parent.
    if (s.decorations) {
      r.frame = FrameMargins{inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                             frame.bottom() - inner.bottom()};
    }
  }
  r.position = s.position;
  const QRect area = screen->availableGeometry();
  r.work_area = ScreenBox{area.x(), area.y(), area.width(), area.height()};
  const ScreenBox placed = place_window(r);
  if (placed.width != s.width || placed.height != s.height) resize(placed.width, placed.height);
  move(placed.x, placed.y);  // a window's position is its frame's
}

void HostWindow::showEvent(QShowEvent* e) {
  // Set before each show: the toolkit writes it to the window system then.
  if (parent_ && windowHandle() != nullptr) windowHandle()->setTransientParent(parent_->windowHandle());
  // Every press in the window passes its QWindow first, whichever child
  // takes it.
  if (waits_for_click_ && windowHandle() != nullptr) windowHandle()->installEventFilter(this);
  if (transparent_) {
    const auto& probe = compositing_probe();
    opaque_ = probe && !probe();
    content_changed();
  }
  QWidget::showEvent(e);
}

void HostWindow::content_changed() {
  // A hidden window's shape waits for its next show: drawing its content
  // for the shape takes longer than a frame, time the thread that would
  // show it cannot spare.
  if (transparent_ && isVisible()) shape_timer_.start();
}

void HostWindow::refresh_shape() {
  if (!isVisible()) return;
  if (!opaque_) {
    if (!mask().isEmpty()) clearMask();
    return;
  }
  // The window takes the shape of the pixels its content draws at least
  // half opaque; soft shadows fall outside it, and inside it the theme's
  // background stands in for what a compositor would blend with.
  QImage content(size(), QImage::Format_ARGB32_Premultiplied);
  content.fill(Qt::transparent);
  shaping_ = true;
  render(&content, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::IgnoreMask);
  shaping_ = false;
  QRegion shape(QBitmap::fromImage(content.createAlphaMask(Qt::ThresholdAlphaDither)));
  if (shape.isEmpty()) shape = QRegion(0, 0, 1, 1);  // an empty mask would mean no shape at all
  if (shape != mask()) setMask(shape);
  update();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
  if (waits_for_click_ && watched == windowHandle() && event->type() == QEvent::MouseButtonPress) {
    waits_for_click_ = false;
    windowHandle()->removeEventFilter(this);
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
  }
  return QWidget::eventFilter(watched, event);
}

void HostWindow::close_now() {
  closing_ = true;
  close();
  report_(WindowNotice{id_, WindowEvent{WindowEvent::Type::Closed}});
}

void HostWindow::set_theme(const Color& background, const Color& text) {
  if (background == background_ && palette().color(QPalette::WindowText) == to_qcolor(text)) return;
  background_ = background;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, to_qcolor(background));
  pal.setColor(QPalette::WindowText, to_qcolor(text));
  pal.setColor(QPalette::Text, to_qcolor(text));
  pal.setColor(QPalette::ButtonText, to_qcolor(text));
  pal.setColor(QPalette::Base, to_qcolor(background));
  // Scroll bar handles and other toolkit-drawn controls: a tone between the two.
  const auto tone = [&](float share) {
    const auto mix = [&](float a, float b) { return a * (1 - share) + b * share; };
    return to_qcolor(Color{mix(background.r, text.r), mix(background.g, text.g), mix(background.b, text.b), 1});
  };
  pal.setColor(QPalette::Button, tone(0.2f));
  pal.setColor(QPalette::Mid, tone(0.35f));  // a handle under the pointer
  setPalette(pal);
  update();
}

void HostWindow::paintEvent(QPaintEvent*) {
  if (shaping_ || (transparent_ && !opaque_)) return;
  QPainter painter(this);
  painter.fillRect(rect(), to_qcolor(background_));
}

void HostWindow::closeEvent(QCloseEvent* e) {
  if (closing_) {
    e->accept();
    return;
  }
  // The update function decides what a close request means.
  e->ignore();
  report_(WindowNotice{id_, WindowEvent{WindowEvent::Type::CloseRequested}});
}

void HostWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange) {
    report_(WindowNotice{id_, WindowEvent{isActiveWindow() ? WindowEvent::Type::Focused
                                                           : WindowEvent::Type::Unfocused}});
  }
  QWidget::changeEvent(e);
}

void HostWindow::moveEvent(QMoveEvent*) {
  report_(WindowNotice{id_, WindowEvent{WindowEvent::Type::Moved, {}, x(), y()}});
}

void HostWindow::resizeEvent(QResizeEvent*) {
  content_changed();
  report_(WindowNotice{id_, WindowEvent{WindowEvent::Type::Resized, {}, width(), height()}});
}

void HostWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (!e->mimeData()->hasUrls()) return;
  e->acceptProposedAction();
  for (const QUrl& url : e->mimeData()->urls()) {
    if (url.isLocalFile()) {
      report_(WindowNotice{id_, WindowEvent{WindowEvent::Type::FileHovered,
                                            url.toLocalFile().toStdString()}});
    }
  }
}

void HostWindow::dragLeaveEvent(QDragLeaveEvent*) {
  report_(WindowNotice{id_, WindowEvent{WindowEvent::Type::FilesHoveredLeft}});
}

void HostWindow::dropEvent(QDropEvent* e) {
  e->acceptProposedAction();
  // One path per event, as the update code expects.
  for (const QUrl& url : e->mimeData()->urls()) {
    if (url.isLocalFile()) {
      report_(WindowNotice{id_, WindowEvent{WindowEvent::Type::FileDropped,
                                            url.toLocalFile().toStdString()}});
    }
  }
}

std::uint32_t modifiers_from_qt(Qt::KeyboardModifiers m) {
  std::uint32_t bits = 0;
  if (m & Qt::ShiftModifier) bits |= kShift;
  if (m & Qt::ControlModifier) bits |= kCtrl;
  if (m & Qt::AltModifier) bits |= kAlt;
  if (m & Qt::MetaModifier) bits |= kLogo;
  return bits;
}

Key key_from_event(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key::of(Key::Named::Tab);
    case Qt::Key_Escape: return Key::of(Key::Named::Escape);
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::of(Key::Named::Enter);
    case Qt::Key_Space: return Key::of(Key::Named::Space);
    case Qt::Key_Backspace: return Key::of(Key::Named::Backspace);
    case Qt::Key_Delete: return Key::of(Key::Named::Delete);
    case Qt::Key_Up: return Key::of(Key::Named::ArrowUp);
    case Qt::Key_Down: return Key::of(Key::Named::ArrowDown);
    case Qt::Key_Left: return Key::of(Key::Named::ArrowLeft);
    case Qt::Key_Right: return Key::of(Key::Named::ArrowRight);
    case Qt::Key_Home: return Key::of(Key::Named::Home);
    case Qt::Key_End: return Key::of(Key::Named::End);
    case Qt::Key_PageUp: return Key::of(Key::Named::PageUp);
    case Qt::Key_PageDown: return Key::of(Key::Named::PageDown);
    default: break;
  }
  // With Ctrl held Qt gives a control character as text; use the key code.
  if (e.key() >= 0x20 && e.key() < 0x7f) {
    QChar c(e.key());
    if (!(e.modifiers() & Qt::ShiftModifier)) c = c.toLower();
    return Key::character(QString(c).toStdString());
  }
  if (!e.text().isEmpty() && e.text().at(0).isPrint()) return Key::character(e.text().toStdString());
  return Key::of(Key::Named::Unidentified);
}

KeyWatcher::KeyWatcher(std::function<void(RuntimeEvent)> report) : report_(std::move(report)) {}

bool KeyWatcher::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if (!press && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  auto* host = widget ? dynamic_cast<HostWindow*>(widget->window()) : nullptr;
  if (host == nullptr) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  // A key event travels up the parent chain; report it once. Two events in
  // a row may share an address and a time stamp (synthetic input), so the
  // type and the key count too.
  if (event == last_ && key->timestamp() == last_stamp_ && static_cast<int>(event->type()) == last_type_ &&
      key->key() == last_key_) {
    return tab_swallowed_;
  }
  last_ = event;
  last_stamp_ = key->timestamp();
  last_type_ = static_cast<int>(event->type());
  last_key_ = key->key();

  const std::uint32_t modifiers = modifiers_from_qt(key->modifiers());
  if (modifiers != modifiers_) {
    modifiers_ = modifiers;
    report_(ModifiersChange{host->id(), modifiers});
  }
  const bool modifier_key = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control ||
                            key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta ||
                            key->key() == Qt::Key_Super_L || key->key() == Qt::Key_Super_R;
  const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
  if (press && !modifier_key) {
    QWidget* focused = QApplication::focusWidget();
    const Mountable* mounted = focused != nullptr ? as_mountable(focused) : nullptr;
    const bool captured = qobject_cast<QLineEdit*>(focused) != nullptr ||
                          qobject_cast<QPlainTextEdit*>(focused) != nullptr ||
                          (mounted != nullptr && mounted->takes_key(key->key()));
    report_(KeyPress{host->id(), key_from_event(*key), modifiers, captured});
  }
  // The window's update moves the focus; the toolkit's chain must not.
  tab_swallowed_ = tab && host->program_handles_tab();
  return tab_swallowed_;
}

}  // namespace quorvanta::desktop::ui
