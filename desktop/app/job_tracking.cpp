/*
 * Follows jobs from submission to their last trace in the window and the HUD. Slow work runs as
 * background tasks on captured copies, and its result returns as a message that is applied to the
 * App later. A submitted batch enters the job list through app_track_jobs, pool events update it
 * through app_apply_job_event, and cancel answers and file facts come back as text pairs that
 * app_apply_jobs_map reads. app_keep_hud_in_line then derives the HUD's rows and window from the
 * job list. The panel_submitting flag holds back retries and clearing while a submission is under
 * way.
 */
#include "desktop/app/job_tracking.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "desktop/app/update.h"
#include "desktop/background/background_task.h"
#include "desktop/hud/hud_layout.h"
#include "desktop/hud/hud_view.h"
#include "desktop/hud/results_page.h"
#include "desktop/jobs/small_tasks.h"

namespace quorvanta::desktop::app {
namespace {

using background::run_background_task;
using background::TaskResult;

inline constexpr std::uint8_t kSoundChannel = 0;

// Wraps the mapping in the std::function type the runner takes, so callers can pass a plain lambda
// and name just the result type T.
template <class T, class F>
AppTask background_task(std::string label, std::function<TaskResult<T>()> work, F map) {
  return run_background_task<T, Message>(std::move(label), std::move(work),
                                         std::function<Message(TaskResult<T>)>(map));
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12" gives 12, while "12a", "-1", an empty text and a value
  // beyond 64 bits give nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Encodes outcomes as text pairs, so outcome 1 for job 17 becomes "cancel:17" with "1".
// app_apply_jobs_map reads this form back, so the two must change together.
Message cancel_answers(const std::vector<std::pair<JobId, core::CancelOutcome>>& outcomes) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [job, outcome] : outcomes) {
    entries.emplace_back(fmt::format("cancel:{}", job), fmt::format("{}", static_cast<int>(outcome)));
  }
  return msg::JobsMapUpdate{std::move(entries)};
}

// Success also sends a Notice, with no text in it; a failure carries the error text.
Message notice_of(const TaskResult<std::monostate>& result) {
  return msg::Notice{result ? std::nullopt : std::optional<std::string>(result.error())};
}

// Looks at each output once the job succeeded: its size, or that it is a
// folder; and sums what each folder input holds ("folder:<input>" -> bytes).
AppTask inspect_outputs(std::vector<Path> outputs, std::vector<std::pair<jobs::InputId, Path>> folders) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // The file system is read in the background, so a slow disk does not hold up the interface. The
  // lambda owns copies of both lists and does not touch the App.
  return background_task<Entries>(
      "file facts of paths",
      [outputs, folders]() -> TaskResult<Entries> {
        Entries entries;
        for (const auto& [id, folder] : folders) {
          if (const auto size = jobs::folder_contents_size(folder)) {
            entries.emplace_back(fmt::format("folder:{}", id), fmt::format("{}", *size));
          }
        }
        for (const Path& output : outputs) {
          std::error_code error;
          const auto status = std::filesystem::status(output, error);
          // An output that cannot be examined is left out, so no fact is recorded for it and the
          // others are still reported.
          if (error) continue;
          if (std::filesystem::is_directory(status)) {
            entries.emplace_back("output:" + output.string(), "folder");
          } else if (const auto size = std::filesystem::file_size(output, error); !error) {
            entries.emplace_back("output:" + output.string(), fmt::format("{}", size));
          }
        }
        return entries;
      },
      [](TaskResult<Entries> r) -> Message { return msg::JobsMapUpdate{std::move(r)}; });
}

Message to_message(hud::HudViewMessage m) {
  if (auto* action = std::get_if<hud::HudMessage>(&m)) return msg::HudActionMsg{std::move(*action)};
  if (auto* hover = std::get_if<hud::HudRowHover>(&m)) return msg::HudRowHover{hover->key, hover->hovered};
  return msg::ShowPanel{};
}

