// A window module's task carried into the application's message type: every
// message the task yields passes through `wrap` (In -> Out); the window and
// widget operations stay as they are. Values; thread-compatible.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "desktop/ui/task.h"

namespace quorvanta::desktop::ui {

namespace task_map_detail {

template <class In, class Out, class F>
class WrappedOperation final : public WidgetOperation<Out> {
 public:
  WrappedOperation(std::shared_ptr<WidgetOperation<In>> inner, F f) : inner_(std::move(inner)), f_(std::move(f)) {}
  void container(const std::string& id, const Rect& b) override { inner_->container(id, b); }
  void scrollable(const std::string& id, const Rect& b, Point t) override { inner_->scrollable(id, b, t); }
  void focusable(const std::string& id, bool focused) override { inner_->focusable(id, focused); }
  OperationOutcome<Out> finish() override {
    OperationOutcome<In> in = inner_->finish();
    OperationOutcome<Out> out;
    if (in.message) out.message = f_(std::move(*in.message));
    out.scroll = std::move(in.scroll);
    return out;
  }

 private:
  std::shared_ptr<WidgetOperation<In>> inner_;
  F f_;
};

}  // namespace task_map_detail

template <class Out, class In, class F>
Task<Out> map_task(Task<In> task, F wrap) {
  using AI = Action<In>;
  using AO = Action<Out>;
  Task<Out> out;
  for (AI& a : task.actions()) {
    std::visit(
        [&](auto& act) {
          using T = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<T, typename AI::Perform>) {
            std::function<Out(std::string)> refused;
            if (act.refused) refused = [r = act.refused, wrap](std::string s) { return wrap(r(std::move(s))); };
            out.append(Task<Out>::of(typename AO::Perform{act.label, [w = act.work, wrap] { return wrap(w()); },
                                                          std::move(refused)}));
          } else if constexpr (std::is_same_v<T, typename AI::Emit>) {
            out.append(Task<Out>::dispatch(wrap(std::move(act.message))));
          } else if constexpr (std::is_same_v<T, typename AI::Call>) {
            out.append(Task<Out>::of(typename AO::Call{act.label, [c = act.call, wrap]() -> std::optional<Out> {
                                                         if (auto m = c()) return wrap(std::move(*m));
                                                         return std::nullopt;
                                                       }}));
          } else if constexpr (std::is_same_v<T, typename AI::OpenWindow>) {
            std::function<Out(WindowId)> opened;
            if (act.on_opened) opened = [o = act.on_opened, wrap](WindowId id) { return wrap(o(id)); };
            out.append(Task<Out>::open_window(act.id, act.settings, std::move(opened)));
          } else if constexpr (std::is_same_v<T, typename AI::CloseWindow>) {
            out.append(Task<Out>::close_window(act.id));
          } else if constexpr (std::is_same_v<T, typename AI::ResizeWindow>) {
            out.append(Task<Out>::resize_window(act.id, act.width, act.height));
          } else if constexpr (std::is_same_v<T, typename AI::FocusWindow>) {
            out.append(Task<Out>::focus_window(act.id));
          } else if constexpr (std::is_same_v<T, typename AI::ShowWindow>) {
            out.append(Task<Out>::of(typename AO::ShowWindow{act.id, act.visible}));
          } else if constexpr (std::is_same_v<T, typename AI::FocusWidget>) {
            out.append(Task<Out>::focus_widget(act.widget_id));
          } else if constexpr (std::is_same_v<T, typename AI::ScrollTo>) {
            out.append(Task<Out>::scroll_to(act.widget_id, act.x, act.y));
          } else if constexpr (std::is_same_v<T, typename AI::Exit>) {
            out.append(Task<Out>::exit());
          } else if constexpr (std::is_same_v<T, typename AI::Operate>) {
            out.append(Task<Out>::operate(
                std::make_shared<task_map_detail::WrappedOperation<In, Out, F>>(act.operation, wrap), act.window));
          }
        },
        a.value);
  }
  return out;
}

}  // namespace quorvanta::desktop::ui
