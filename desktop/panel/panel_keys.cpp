// Control activation by id and the panel's own keyboard focus.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "desktop/background/background_task.h"
#include "desktop/jobs/failure_text.h"
#include "desktop/panel/options.h"
#include "desktop/panel/panel_update.h"

namespace quorvanta::desktop::panel {

PanelTask panel_run(PanelState& state, PanelContext& ctx);

namespace {

using background::run_background_task;
using Named = ui::Key::Named;

// Finds a job by building each entry's control id again, so the view has to form its ids from the
// same prefix and job_debug text. The result points into the job list and is valid only until that
// list changes.
const jobs::JobEntry* job_with_control(const PanelContext& ctx, std::string_view prefix, std::string_view id) {
  if (ctx.job_list == nullptr) return nullptr;
  for (const jobs::JobGroup& group : ctx.job_list->groups) {
    for (const jobs::JobEntry& entry : group.jobs) {
      if (fmt::format("{}{}", prefix, job_debug(entry.job_id)) == id) return &entry;
    }
  }
  return nullptr;
}

PanelTask retry(PanelState&, PanelContext& ctx, std::string_view id) {
  // A retry pressed during a submission is dropped, not queued.
  if (ctx.submitting && *ctx.submitting) return PanelTask::none();
  const jobs::JobEntry* job = job_with_control(ctx, "retry-", id);
  const auto* failed = job != nullptr ? std::get_if<core::JobFailed>(&job->state) : nullptr;
  // Retrying needs a job that is still listed as failed, an error that a retry can help with, and
  // a plan saved for it. If one is missing, the press does nothing.
  if (failed == nullptr || !jobs::retry_can_help(failed->error) || ctx.retry_plans == nullptr) {
    return PanelTask::none();
  }
  const auto plan = ctx.retry_plans->find(job->job_id);
  if (plan == ctx.retry_plans->end()) return PanelTask::none();
  *ctx.submitting = true;
  // The task captures these locals by value, so it does not reach into ctx, the job list or the
  // plan map, which may change while it runs.
  auto registry = ctx.registry;
  auto engines = ctx.engines;
  auto runtime = ctx.runtime;
  std::vector<InputId> inputs = job->inputs;
  jobs::RetryPlan saved = plan->second;
  const JobId failed_job = job->job_id;
  return run_background_task<jobs::PlanSubmitted, Message>(
      "retry operation",
      [=]() -> jobs::PlanSubmitResult {
        return jobs::retry_operation_task(*registry, *runtime, *engines, inputs, saved, failed_job);
      },
      [](jobs::PlanSubmitResult r) -> Message { return msg::RunSubmitted{std::move(r)}; });
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

PanelTask activate_message(PanelState& state, PanelContext& ctx, const Shared<Message>& message) {
  if (!message) return PanelTask::none();
  return panel_update(state, ctx, *message);
}

// Left and Right step the focused quality field by one within its range.
PanelTask step_quality(PanelState& state, int delta) {
  if (state.focused_control != "field-quality" || !state.chosen) return PanelTask::none();
  auto entry = std::find_if(state.chosen->entries.begin(), state.chosen->entries.end(),
                            [](const OptionEntry& e) { return e.spec.key == "quality"; });
  if (entry == state.chosen->entries.end() || entry->spec.kind != core::ParamKind::Int) return PanelTask::none();
  // Used when the text is not a whole number: an empty field steps to 91 on Right or 89 on Left,
  // before clamping.
  std::int64_t value = 90;
  const std::string& text = entry->text;
  std::int64_t parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) value = parsed;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Stops at the ends of the 64-bit range, since signed overflow is undefined and the typed number
  // may be anything that parses.
  if (delta > 0) value = value == kMax ? kMax : value + 1;
  if (delta < 0) value = value == kMin ? kMin : value - 1;
  // Clamping after the step also brings a typed value back into range: with bounds 1 to 100, "500"
  // and Left gives 499, then 100.
  value = std::clamp(value, entry->spec.int_bounds.min, entry->spec.int_bounds.max);
  chosen_operation_set_value(*state.chosen, "quality", fmt::format("{}", value));
  return PanelTask::none();
}

}  // namespace

// Handles the ids whose effect is on the panel's own state, recognised by suffix, exact name or
// prefix, and forwards the control's message for the rest. The "-custom", "notes-", "retry-" and
// "job-remove-" branches return without sending the message.
PanelTask panel_control_activated(PanelState& state, PanelContext& ctx, const msg::ControlActivated& m) {
  const std::string& id = m.id;
  // Recorded before anything else, so that Tab and the arrow keys go on from the control just
  // used.
  state.focused_control = id;
  if (id.size() >= 7 && ends_with(id, "-custom")) {
    // Cuts the seven characters of "-custom": "quality-custom" gives the key "quality".
    const std::string key = id.substr(0, id.size() - 7);
    const bool known = state.chosen && std::any_of(state.chosen->entries.begin(), state.chosen->entries.end(),
                                                   [&](const OptionEntry& e) { return e.spec.key == key; });
    // erase returns 0 when the key was absent, and only then is it inserted, so each press toggles
    // the option.
    if (known && !state.custom_options.erase(key)) state.custom_options.insert(key);
    return PanelTask::none();
  }
  if (id == "clear") {
    if (ctx.retry_plans && ctx.job_list) jobs::job_list_prune(*ctx.retry_plans, *ctx.job_list);
    state.hidden_jobs.clear();
    return activate_message(state, ctx, m.message);
  }
  if (id.starts_with("notes-")) {
    if (const jobs::JobEntry* job = job_with_control(ctx, "notes-", id)) {
      if (!state.expanded_notes.erase(job->job_id)) state.expanded_notes.insert(job->job_id);
    }
    return PanelTask::none();
  }
  if (id.starts_with("retry-")) return retry(state, ctx, id);
  if (id.starts_with("op-")) {
    // A clicked entry would keep the toolkit's focus and answer Enter by
    // choosing itself again; the keys go back to the panel, as after Tab,
    // so that Enter runs the chosen operation.
    PanelTask task = activate_message(state, ctx, m.message);
    task.append(PanelTask::focus_widget("panel-controls"));
    return task;
  }
  if (id.starts_with("job-remove-")) {
    const jobs::JobEntry* job = job_with_control(ctx, "job-remove-", id);
    // A job still running cannot be removed this way; the press is ignored.
    if (job != nullptr && core::job_state_finished(job->state)) {
      // The row is hidden at once and its plan and note state are dropped here, while forgetting
      // the job itself is only requested from the application.
      state.hidden_jobs.insert(job->job_id);
      if (ctx.retry_plans) ctx.retry_plans->erase(job->job_id);
      state.expanded_notes.erase(job->job_id);
      ctx.requests.push_back(request::ForgetJob{job->job_id});
    }
    return PanelTask::none();
  }
  return activate_message(state, ctx, m.message);
}

// Tab moves the panel's focus, Enter and Space activate the focused control, and Left and Right
// step the quality field. The focus order is asked for on each press, because the controls depend
// on the current state.
PanelTask panel_key_pressed(PanelState& state, PanelContext& ctx, const msg::KeyPressed& m) {
  const ui::Key& key = m.key;
  if (key.named == Named::Tab) {
    const std::vector<FocusTarget> targets = ctx.focus_targets ? ctx.focus_targets(state) : std::vector<FocusTarget>{};
    if (targets.empty()) return PanelTask::none();
    const bool back = (m.modifiers & ui::kShift) != 0;
    const auto here = std::find_if(targets.begin(), targets.end(),
                                   [&](const FocusTarget& t) { return t.id == state.focused_control; });
    // Used when the focused control is not in the list, for example after it disappeared: Tab
    // starts at the first target, Shift+Tab at the last.
    std::size_t next = back ? targets.size() - 1 : 0;
    if (here != targets.end()) {
      const auto at = static_cast<std::size_t>(here - targets.begin());
      // Adding the size before subtracting keeps the unsigned index from wrapping: with 5 targets,
      // going back from 0 gives (0 + 5 - 1) % 5 = 4.
      next = back ? (at + targets.size() - 1) % targets.size() : (at + 1) % targets.size();
    }
    const FocusTarget& target = targets[next];
    state.focused_control = target.id;
    // A target with a message is activated by the panel, so the toolkit's focus goes to the panel
    // as a whole; a text field needs the focus itself to receive typing.
    return PanelTask::focus_widget(target.message ? std::string("panel-controls") : target.id);
  }
  const bool enter = key.named == Named::Enter;
  // A space can arrive as a named key or as plain text, and both count.
  const bool space = key.named == Named::Space || (key.named == Named::None && key.text == " ");
  if (enter || space) {
    const std::vector<FocusTarget> targets = ctx.focus_targets ? ctx.focus_targets(state) : std::vector<FocusTarget>{};
    const auto here = std::find_if(targets.begin(), targets.end(),
                                   [&](const FocusTarget& t) { return t.id == state.focused_control; });
    // Enter on the entry of the operation already chosen runs it: choosing it
    // again would only put its options back to their defaults.
    const bool chosen_entry = here != targets.end() && state.chosen && here->id.starts_with("op-") &&
                              std::string_view(here->id).substr(3) == state.chosen->operation->id;
    // Has to come before the general activation below, which would send the entry's own message.
    // Space is not covered and still sends it.
    if (enter && chosen_entry) return panel_run(state, ctx);
    if (here != targets.end() && here->message) return panel_update(state, ctx, *here->message);
    // Enter on a text field, or with nothing focused, runs the operation; Space does nothing
    // there.
    if (enter) return panel_run(state, ctx);
    return PanelTask::none();
  }
  if (key.named == Named::ArrowLeft) return step_quality(state, -1);
  if (key.named == Named::ArrowRight) return step_quality(state, 1);
  return PanelTask::none();
}

}  // namespace quorvanta::desktop::panel
