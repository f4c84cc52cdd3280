// The multi-window interface loop: owns the state, feeds messages to
// `update`, executes the tasks it returns, renders every open window once
// per batch of messages, and keeps the subscriptions in step with the state.
//
//   Message --update(State&, Message)--> Task --executed--> more Messages
//   State --view(const State&, WindowId)--> Element --Reconciler--> widgets
//
// Messages from other threads arrive through Sender (queued calls); all of
// the runtime runs on the interface thread.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/element.h"
#include "desktop/ui/executor.h"
#include "desktop/ui/host_window.h"
#include "desktop/ui/node.h"
#include "desktop/ui/reconciler.h"
#include "desktop/ui/sender.h"
#include "desktop/ui/subscription.h"
#include "desktop/ui/task.h"
#include "desktop/ui/tooltip_look.h"

namespace quorvanta::desktop::ui {

struct WindowTheme {
  Color background;
  Color text;
  std::optional<TooltipLook> tooltip;  // the program's tooltips, when given
};

template <class State, class Msg>
struct Program {
  std::function<Task<Msg>(State&, Msg)> update;
  std::function<Element<Msg>(const State&, WindowId)> view;
  std::function<std::string(const State&, WindowId)> title;
  std::function<WindowTheme(const State&, WindowId)> theme;
  std::function<std::vector<Subscription<Msg>>(const State&)> subscriptions;
  // Keyboard and window events of the toolkit; none drops the event.
  std::function<std::optional<Msg>(const RuntimeEvent&)> on_event;
  // Runs once after each batch of messages, before the windows render: work
  // that follows the state as a whole rather than each message.
  std::function<Task<Msg>(State&)> settle;
  // Asked as a window opens; none leaves it where the window manager, or the
  // window's own code, puts it.
  std::function<std::optional<SecondaryWindow>(const State&, WindowId)> secondary;
};

template <class State, class Msg>
class Runtime {
 public:
  Runtime(Program<State, Msg> program, Executor& executor)
      : program_(std::move(program)),
        executor_(executor),
        target_(std::make_unique<QObject>()),
        channel_(std::make_shared<typename Sender<Msg>::Channel>(
            target_.get(), [this](Msg m) { dispatch(std::move(m)); })),
        watcher_([this](RuntimeEvent e) { on_runtime_event(std::move(e)); }) {
    qApp->installEventFilter(&watcher_);
  }

  ~Runtime() {
    qApp->removeEventFilter(&watcher_);
    channel_->close();
    stop_subscriptions();
    windows_.clear();
  }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Sender<Msg> sender() const { return Sender<Msg>(channel_); }

  // Takes the state and the first task, then runs until an Exit action.
  int run(std::unique_ptr<State> state, Task<Msg> boot) {
    start(std::move(state), std::move(boot));
    const int code = QApplication::exec();
    stop_subscriptions();
    windows_.clear();
    return code;
  }

  // Takes the state and executes the first task without entering the loop
  // (tests drive the loop with processEvents).
  void start(std::unique_ptr<State> state, Task<Msg> boot) {
    state_ = std::move(state);
    execute(std::move(boot));
    flush(true);
  }

  void dispatch(Msg m) {
    queue_.push_back(std::move(m));
    schedule();
  }

  const State& state() const { return *state_; }
  bool exited() const { return exited_; }

  QWidget* window(WindowId id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.host.get();
  }
  QWidget* widget_by_id(std::string_view id) const {
    for (const auto& [wid, w] : windows_) {
      if (QWidget* hit = w.reconciler->widget_by_id(id)) return hit;
    }
    return nullptr;
  }
  std::vector<WindowId> window_ids() const {
    std::vector<WindowId> ids;
    for (const auto& [id, w] : windows_) ids.push_back(id);
    return ids;
  }

 private:
  using A = Action<Msg>;

  struct Window {
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<Reconciler> reconciler;
  };

  void schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(target_.get(), [this] { flush(); }, Qt::QueuedConnection);
  }

  // Applies every queued message and settles the state once, then renders
  // each window once. A flush that found nothing to do renders nothing.
  void flush(bool initial = false) {
    scheduled_ = false;
    bool handled = initial;
    while (!queue_.empty() && !exited_) {
      while (!queue_.empty() && !exited_) {
        Msg m = std::move(queue_.front());
        queue_.pop_front();
        execute(program_.update(*state_, std::move(m)));
      }
      handled = true;
      if (!exited_ && program_.settle) execute(program_.settle(*state_));
    }
    if (exited_ || !handled) return;
    render_all();
    run_widget_operations();
    sync_subscriptions();
  }

  void execute(Task<Msg> task) {
    for (A& action : task.actions()) {
      std::visit([this](auto& act) { this->run_action(act); }, action.value);
    }
  }

