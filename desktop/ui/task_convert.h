// A window module's task in the application's message type: every message
// the task yields passes through a conversion (In -> Out), every other
// action is kept as it is. Values; thread-compatible.
#pragma once

#include <memory>
#include <utility>

#include "desktop/ui/task.h"

namespace quorvanta::desktop::ui {

namespace detail {

// Lets an operation written for In run where Out is expected: the widget visits go straight to the
// inner operation, which gathers its findings as usual, and only the outcome changes type. The
// inner operation is shared, not copied, so its state is common to all holders.
template <class In, class Out, class F>
class ConvertedOperation final : public WidgetOperation<Out> {
 public:
  ConvertedOperation(std::shared_ptr<WidgetOperation<In>> inner, F f) : inner_(std::move(inner)), f_(std::move(f)) {}
  void container(const std::string& id, const Rect& b) override { inner_->container(id, b); }
  void scrollable(const std::string& id, const Rect& b, Point t) override { inner_->scrollable(id, b, t); }
  void focusable(const std::string& id, bool focused) override { inner_->focusable(id, focused); }
  OperationOutcome<Out> finish() override {
    OperationOutcome<In> in = inner_->finish();
    OperationOutcome<Out> out;
    // An outcome without a message stays without one and f is not called; the scroll request
    // carries no message type and passes through unchanged.
    if (in.message) out.message = f_(std::move(*in.message));
    out.scroll = std::move(in.scroll);
    return out;
  }

 private:
  std::shared_ptr<WidgetOperation<In>> inner_;
  F f_;
};

}  // namespace detail

// Out comes first so that a caller names only it, while In and F are deduced. Copies of f are kept
// in the stored functions and called later, so whatever f refers to must outlive the task's
// execution, and f must be copyable and callable as const.
template <class Out, class In, class F>
Task<Out> convert_task(Task<In> task, F f) {
  using I = Action<In>;
  using O = Action<Out>;
  // Actions are appended one by one in their original order.
  Task<Out> out;
  for (I& action : task.actions()) {
    std::visit(
        [&](auto& a) {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, typename I::Perform>) {
            // Here f runs inside the work itself, off the interface thread, so it must not touch
            // widgets or unguarded shared state.
            out.append(Task<Out>::perform(
                a.label, [w = a.work, f] { return f(w()); },
                [r = a.refused, f](std::string s) { return f(r(std::move(s))); }));
          } else if constexpr (std::is_same_v<T, typename I::Emit>) {
            // A ready message is converted at once, while the task is being built.
            out.append(Task<Out>::dispatch(f(std::move(a.message))));
          } else if constexpr (std::is_same_v<T, typename I::Call>) {
            out.append(Task<Out>::of(typename O::Call{a.label, [c = a.call, f]() -> std::optional<Out> {
              if (auto m = c()) return f(std::move(*m));
              return std::nullopt;
            }}));
          } else if constexpr (std::is_same_v<T, typename I::OpenWindow>) {
            std::function<Out(WindowId)> opened;
            // An empty callback stays empty; wrapped, it would look callable and throw
            // std::bad_function_call when invoked.
            if (a.on_opened) opened = [on = a.on_opened, f](WindowId id) { return f(on(id)); };
            out.append(Task<Out>::open_window(a.id, a.settings, std::move(opened)));
          } else if constexpr (std::is_same_v<T, typename I::CloseWindow>) {
            out.append(Task<Out>::close_window(a.id));
          } else if constexpr (std::is_same_v<T, typename I::ResizeWindow>) {
            out.append(Task<Out>::resize_window(a.id, a.width, a.height));
          } else if constexpr (std::is_same_v<T, typename I::FocusWindow>) {
            out.append(Task<Out>::focus_window(a.id));
          } else if constexpr (std::is_same_v<T, typename I::ShowWindow>) {
            out.append(Task<Out>::of(typename O::ShowWindow{a.id, a.visible}));
          } else if constexpr (std::is_same_v<T, typename I::FocusWidget>) {
            out.append(Task<Out>::focus_widget(a.widget_id));
          } else if constexpr (std::is_same_v<T, typename I::ScrollTo>) {
            out.append(Task<Out>::scroll_to(a.widget_id, a.x, a.y));
          } else if constexpr (std::is_same_v<T, typename I::Exit>) {
            out.append(Task<Out>::exit());
          } else {
            // Operate is the one alternative left for this branch. A new kind of action needs its
            // own branch above, or it is treated as an operation here.
            out.append(Task<Out>::operate(
                std::make_shared<detail::ConvertedOperation<In, Out, F>>(a.operation, f), a.window));
          }
        },
        action.value);
  }
  return out;
}

}  // namespace quorvanta::desktop::ui
