/*
 * Connects the App to its editor windows. An opener first looks for a window with the same
 * operation and inputs and focuses it. Otherwise it builds a host over the App, lets the editor
 * code create the window, and records the operation on the new editor state, which is what the
 * next lookup compares. Editor tasks are converted so that their messages carry the window id, and
 * app_editor_update passes a window's message back to its editor. The end of a save job reaches
 * the editors waiting for it through app_editor_job_event.
 */
#include "desktop/app/editor_link.h"

#include "desktop/app/job_tracking.h"
#include "desktop/app/update.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/recipe/recipe_update.h"
#include "desktop/editor/vectorize/vectorize.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/editor/metadata/metadata_update.h"
#include "desktop/jobs/failure_text.h"
#include "desktop/ui/task_convert.h"

namespace quorvanta::desktop::app {
namespace {

std::vector<editor::EditorInput> as_inputs(const std::vector<Path>& paths) {
  return {paths.begin(), paths.end()};
}

// The window already open for `operation` on these files, in this order.
std::optional<WindowId> editor_open_for(const App& app, std::string_view operation, const std::vector<Path>& paths) {
  // The lists are compared element by element, so files a, b and files b, a count as different
  // inputs and get separate windows.
  const std::vector<editor::EditorInput> inputs = as_inputs(paths);
  for (const auto& [id, state] : app.editors) {
    if (state.operation == operation && state.inputs == inputs) return id;
  }
  return std::nullopt;
}

// The task of the editor the host just opened for `operation`, if it opened
// one. The new window takes the keyboard: with no window manager nothing
// else would give it, and keys would go on to the window it came from.
AppTask opened_editor_task(App& app, const editor::EditorHost& host, editor::EditorTask task, std::string_view operation) {
  if (!host.last_opened) return AppTask::none();
  const WindowId window = *host.last_opened;
  // Without this name editor_open_for could not match the window, and opening the same files again
  // would create a second one.
  if (const auto it = app.editors.find(window); it != app.editors.end()) it->second.operation = std::string(operation);
  AppTask out = app_editor_task(std::move(task), window);
  out.append(AppTask::focus_window(window));
  return out;
}

}  // namespace

editor::EditorHost app_editor_host(App& app) {
  // The App's own engines win; the wheel's are the fallback when the App has none.
  auto engines = app.engines ? app.engines : app.wheel.engines;
  editor::EditorHost host{
      app.editors, app.wheel.inputs, std::move(engines),
      [&app](const jobs::PlanSubmitted& submitted, const std::optional<editor::EditorOrigin>& origin) {
        std::optional<Anchor> anchor;
        // The editor's rectangle becomes the anchor kept for the submitted batch. Without an
        // origin the batch is tracked with an empty anchor.
        if (origin) anchor = Anchor{origin->x, origin->y, origin->width, origin->height};
        app_track_jobs_from_editor(app, submitted, anchor);
      },
      app.job_runtime};
  // Like the tracking callback above, this one holds a reference to the App, so the host must not
  // outlive it. A job still in progress and a job missing from the list both give nullopt, and the
  // caller cannot tell them apart.
  host.finished_job_state = [&app](std::uint64_t job) -> std::optional<core::JobState> {
    for (const jobs::JobGroup& group : app.job_list.groups) {
      for (const jobs::JobEntry& entry : group.jobs) {
        if (entry.job_id == job && core::job_state_finished(entry.state)) return entry.state;
      }
    }
    return std::nullopt;
  };
  return host;
}

AppTask app_editor_task(editor::EditorTask task, WindowId window) {
  return ui::convert_task<Message>(std::move(task),
                                   [window](editor::Message m) -> Message { return msg::Editor{std::move(m), window}; });
}

AppTask app_editor_update(App& app, WindowId window, editor::Message message) {
  editor::EditorHost host = app_editor_host(app);
  return app_editor_task(editor::editor_update(host, window, std::move(message)), window);
}

AppTask app_open_metadata_editor(App& app, std::string_view operation, const std::vector<Path>& paths,
                                 editor::EditorPlanContext plan) {
  if (const auto open = editor_open_for(app, operation, paths)) return AppTask::focus_window(*open);
  editor::EditorHost host = app_editor_host(app);
  editor::EditorTask task = editor::metadata_open(host, std::string(operation), as_inputs(paths), std::move(plan), std::nullopt);
  return opened_editor_task(app, host, std::move(task), operation);
}

AppTask app_open_tool_editor(App& app, std::string_view operation, const std::vector<Path>& paths) {
  // Metadata tools branch off before the lookup because app_open_metadata_editor does its own.
  // They get a default plan.
  if (editor::metadata_is_metadata_tool(operation)) return app_open_metadata_editor(app, operation, paths, {});
  if (const auto open = editor_open_for(app, operation, paths)) return AppTask::focus_window(*open);
  editor::EditorHost host = app_editor_host(app);
  if (operation == "tool.image.vectorize") {
    // Every input is checked first; a refused one opens nothing.
    auto opened = editor::vectorize::vectorize_open(host, as_inputs(paths), {}, std::nullopt);
    // A refusal is reported as the HUD's error text, and no window is opened or focused.
    if (!opened) {
      wheel_action_error_text(app.hud, std::move(opened.error()));
      return AppTask::none();
    }
    return opened_editor_task(app, host, std::move(*opened), operation);
  }
  // A kind below 2 goes to the timeline editor, with kind 1 setting the first flag and the bleep
  // tool the second. A kind of 2 or more goes to the general editor, which gets its own kind from
  // the operation.
  editor::EditorTask task =
      editor::timeline_tool_kind(operation) < 2
          ? editor::open_timeline_editor(host, as_inputs(paths), {}, std::nullopt,
                                         editor::timeline_tool_kind(operation) == 1, operation == "tool.audio.bleep")
          : editor::open_editor(host, as_inputs(paths), {}, std::nullopt, editor::editor_kind_for_tool(operation));
  return opened_editor_task(app, host, std::move(task), operation);
}

AppTask app_open_recipe_editor(App& app, const core::Recipe& recipe, const std::vector<Path>& paths,
                               editor::EditorPlanContext plan) {
  // The prefix keeps recipes apart from tool names in the lookup: a recipe with id "x" is stored
  // and found as "recipe:x".
  const std::string operation = "recipe:" + recipe.id;
  if (const auto open = editor_open_for(app, operation, paths)) return AppTask::focus_window(*open);
  editor::EditorHost host = app_editor_host(app);
  editor::EditorTask task = editor::recipe::recipe_open(host, recipe, as_inputs(paths), std::move(plan), std::nullopt);
  return opened_editor_task(app, host, std::move(task), operation);
}

AppTask app_editor_job_event(App& app, const JobEvent& event) {
  editor::EditorJobOutcome outcome;
  std::string text;
  if (event.state == "succeeded") {
    outcome = editor::EditorJobOutcome::Finished;
  } else if (event.state == "failed") {
    outcome = editor::EditorJobOutcome::Failed;
    // The text stays empty when the event says "failed" but its pool state holds no JobFailed.
    if (const auto* failed = std::get_if<core::JobFailed>(&event.pool_state)) text = jobs::job_failure_text(failed->error);
  } else if (event.state == "cancelled") {
    outcome = editor::EditorJobOutcome::Canceled;
  } else {
    // States before the end, such as "running" or "committing", stop here, so editors hear about a
    // save job once it has ended.
    return AppTask::none();
  }
  AppTask task;
  std::vector<WindowId> waiting;
  for (const auto& [id, state] : app.editors) {
    if (std::find(state.save_job.begin(), state.save_job.end(), event.job) != state.save_job.end()) waiting.push_back(id);
  }
  // The ids are collected beforehand because editor_job_outcome gets a host over app.editors; a
  // change to that map during the loop above could invalidate its iterator.
  for (const WindowId id : waiting) {
    editor::EditorHost host = app_editor_host(app);
    task.append(app_editor_task(editor::editor_job_outcome(host, id, event.job, outcome, text), id));
  }
  return task;
}

}  // namespace quorvanta::desktop::app
