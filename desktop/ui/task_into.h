// A window module's task carried over into the application's message type:
// every message the task yields passes through `f` (In -> Out), every other
// action stays as it is. Values; interface thread.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "desktop/ui/task.h"

namespace quorvanta::desktop::ui {

// Presents an operation that yields In as one that yields Out. The three visiting calls go
// straight to the wrapped operation, which gathers what it needs; conversion happens in finish
// alone.
template <class In, class Out, class F>
class OperationInto final : public WidgetOperation<Out> {
 public:
  OperationInto(std::shared_ptr<WidgetOperation<In>> inner, F f) : inner_(std::move(inner)), f_(std::move(f)) {}
  void container(const std::string& id, const Rect& b) override { inner_->container(id, b); }
  void scrollable(const std::string& id, const Rect& b, Point t) override { inner_->scrollable(id, b, t); }
  void focusable(const std::string& id, bool focused) override { inner_->focusable(id, focused); }
  OperationOutcome<Out> finish() override {
    // The wrapped operation must be finished first: its outcome holds both the message to convert
    // and the scroll request, which has no message type in it and moves across as it is.
    OperationOutcome<In> in = inner_->finish();
    OperationOutcome<Out> out;
    // An operation may end without a message. Then f_ is not called and the outcome's message
    // stays empty, while a scroll request still gets through.
    if (in.message) out.message = f_(std::move(*in.message));
    out.scroll = std::move(in.scroll);
    return out;
  }

 private:
  // Shared, because the action this came from holds the same pointer; the adapter keeps the
  // operation alive after the source task is gone.
  std::shared_ptr<WidgetOperation<In>> inner_;
  F f_;
};

// Out comes first because it can't be deduced: a caller names it and leaves In and F to the
// arguments. F must be copyable, since each deferred action below captures a copy of its own.
template <class Out, class In, class F>
Task<Out> task_into(Task<In> task, F f) {
  using A = Action<In>;
  using B = Action<Out>;
  Task<Out> out;
  // Actions are appended in the order they are met, so the result keeps the source's sequence. The
  // task was taken by value, which is why the branches may move out of it.
  for (A& a : task.actions()) {
    std::visit(
        [&](auto& act) {
          using T = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<T, typename A::Perform>) {
            // Work and mapping become one callable, so f runs wherever the work is run, not here.
            // The refusal text goes through the window's own handler first and then through f.
            out.append(Task<Out>::perform(
                std::move(act.label), [w = std::move(act.work), f] { return f(w()); },
                [r = std::move(act.refused), f](std::string s) { return f(r(std::move(s))); }));
          } else if constexpr (std::is_same_v<T, typename A::Emit>) {
            // The message already exists, so f runs during this call, unlike in the deferred
            // branches.
            out.append(Task<Out>::dispatch(f(std::move(act.message))));
          } else if constexpr (std::is_same_v<T, typename A::Call>) {
            out.append(Task<Out>::of(typename B::Call{
                std::move(act.label), [c = std::move(act.call), f]() -> std::optional<Out> {
                  if (auto m = c()) return f(std::move(*m));
                  return std::nullopt;
                }}));
          } else if constexpr (std::is_same_v<T, typename A::OpenWindow>) {
            std::function<Out(WindowId)> opened;
            // An absent handler must stay absent. Wrapping an empty std::function would give one
            // that tests as set and throws std::bad_function_call when invoked.
            if (act.on_opened) opened = [on = std::move(act.on_opened), f](WindowId id) { return f(on(id)); };
            out.append(Task<Out>::open_window(act.id, act.settings, std::move(opened)));
          } else if constexpr (std::is_same_v<T, typename A::Operate>) {
            out.append(Task<Out>::operate(std::make_shared<OperationInto<In, Out, F>>(act.operation, f), act.window));
          } else if constexpr (std::is_same_v<T, typename A::CloseWindow>) {
            out.append(Task<Out>::close_window(act.id));
          } else if constexpr (std::is_same_v<T, typename A::ResizeWindow>) {
            out.append(Task<Out>::resize_window(act.id, act.width, act.height));
          } else if constexpr (std::is_same_v<T, typename A::FocusWindow>) {
            out.append(Task<Out>::focus_window(act.id));
          } else if constexpr (std::is_same_v<T, typename A::ShowWindow>) {
            out.append(Task<Out>::of(typename B::ShowWindow{act.id, act.visible}));
          } else if constexpr (std::is_same_v<T, typename A::FocusWidget>) {
            out.append(Task<Out>::focus_widget(std::move(act.widget_id)));
          } else if constexpr (std::is_same_v<T, typename A::ScrollTo>) {
            out.append(Task<Out>::scroll_to(std::move(act.widget_id), act.x, act.y));
          } else if constexpr (std::is_same_v<T, typename A::Exit>) {
            out.append(Task<Out>::exit());
          }
        },
        a.value);
  }
  return out;
}

}  // namespace quorvanta::desktop::ui
