// The application's side of job tracking: starting planning and retry
// tasks, taking in what they submitted, applying the pool's job events,
// handling the HUD's and the results page's requests, and keeping the HUD
// window in line with its rows after every message.
// Update code on the interface thread; the tasks it returns run elsewhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/app/app_state.h"
#include "desktop/app/look_names.h"
#include "desktop/hud/hud_look.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::app {

using AppTask = ui::Task<Message>;

// Applies the loaded settings to the application state once at start-up:
// the stored preferences, whether job rows are shown, and whether finished
// outputs are revealed.
void job_settings_apply(App& app, const persist::SettingsRecord& record);

// Plans and submits an operation on registered inputs off the interface
// thread; the answer arrives as PanelSubmitResult.
AppTask app_plan_operation(App& app, std::vector<jobs::InputId> inputs, std::string operation_id,
                           core::ParamMap params, jobs::PlanRequest request);

// Plans a failed job again with its retry plan; nothing when it has none.
AppTask app_retry_job(App& app, JobId job);

// A planning task's success: retry plans into `retry_plans`, the batch into
// the job list and the HUD. A batch started from a wheel answers the task
// that shows outputs already finished (the later ones follow their events).
// A retry's batch takes the place of the failed job it retries.
AppTask app_track_jobs(App& app, const jobs::PlanSubmitted& submitted, bool from_wheel = false);
// The pool forgets a finished job the lists no longer show.
AppTask app_forget_job(App& app, JobId job);
// An editor's save: its anchor (where the editor was opened from, when
// known) is kept for the batch so the progress window can sit beside it.
void app_track_jobs_from_editor(App& app, const jobs::PlanSubmitted& submitted, const std::optional<Anchor>& anchor);

AppTask app_apply_job_event(App& app, const JobEvent& event);
AppTask app_hud_message(App& app, const hud::HudMessage& message);
AppTask app_cancel_job(App& app, JobId job);
AppTask app_cancel_batch(App& app, std::uint64_t batch);
// Cancel answers ("cancel:<job>" -> outcome) and inspected outputs
// ("output:<path>" -> size or "folder").
void app_apply_jobs_map(App& app, const std::vector<std::pair<std::string, std::string>>& entries);
AppTask app_reveal_paths(App& app, std::vector<Path> paths);
AppTask app_clear_finished(App& app);

// After every message: finish feedback, the HUD rows, and the HUD window
// opened, resized or closed to match them.
AppTask app_keep_hud_in_line(App& app);

hud::HudLook app_hud_look(const Theme& theme);
Element app_hud_view(const App& app, const Theme& theme);
Element app_results_view(const App& app, const Theme& theme);

}  // namespace quorvanta::desktop::app
