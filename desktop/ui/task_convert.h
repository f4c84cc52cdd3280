// A task of one message type as a task of another: every action kept, every
// message it yields passed through f (From -> To). A window module returns
// tasks of its own message; the application converts them into its own.
// Thread-compatible values, like the tasks themselves.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "desktop/ui/task.h"

namespace quorvanta::desktop::ui {

namespace detail {

template <class To, class From, class F>
class ConvertedOperation final : public WidgetOperation<To> {
 public:
  ConvertedOperation(std::shared_ptr<WidgetOperation<From>> inner, F f) : inner_(std::move(inner)), f_(std::move(f)) {}
  void container(const std::string& id, const Rect& b) override { inner_->container(id, b); }
  void scrollable(const std::string& id, const Rect& b, Point t) override { inner_->scrollable(id, b, t); }
  void focusable(const std::string& id, bool focused) override { inner_->focusable(id, focused); }
  OperationOutcome<To> finish() override {
    OperationOutcome<From> from = inner_->finish();
    OperationOutcome<To> out;
    if (from.message) out.message = f_(std::move(*from.message));
    out.scroll = std::move(from.scroll);
    return out;
  }

 private:
  std::shared_ptr<WidgetOperation<From>> inner_;
  F f_;
};

}  // namespace detail

template <class To, class From, class F>
Task<To> convert_task(Task<From>&& task, F f) {
  using A = Action<From>;
  using B = Action<To>;
  Task<To> out;
  for (A& a : task.actions()) {
    std::visit(
        [&](auto& act) {
          using T = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<T, typename A::Perform>) {
            out.append(Task<To>::perform(
                std::move(act.label), [w = std::move(act.work), f]() -> To { return f(w()); },
                [r = std::move(act.refused), f](std::string s) -> To { return f(r(std::move(s))); }));
          } else if constexpr (std::is_same_v<T, typename A::Emit>) {
            out.append(Task<To>::dispatch(f(std::move(act.message))));
          } else if constexpr (std::is_same_v<T, typename A::Call>) {
            out.append(Task<To>::of(typename B::Call{
                std::move(act.label), [c = std::move(act.call), f]() -> std::optional<To> {
                  if (auto m = c()) return f(std::move(*m));
                  return std::nullopt;
                }}));
          } else if constexpr (std::is_same_v<T, typename A::OpenWindow>) {
            auto on = std::move(act.on_opened);
            out.append(Task<To>::open_window(
                act.id, act.settings,
                on ? std::function<To(WindowId)>([on, f](WindowId id) -> To { return f(on(id)); }) : nullptr));
          } else if constexpr (std::is_same_v<T, typename A::Operate>) {
            out.append(Task<To>::operate(
                std::make_shared<detail::ConvertedOperation<To, From, F>>(std::move(act.operation), f), act.window));
          } else if constexpr (std::is_same_v<T, typename A::CloseWindow>) {
            out.append(Task<To>::close_window(act.id));
          } else if constexpr (std::is_same_v<T, typename A::ResizeWindow>) {
            out.append(Task<To>::resize_window(act.id, act.width, act.height));
          } else if constexpr (std::is_same_v<T, typename A::FocusWindow>) {
            out.append(Task<To>::focus_window(act.id));
          } else if constexpr (std::is_same_v<T, typename A::ShowWindow>) {
            out.append(Task<To>::of(typename B::ShowWindow{act.id, act.visible}));
          } else if constexpr (std::is_same_v<T, typename A::FocusWidget>) {
            out.append(Task<To>::focus_widget(std::move(act.widget_id)));
          } else if constexpr (std::is_same_v<T, typename A::ScrollTo>) {
            out.append(Task<To>::scroll_to(std::move(act.widget_id), act.x, act.y));
          } else if constexpr (std::is_same_v<T, typename A::Exit>) {
            out.append(Task<To>::exit());
          }
        },
        a.value);
  }
  return out;
}

}  // namespace quorvanta::desktop::ui
