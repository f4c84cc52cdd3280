// The top-level widget of one window: reports close requests, focus, moves,
// resizes and file drags to the runtime instead of acting on them, and
// turns key presses inside it into runtime events. Interface thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <variant>

#include "desktop/ui/style.h"
#include "desktop/ui/window.h"

class QKeyEvent;

namespace quorvanta::desktop::ui {

using RuntimeEvent = std::variant<KeyPress, ModifiersChange, WindowNotice>;

class HostWindow : public QWidget {
 public:
  // With a parent the window is transient for it: the window manager keeps
  // it above the parent and treats the two as one application's windows.
  HostWindow(WindowId id, const WindowSettings& settings,
             std::function<void(RuntimeEvent)> report, HostWindow* parent = nullptr);

  WindowId id() const { return id_; }
  bool program_handles_tab() const { return program_handles_tab_; }
  // Closes for real (the runtime's close action), reporting Closed.
  void close_now();
  void set_theme(const Color& background, const Color& text);
  // A transparent window's content changed: without a compositing manager
  // its shape follows what it draws.
  void content_changed();
  // Before the first show: places the window over the middle of its parent
  // (of the work area without one, or where the settings ask), wholly
  // inside the available area of the screen, shrunk to fit when it may be.
  void place_in_work_area(const WindowSettings& settings);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowId id_;
  bool closing_ = false;
  bool transparent_ = false;
  bool opaque_ = false;   // transparent, but no compositing manager draws it so
  bool shaping_ = false;  // drawing the content alone, for the shape
  QTimer shape_timer_;
  bool waits_for_click_ = false;  // not focusable until the first click
  bool program_handles_tab_ = false;
  Color background_;
  QPointer<HostWindow> parent_;
  std::function<void(RuntimeEvent)> report_;

  void refresh_shape();
};

// How a transparent window learns whether a compositing manager runs; asked
// each time such a window is shown. Without a probe, one is taken to run.
void set_compositing_probe(std::function<bool()> probe);

// The toolkit key of an event, our modifier bits, and whether a text field
// had the focus.
Key key_from_event(const QKeyEvent& e);
std::uint32_t modifiers_from_qt(Qt::KeyboardModifiers m);

// Watches key events application-wide and reports them for the host window
// they happen in, before the widgets see them.
class KeyWatcher : public QObject {
 public:
  explicit KeyWatcher(std::function<void(RuntimeEvent)> report);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(RuntimeEvent)> report_;
  const QEvent* last_ = nullptr;
  std::uint64_t last_stamp_ = 0;
  int last_type_ = 0;
  int last_key_ = 0;
  bool tab_swallowed_ = false;
  std::uint32_t modifiers_ = 0;
};

}  // namespace quorvanta::desktop::ui
