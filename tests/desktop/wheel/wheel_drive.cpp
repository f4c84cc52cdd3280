/*
 * Runs the application's update loop on the calling thread: a message goes in, the work its tasks
 * ask for is done at once, and each result joins a queue until none is left. Plans convert before
 * the submitter returns, so a test can look for output files as soon as `handle_all` comes back.
 */
#include "tests/desktop/wheel/wheel_drive.h"

#include <cmath>
#include <deque>

#include "core/runner/convert_runner.h"
#include "desktop/app/wheel_gesture.h"
#include "desktop/jobs/planning_tasks.h"

// Qt's keyword macros clash with member names used here.
#undef emit
#undef slots

namespace quorvanta::desktop::app::testing {

double fixed_measure(std::string_view text, int, double) {
  return 7.0 * static_cast<double>(text.size());
}

PlanSubmitter running_submitter(std::shared_ptr<const core::EngineRegistry> engines) {
  return [engines](core::OperationPlan plan) -> SubmitResult {
    // One counter serves both kinds of id and every submitter made here: a first plan of two jobs
    // gets batch 1 and jobs 2 and 3.
    static std::atomic<std::uint64_t> next{1};
    jobs::PlanSubmitted submitted;
    submitted.batch.batch_id = next++;
    submitted.title = jobs::plan_subject(plan);
    for (const core::PlannedJob& job : core::plan_into_jobs(plan)) {
      auto report = core::run_convert_job(*engines, job, core::new_cancel_flag(), nullptr);
      // The first failing job ends the batch with its error text; what earlier jobs wrote is not
      // undone.
      if (!report) return std::unexpected(core::error_text(report.error()));
      submitted.batch.job_ids.push_back(next++);
      submitted.job_inputs.push_back({});
    }
    return submitted;
  };
}

void handle_all(App& app, Message message, bool observer, AppTask* rest, bool editor_work_to_rest) {
  std::deque<Message> queue{std::move(message)};
  while (!queue.empty()) {
    AppTask task = app_handle_message(app, std::move(queue.front()));
    queue.pop_front();
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<ui::Action<Message>::Perform>(&action.value)) {
        const bool window_call = perform->label == "show wheel" || perform->label == "hide wheel";
        // Looked up after the message was handled, so work that comes with the message that opened
        // the editor already counts.
        const bool editor_open = editor_work_to_rest && rest != nullptr && !app.editors.empty();
        if (window_call && !observer) continue;
        if (editor_open && !window_call) {
          rest->append(AppTask::of(std::move(action.value)));
        } else {
          queue.push_back(perform->work());
        }
      } else if (auto* emit = std::get_if<ui::Action<Message>::Emit>(&action.value)) {
        queue.push_back(emit->message);
      } else if (rest != nullptr) {
        rest->append(AppTask::of(std::move(action.value)));
      }
    }
  }
}

platform::GestureMessage gesture(platform::GestureEvent event, std::uint64_t session) {
  return platform::GestureMessage{std::move(event), 1, session};
}

std::pair<double, double> slot_root_point(const App& app, std::size_t slot, double opened_x,
                                          double opened_y) {
  const wheel::WheelLayout layout = wheel_current_layout(app);
  const double a = wheel::slot_angle(slot, layout.slot_count, layout.rotation);
  // Slot 0 of an unrotated eight-slot wheel opened at (500, 400) gives (500, 300).
  return {opened_x + 100.0 * std::cos(a), opened_y + 100.0 * std::sin(a)};
}

}  // namespace quorvanta::desktop::app::testing
