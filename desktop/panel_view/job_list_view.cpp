// The jobs started from the panel: one card per batch with its tally and an
// entry per job with its state, progress, failure, notes and actions.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/output/output_naming.h"
#include "core/texts/error_kind_text.h"
#include "core/texts/text_fitting.h"
#include "desktop/look/builders.h"
#include "desktop/panel_view/view_parts.h"

namespace quorvanta::desktop::panel::view {
namespace {

using ui::Length;

bool partial_code(core::ReportNoteCode code) {
  return code == core::ReportNoteCode::SheetsSkipped || code == core::ReportNoteCode::PagesIgnored ||
         code == core::ReportNoteCode::EntriesSkipped || code == core::ReportNoteCode::ItemFailed;
}

bool unfinished(const core::JobState& state) { return !core::job_state_finished(state); }

bool partial(const core::JobState& state) {
  const auto* done = std::get_if<core::JobSucceeded>(&state);
  return done != nullptr && std::any_of(done->report.notes.begin(), done->report.notes.end(),
                                        [](const core::ReportNote& n) { return partial_code(n.code); });
}

struct Status {
  std::string_view icon;
  std::string word;
  ui::Color color;
};

Status status_of(const Scope& s, const core::JobState& state) {
  static constexpr std::string_view kStages[] = {"reading", "reading", "preparing", "encoding",
                                                 "checking the result", "checking the source", "saving"};
  if (std::holds_alternative<core::JobQueued>(state)) return {"circle-ellipsis", "queued", s.p.accent};
  if (const auto* running = std::get_if<core::JobRunning>(&state)) {
    const auto stage = static_cast<std::size_t>(running->stage);
    return {"circle-ellipsis", std::string(kStages[std::min<std::size_t>(stage, 6)]), s.p.accent};
  }
  if (std::holds_alternative<core::JobCommitting>(state)) return {"circle-ellipsis", "saving", s.p.accent};
  if (std::holds_alternative<core::JobSucceeded>(state)) {
    if (partial(state)) return {"info", "partial", s.p.text_secondary};
    return {"circle-check", "converted", s.p.success};
  }
  if (std::holds_alternative<core::JobFailed>(state)) return {"circle-alert", "failed", s.p.danger};
  return {"x", "canceled", s.p.text_secondary};
}

std::string job_name(const Scope& s, const jobs::JobEntry& job) {
  if (job.inputs.empty()) return "File";
  return input_name(s, job.inputs.front());
}

std::optional<std::string> output_name(const Scope& s, const jobs::JobEntry& job) {
  if (const auto* done = std::get_if<core::JobSucceeded>(&job.state)) {
    if (done->report.outputs.empty()) return std::nullopt;
    const auto& first = done->report.outputs.front();
    return first.filename().empty() ? first.string() : first.filename().string();
  }
  if (s.in.retry_plans == nullptr || job.inputs.empty()) return std::nullopt;
  const auto plan = s.in.retry_plans->find(job.job_id);
  if (plan == s.in.retry_plans->end() || plan->second.operation == nullptr) return std::nullopt;
  const core::OperationRecord& r = *plan->second.operation;
  if (r.output_kind != core::OutputKind::Files || r.output_format.tag != core::OutputFormatTag::Fixed ||
      r.output_format.fixed.empty()) {
    return std::nullopt;
  }
  std::optional<core::IntakeRecord> record;
  if (s.in.registry == nullptr ||
      !s.in.registry->try_with_table([&](const core::PinnedInputs& t) { record = inputs::input_entry_for_id(t, job.inputs[0]); }) ||
      !record) {
    return std::nullopt;
  }
  std::optional<std::string_view> suffix;
  if (const core::ParamValue* v = core::params_lookup(plan->second.params, "suffix"); v && v->as_text()) {
    suffix = *v->as_text();
  } else if (!r.default_suffix.empty()) {
    suffix = r.default_suffix;
  }
  auto name = core::name_output(plan->second.collision_style, record->path, r.output_format.fixed, suffix, 1);
  if (!name) return std::nullopt;
  return *name;
}

// The failure line names the error's file, or the job's own name when the
// error has no path (a refusal of the pool or the retry store).
std::string failure_line(const Scope& s, const jobs::JobEntry& job, const core::Error& error) {
  if (error.path.empty()) {
    return fmt::format("Couldn’t process “{}”. {}", job_name(s, job), core::error_kind_text(error.kind));
  }
  return core::panel_failure_line(error.path, error.kind);
}

Element entry(Scope& s, const jobs::JobEntry& job) {
  const Status st = status_of(s, job.state);
  const std::string debug = job_debug(job.job_id);
  std::vector<Element> title;
  title.push_back(icon(st.icon, 18, st.color));
  const std::string name = job_name(s, job);
  const auto output = output_name(s, job);
  const double width = std::max(0.0, right_card_width(s) - 260);
  std::vector<Element> line;
  line.push_back(label(output ? fitted_name(name, 13, assets::FontFace::InterSemiBold, width * 0.45)
                              : fitted_name(name, 13, assets::FontFace::InterSemiBold, width),
                       13, ui::FontWeight::SemiBold, s.p.text));
  if (output) {
    line.push_back(label(" → " + fitted_name(*output, 13, assets::FontFace::InterRegular, width * 0.45), 13,
                         ui::FontWeight::Regular, s.p.text));
  }
  line.push_back(label(" · " + st.word, 13, ui::FontWeight::Regular, s.p.text_secondary));
  line.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  title.push_back(ui::row<Message>(std::move(line)).width(Length::fill()).id("job-title-" + debug));
  if (unfinished(job.state)) {
    title.push_back(label(fmt::format("{:.0f}%", static_cast<double>(job.progress) * 100), 12, ui::FontWeight::Regular,
                          s.p.text_secondary)
                        .id("job-progress-" + debug));
    title.push_back(panel_button(s, "cancel-" + debug, "Cancel", Message(msg::AppRequest{request::CancelJob{job.job_id}})));
  } else if (std::holds_alternative<core::JobFailed>(job.state)) {
    const bool can_retry = !s.in.submitting && s.in.retry_plans != nullptr && s.in.retry_plans->contains(job.job_id);
    title.push_back(panel_button(s, "retry-" + debug, "Retry", can_retry ? std::optional<Message>(msg::Run{}) : std::nullopt));
    title.push_back(panel_button(s, "job-remove-" + debug, "Remove", Message(msg::Run{})));
  } else if (const auto* done = std::get_if<core::JobSucceeded>(&job.state); done && !done->report.outputs.empty()) {
    title.push_back(panel_button(s, "reveal-" + debug + "-0", "Show in Files",
                                 Message(msg::AppRequest{request::RevealPath{done->report.outputs.front()}})));
  }
  std::vector<Element> items;
  items.push_back(ui::row<Message>(std::move(title)).spacing(8).align_y(ui::Align::Center).width(Length::fill()));
  if (unfinished(job.state)) {
    items.push_back(ui::progress_bar<Message>(std::clamp(static_cast<double>(job.progress), 0.0, 1.0)).id("job-bar-" + debug));
  } else if (const auto* failed = std::get_if<core::JobFailed>(&job.state)) {
    items.push_back(paragraph(failure_line(s, job, failed->error), 12, s.p.danger, right_card_width(s)).id("job-failure-" + debug));
  } else if (const auto* done = std::get_if<core::JobSucceeded>(&job.state)) {
    std::vector<core::ReportNote> notes = done->report.notes;
    std::stable_sort(notes.begin(), notes.end(), [](const core::ReportNote& a, const core::ReportNote& b) {
      return partial_code(a.code) && !partial_code(b.code);
    });
    const bool expanded = s.state.expanded_notes.contains(job.job_id);
    for (std::size_t i = 0; i < notes.size() && (expanded || i == 0); ++i) {
      std::vector<Element> note;
      note.push_back(icon("info", 14, s.p.text_secondary));
      note.push_back(paragraph(notes[i].message, 12, s.p.text_secondary, right_card_width(s) - 20));
      items.push_back(ui::row<Message>(std::move(note)).spacing(4).align_y(ui::Align::Center));
    }
    if (notes.size() >= 2) {
      const std::size_t hidden = notes.size() - 1;
      items.push_back(panel_button(s, "notes-" + debug,
                                   expanded ? std::string("Show fewer notes")
                                            : fmt::format("{} more {}", hidden, hidden == 1 ? "note" : "notes"),
                                   Message(msg::Run{})));
    }
    for (std::size_t i = 1; i < done->report.outputs.size(); ++i) {
      const auto& path = done->report.outputs[i];
      items.push_back(panel_button(s, fmt::format("reveal-{}-{}", debug, i), path.string(),
                                   Message(msg::AppRequest{request::RevealPath{path}})));
    }
  }
  if (!std::holds_alternative<core::JobSucceeded>(job.state) && job.cancel_note) {
    items.push_back(label(std::string(*job.cancel_note), 12, ui::FontWeight::Regular, s.p.text_secondary));
  }
  return ui::column<Message>(std::move(items)).spacing(4).width(Length::fill()).key(debug).id("job-" + debug);
}

}  // namespace

std::optional<Element> job_list(Scope& s) {
  if (s.in.job_list == nullptr) return std::nullopt;
  std::vector<Element> cards;
  bool any_finished = false;
  double height = 0;
  for (const jobs::JobGroup& group : s.in.job_list->groups) {
    std::vector<const jobs::JobEntry*> visible;
    for (const jobs::JobEntry& job : group.jobs) {
      if (!s.state.hidden_jobs.contains(job.job_id)) visible.push_back(&job);
    }
    if (visible.empty()) continue;
    std::vector<Element> items;
    const bool all_final = std::none_of(visible.begin(), visible.end(), [](const jobs::JobEntry* j) { return unfinished(j->state); });
    any_finished = any_finished || std::any_of(visible.begin(), visible.end(),
                                               [](const jobs::JobEntry* j) { return !unfinished(j->state); });
    if (visible.size() >= 2 && all_final) {
      std::size_t converted = 0, failed = 0, partly = 0, canceled = 0;
      for (const jobs::JobEntry* j : visible) {
        if (std::holds_alternative<core::JobSucceeded>(j->state)) (partial(j->state) ? partly : converted) += 1;
        else if (std::holds_alternative<core::JobFailed>(j->state)) ++failed;
        else ++canceled;
      }
      std::vector<std::string> parts;
      if (converted) parts.push_back(fmt::format("{} converted", converted));
      if (failed) parts.push_back(fmt::format("{} failed", failed));
      if (partly) parts.push_back(fmt::format("{} partial", partly));
      if (canceled) parts.push_back(fmt::format("{} canceled", canceled));
      items.push_back(label(fmt::format("{}", fmt::join(parts, " · ")), 13, ui::FontWeight::SemiBold, s.p.text)
                          .id(fmt::format("tally-{}", group.batch_id)));
      height += 20;
    }
    for (const jobs::JobEntry* job : visible) {
      items.push_back(entry(s, *job));
      height += 52;
    }
    height += 32;
    cards.push_back(ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8).width(Length::fill()))
                        .padding(ui::Padding::all(12))
                        .width(Length::fill())
                        .style(style_panel_card(s.in.theme))
                        .key(fmt::format("batch-{}", group.batch_id)));
  }
  if (cards.empty()) return std::nullopt;
  std::vector<Element> column;
  if (any_finished) {
    column.push_back(panel_button(s, "clear", "Clear finished",
                                  s.in.submitting ? std::nullopt
                                                  : std::optional<Message>(msg::AppRequest{request::ClearFinished{}})));
  }
  column.push_back(ui::container<Message>(
                       ui::scrollable<Message>(ui::column<Message>(std::move(cards)).spacing(8).width(Length::fill()))
                           .id("job-scroll"))
                       .width(Length::fill())
                       .height(Length::fixed(static_cast<float>(std::min(192.0, height))))
                       .id("job-list"));
  return ui::column<Message>(std::move(column)).spacing(12).width(Length::fill());
}

}  // namespace quorvanta::desktop::panel::view
