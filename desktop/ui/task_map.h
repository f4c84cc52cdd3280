// A window module's task turned into the application's: every message the
// task yields passes through `f` (In -> Out), window and widget operations
// are kept as they are. Lets a module that knows only its own message type
// build tasks the application runs. Values; interface thread.
#pragma once

#include <memory>
#include <utility>

#include "desktop/ui/task.h"

namespace quorvanta::desktop::ui {

template <class In, class Out, class F>
class RetypedOperation final : public WidgetOperation<Out> {
 public:
  RetypedOperation(std::shared_ptr<WidgetOperation<In>> inner, F f) : inner_(std::move(inner)), f_(std::move(f)) {}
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

template <class Out, class In, class F>
Task<Out> retype_task(Task<In> task, F f) {
  using AI = Action<In>;
  using AO = Action<Out>;
  Task<Out> out;
  for (AI& a : task.actions()) {
    std::visit(
        [&](auto& act) {
          using T = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<T, typename AI::Perform>) {
            out.append(Task<Out>::perform(
                act.label, [w = act.work, f] { return f(w()); },
                [r = act.refused, f](std::string s) { return f(r(std::move(s))); }));
          } else if constexpr (std::is_same_v<T, typename AI::Emit>) {
            out.append(Task<Out>::dispatch(f(std::move(act.message))));
          } else if constexpr (std::is_same_v<T, typename AI::Call>) {
            out.append(Task<Out>::of(typename AO::Call{act.label, [c = act.call, f]() -> std::optional<Out> {
                                                          if (auto m = c()) return f(std::move(*m));
                                                          return std::nullopt;
                                                        }}));
          } else if constexpr (std::is_same_v<T, typename AI::OpenWindow>) {
            auto on = act.on_opened;
            out.append(Task<Out>::open_window(
                act.id, act.settings,
                on ? std::function<Out(WindowId)>([on, f](WindowId id) { return f(on(id)); }) : nullptr));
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
            out.append(Task<Out>::operate(std::make_shared<RetypedOperation<In, Out, F>>(act.operation, f), act.window));
          }
        },
        a.value);
  }
  return out;
}

}  // namespace quorvanta::desktop::ui