// Copies of the registered records of every input the job list names; none
// when the registry cannot be used (the HUD then keeps its previous rows).
std::optional<core::PinnedInputs> registered_job_inputs(const App& app) {
  if (!app.wheel.inputs) return std::nullopt;
  core::PinnedInputs found;
  for (const auto& group : app.job_list.groups) {
    for (const auto& job : group.jobs) {
      for (const jobs::InputId id : job.inputs) {
        if (found.records.contains(id)) continue;
        auto record = app.wheel.inputs->records_by_key({id}, "");
        // An unavailable registry ends the whole lookup, since a partial answer would look like
        // missing inputs. Any other error concerns this one id, which is skipped while the rest
        // are still collected.
        if (!record && record.error() == inputs::kRegistryUnavailable) return std::nullopt;
        if (record) found.records.emplace(id, std::move(record->front()));
      }
    }
  }
  return found;
}

// The folders among a job's inputs whose contents were not measured yet.
std::vector<std::pair<jobs::InputId, Path>> folder_inputs(const App& app, JobId job) {
  std::vector<std::pair<jobs::InputId, Path>> folders;
  if (!app.wheel.inputs) return folders;
  for (const auto& group : app.job_list.groups) {
    for (const auto& entry : group.jobs) {
      if (entry.job_id != job) continue;
      for (const jobs::InputId id : entry.inputs) {
        // Sizes already in folder_contents are not measured again, which spares a walk through the
        // folder when several jobs share an input.
        if (app.hud.folder_contents.contains(id)) continue;
        auto record = app.wheel.inputs->records_by_key({id}, "");
        if (record && !record->empty() && record->front().is_directory) folders.emplace_back(id, record->front().path);
      }
    }
  }
  return folders;
}

ui::WindowSettings hud_window_settings(int width, int height, int monitor_width) {
  ui::WindowSettings s;
  s.width = width;
  s.height = height;
  // Places the window in the top right corner: a 1920 px monitor and a 400 px window give x =
  // 1520. An unknown monitor width arrives as 0, and the lower bound then puts the window at x = 0
  // instead of off the screen.
  s.position = std::pair{std::max(monitor_width - width, 0), 0};
  s.decorations = false;
  s.resizable = false;
  s.transparent = true;
  s.always_on_top = true;
  s.visible = true;
  s.focus_on_show = false;  // the user's application keeps the keyboard
  return s;
}

}  // namespace

void job_settings_apply(App& app, const persist::SettingsRecord& record) {
  app.prefs = record;
  // These copies are what the HUD and the job list read, so a settings change has to pass through
  // here and not just replace app.prefs.
  app.show_progress = record.show_progress;
  app.hud.show_job_rows = record.show_progress;
  app.job_list.reveal_outputs = record.reveal_after_convert;
}

AppTask app_plan_operation(App& app, std::vector<jobs::InputId> inputs, std::string operation_id,
                           core::ParamMap params, jobs::PlanRequest request) {
  // Set before the task starts, so a retry or a clear requested in the meantime is turned away.
  // Nothing in this function resets it; that has to happen when PanelSubmitResult is handled.
  app.panel_submitting = true;
  auto registry = app.wheel.inputs;
  auto runtime = app.job_runtime;
  // The task dereferences the engines, so an App without any gets an empty registry in place of a
  // null pointer. The input registry and the job runtime have no such fallback and must be set.
  auto engines = app.engines ? app.engines : std::make_shared<const core::EngineRegistry>();
  return background_task<jobs::PlanSubmitted>(
      "plan operation",
      [=]() -> jobs::PlanSubmitResult {
        return jobs::plan_operation_task(*registry, *runtime, *engines, inputs, operation_id, params, request);
      },
      [](jobs::PlanSubmitResult r) -> Message { return msg::PanelSubmitResult{std::move(r)}; });
}

