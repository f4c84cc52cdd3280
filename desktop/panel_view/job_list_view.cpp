// The jobs started from the panel: one card per batch with its tally and an
// entry per job with its state, progress, failure, notes and actions. A
// long list is a virtual list of equal rows (tallies, entries, and the
// further notes and controls of an entry), each row drawing its slice of
// the batch's card, so that only the rows in view are built and mounted.
#include <fmt/format.h>

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/output/output_naming.h"
#include "core/texts/error_kind_text.h"
#include "core/texts/text_fitting.h"
#include "desktop/jobs/failure_text.h"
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
// error has no path (a refusal of the pool or the retry store) or names one
// of the program's working entries.
std::string failure_line(const Scope& s, const jobs::JobEntry& job, const core::Error& error) {
  return core::job_failure_line(error.path, error.kind, job_name(s, job));
}

// A clickable control of an entry: its id, label and message (none while
// disabled).
struct Control {
  std::string id;
  std::string label;
  std::optional<Message> message;
};

// The controls beside an entry's title, in the order they appear.
std::vector<Control> title_controls(const Scope& s, const jobs::JobEntry& job) {
  const std::string debug = job_debug(job.job_id);
  std::vector<Control> out;
  if (unfinished(job.state)) {
    out.push_back({"cancel-" + debug, "Cancel", Message(msg::AppRequest{request::CancelJob{job.job_id}})});
  } else if (const auto* failed = std::get_if<core::JobFailed>(&job.state)) {
    const bool can_retry = !s.in.submitting && s.in.retry_plans != nullptr && s.in.retry_plans->contains(job.job_id) &&
                           jobs::retry_can_help(failed->error);
    out.push_back({"retry-" + debug, "Retry", can_retry ? std::optional<Message>(msg::Run{}) : std::nullopt});
    out.push_back({"job-remove-" + debug, "Remove", Message(msg::Run{})});
  } else if (const auto* done = std::get_if<core::JobSucceeded>(&job.state);
             done && !done->report.outputs.empty() && !s.in.job_list->file_manager_missing) {
    out.push_back({"reveal-" + debug + "-0", "Show in Files",
                   Message(msg::AppRequest{request::RevealPath{done->report.outputs.front()}})});
  }
  return out;
}

// A finished job's notes, those of partial results first.
std::vector<core::ReportNote> sorted_notes(const core::JobSucceeded& done) {
  std::vector<core::ReportNote> notes = done.report.notes;
  std::stable_sort(notes.begin(), notes.end(), [](const core::ReportNote& a, const core::ReportNote& b) {
    return partial_code(a.code) && !partial_code(b.code);
  });
  return notes;
}

// The controls under a finished job's notes: the toggle of its further
// notes, then one per further output.
std::vector<Control> lower_controls(const Scope& s, const jobs::JobEntry& job) {
  std::vector<Control> out;
  const auto* done = std::get_if<core::JobSucceeded>(&job.state);
  if (done == nullptr) return out;
  const std::string debug = job_debug(job.job_id);
  if (done->report.notes.size() >= 2) {
    const std::size_t hidden = done->report.notes.size() - 1;
    out.push_back({"notes-" + debug,
                   s.state.expanded_notes.contains(job.job_id)
                       ? std::string("Show fewer notes")
                       : fmt::format("{} more {}", hidden, hidden == 1 ? "note" : "notes"),
                   Message(msg::Run{})});
  }
  for (std::size_t i = 1; i < done->report.outputs.size(); ++i) {
    const auto& path = done->report.outputs[i];
    out.push_back({fmt::format("reveal-{}-{}", debug, i), path.string(), Message(msg::AppRequest{request::RevealPath{path}})});
  }
  return out;
}

Element button_of(Scope& s, Control c) { return panel_button(s, c.id, std::move(c.label), std::move(c.message)); }

Element note_row(const Scope& s, const core::ReportNote& note) {
  std::vector<Element> items;
  items.push_back(icon("info", 14, s.p.text_secondary));
  items.push_back(paragraph(note.message, 12, s.p.text_secondary, right_card_width(s) - 20));
  return ui::row<Message>(std::move(items)).spacing(4).align_y(ui::Align::Center);
}

