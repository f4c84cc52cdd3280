/*
 * Turns the job list into the scrollable results page and its one-line summary, keeping no state
 * between calls. Both entry points first narrow the list to the groups of one batch, or take them
 * all, and then tally the jobs in them. The tallies choose the header glyph, the summary wording
 * and whether the header offers an output to show. The page then sorts pointers to the jobs by
 * urgency and builds a row from each. Groups, jobs and reports are borrowed from the list by
 * pointer, so the list must not change while a call runs.
 */
#include "desktop/hud/results_page.h"

#include <algorithm>

#include "desktop/jobs/failure_text.h"

// GCC 12 reports the inactive alternatives of the small message variant as
// uninitialised when it inlines the element copies (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quorvanta::desktop::hud {
namespace {

using jobs::JobEntry;
using ui::Length;

// True when at least one note tells of content left out or an item that failed inside a job that
// itself succeeded. Notes with other codes do not count, and a report without notes gives false.
// The tallies, the sort order and the row glyph share this test so that they agree about a job.
bool attention(const core::OperationReport& report) {
  return std::any_of(report.notes.begin(), report.notes.end(), [](const core::ReportNote& n) {
    return n.code == core::ReportNoteCode::SheetsSkipped || n.code == core::ReportNoteCode::PagesIgnored ||
           n.code == core::ReportNoteCode::EntriesSkipped || n.code == core::ReportNoteCode::ItemFailed;
  });
}

// Null means that the job has not succeeded, whether it is waiting, running, failed or canceled,
// so callers also use this as their success test. The pointer leads into the job's own state and
// is valid only as long as that state is.
const core::OperationReport* report_of(const JobEntry& job) {
  const auto* done = std::get_if<core::JobSucceeded>(&job.state);
  return done ? &done->report : nullptr;
}

// The tallies overlap and need not add up to the number of jobs. A job with outputs and a
// skipped-sheets note adds to both saved and attention, while a success without outputs or notes
// adds to neither.
struct Counts {
  std::uint64_t saved = 0, attention = 0, failed = 0, canceled = 0, jobs = 0;
  bool active = false;
  std::optional<std::string> reveal;
};

// The groups the page shows, in list order.
std::vector<const jobs::JobGroup*> shown_groups(const jobs::JobList& list, std::optional<jobs::BatchId> batch) {
  std::vector<const jobs::JobGroup*> groups;
  for (const auto& group : list.groups) {
    // Without a batch every group passes. A batch that matches no group gives an empty vector,
    // which callers must allow for.
    if (!batch || group.batch_id == *batch) groups.push_back(&group);
  }
  return groups;
}

Counts count(const std::vector<const jobs::JobGroup*>& groups) {
  Counts c;
  for (const jobs::JobGroup* group_of : groups) {
    const jobs::JobGroup& group = *group_of;
    for (const JobEntry& job : group.jobs) {
      ++c.jobs;
      if (const auto* report = report_of(job)) {
        if (!report->outputs.empty()) {
          // Counts jobs with outputs, not files: one job that wrote three files adds 1.
          ++c.saved;
          // The first output met in list order is kept and later ones leave it alone. The header
          // button therefore need not match the topmost row, because the rows are sorted
          // afterwards.
          if (!c.reveal) c.reveal = report->outputs.front().string();
        }
        if (attention(*report)) ++c.attention;
      }
      if (std::holds_alternative<core::JobFailed>(job.state)) ++c.failed;
      if (std::holds_alternative<core::JobCancelled>(job.state)) ++c.canceled;
      if (!core::job_state_finished(job.state)) c.active = true;
    }
  }
  return c;
}

// Sort rank of a row, lowest first: 0 for failed jobs, 2 for successes that need no attention, and
// 1 for the rest, which covers unfinished and canceled jobs and successes with a note that needs
// attention.
int order_key(const JobEntry& job) {
  if (std::holds_alternative<core::JobFailed>(job.state)) return 0;
  if (const auto* report = report_of(job); report && !attention(*report)) return 2;
  return 1;
}

HudElement text(std::string value, float size, ui::FontWeight weight, ui::Color color) {
  return ui::text<HudViewMessage>(std::move(value)).font(hud_font(size, weight)).color(color);
}

// A button's label takes its colour from the button's style.
HudElement button_label(std::string value, float size, ui::FontWeight weight) {
  return ui::text<HudViewMessage>(std::move(value)).font(hud_font(size, weight));
}

std::string output_names(const core::OperationReport& report) {
  std::string names;
  for (const auto& output : report.outputs) {
    if (!names.empty()) names += ", ";
    names += jobs::path_file_name(output);
  }
  return names;
}

// The part of the row's line after the input names. A success with outputs a.pdf and b.pdf gives "
// → a.pdf, b.pdf", without their folders. Each text brings its own leading space, because the row
// that joins it to the names sets no spacing.
std::string state_text(const JobEntry& job) {
  if (const auto* report = report_of(job)) {
    return report->outputs.empty() ? " · completed" : " → " + output_names(*report);
  }
  if (std::holds_alternative<core::JobFailed>(job.state)) return " · failed";
  if (std::holds_alternative<core::JobCancelled>(job.state)) return " · canceled";
  return " · " + jobs::job_stage_word(job.state);
}

// The notes must not be empty, since the collapsed form reads the first one unconditionally. With
// a single note both forms show the same text and neither gets a button.
HudElement notes_block(const std::vector<core::ReportNote>& notes, const HudLook& look) {
  auto more_button = [&](std::string value) {
    return ui::button<HudViewMessage>(text(std::move(value), 12, ui::FontWeight::Regular, look.accent),
                                      HudViewMessage(LeaveResults{}))
        .height(Length::fixed(30))
        .align_y(ui::Align::Center)
        .button_style([look](ui::ButtonStatus s) { return style_hud_more(look, s, look.accent); });
  };
  std::vector<HudElement> collapsed;
  collapsed.push_back(text(notes.front().message, 12, ui::FontWeight::Regular, look.text_secondary));
  std::vector<HudElement> expanded;
  for (const auto& note : notes) expanded.push_back(text(note.message, 12, ui::FontWeight::Regular, look.text_secondary));
  if (notes.size() >= 2) {
    // The first note stays visible when collapsed, so it is left out of the count: three notes
    // give "2 more notes" and two give "1 more note".
    const std::uint64_t more = notes.size() - 1;
    collapsed.push_back(more_button(fmt::format("{} more {}", more, count_word(more, "note", "notes"))).id("notes-more"));
    expanded.push_back(more_button("Show fewer notes").id("notes-fewer"));
  }
  // The buttons' messages never leave the disclosure: they only flip it.
  return ui::disclosure<HudViewMessage>(ui::column<HudViewMessage>(std::move(collapsed)).spacing(4),
                                        ui::column<HudViewMessage>(std::move(expanded)).spacing(4));
}

HudElement job_row(const JobEntry& job, const InputNames& names, const HudLook& look, bool can_reveal) {
  // This starting glyph remains for a job that has not succeeded, failed or been canceled; the
  // branches below replace it for those three.
  HudElement glyph = hud_glyph(kGlyphInfo, 18, look.accent);
  const auto* report = report_of(job);
  if (report) {
    glyph = attention(*report) ? hud_glyph(kGlyphInfo, 18, look.text_secondary)
                               : hud_glyph(kGlyphCircleCheck, 18, look.success);
  } else if (std::holds_alternative<core::JobFailed>(job.state)) {
    glyph = hud_glyph(kGlyphCircleAlert, 18, look.danger);
  } else if (std::holds_alternative<core::JobCancelled>(job.state)) {
    glyph = hud_glyph(kGlyphCanceled, 18, look.text_secondary);
  }

  std::string inputs;
  for (jobs::InputId id : job.inputs) {
    const auto it = names.find(id);
    // An input without a known name is left out. The separator depends on the text gathered so
    // far, not on the position, so inputs a, unnamed, c read "a, c" with no stray comma.
    if (it == names.end()) continue;
    if (!inputs.empty()) inputs += ", ";
    inputs += it->second;
  }
  std::vector<HudElement> line;
  line.push_back(text(inputs, 13, ui::FontWeight::SemiBold, look.text));
  line.push_back(text(state_text(job), 13, ui::FontWeight::Regular, look.text).width(Length::fill()));

  std::vector<HudElement> column;
  column.push_back(ui::row<HudViewMessage>(std::move(line)).width(Length::fill()).id("result-line"));
  if (const auto* failed = std::get_if<core::JobFailed>(&job.state)) {
    column.push_back(text(jobs::job_failure_text(failed->error), 12, ui::FontWeight::Regular, look.text_secondary)
                         .id("result-failure"));
  }
  // The check for empty notes is what notes_block relies on.
  if (report && !report->notes.empty()) column.push_back(notes_block(report->notes, look));
  if (job.cancel_note) {
    column.push_back(text(std::string(*job.cancel_note), 12, ui::FontWeight::Regular, look.text_secondary));
  }
  if (std::holds_alternative<core::JobQueued>(job.state) || std::holds_alternative<core::JobRunning>(job.state)) {
    column.push_back(ui::button<HudViewMessage>(button_label("Cancel", 13, ui::FontWeight::Medium),
                                                HudViewMessage(HudMessage::cancel_job(job.job_id)))
                         .padding(ui::Padding::symmetric(0, 12))
                         .height(Length::fixed(30))
                         .align_y(ui::Align::Center)
                         .button_style([look](ui::ButtonStatus s) { return look.button(s, 1.0F, 4); })
                         .id("result-cancel"));
  }

  std::vector<HudElement> parts;
  parts.push_back(std::move(glyph));
  parts.push_back(ui::column<HudViewMessage>(std::move(column)).spacing(4).width(Length::fill()));
  // The button passes on only the first output, even when the line above names several. It is left
  // out when the job saved nothing or no file manager is available.
  if (report && !report->outputs.empty() && can_reveal) {
    parts.push_back(ui::button<HudViewMessage>(hud_glyph(kGlyphFolderSearch, 18, look.text),
                                               HudViewMessage(HudMessage::reveal(report->outputs.front().string())))
                        .width(Length::fixed(28))
                        .height(Length::fixed(28))
                        .align_x(ui::Align::Center)
                        .align_y(ui::Align::Center)
                        .button_style([look](ui::ButtonStatus s) { return style_hud_link(look, s, 1.0F); })
                        .tooltip("Show in Files")
                        .id("result-reveal"));
  }
  return ui::container<HudViewMessage>(ui::row<HudViewMessage>(std::move(parts)).spacing(12).width(Length::fill()))
      .padding(ui::Padding::symmetric(10, 16))
      .width(Length::fill())
      .id(result_row_id(job.job_id))
      .key(result_row_id(job.job_id));
}

}  // namespace