AppTask app_retry_job(App& app, JobId job) {
  const auto plan = app.retry_plans.find(job);
  // A job without a stored plan cannot be retried. The flag also stops a second press from
  // submitting the same retry twice.
  if (plan == app.retry_plans.end() || app.panel_submitting) return AppTask::none();
  // The inputs come from the job's entry in the list and stay empty when the job is no longer
  // there.
  std::vector<jobs::InputId> inputs;
  for (const auto& group : app.job_list.groups) {
    for (const auto& entry : group.jobs) {
      if (entry.job_id == job) inputs = entry.inputs;
    }
  }
  app.panel_submitting = true;
  auto registry = app.wheel.inputs;
  auto runtime = app.job_runtime;
  auto engines = app.engines ? app.engines : std::make_shared<const core::EngineRegistry>();
  // Copied so that the background work does not depend on an entry of app.retry_plans, which may
  // be erased meanwhile.
  jobs::RetryPlan retry = plan->second;
  return background_task<jobs::PlanSubmitted>(
      "retry operation",
      [=]() -> jobs::PlanSubmitResult {
        return jobs::retry_operation_task(*registry, *runtime, *engines, inputs, retry, job);
      },
      [](jobs::PlanSubmitResult r) -> Message { return msg::PanelSubmitResult{std::move(r)}; });
}

namespace {

// Shows outputs in the file manager after converting.
AppTask reveal_outputs(std::vector<Path> paths) {
  if (paths.empty()) return AppTask::none();
  return background_task<std::monostate>(
      "reveal outputs",
      [paths = std::move(paths)]() -> TaskResult<std::monostate> {
        if (auto revealed = jobs::reveal_outputs_task(paths); !revealed) return std::unexpected(revealed.error());
        return std::monostate{};
      },
      notice_of);
}

}  // namespace

AppTask app_track_jobs(App& app, const jobs::PlanSubmitted& submitted, bool from_wheel) {
  // Moves the new jobs' retry plans into app.retry_plans, where app_retry_job looks them up by job
  // id.
  for (auto& [job, plan] : jobs::retry_store_take(*app.job_runtime, submitted.batch.job_ids)) {
    app.retry_plans.insert_or_assign(job, std::move(plan));
  }
  auto reveal =
      jobs::jobs_register_batch(app.job_list, submitted.batch, submitted.title, submitted.job_inputs, from_wheel);
  jobs::track_hud_batch(app.hud, submitted.batch.batch_id);
  AppTask task = reveal_outputs(std::move(reveal));
  // The retry stands in for the failed job from now on: pressing Retry on it
  // again would write the file a second time.
  if (submitted.retried) {
    const JobId failed = *submitted.retried;
    // Must be worked out before jobs_replace_retried, which can remove the failed job's group;
    // afterwards a shown batch could not be told from one that was already missing.
    const bool shown = app.results_batch && jobs::jobs_find_group(app.job_list, *app.results_batch);
    jobs::jobs_replace_retried(app.job_list, failed, submitted.batch.batch_id);
    // The results page that showed the failed job's batch, now gone, shows
    // the retry's.
    if (shown && !jobs::jobs_find_group(app.job_list, *app.results_batch)) {
      app.results_batch = submitted.batch.batch_id;
    }
    // With its plan gone, app_retry_job finds nothing for the failed job and does nothing. The
    // panel's per-job state goes too, so no entries remain for a job that has been replaced.
    app.retry_plans.erase(failed);
    app.panel.hidden_jobs.erase(failed);
    app.panel.expanded_notes.erase(failed);
    task.append(app_forget_job(app, failed));
  }
  return task;
}

AppTask app_forget_job(App& app, JobId job) {
  auto pool = app.job_runtime ? app.job_runtime->pool : nullptr;
  if (!pool) return AppTask::none();
  return background_task<std::monostate>(
      "forget job",
      [pool, job]() -> TaskResult<std::monostate> {
        jobs::take_finished_jobs_task(*pool, {job});
        return std::monostate{};
      },
      notice_of);
}

void app_track_jobs_from_editor(App& app, const jobs::PlanSubmitted& submitted, const std::optional<Anchor>& anchor) {
  // Kept by batch id, so app_keep_hud_in_line can find the anchor when this batch is behind the
  // first HUD row.
  app.job_anchors[submitted.batch.batch_id] = anchor;
  app_track_jobs(app, submitted);
}