// A job's entry; without `whole`, only its title and progress bar (the rest
// is left to rows of their own).
Element entry(Scope& s, const jobs::JobEntry& job, bool whole = true) {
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
  }
  for (Control& c : title_controls(s, job)) title.push_back(button_of(s, std::move(c)));
  std::vector<Element> items;
  items.push_back(ui::row<Message>(std::move(title)).spacing(8).align_y(ui::Align::Center).width(Length::fill()));
  if (unfinished(job.state)) {
    items.push_back(ui::progress_bar<Message>(std::clamp(static_cast<double>(job.progress), 0.0, 1.0)).id("job-bar-" + debug));
  } else if (!whole) {
  } else if (const auto* failed = std::get_if<core::JobFailed>(&job.state)) {
    items.push_back(paragraph(failure_line(s, job, failed->error), 12, s.p.danger, right_card_width(s)).id("job-failure-" + debug));
  } else if (const auto* done = std::get_if<core::JobSucceeded>(&job.state)) {
    const std::vector<core::ReportNote> notes = sorted_notes(*done);
    const bool expanded = s.state.expanded_notes.contains(job.job_id);
    for (std::size_t i = 0; i < notes.size() && (expanded || i == 0); ++i) items.push_back(note_row(s, notes[i]));
    for (Control& c : lower_controls(s, job)) items.push_back(button_of(s, std::move(c)));
  }
  if (whole && !std::holds_alternative<core::JobSucceeded>(job.state) && job.cancel_note) {
    items.push_back(label(std::string(*job.cancel_note), 12, ui::FontWeight::Regular, s.p.text_secondary));
  }
  return ui::column<Message>(std::move(items)).spacing(4).width(Length::fill()).key(debug).id("job-" + debug);
}

// The focus targets of an entry, in the order its controls appear, without
// building it.
void entry_targets(Scope& s, const jobs::JobEntry& job) {
  for (std::vector<Control> part : {title_controls(s, job), lower_controls(s, job)}) {
    for (Control& c : part) {
      if (c.message) s.focus.push_back(FocusTarget{c.id, control_activated(c.id, std::move(*c.message))});
    }
  }
}

// One row's piece of its batch's card: the card's rounded top on the
// batch's first row, its bottom on the last, the sides in between. Cards
// end 2 px inside their rows, so that two batches stand 4 px apart.
class CardSlice final : public ui::CanvasProgram<Message> {
 public:
  CardSlice(bool first, bool last, ui::Color fill, ui::Color border)
      : first_(first), last_(last), fill_(fill), border_(border) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    constexpr double kRadius = 12;
    const double top = first_ ? 2.5 : -2 * kRadius;
    const double bottom = last_ ? bounds.height - 2.5 : bounds.height + 2 * kRadius;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(border_), 1));
    painter.setBrush(color(fill_));
    painter.drawRoundedRect(QRectF(0.5, top, std::max(0.0, bounds.width - 1), std::max(0.0, bottom - top)), kRadius,
                            kRadius);
  }

 private:
  static QColor color(ui::Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
  bool first_, last_;
  ui::Color fill_, border_;
};

// The tally of a batch whose jobs have all ended; none for a single job or
// while one still runs.
std::optional<std::string> tally_of(const std::vector<const jobs::JobEntry*>& visible) {
  const bool all_final = std::none_of(visible.begin(), visible.end(), [](const jobs::JobEntry* j) { return unfinished(j->state); });
  if (visible.size() < 2 || !all_final) return std::nullopt;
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
  return fmt::format("{}", fmt::join(parts, " · "));
}

Element tally_label(const Scope& s, std::uint64_t batch_id, std::string text) {
  return label(std::move(text), 13, ui::FontWeight::SemiBold, s.p.text).id(fmt::format("tally-{}", batch_id));
}

// A row of the long job list, one line of it: a batch's tally, a job's
// title (with its progress bar), a piece of up to two lines of its failure,
// notes or cancel note, or a control under its notes.
struct ListRow {
  enum class Part : std::uint8_t { Tally, Title, Text, Control };
  Part part = Part::Tally;
  std::uint64_t batch_id = 0;
  std::shared_ptr<const jobs::JobEntry> job;
  std::string text;     // the tally, or the lines of a piece of text
  std::string text_id;  // the id of a text row
  bool danger = false;  // a failure, in the error colour
  bool note = false;    // a note's first piece, after the info icon
  bool indent = false;  // a note's further piece, under its first
  std::size_t index = 0;  // of the control
  std::size_t piece = 0;  // the row's place under its job's title
  double height = 0;
  bool first = false, last = false;
};

Element row_content(Scope& s, const ListRow& row) {
  switch (row.part) {
    case ListRow::Part::Tally: break;
    case ListRow::Part::Title: return entry(s, *row.job, false);
    case ListRow::Part::Text: {
      Element text = label(row.text, 12, ui::FontWeight::Regular, row.danger ? s.p.danger : s.p.text_secondary).id(row.text_id);
      if (!row.note && !row.indent) return text;
      std::vector<Element> items;
      items.push_back(row.note ? icon("info", 14, s.p.text_secondary) : ui::space<Message>(Length::fixed(14), Length::shrink()));
      items.push_back(std::move(text));
      return ui::row<Message>(std::move(items)).spacing(4).align_y(ui::Align::Center);
    }
    case ListRow::Part::Control: return button_of(s, lower_controls(s, *row.job).at(row.index));
  }
  return tally_label(s, row.batch_id, row.text);
}