  void run_action(typename A::Perform& p) {
    Sender<Msg> out = sender();
    auto spawned = executor_.spawn([out, work = std::move(p.work)] { out.send(work()); });
    if (!spawned && p.refused) dispatch(p.refused(spawned.error()));
  }
  void run_action(typename A::Emit& e) { dispatch(std::move(e.message)); }
  void run_action(typename A::Call& c) {
    if (auto m = c.call()) dispatch(std::move(*m));
  }
  void run_action(typename A::OpenWindow& o) {
    const std::optional<SecondaryWindow> secondary =
        program_.secondary ? program_.secondary(*state_, o.id) : std::nullopt;
    HostWindow* parent = nullptr;
    if (secondary && secondary->parent) {
      if (const auto it = windows_.find(*secondary->parent); it != windows_.end()) parent = it->second.host.get();
    }
    Window w;
    w.host = std::make_unique<HostWindow>(
        o.id, o.settings, [this](RuntimeEvent e) { on_runtime_event(std::move(e)); }, parent);
    if (secondary) w.host->place_in_work_area(o.settings);
    w.reconciler = std::make_unique<Reconciler>(w.host.get());
    HostWindow* host = w.host.get();
    windows_.emplace(o.id, std::move(w));
    render(o.id);
    if (o.settings.visible) host->show();
    if (o.on_opened) dispatch(o.on_opened(o.id));
  }
  void run_action(typename A::CloseWindow& c) {
    const auto it = windows_.find(c.id);
    if (it == windows_.end()) return;
    std::unique_ptr<HostWindow> host = std::move(it->second.host);
    std::unique_ptr<Reconciler> reconciler = std::move(it->second.reconciler);
    windows_.erase(it);
    host->close_now();
    host.release()->deleteLater();  // the close may come from inside its own event
  }
  void run_action(typename A::ResizeWindow& r) {
    QWidget* w = window(r.id);
    if (!w) return;
    // A window that may not be resized by the user has a fixed size to move.
    if (w->minimumSize() == w->maximumSize()) {
      w->setFixedSize(r.width, r.height);
    } else {
      w->resize(r.width, r.height);
    }
  }
  void run_action(typename A::FocusWindow& f) {
    if (QWidget* w = window(f.id)) {
      // A minimised window is first put back: the window system activates
      // only a window that is up on the screen.
      if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
      w->show();
      w->raise();
      w->activateWindow();
    }
  }
  void run_action(typename A::ShowWindow& s) {
    if (QWidget* w = window(s.id)) w->setVisible(s.visible);
  }
  void run_action(typename A::FocusWidget& f) { pending_widget_ops_.push_back(A{f}); }
  void run_action(typename A::ScrollTo& s) { pending_widget_ops_.push_back(A{s}); }
  void run_action(typename A::Operate& o) { pending_widget_ops_.push_back(A{o}); }
  void run_action(typename A::Exit&) {
    exited_ = true;
    QApplication::exit(0);
  }

  // Widget operations run after the render that may have created the widget.
  void run_widget_operations() {
    auto ops = std::move(pending_widget_ops_);
    pending_widget_ops_.clear();
    // Lay the new widgets out first, so bounds and scroll ranges are current.
    if (!ops.empty()) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (const A& op : ops) {
      if (const auto* f = std::get_if<typename A::FocusWidget>(&op.value)) {
        if (QWidget* w = widget_by_id(f->widget_id)) w->setFocus(Qt::OtherFocusReason);
      } else if (const auto* s = std::get_if<typename A::ScrollTo>(&op.value)) {
        scroll(s->widget_id, s->x, s->y);
      } else if (const auto* o = std::get_if<typename A::Operate>(&op.value)) {
        for (const auto& [id, w] : windows_) {
          if (!o->window || *o->window == id) w.reconciler->operate(*o->operation);
        }
        OperationOutcome<Msg> outcome = o->operation->finish();
        if (outcome.scroll) scroll(outcome.scroll->widget_id, outcome.scroll->x, outcome.scroll->y);
        if (outcome.message) dispatch(std::move(*outcome.message));
      }
    }
  }

  void scroll(const std::string& widget_id, double x, double y) {
    if (auto* area = dynamic_cast<QAbstractScrollArea*>(widget_by_id(widget_id))) {
      area->horizontalScrollBar()->setValue(static_cast<int>(x));
      area->verticalScrollBar()->setValue(static_cast<int>(y));
    }
  }

  void render(WindowId id) {
    const auto it = windows_.find(id);
    if (it == windows_.end()) return;
    if (program_.theme) {
      const WindowTheme theme = program_.theme(*state_, id);
      it->second.host->set_theme(theme.background, theme.text);
      if (theme.tooltip) apply_tooltip_look(*theme.tooltip);
    }
    if (program_.title) it->second.host->setWindowTitle(QString::fromStdString(program_.title(*state_, id)));
    const std::function<void(Msg)> sink = [this](Msg m) { dispatch(std::move(m)); };
    it->second.reconciler->render(bind_messages(program_.view(*state_, id), sink));
    it->second.host->content_changed();
  }

  void render_all() {
    for (const WindowId id : window_ids()) render(id);
  }

  void on_runtime_event(RuntimeEvent e) {
    if (!state_ || !program_.on_event) return;
    if (auto m = program_.on_event(e)) dispatch(std::move(*m));
  }

  void sync_subscriptions() {
    if (!program_.subscriptions) return;
    std::map<std::string, Subscription<Msg>> wanted;
    for (Subscription<Msg>& s : program_.subscriptions(*state_)) wanted.emplace(s.identity, std::move(s));
    for (auto it = running_.begin(); it != running_.end();) {
      if (wanted.contains(it->first)) {
        ++it;
        continue;
      }
      if (it->second) it->second();
      it = running_.erase(it);
    }
    for (auto& [identity, sub] : wanted) {
      if (!running_.contains(identity)) running_.emplace(identity, sub.start(sender()));
    }
  }

  void stop_subscriptions() {
    for (auto& [identity, stop] : running_) {
      if (stop) stop();
    }
    running_.clear();
  }

  Program<State, Msg> program_;
  Executor& executor_;
  std::unique_ptr<QObject> target_;
  std::shared_ptr<typename Sender<Msg>::Channel> channel_;
  KeyWatcher watcher_;
  std::unique_ptr<State> state_;
  std::deque<Msg> queue_;
  bool scheduled_ = false;
  bool exited_ = false;
  std::map<WindowId, Window> windows_;
  std::vector<A> pending_widget_ops_;
  std::map<std::string, std::function<void()>> running_;
};

}  // namespace quorvanta::desktop::ui