AppTask app_apply_job_event(App& app, const JobEvent& event) {
  // The list works with the pool's own event type, so the event is rebuilt here; a missing
  // progress value becomes 0.
  const core::JobEvent pool_event{event.pool_state, event.batch, event.job,
                                  static_cast<float>(event.progress.value_or(0.0))};
  auto [reveal, failed] = jobs::jobs_apply_event(app.job_list, pool_event);
  (void)failed;
  AppTask task;
  if (const auto* done = std::get_if<core::JobSucceeded>(&event.pool_state); done && !done->report.outputs.empty()) {
    // The folders still to be measured are picked here, while the App may be read, and the
    // measuring itself happens in the task.
    task.append(inspect_outputs(done->report.outputs, folder_inputs(app, event.job)));
  }
  task.append(reveal_outputs(std::move(reveal)));
  return task;
}

AppTask app_reveal_paths(App&, std::vector<Path> paths) {
  return background_task<std::monostate>(
      "reveal paths",
      [paths]() -> TaskResult<std::monostate> {
        if (auto revealed = jobs::reveal_paths_task(paths); !revealed) return std::unexpected(revealed.error());
        return std::monostate{};
      },
      notice_of);
}

AppTask app_cancel_job(App& app, JobId job) {
  auto core_pool = app.job_runtime->pool;
  auto pool = app.pool;
  return background_task<std::vector<std::pair<JobId, core::CancelOutcome>>>(
      "cancel job",
      [=]() -> TaskResult<std::vector<std::pair<JobId, core::CancelOutcome>>> {
        // The runtime's pool is asked first and gives a detailed outcome. Without it, the App's
        // JobPool answers yes or no, which is mapped to Requested or NotActive; having no pool at
        // all also counts as NotActive.
        if (core_pool) return std::vector{std::pair{job, core::job_pool_cancel_job(*core_pool, job)}};
        const bool asked = pool && pool->cancel_job(job);
        return std::vector{std::pair{job, asked ? core::CancelOutcome::Requested : core::CancelOutcome::NotActive}};
      },
      [](TaskResult<std::vector<std::pair<JobId, core::CancelOutcome>>> r) -> Message {
        if (!r) return msg::Notice{r.error()};
        return cancel_answers(*r);
      });
}

AppTask app_cancel_batch(App& app, std::uint64_t batch) {
  auto core_pool = app.job_runtime->pool;
  return background_task<std::vector<std::pair<JobId, core::CancelOutcome>>>(
      "cancel batch",
      [=]() -> TaskResult<std::vector<std::pair<JobId, core::CancelOutcome>>> {
        // Without a pool the answer is an empty list, which app_apply_jobs_map treats as nothing
        // to do.
        if (!core_pool) return std::vector<std::pair<JobId, core::CancelOutcome>>{};
        return core::job_pool_cancel_batch(*core_pool, batch);
      },
      [](TaskResult<std::vector<std::pair<JobId, core::CancelOutcome>>> r) -> Message {
        if (!r) return msg::Notice{r.error()};
        return cancel_answers(*r);
      });
}

void app_apply_jobs_map(App& app, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::pair<JobId, core::CancelOutcome>> outcomes;
  for (const auto& [key, value] : entries) {
    if (key.starts_with("cancel:")) {
      // All three prefixes are 7 characters long, so the same offset works in each branch:
      // "cancel:17" leaves "17". Just the prefix is cut, so an output path may itself contain
      // colons.
      const auto job = parse_number(std::string_view(key).substr(7));
      const auto outcome = parse_number(value);
      // The range check comes before the cast, so a number above 2 never becomes a CancelOutcome;
      // such an entry is dropped, as is one that does not parse.
      if (job && outcome && *outcome <= 2) outcomes.emplace_back(*job, static_cast<core::CancelOutcome>(*outcome));
    } else if (key.starts_with("folder:")) {
      const auto id = parse_number(std::string_view(key).substr(7));
      const auto size = parse_number(value);
      if (id && size) app.hud.folder_contents[*id] = *size;
    } else if (key.starts_with("output:")) {
      jobs::OutputFact fact;
      fact.is_folder = value == "folder";
      // A size that does not parse leaves the fact without a size, but the output is still
      // recorded.
      if (!fact.is_folder) fact.size = parse_number(value);
      app.hud.output_facts[key.substr(7)] = fact;
    }
  }
  if (!outcomes.empty()) jobs::jobs_set_cancel_notes(app.job_list, outcomes);
}

