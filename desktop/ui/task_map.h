// A window's task as a task of the application's message: every message the
// task yields passes through a mapping from the window's message type to
// another. The window modules build tasks of their own message; the
// application maps them in. Values only; interface thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/ui/task.h"

namespace quorvanta::desktop::ui {

namespace detail {

// Same role as an adapter templated on the callable, but the mapping is held as a std::function,
// so the type depends on the two message types alone.
template <class From, class To>
class CrossMappedOperation final : public WidgetOperation<To> {
 public:
  CrossMappedOperation(std::shared_ptr<WidgetOperation<From>> inner, std::function<To(From)> f)
      : inner_(std::move(inner)), f_(std::move(f)) {}
  void container(const std::string& id, const Rect& b) override { inner_->container(id, b); }
  void scrollable(const std::string& id, const Rect& b, Point t) override { inner_->scrollable(id, b, t); }
  void focusable(const std::string& id, bool focused) override { inner_->focusable(id, focused); }
  OperationOutcome<To> finish() override {
    // Finishing is passed on once per call; what the three forwarded visits gathered sits in the
    // wrapped operation, and this class keeps none of it.
    OperationOutcome<From> out = inner_->finish();
    OperationOutcome<To> mapped;
    // The optional is tested before it is dereferenced: with no message the mapping is skipped and
    // the mapped message stays empty.
    if (out.message) mapped.message = f_(std::move(*out.message));
    mapped.scroll = std::move(out.scroll);
    return mapped;
  }

 private:
  std::shared_ptr<WidgetOperation<From>> inner_;
  std::function<To(From)> f_;
};

}  // namespace detail

// To can't be deduced and is named by the caller. From is deduced from both arguments, and a bare
// lambda does not match std::function<To(From)> in deduction, so a caller passes a std::function
// or names both types.
template <class To, class From>
Task<To> map_task(Task<From> task, std::function<To(From)> f) {
  using A = Action<From>;
  using B = Action<To>;
  Task<To> out;
  // One action in gives one action out, appended in the same order. Each wrapper below copies f,
  // so a mapping with state inside it does not share that state between actions.
  for (A& a : task.actions()) {
    std::visit(
        [&](auto& act) {
          using T = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<T, typename A::Perform>) {
            // The callables are copied into the new action. The mapping is part of the work
            // callable, so it runs when and where the work does, and a refusal is turned into a
            // From before it becomes a To.
            out.append(Task<To>::perform(
                act.label, [w = act.work, f] { return f(w()); },
                [r = act.refused, f](std::string s) { return f(r(std::move(s))); }));
          } else if constexpr (std::is_same_v<T, typename A::Emit>) {
            // Mapped at once, while the task is being converted; the new action carries a finished
            // To.
            out.append(Task<To>::dispatch(f(std::move(act.message))));
          } else if constexpr (std::is_same_v<T, typename A::Call>) {
            // The return type is spelled out because the two returns differ, a To and
            // std::nullopt. A call that yields nothing stays that way, without reaching f.
            out.append(Task<To>::of(typename B::Call{act.label, [c = act.call, f]() -> std::optional<To> {
                                                       if (auto m = c()) return f(std::move(*m));
                                                       return std::nullopt;
                                                     }}));
          } else if constexpr (std::is_same_v<T, typename A::OpenWindow>) {
            // Copied out first so that it can be tested as well as captured. When it is empty the
            // new action gets an empty handler too, not a wrapper around nothing that would throw
            // when called.
            auto on = act.on_opened;
            out.append(Task<To>::open_window(
                act.id, act.settings,
                on ? std::function<To(WindowId)>([on, f](WindowId id) { return f(on(id)); }) : nullptr));
          } else if constexpr (std::is_same_v<T, typename A::Operate>) {
            // The adapter shares the original operation instead of cloning it, so state gathered
            // through either pointer is the same state.
            out.append(Task<To>::operate(
                std::make_shared<detail::CrossMappedOperation<From, To>>(act.operation, f), act.window));
          } else if constexpr (std::is_same_v<T, typename A::CloseWindow>) {
            out.append(Task<To>::close_window(act.id));
          } else if constexpr (std::is_same_v<T, typename A::ResizeWindow>) {
            out.append(Task<To>::resize_window(act.id, act.width, act.height));
          } else if constexpr (std::is_same_v<T, typename A::FocusWindow>) {
            out.append(Task<To>::focus_window(act.id));
          } else if constexpr (std::is_same_v<T, typename A::ShowWindow>) {
            out.append(Task<To>::of(typename B::ShowWindow{act.id, act.visible}));
          } else if constexpr (std::is_same_v<T, typename A::FocusWidget>) {
            out.append(Task<To>::focus_widget(act.widget_id));
          } else if constexpr (std::is_same_v<T, typename A::ScrollTo>) {
            out.append(Task<To>::scroll_to(act.widget_id, act.x, act.y));
          } else {
            // This branch takes whichever kind is not named above and makes it an exit, so a new
            // action kind needs its own branch before it.
            out.append(Task<To>::exit());
          }
        },
        a.value);
  }
  return out;
}

}  // namespace quorvanta::desktop::ui
