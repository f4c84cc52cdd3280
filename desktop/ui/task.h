// Tasks: what `update` returns. A task is a value, a list of actions the
// runtime executes after the update: background work whose result maps to a
// message, window operations, widget operations, a message to dispatch next,
// a call on the interface thread, or the end of the loop. Tests inspect
// tasks without running them. Thread-compatible values.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/ui/operation.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::ui {

template <class Msg>
struct Action {
  // Runs `work` off the interface thread; its message comes back queued.
  // `refused` gives the message when no thread can take the work.
  struct Perform {
    std::string label;
    std::function<Msg()> work;
    std::function<Msg(std::string)> refused;
  };
  struct Emit {
    Msg message;
  };
  // Runs on the interface thread during task execution (window queries).
  struct Call {
    std::string label;
    std::function<std::optional<Msg>()> call;
  };
  struct OpenWindow {
    WindowId id;
    WindowSettings settings;
    std::function<Msg(WindowId)> on_opened;
  };
  struct CloseWindow {
    WindowId id;
  };
  struct ResizeWindow {
    WindowId id;
    int width = 0, height = 0;
  };
  struct FocusWindow {
    WindowId id;
  };
  struct ShowWindow {
    WindowId id;
    bool visible = true;
  };
  struct FocusWidget {
    std::string widget_id;
  };
  struct ScrollTo {
    std::string widget_id;
    double x = 0, y = 0;
  };
  struct Exit {};
  // Runs after the next render over the widgets of `window` (every window
  // when none); its outcome's message is dispatched, its scroll applied.
  struct Operate {
    std::shared_ptr<WidgetOperation<Msg>> operation;
    std::optional<WindowId> window;
  };

  using Variant = std::variant<Perform, Emit, Call, OpenWindow, CloseWindow, ResizeWindow,
                               FocusWindow, ShowWindow, FocusWidget, ScrollTo, Exit, Operate>;
  Variant value;
};

template <class Msg>
class Task {
 public:
  using A = Action<Msg>;

  Task() = default;
  static Task none() { return {}; }
  static Task of(typename A::Variant action) {
    Task t;
    t.actions_.push_back(A{std::move(action)});
    return t;
  }
  static Task batch(std::vector<Task> tasks) {
    Task t;
    for (Task& task : tasks) t.append(std::move(task));
    return t;
  }
  static Task dispatch(Msg m) { return of(typename A::Emit{std::move(m)}); }
  static Task perform(std::string label, std::function<Msg()> work,
                      std::function<Msg(std::string)> refused) {
    return of(typename A::Perform{std::move(label), std::move(work), std::move(refused)});
  }
  static Task open_window(WindowId id, WindowSettings settings,
                          std::function<Msg(WindowId)> on_opened) {
    return of(typename A::OpenWindow{id, settings, std::move(on_opened)});
  }
  static Task close_window(WindowId id) { return of(typename A::CloseWindow{id}); }
  static Task resize_window(WindowId id, int w, int h) {
    return of(typename A::ResizeWindow{id, w, h});
  }
  static Task focus_window(WindowId id) { return of(typename A::FocusWindow{id}); }
  static Task focus_widget(std::string id) { return of(typename A::FocusWidget{std::move(id)}); }
  static Task scroll_to(std::string id, double x, double y) {
    return of(typename A::ScrollTo{std::move(id), x, y});
  }
  static Task exit() { return of(typename A::Exit{}); }
  static Task operate(std::shared_ptr<WidgetOperation<Msg>> operation,
                      std::optional<WindowId> window = std::nullopt) {
    return of(typename A::Operate{std::move(operation), window});
  }

  Task& append(Task other) {
    for (A& a : other.actions_) actions_.push_back(std::move(a));
    return *this;
  }

  // Every message this task yields passed through f (Msg -> Msg).
  template <class F>
  Task map(F f) && {
    Task out;
    for (A& a : actions_) {
      std::visit(
          [&](auto& act) {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, typename A::Perform>) {
              out.actions_.push_back(A{typename A::Perform{
                  act.label, [w = act.work, f] { return f(w()); },
                  [r = act.refused, f](std::string s) { return f(r(std::move(s))); }}});
            } else if constexpr (std::is_same_v<T, typename A::Emit>) {
              out.actions_.push_back(A{typename A::Emit{f(std::move(act.message))}});
            } else if constexpr (std::is_same_v<T, typename A::Call>) {
              out.actions_.push_back(A{typename A::Call{
                  act.label, [c = act.call, f]() -> std::optional<Msg> {
                    if (auto m = c()) return f(std::move(*m));
                    return std::nullopt;
                  }}});
            } else if constexpr (std::is_same_v<T, typename A::OpenWindow>) {
              auto on = act.on_opened;
              out.actions_.push_back(A{typename A::OpenWindow{
                  act.id, act.settings,
                  on ? std::function<Msg(WindowId)>([on, f](WindowId id) { return f(on(id)); })
                     : nullptr}});
            } else if constexpr (std::is_same_v<T, typename A::Operate>) {
              out.actions_.push_back(A{typename A::Operate{
                  std::make_shared<MappedOperation<F>>(act.operation, f), act.window}});
            } else {
              out.actions_.push_back(A{act});
            }
          },
          a.value);
    }
    return out;
  }

  const std::vector<A>& actions() const { return actions_; }
  std::vector<A>& actions() { return actions_; }
  bool empty() const { return actions_.empty(); }

  // The first action of type T, for tests and dispatch.
  template <class T>
  const T* find() const {
    for (const A& a : actions_) {
      if (const T* hit = std::get_if<T>(&a.value)) return hit;
    }
    return nullptr;
  }
  template <class T>
  std::size_t count() const {
    std::size_t n = 0;
    for (const A& a : actions_) n += std::holds_alternative<T>(a.value) ? 1 : 0;
    return n;
  }

 private:
  // An operation whose outcome message passes through f.
  template <class F>
  class MappedOperation final : public WidgetOperation<Msg> {
   public:
    MappedOperation(std::shared_ptr<WidgetOperation<Msg>> inner, F f) : inner_(std::move(inner)), f_(std::move(f)) {}
    void container(const std::string& id, const Rect& b) override { inner_->container(id, b); }
    void scrollable(const std::string& id, const Rect& b, Point t) override { inner_->scrollable(id, b, t); }
    void focusable(const std::string& id, bool focused) override { inner_->focusable(id, focused); }
    OperationOutcome<Msg> finish() override {
      OperationOutcome<Msg> out = inner_->finish();
      if (out.message) out.message = f_(std::move(*out.message));
      return out;
    }

   private:
    std::shared_ptr<WidgetOperation<Msg>> inner_;
    F f_;
  };

  std::vector<A> actions_;
};

}  // namespace quorvanta::desktop::ui