// Rows take their id from here and results_scroll_task searches for the same string, so a change
// of format has to stay in this one place.
std::string result_row_id(jobs::JobId job) { return fmt::format("hud-result-JobId({})", job); }

std::string results_summary(const jobs::JobList& list, std::optional<jobs::BatchId> batch) {
  const std::vector<const jobs::JobGroup*> groups = shown_groups(list, batch);
  const Counts c = count(groups);
  // A lone job is described by its own state instead of by numbers. The loops pass over groups
  // without jobs and return at the first job, so the lines after them serve zero jobs or several.
  if (c.jobs == 1) {
    for (const jobs::JobGroup* group : groups) {
      for (const JobEntry& job : group->jobs) {
        if (const auto* report = report_of(job)) {
          return report->outputs.empty() ? "Completed" : "Saved " + jobs::path_file_name(report->outputs.front());
        }
        if (std::holds_alternative<core::JobFailed>(job.state)) return "Nothing was saved · 1 failed";
        if (std::holds_alternative<core::JobCancelled>(job.state)) return "Canceled · nothing was saved";
        return jobs::job_stage_word(job.state);
      }
    }
  }
  // The order sets the priority: failures hide running jobs, and running jobs hide cancellations.
  // One saved, one failed and one running job read "1 saved · 1 failed"; an empty list falls
  // through to "0 saved".
  if (c.failed > 0) return fmt::format("{} saved · {} failed", c.saved, c.failed);
  if (c.active) return fmt::format("{} saved · in progress", c.saved);
  if (c.canceled > 0) return fmt::format("{} saved · {} canceled", c.saved, c.canceled);
  return fmt::format("{} saved", c.saved);
}

