// Drives the application's update the way the loop does, for tests that run
// real background work: each task's background actions run on a task
// runner and their answers are handled in turn, and the pool's job events
// are handed over as the event forwarder hands them.
#pragma once

#include <gtest/gtest.h>

#include <future>

#include "desktop/app/update.h"
#include "desktop/background/task_runner.h"

namespace quorvanta::desktop::app::testing {

inline void drive(App& app, background::TaskRunner& runner, const AppTask& task) {
  using A = ui::Action<Message>;
  for (const A& action : task.actions()) {
    if (const auto* perform = std::get_if<A::Perform>(&action.value)) {
      std::promise<Message> answer;
      ASSERT_TRUE(runner.spawn([&] { answer.set_value(perform->work()); }));
      drive(app, runner, app_handle_message(app, answer.get_future().get()));
    } else if (const auto* emitted = std::get_if<A::Emit>(&action.value)) {
      drive(app, runner, app_handle_message(app, emitted->message));
    }
  }
}

// The pool's event as the application receives it.
inline Message forwarded(const core::JobEvent& event) {
  JobEvent out;
  out.job = event.job_id;
  out.batch = event.batch_id;
  out.progress = event.progress;
  out.pool_state = event.state;
  return msg::JobEventMsg{out};
}

}  // namespace quorvanta::desktop::app::testing