AppTask app_hud_message(App& app, const hud::HudMessage& message) {
  using Kind = hud::HudMessage::Kind;
  switch (message.kind) {
    case Kind::CancelJob: return app_cancel_job(app, message.id);
    case Kind::CancelBatch: return app_cancel_batch(app, message.id);
    case Kind::RevealPath: return app_reveal_paths(app, {Path(message.path)});
    case Kind::Dismiss: jobs::dismiss_hud_row(app.hud, message.row); return AppTask::none();
    case Kind::Details: break;
    case Kind::ShowAll: break;
  }
  // Details and ShowAll both arrive here and open the results page. A key whose tag is not 1 names
  // no single job, so Details on it behaves like ShowAll.
  std::optional<JobId> job;
  if (message.kind == Kind::Details && message.key.tag == 1) job = message.key.job;
  app.results_shown = true;
  // Cleared first, so a job that is no longer in the list leads to the page without a chosen batch
  // and not to the batch shown before.
  app.results_batch.reset();
  if (job) {
    for (const auto& group : app.job_list.groups) {
      if (std::any_of(group.jobs.begin(), group.jobs.end(), [&](const jobs::JobEntry& e) { return e.job_id == *job; })) {
        app.results_batch = group.batch_id;
      }
    }
  }
  if (job) {
    app.focus_target = fmt::format("cancel-{}", *job);
  } else {
    app.focus_target.reset();
  }
  AppTask task;
  if (app.main_window) {
    task.append(AppTask::focus_window(*app.main_window));
  } else {
    const WindowId id = WindowId::unique();
    // The id is stored before the window exists, so a second message that arrives in the meantime
    // focuses this window and does not open another.
    app.main_window = id;
    ui::WindowSettings s;
    s.width = 1060;
    s.height = 820;
    s.min_size = std::pair{900, 640};
    task.append(AppTask::open_window(id, s, nullptr));
  }
  // Appended after the window task; with no job it carries an empty target.
  task.append(AppTask::dispatch(msg::ScrollResults{job}));
  return task;
}

AppTask app_clear_finished(App& app) {
  // Nothing is removed during a submission: a retry under way still refers to its failed job,
  // which app_track_jobs replaces in the list once the result arrives.
  if (app.panel_submitting) return AppTask::none();
  jobs::job_list_prune(app.retry_plans, app.job_list);
  std::vector<JobId> removed = jobs::jobs_remove_finished(app.job_list);
  auto core_pool = app.job_runtime->pool;
  // The list is already cleaned at this point. The task just makes the pool drop its records of
  // the same jobs, so it is not needed when none were removed or there is no pool.
  if (removed.empty() || !core_pool) return AppTask::none();
  return background_task<std::monostate>(
      "forget finished jobs",
      [core_pool, removed]() -> TaskResult<std::monostate> {
        jobs::take_finished_jobs_task(*core_pool, removed);
        return std::monostate{};
      },
      notice_of);
}

