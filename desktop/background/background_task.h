// One background task: work that may take longer than a frame, run off the
// interface thread, whose result comes back as one message. The work returns
// its value or a failure sentence ready for the user; a work that throws
// gives "Background operation stopped: oneshot canceled", and a task no
// thread could take gives "Start background operation: <reason>".
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <string>

#include "desktop/ui/task.h"

namespace quorvanta::desktop::background {

template <class T>
using TaskResult = std::expected<T, std::string>;

inline constexpr std::string_view kTaskStoppedText = "Background operation stopped: oneshot canceled";
inline constexpr std::string_view kTaskStartText = "Start background operation: ";

template <class T, class Msg>
ui::Task<Msg> run_background_task(std::string label, std::function<TaskResult<T>()> work,
                                  std::function<Msg(TaskResult<T>)> map) {
  auto guarded = [work = std::move(work), map]() -> Msg {
    TaskResult<T> result = std::unexpected(std::string(kTaskStoppedText));
    try {
      result = work();
    } catch (...) {
      // The work died; its result is the stop text.
    }
    return map(std::move(result));
  };
  auto refused = [map](std::string reason) -> Msg {
    return map(std::unexpected(std::string(kTaskStartText) + reason));
  };
  return ui::Task<Msg>::perform(std::move(label), std::move(guarded), std::move(refused));
}

}  // namespace quorvanta::desktop::background