HudElement results_page_view(const jobs::JobList& list, const InputNames& names, const HudLook& look,
                             std::optional<jobs::BatchId> batch) {
  const std::vector<const jobs::JobGroup*> groups = shown_groups(list, batch);
  const Counts c = count(groups);
  HudElement glyph = hud_glyph(kGlyphInfo, 22, look.text_secondary);
  // Attention weighs as much as failure here. A single saved job with a skipped-entries note has
  // failed 0 and attention 1, so the header shows the alert glyph although the file was saved.
  if (c.failed + c.attention > 0) {
    glyph = hud_glyph(kGlyphCircleAlert, 22, look.danger);
  } else if (c.saved > 0) {
    glyph = hud_glyph(kGlyphCircleCheck, 22, look.success);
  }
  // With several groups the last one in the list names the page. The empty check must come first,
  // because back() on an empty vector is undefined.
  const std::string title = groups.empty() ? "Results" : groups.back()->title;

  std::vector<HudElement> back_content;
  // Built directly instead of through hud_glyph, which needs a fixed colour; without one the
  // chevron follows the button's style as its label does.
  back_content.push_back(ui::text<HudViewMessage>(glyph_text(kGlyphChevronLeft))
                             .font(ui::Font{"lucide", ui::FontWeight::Regular, 18, 1.3F}));
  back_content.push_back(button_label("Back", 13, ui::FontWeight::Medium));
  auto back = ui::button<HudViewMessage>(ui::row<HudViewMessage>(std::move(back_content)).spacing(8),
                                         HudViewMessage(LeaveResults{}))
                  .padding(ui::Padding::symmetric(0, 12))
                  .height(Length::fixed(34))
                  .align_y(ui::Align::Center)
                  .button_style([look](ui::ButtonStatus s) { return look.button(s, 1.0F, 4); })
                  .id("results-back");

  std::vector<HudElement> title_line;
  title_line.push_back(std::move(glyph));
  title_line.push_back(text(title, 22, ui::FontWeight::Bold, look.text).id("results-title"));
  std::vector<HudElement> block;
  block.push_back(ui::row<HudViewMessage>(std::move(title_line)).spacing(12));
  // The summary tallies the same list and batch again, so its numbers agree with the glyph chosen
  // above.
  block.push_back(text(results_summary(list, batch), 14, ui::FontWeight::Regular, look.text_secondary).id("results-summary"));
  std::vector<HudElement> header;
  header.push_back(ui::column<HudViewMessage>(std::move(block)).spacing(8));
  if (c.reveal && !list.file_manager_missing) {
    header.push_back(ui::button<HudViewMessage>(button_label("Show in Files", 13, ui::FontWeight::SemiBold),
                                                HudViewMessage(HudMessage::reveal(*c.reveal)))
                         .padding(ui::Padding::symmetric(0, 12))
                         .height(Length::fixed(34))
                         .align_y(ui::Align::Center)
                         .button_style([look](ui::ButtonStatus s) { return look.button(s, 1.0F, 2); })
                         .id("results-show-in-files"));
  }

  std::vector<const JobEntry*> entries;
  for (const jobs::JobGroup* group : groups) {
    for (const JobEntry& job : group->jobs) entries.push_back(&job);
  }
  // The sort has to be stable so that jobs of equal rank keep their list order. Saved, failed A,
  // running, failed B becomes failed A, failed B, running, saved.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const JobEntry* a, const JobEntry* b) { return order_key(*a) < order_key(*b); });
  std::vector<HudElement> rows;
  for (const JobEntry* job : entries) rows.push_back(job_row(*job, names, look, !list.file_manager_missing));

  std::vector<HudElement> page;
  page.push_back(std::move(back));
  page.push_back(ui::row<HudViewMessage>(std::move(header)).spacing(12).id("results-header"));
  page.push_back(ui::column<HudViewMessage>(std::move(rows)).width(Length::fill()).id("hud-result-list"));
  auto content = ui::column<HudViewMessage>(std::move(page))
                     .spacing(16)
                     .padding(ui::Padding::all(32))
                     .width(Length::fill());
  // results_scroll_task addresses the page by this id, so the two strings must stay the same.
  return ui::scrollable<HudViewMessage>(std::move(content)).id("hud-results");
}

}  // namespace quorvanta::desktop::hud