std::string row_key(const ListRow& row) {
  if (row.part == ListRow::Part::Tally) return fmt::format("tally-row-{}", row.batch_id);
  if (row.part == ListRow::Part::Title) return "row-" + job_debug(row.job->job_id);
  return fmt::format("row-{}-{}", job_debug(row.job->job_id), row.piece);
}

// The rows of a job, in the order its entry shows them.
void add_job_rows(const Scope& s, std::uint64_t batch_id, const jobs::JobEntry& job, std::vector<ListRow>& rows) {
  constexpr double kLine = 16;  // 12 px at line height 1.3
  auto shared = std::make_shared<const jobs::JobEntry>(job);
  const std::string debug = job_debug(job.job_id);
  ListRow title;
  title.part = ListRow::Part::Title;
  title.batch_id = batch_id;
  title.job = shared;
  title.height = unfinished(job.state) ? 30 + 4 + 6 : 30;
  rows.push_back(title);
  const std::size_t begin = rows.size();
  // Up to two lines a row.
  auto add_text = [&](std::string_view text, double width, bool danger, bool note, std::string id) {
    const std::string wrapped = wrap_text(text, 12, width);
    std::size_t start = 0;
    bool first = true;
    while (start <= wrapped.size()) {
      std::size_t end = wrapped.find('\n', start);
      if (end != std::string::npos) end = wrapped.find('\n', end + 1);
      const std::size_t stop = std::min(end, wrapped.size());
      ListRow row;
      row.part = ListRow::Part::Text;
      row.batch_id = batch_id;
      row.job = shared;
      row.text = wrapped.substr(start, stop - start);
      row.text_id = first ? std::move(id) : std::string();
      row.danger = danger;
      row.note = note && first;
      row.indent = note && !first;
      const auto lines = 1 + static_cast<std::size_t>(std::count(row.text.begin(), row.text.end(), '\n'));
      row.height = std::max(row.note ? 19.0 : 0.0, kLine * static_cast<double>(lines));
      rows.push_back(std::move(row));
      first = false;
      start = stop + 1;
    }
  };
  if (const auto* failed = std::get_if<core::JobFailed>(&job.state)) {
    add_text(failure_line(s, job, failed->error), right_card_width(s), true, false, "job-failure-" + debug);
  } else if (const auto* done = std::get_if<core::JobSucceeded>(&job.state)) {
    const std::vector<core::ReportNote> notes = sorted_notes(*done);
    const bool expanded = s.state.expanded_notes.contains(job.job_id);
    for (std::size_t i = 0; i < notes.size() && (expanded || i == 0); ++i) {
      add_text(notes[i].message, right_card_width(s) - 20, false, true, {});
    }
    const std::size_t controls = lower_controls(s, job).size();
    for (std::size_t i = 0; i < controls; ++i) {
      ListRow row;
      row.part = ListRow::Part::Control;
      row.batch_id = batch_id;
      row.job = shared;
      row.index = i;
      row.height = 30;
      rows.push_back(std::move(row));
    }
  }
  if (!std::holds_alternative<core::JobSucceeded>(job.state) && job.cancel_note) {
    add_text(*job.cancel_note, right_card_width(s), false, false, {});
  }
  for (std::size_t i = begin; i < rows.size(); ++i) rows[i].piece = i - begin + 1;
}

// Past this many jobs the list is a virtual list: only the rows in view are
// built and mounted.
constexpr std::size_t kPlainJobs = 24;
constexpr double kListHeight = 192;
// What the list keeps when the options beside it need the room: a batch's
// tally and one job.
constexpr float kLeastListHeight = 96;