AppTask app_keep_hud_in_line(App& app) {
  // The feedback is collected even with sounds switched off; the setting decides only whether it
  // is queued for playing.
  for (std::uint8_t kind : jobs::collect_finished_batch_feedback(app.hud, app.job_list)) {
    if (app.prefs.sound_effects && app.settings_ui.feedback_queue) {
      app.settings_ui.feedback_queue->emplace_back(kSoundChannel, kind);
    }
  }
  if (const auto registered = registered_job_inputs(app)) {
    jobs::refresh_hud_rows(app.hud, app.job_list, *registered, app.now);
  }

  AppTask task;
  // Runs after the refresh, so the decision rests on the current rows. The remembered height,
  // placement and window id are cleared together, and the next row then opens a new window from
  // scratch.
  if (app.hud.rows.empty() || app.shutting_down) {
    app.hud_placement.reset();
    app.hud_height.reset();
    if (app.hud_window) {
      task.append(AppTask::close_window(*app.hud_window));
      app.hud_window.reset();
    }
    return task;
  }
  // Rounded up so that the last row is not cut off: a measured height of 120.2 gives a window of
  // 121 px.
  const int height = static_cast<int>(std::ceil(hud::hud_window_height(app.hud, hud::default_text_measure())));
  std::optional<Anchor> placement;
  // The first row decides the placement. It stays empty when that row does not stand for a batch
  // or when no anchor was stored for it.
  if (const auto& first = app.hud.rows.front(); first.anchor.kind == jobs::HudRowKey::Kind::Batch) {
    if (const auto it = app.job_anchors.find(first.anchor.value); it != app.job_anchors.end()) placement = it->second;
  }
  if (app.hud_window) {
    // The resize is sent when the height or the placement differs from the remembered one, or when
    // none is remembered, so a call that changes neither need not disturb the window.
    if (app.hud_height != height || !app.hud_placement || *app.hud_placement != placement) {
      task.append(AppTask::resize_window(*app.hud_window, kHudWidth, height));
      app.hud_height = height;
      app.hud_placement = placement;
    }
    return task;
  }
  const WindowId id = WindowId::unique();
  // Remembered before the window is really open, because this function may run again before
  // HudWindowOpened arrives and would otherwise open a second one.
  app.hud_window = id;
  app.hud_height = height;
  app.hud_placement = placement;
  const int monitor = app.monitor_width ? app.monitor_width() : 0;
  task.append(AppTask::open_window(id, hud_window_settings(kHudWidth, height, monitor),
                                   [](WindowId w) -> Message { return msg::HudWindowOpened{w}; }));
  return task;
}

hud::HudLook app_hud_look(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  hud::HudLook look;
  look.dark = theme.dark;
  look.background = p.background;
  look.surface = p.surface;
  look.surface_muted = p.surface_muted;
  look.outline = p.outline;
  look.shadow = p.shadow;
  look.text = p.text;
  look.text_secondary = p.text_secondary;
  look.accent = p.accent;
  look.accent_soft = p.accent_soft;
  look.success = p.success;
  look.success_soft = p.success_soft;
  look.danger = p.danger;
  look.danger_soft = p.danger_soft;
  // Captures a copy of the theme, since the look is handed to the view and its button callback can
  // outlive the reference passed in here.
  look.button = [theme](ui::ButtonStatus status, float opacity, std::uint8_t kind) {
    return style_button_faded(theme, status, opacity, kind);
  };
  return look;
}

Element app_hud_view(const App& app, const Theme& theme) {
  // The HUD's view speaks its own message type; map sends its messages through to_message, so they
  // arrive as messages of the application.
  return hud::hud_window_view(app.hud, app_hud_look(theme)).map([](hud::HudViewMessage m) { return to_message(std::move(m)); });
}

Element app_results_view(const App& app, const Theme& theme) {
  hud::InputNames names;
  // When the registry cannot be used, the page is still built, with an empty table of names.
  if (const auto registered = registered_job_inputs(app)) {
    for (const auto& [id, record] : registered->records) {
      // A record without a stored file name falls back to the last part of its path.
      names[id] = record.file_name.empty() ? jobs::path_file_name(record.path) : record.file_name;
    }
  }
  const AppPalette p = app_theme_palette(theme);
  return ui::container<Message>(
             hud::results_page_view(app.job_list, names, app_hud_look(theme), app.results_batch).map([](hud::HudViewMessage m) { return to_message(std::move(m)); }))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(ContainerStyle{p.background, p.text, {}, std::nullopt});
}

}  // namespace quorvanta::desktop::app