// The long list: rows all as high as the highest line, each carrying its
// slice of the batch's card.
Element virtual_job_list(Scope& s, std::vector<ListRow> rows) {
  double content = 30;
  for (const ListRow& row : rows) {
    content = std::max(content, row.height);
    if (row.part == ListRow::Part::Title) entry_targets(s, *row.job);
  }
  const auto row_height = static_cast<float>(std::ceil(content + 10));
  struct Kept {
    PanelViewInput in;
    look::AppPalette p;
    std::optional<FlaggedInputs> flagged;
    std::shared_ptr<const std::map<InputId, core::IntakeRecord>> records;
    std::vector<ListRow> rows;
  };
  const double total = static_cast<double>(rows.size()) * row_height;
  auto kept = std::make_shared<const Kept>(Kept{s.in, s.p, s.flagged, s.records, std::move(rows)});
  const std::size_t count = kept->rows.size();
  return ui::virtual_list<Message>(count, row_height, [kept](std::size_t i) {
           if (i >= kept->rows.size()) return ui::space<Message>();
           std::vector<FocusTarget> unused;
           Scope scope{kept->in, *kept->in.state, kept->p, unused, kept->flagged, kept->records};
           const ListRow& row = kept->rows[i];
           Element content = row_content(scope, row);
           std::vector<Element> layers;
           layers.push_back(ui::canvas<Message>(std::make_shared<CardSlice>(row.first, row.last, kept->p.surface, kept->p.border),
                                                Length::fill(), Length::fill()));
           layers.push_back(ui::container<Message>(std::move(content))
                                .padding(ui::Padding{0, 12, 0, 12})
                                .width(Length::fill())
                                .height(Length::fill())
                                .align_y(ui::Align::Center));
           return ui::stack<Message>(std::move(layers))
               .width(Length::fill())
               .height(Length::fill())
               .key(row_key(row));
         })
      .height(Length::fixed(static_cast<float>(std::min(kListHeight, total))))
      .id("job-scroll");
}

}  // namespace

std::optional<Element> job_list(Scope& s) {
  if (s.in.job_list == nullptr) return std::nullopt;
  struct Batch {
    std::uint64_t batch_id;
    std::vector<const jobs::JobEntry*> visible;
    std::optional<std::string> tally;
  };
  std::vector<Batch> batches;
  bool any_finished = false;
  std::size_t jobs_shown = 0;
  for (const jobs::JobGroup& group : s.in.job_list->groups) {
    Batch batch{group.batch_id, {}, std::nullopt};
    for (const jobs::JobEntry& job : group.jobs) {
      if (!s.state.hidden_jobs.contains(job.job_id)) batch.visible.push_back(&job);
    }
    if (batch.visible.empty()) continue;
    any_finished = any_finished || std::any_of(batch.visible.begin(), batch.visible.end(),
                                               [](const jobs::JobEntry* j) { return !unfinished(j->state); });
    batch.tally = tally_of(batch.visible);
    jobs_shown += batch.visible.size();
    batches.push_back(std::move(batch));
  }
  if (batches.empty()) return std::nullopt;
  std::optional<Element> list;
  double height = 0;
  if (jobs_shown > kPlainJobs) {
    std::vector<ListRow> rows;
    for (const Batch& batch : batches) {
      const std::size_t begin = rows.size();
      if (batch.tally) {
        ListRow tally;
        tally.batch_id = batch.batch_id;
        tally.text = *batch.tally;
        tally.height = 17;
        rows.push_back(std::move(tally));
      }
      for (const jobs::JobEntry* job : batch.visible) add_job_rows(s, batch.batch_id, *job, rows);
      rows[begin].first = true;
      rows.back().last = true;
    }
    list = virtual_job_list(s, std::move(rows));
    height = kListHeight;
  } else {
    std::vector<Element> cards;
    for (const Batch& batch : batches) {
      std::vector<Element> items;
      if (batch.tally) {
        items.push_back(tally_label(s, batch.batch_id, *batch.tally));
        height += 20;
      }
      for (const jobs::JobEntry* job : batch.visible) {
        items.push_back(entry(s, *job));
        height += 52;
      }
      height += 32;
      cards.push_back(ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8).width(Length::fill()))
                          .padding(ui::Padding::all(12))
                          .width(Length::fill())
                          .style(style_panel_card(s.in.theme))
                          .key(fmt::format("batch-{}", batch.batch_id)));
    }
    list = ui::scrollable<Message>(ui::column<Message>(std::move(cards)).spacing(8).width(Length::fill())).id("job-scroll");
  }
  // The jobs' controls come before "Clear finished" in the focus order.
  std::vector<Element> column;
  if (any_finished) {
    column.push_back(panel_button(s, "clear", "Clear finished",
                                  s.in.submitting ? std::nullopt
                                                  : std::optional<Message>(msg::AppRequest{request::ClearFinished{}})));
  }
  column.push_back(ui::container<Message>(std::move(*list))
                       .width(Length::fill())
                       .height(Length::fixed(static_cast<float>(std::min(kListHeight, height))))
                       .yields_to(kLeastListHeight)
                       .id("job-list"));
  return ui::column<Message>(std::move(column)).spacing(12).width(Length::fill());
}

}  // namespace quorvanta::desktop::panel::view
