/*
 * Rebuilds the HUD's rows from the job list and decides which finished batches deserve feedback. A
 * batch has to be tracked first; refresh_hud_rows then counts its jobs, fills a running or a
 * finished row, applies the fade and drops what is no longer visible. Rows are made anew at each
 * refresh, so whatever must last between refreshes, such as hover, dismissal, fade start and
 * progress samples, lives in HudState's row memory under the row's key. That memory is pruned at
 * the end of the refresh, after the batch list and the notice it depends on.
 */
#include "desktop/jobs/hud_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/error/refusal.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/texts/labels.h"
#include "core/texts/path_name.h"
#include "desktop/jobs/failure_text.h"

namespace quorvanta::desktop::jobs {
namespace {

using std::chrono::duration;

constexpr double kFadeHoldSeconds = 4.0;
constexpr double kFadeSeconds = 0.15;

// A span that would be negative counts as zero, so a `now` older than a stored sample does no harm
// to the sums built on it.
double seconds_between(Instant from, Instant to) {
  return std::max(0.0, duration<double>(to - from).count());
}

bool is_active(const core::JobState& state) { return !core::job_state_finished(state); }

const core::IntakeRecord* registered(const core::PinnedInputs& registry, InputId id) {
  return core::find_pinned_input(registry, id);
}

// The file name of a job's first input as registered.
std::optional<std::string> first_input_name(const JobEntry& job, const core::PinnedInputs& registry) {
  if (job.inputs.empty()) return std::nullopt;
  const core::IntakeRecord* record = registered(registry, job.inputs.front());
  if (!record) return std::nullopt;
  return path_file_name(record->path);
}

// The extension of a file name: none without a dot, for a name whose only dot
// is its first character, and for "..".
std::optional<std::string_view> name_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

// The badge is the format's display name when the extension is known to the format table, and
// "FILE" for a name without an extension or with an unknown one.
std::string badge_for(std::string_view subject) {
  if (const auto ext = name_extension(subject)) {
    if (const auto format = core::format_id_from_extension(*ext)) {
      return std::string(core::format_display_name(format->as_str()));
    }
  }
  return "FILE";
}

// Percentage with no decimals, ties to even.
std::string percent(double fraction) {
  // std::nearbyint follows the current rounding mode, which by default sends ties to even: 0.125
  // gives 12 and 0.375 gives 38.
  return fmt::format("{}", static_cast<long long>(std::nearbyint(fraction * 100.0)));
}

// Returns the name only if the title really ends with it, so a title_file_name that is set can be
// relied on as a suffix of the title.
std::optional<std::string> ending_with(const std::string& title, const std::string& name) {
  if (!name.empty() && title.ends_with(name)) return name;
  return std::nullopt;
}

std::string words_count(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// An input that is not registered, or has no detected format, is not a photo.
bool is_photo(const core::PinnedInputs& registry, InputId id) {
  const core::IntakeRecord* record = registered(registry, id);
  if (!record || !record->format) return false;
  const std::string_view f = record->format->as_str();
  return f == "jpg" || f == "png" || f == "jxl" || f == "webp";
}

std::optional<std::string> remaining_time(HudRowMemory& memory, const core::JobState& state, float f,
                                          Instant now) {
  const bool eligible = std::holds_alternative<core::JobRunning>(state) && f > 0.0F && f < 1.0F;
  if (!eligible) {
    memory.eta_first.reset();
    memory.eta_last.reset();
    return std::nullopt;
  }
  // Progress that falls below the last mark makes the old start useless, so the first sample is
  // taken again from here. The last mark itself stays, which keeps moving the start until progress
  // has caught up with it.
  if (memory.eta_last && (now < memory.eta_last->at || f < memory.eta_last->fraction)) {
    memory.eta_first.reset();
  }
  if (!memory.eta_first) memory.eta_first = EtaSample{now, f};
  // Replaced only when the fraction grows, so its time says when progress was last made. The stall
  // test below depends on that.
  if (!memory.eta_last || f > memory.eta_last->fraction) memory.eta_last = EtaSample{now, f};
  const double elapsed = seconds_between(memory.eta_first->at, now);
  // An estimate needs two seconds of observation, some growth since the first sample, and a rise
  // within the last two seconds. Without the last condition a stalled job would show a time that
  // grows with every refresh.
  if (elapsed < 2.0 || !(f > memory.eta_first->fraction) || seconds_between(memory.eta_last->at, now) > 2.0) {
    return std::nullopt;
  }
  const double remaining =
      std::max(0.0, elapsed * (1.0 - static_cast<double>(f)) /
                        (static_cast<double>(f) - static_cast<double>(memory.eta_first->fraction)));
  if (std::isinf(remaining)) return std::nullopt;
  if (remaining < 60.0) {
    // Rounded to steps of five seconds and never below five: 12 s shows as 10 and 1 s as 5. From
    // 60 s on, whole minutes are used, so 90 s reads "about 2 min left".
    const double seconds = std::max(5.0, std::round(remaining / 5.0) * 5.0);
    return fmt::format("about {} s left", static_cast<long long>(seconds));
  }
  const double minutes = std::max(1.0, std::round(remaining / 60.0));
  return fmt::format("about {} min left", static_cast<long long>(minutes));
}

// An unknown sum stays unknown through later additions. The comparison is made before adding,
// because an unsigned sum would wrap silently.
std::optional<std::uint64_t> checked_add(std::optional<std::uint64_t> sum, std::uint64_t value) {
  if (!sum || *sum > std::numeric_limits<std::uint64_t>::max() - value) return std::nullopt;
  return *sum + value;
}

std::string location_text(const std::vector<std::filesystem::path>& outputs, const JobEntry* current,
                          const core::PinnedInputs& registry, bool several) {
  // Copying paths, opening a terminal: nothing was written, so nothing waits
  // to be shown in the file manager.
  if (outputs.empty()) return "Done";
  // Only the first output decides the place shown, and it is compared with the folder of the
  // current job's first input.
  const std::filesystem::path folder = outputs.front().parent_path();
  if (current && !current->inputs.empty()) {
    if (const core::IntakeRecord* input = registered(registry, current->inputs.front())) {
      if (input->path.parent_path() == folder) return std::string(core::beside_originals_text(several));
    }
  }
  // An output path without a folder part leaves no location to name.
  if (folder.empty()) return "Ready to reveal";
  return core::utf8_lossy(folder.string());
}

// Gives the text after the location: " · folder" if any output is a folder, nothing if any
// output's size is unknown or the sum overflows, otherwise the total. The "(was …)" part is added
// only when the size of every distinct input is known, since a partial sum would make a misleading
// comparison.
std::string size_text(const HudState& hud, const std::vector<std::filesystem::path>& outputs,
                      const JobGroup& group, const core::PinnedInputs& registry) {
  std::optional<std::uint64_t> sum = 0;
  // A pass of its own, so a folder is found even when an output before it has no known size.
  for (const auto& output : outputs) {
    const auto fact = hud.output_facts.find(output.string());
    if (fact != hud.output_facts.end() && fact->second.is_folder) return " · folder";
  }
  for (const auto& output : outputs) {
    const auto fact = hud.output_facts.find(output.string());
    sum = fact == hud.output_facts.end() || !fact->second.size ? std::nullopt
                                                                : checked_add(sum, *fact->second.size);
    if (!sum) return {};
  }
  std::string text = " · " + core::format_byte_size(*sum);
  std::set<InputId> seen;
  std::optional<std::uint64_t> was = 0;
  for (const JobEntry& job : group.jobs) {
    for (InputId id : job.inputs) {
      // An input used by several jobs counts once: two jobs on the same 5 MB file give "was 5 MB",
      // not 10.
      if (!seen.insert(id).second) continue;
      const core::IntakeRecord* record = registered(registry, id);
      if (!record) return text;
      if (record->is_directory) {
        const auto contents = hud.folder_contents.find(id);
        if (contents == hud.folder_contents.end()) return text;
        was = checked_add(was, contents->second);
      } else {
        was = checked_add(was, record->size);
      }
      if (!was) return text;
    }
  }
  // `was` holds a value here, because the loop returns as soon as it becomes unknown.
  if (!seen.empty()) text += fmt::format(" (was {})", core::format_byte_size(*was));
  return text;
}

// The job must be in the failed state, since the pointer is used unchecked; finished_row passes
// first_failed, which gather sets for failed jobs only. In a batch of several the line names the
// file, because the row's title does not.
std::string failed_line(const JobEntry& job, bool several, const core::PinnedInputs& registry) {
  const auto* failed = std::get_if<core::JobFailed>(&job.state);
  const core::Error& error = failed->error;
  if (!several) return job_failure_text(error);
  // These sentences go out without the name prefix added below. The test mirrors the one in
  // job_failure_text.
  if (error.operation == "remove background" &&
      (error.detail.starts_with("Couldn’t find a subject in ") ||
       error.detail.starts_with("Couldn’t find a person in "))) {
    return job_failure_text(error);
  }
  // The registered input's name comes first, then the name from the error's path, then the word
  // "file".
  const std::string name =
      first_input_name(job, registry).value_or(core::user_file_name(error.path).value_or(std::string("file")));
  // A refusal's sentence says what to try for that file; the general advice
  // for a damaged file would say less, or the wrong thing.
  if (error.kind == core::ErrorKind::DecodeFailed && !core::is_refusal(error)) {
    return fmt::format("Couldn’t read {}. Try exporting it again.", name);
  }
  return fmt::format("{}: {}", name, job_failure_text(error));
}

// Any of these four notes turns a batch without failed jobs into "Partly done" in finished_row.
bool has_attention_note(const core::OperationReport& report) {
  return std::any_of(report.notes.begin(), report.notes.end(), [](const core::ReportNote& n) {
    return n.code == core::ReportNoteCode::SheetsSkipped || n.code == core::ReportNoteCode::PagesIgnored ||
           n.code == core::ReportNoteCode::EntriesSkipped || n.code == core::ReportNoteCode::ItemFailed;
  });
}

// Counts and picks for one batch. The two pointers refer into the JobGroup passed to gather, so
// they are good only while that group stays unchanged.
struct GroupFacts {
  std::uint64_t n = 0;
  bool single = true;
  std::uint64_t succeeded = 0, failed = 0, canceled = 0, finished = 0;
  const JobEntry* current = nullptr;
  const JobEntry* first_failed = nullptr;
  std::string subject = "file";
};

GroupFacts gather(const JobGroup& group, const core::PinnedInputs& registry) {
  GroupFacts g;
  // Jobs already removed from the list still count toward the total and as finished: three listed
  // and two removed make n 5, with finished starting at 2. They are in none of the succeeded,
  // failed or canceled counts.
  g.n = group.jobs.size() + group.removed_jobs;
  g.single = g.n <= 1;
  g.finished = group.removed_jobs;
  for (const JobEntry& job : group.jobs) {
    if (std::holds_alternative<core::JobSucceeded>(job.state)) ++g.succeeded;
    if (std::holds_alternative<core::JobFailed>(job.state)) {
      ++g.failed;
      if (!g.first_failed) g.first_failed = &job;
    }
    if (std::holds_alternative<core::JobCancelled>(job.state)) ++g.canceled;
    if (core::job_state_finished(job.state)) ++g.finished;
    if (!g.current && is_active(job.state)) g.current = &job;
  }
  // With no active job left, the first listed one supplies the subject. `current` stays null only
  // for a group without listed jobs.
  if (!g.current && !group.jobs.empty()) g.current = &group.jobs.front();
  if (g.current) {
    if (auto name = first_input_name(*g.current, registry)) g.subject = std::move(*name);
  }
  return g;
}

// The tag tells "no job" apart from a job whose id is 0.
RowJobKey key_of(const JobEntry* job) { return job ? RowJobKey{1, job->job_id} : RowJobKey{}; }

// Needs g.current to be set, which holds because build_row comes here only when a listed job is
// active.
void unfinished_row(HudRow& row, const JobGroup& group, const GroupFacts& g, HudRowMemory& memory,
                    const core::PinnedInputs& registry, Instant now) {
  if (group.title.starts_with("Convert ") && group.title.find(" to ") != std::string::npos) {
    // The last " to " is used, since a file name may contain one too: "Convert how to fly.png to
    // WEBP" yields "WEBP".
    const std::string target = group.title.substr(group.title.rfind(" to ") + 4);
    if (g.single) {
      row.title = "Converting to " + target;
    } else {
      // The title says "photos" only if the listed jobs have at least one input and all of them
      // pass is_photo.
      bool photos = true;
      bool any = false;
      for (const JobEntry& job : group.jobs) {
        for (InputId id : job.inputs) {
          any = true;
          photos = photos && is_photo(registry, id);
        }
      }
      row.title = fmt::format("Converting {} {} to {}", g.n, photos && any ? "photos" : "files", target);
    }
  } else {
    row.title = group.title;
  }
  row.title_file_name = ending_with(row.title, g.subject);
  row.state = HudRowState::Running;
  const JobEntry& current = *g.current;
  if (g.single) {
    row.status = g.subject;
    row.key = key_of(&current);
    row.cancel_message = CancelTarget{CancelTarget::Kind::Job, current.job_id};
    const float f = current.progress;
    // The fraction is copied even when has_progress is false, so a reader has to check the flag
    // before using it.
    row.has_progress = std::holds_alternative<core::JobRunning>(current.state) && std::isfinite(f) && f > 0.0F;
    row.progress = f;
    row.detail = job_stage_word(current.state);
    if (row.has_progress) row.detail = fmt::format("{}% · {}", percent(f), row.detail);
    // A cancel note replaces the percentage and stage word set just above, so this order matters.
    if (current.cancel_note) row.detail = std::string(*current.cancel_note);
    // Once the job is committing it is too late to cancel, so the row offers no cancel target.
    if (std::holds_alternative<core::JobCommitting>(current.state)) row.cancel_message.reset();
    if (auto eta = remaining_time(memory, current.state, f, now)) row.status += " · " + *eta;
    return;
  }
  row.status = fmt::format("{} of {} · {}", g.finished, g.n, g.subject);
  row.has_progress = true;
  // Counts whole finished jobs and ignores the current job's own fraction: 3 of 8 gives 0.375,
  // shown as "38%". n is at least 2 here, so the division is sound.
  row.progress = static_cast<float>(static_cast<double>(g.finished) / static_cast<double>(g.n));
  row.detail = fmt::format("{}% · {}", percent(static_cast<double>(g.finished) / static_cast<double>(g.n)),
                           job_stage_word(current.state));
  if (g.canceled != 0) row.detail += fmt::format(" · {} canceled", g.canceled);
  row.cancel_message = CancelTarget{CancelTarget::Kind::Batch, group.batch_id};
  // A failure takes the key even while other jobs still run, so the row's details lead to it.
  row.key = key_of(g.first_failed ? g.first_failed : &current);
}

// The outcome is settled in order of weight: a failed job first, then an attention note, then a
// canceled job, and success only if none of these applies. Outputs and notes are collected from
// succeeded jobs beforehand, because each branch words its text by whether anything was written.
void finished_row(HudRow& row, const HudState& hud, const JobGroup& group, const GroupFacts& g,
                  const core::PinnedInputs& registry) {
  row.key = key_of(g.first_failed ? g.first_failed : (group.jobs.empty() ? nullptr : &group.jobs.front()));
  std::vector<std::filesystem::path> outputs;
  bool attention = false;
  std::optional<std::string> item_failed;
  for (const JobEntry& job : group.jobs) {
    const auto* done = std::get_if<core::JobSucceeded>(&job.state);
    if (!done) continue;
    outputs.insert(outputs.end(), done->report.outputs.begin(), done->report.outputs.end());
    attention = attention || has_attention_note(done->report);
    for (const core::ReportNote& note : done->report.notes) {
      // Only the first such message is kept; it becomes the status line of a "Partly done" row.
      if (!item_failed && note.code == core::ReportNoteCode::ItemFailed) item_failed = note.message;
    }
    for (std::string& note : jobs_report_note_summary(done->report)) row.notes.push_back(std::move(note));
  }
  if (!outputs.empty()) row.reveal_path = outputs.front().string();
  const std::string first_output_name = outputs.empty() ? std::string() : path_file_name(outputs.front());

  bool failure_like = false;
  if (g.failed != 0) {
    failure_like = true;
    // One succeeded job is enough to make the batch partly failed instead of failed.
    row.state = g.succeeded == 0 ? HudRowState::Failed : HudRowState::PartlyFailed;
    if (g.succeeded == 0) {
      row.title = failure_title(group.title, g.single ? g.subject : words_count(g.n, "file", "files"));
    } else {
      row.title = fmt::format("Saved {} of {} · {} failed", g.succeeded, g.n, g.failed);
    }
    row.status = failed_line(*g.first_failed, !g.single, registry);
    // The status line already tells the first failure, so three failed jobs leave 2 here.
    row.more_failures = g.failed - 1;
  } else if (attention) {
    failure_like = true;
    row.title = "Partly done";
    row.state = HudRowState::PartlyFailed;
    row.status = item_failed.value_or("");
  } else if (g.canceled != 0) {
    row.state = HudRowState::Canceled;
    row.title = g.succeeded == 0 ? "Canceled " + g.subject
                                 : fmt::format("Saved {} of {} · {} canceled", g.succeeded, g.n, g.canceled);
    row.status = outputs.empty() ? "Nothing was saved." : "Completed outputs are available to reveal.";
  } else {
    row.state = HudRowState::Succeeded;
    if (g.single) {
      row.title = outputs.empty() ? "Completed" : "Saved " + first_output_name;
    } else {
      row.title = fmt::format("Saved {}", words_count(g.succeeded, "file", "files"));
    }
    row.status = location_text(outputs, g.current, registry, !g.single);
    if (!outputs.empty()) row.status += size_text(hud, outputs, group, registry);
  }
  if (failure_like) {
    if (outputs.empty()) row.status += " Nothing was saved.";
    // The titles of failed and partly done rows do not mention canceled jobs, so their number goes
    // into the detail.
    row.detail = g.canceled != 0 ? fmt::format("{} canceled", g.canceled) : std::string();
  }
  if (g.single) {
    // A saved single file has its output's name in the title, while the other titles use the
    // input's. ending_with then leaves the field empty for titles such as "Partly done".
    const std::string name = row.state == HudRowState::Succeeded && !outputs.empty() ? first_output_name : g.subject;
    row.title_file_name = ending_with(row.title, name);
  }
}

HudRow build_row(HudState& hud, const JobGroup& group, const core::PinnedInputs& registry, Instant now) {
  const GroupFacts g = gather(group, registry);
  HudRow row;
  row.anchor = HudRowKey::batch(group.batch_id);
  row.badge = g.single ? badge_for(g.subject) : std::to_string(g.n);
  // Creates the entry on first sight. References into a std::map survive later insertions, and
  // refresh_hud_rows finds the same entry through the row's anchor.
  HudRowMemory& memory = hud.row_memory[row.anchor];
  const bool unfinished = std::any_of(group.jobs.begin(), group.jobs.end(),
                                      [](const JobEntry& j) { return is_active(j.state); });
  if (unfinished) {
    unfinished_row(row, group, g, memory, registry, now);
  } else {
    // Old samples are dropped so that a batch that becomes active again starts a fresh estimate.
    memory.eta_first.reset();
    memory.eta_last.reset();
    finished_row(row, hud, group, g, registry);
  }
  return row;
}

// Sets the opacity from the row's memory and starts or stops its timer. Only succeeded and
// canceled rows fade; running and failed ones stay opaque until dismissed.
void fade(HudRow& row, HudRowMemory& memory, Instant now) {
  if (memory.dismissed) {
    row.opacity = 0.0F;
    return;
  }
  if (row.state != HudRowState::Succeeded && row.state != HudRowState::Canceled) {
    memory.fade_since.reset();
    row.opacity = 1.0F;
    return;
  }
  // Set before the hover test, so that set_hud_row_hovered has a start time to renew when the
  // pointer leaves.
  if (!memory.fade_since) memory.fade_since = now;
  if (memory.hovered) {
    row.opacity = 1.0F;
    return;
  }
  // Opaque for the first 4 s, then falling to zero within 0.15 s: at 4.075 s the opacity is 0.5.
  // The clamp holds later times at zero.
  const double t = seconds_between(*memory.fade_since, now);
  const double opacity = t <= kFadeHoldSeconds ? 1.0 : 1.0 - (t - kFadeHoldSeconds) / kFadeSeconds;
  row.opacity = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
  // Makes the end of the fade permanent. Otherwise a later hover would bring the row back at full
  // opacity.
  if (row.opacity <= 0.0F) memory.dismissed = true;
}

bool reports_output(const JobList& list, const std::string& path) {
  const std::filesystem::path wanted(path);
  for (const JobGroup& group : list.groups) {
    for (const JobEntry& job : group.jobs) {
      const auto* done = std::get_if<core::JobSucceeded>(&job.state);
      if (!done) continue;
      for (const auto& output : done->report.outputs) {
        if (output == wanted) return true;
      }
    }
  }
  return false;
}

}  // namespace

HudState create_hud_state() { return HudState{}; }

void refresh_hud_rows(HudState& hud, const JobList& list, const core::PinnedInputs& registry,
                      Instant now) {
  std::vector<HudRow> rows;
  // Walks backwards so that the batch tracked last comes first. The notice, if there is one, is
  // then put above them all.
  for (auto it = hud.tracked_batches.rbegin(); it != hud.tracked_batches.rend(); ++it) {
    if (const JobGroup* group = jobs_find_group(list, *it)) rows.push_back(build_row(hud, *group, registry, now));
  }
  if (hud.notice) rows.insert(rows.begin(), *hud.notice);
  for (HudRow& row : rows) {
    fade(row, hud.row_memory[row.anchor], now);
    if (list.file_manager_missing) row.reveal_path.reset();  // no file manager would answer
  }
  // Job rows hidden by show_job_rows were still faded above, so their timers run on while they are
  // out of sight.
  std::erase_if(rows, [&](const HudRow& row) {
    return row.opacity <= 0.0F || (!hud.show_job_rows && row.anchor.kind != HudRowKey::Kind::Notice);
  });
  // Has to precede the pruning of row_memory, which keeps the notice's entry only while hud.notice
  // is set.
  if (const auto it = hud.row_memory.find(HudRowKey::notice()); it != hud.row_memory.end() && it->second.dismissed) {
    hud.notice.reset();
  }
  hud.rows = std::move(rows);

  // Batches gone from the job list are dropped first, since the row memory below is kept by
  // membership in tracked_batches.
  std::erase_if(hud.tracked_batches, [&](BatchId id) { return jobs_find_group(list, id) == nullptr; });
  std::erase_if(hud.row_memory, [&](const auto& entry) {
    const HudRowKey& key = entry.first;
    if (key.kind == HudRowKey::Kind::Batch) {
      return std::find(hud.tracked_batches.begin(), hud.tracked_batches.end(), key.value) ==
             hud.tracked_batches.end();
    }
    if (key.kind == HudRowKey::Kind::Notice) return !hud.notice.has_value();
    // Memory under a Slot key does not outlive a refresh.
    return true;
  });
  std::erase_if(hud.output_facts, [&](const auto& entry) { return !reports_output(list, entry.first); });
}

// Looks at tracked batches only and announces each once, when none of its listed jobs is active
// any more. The seen flags are set but never cleared, so an outcome noticed by an earlier call
// counts even if that job has since left the list.
std::vector<std::uint8_t> collect_finished_batch_feedback(HudState& hud, const JobList& list) {
  std::erase_if(hud.batch_feedback, [&](const auto& entry) { return jobs_find_group(list, entry.first) == nullptr; });
  std::vector<std::uint8_t> kinds;
  for (const JobGroup& group : list.groups) {
    if (std::find(hud.tracked_batches.begin(), hud.tracked_batches.end(), group.batch_id) ==
        hud.tracked_batches.end()) {
      continue;
    }
    BatchFeedbackMemory& memory = hud.batch_feedback[group.batch_id];
    if (memory.announced) continue;
    bool active = false;
    for (const JobEntry& job : group.jobs) {
      memory.failure_seen = memory.failure_seen || std::holds_alternative<core::JobFailed>(job.state);
      memory.success_seen = memory.success_seen || std::holds_alternative<core::JobSucceeded>(job.state);
      memory.cancel_seen = memory.cancel_seen || std::holds_alternative<core::JobCancelled>(job.state);
      active = active || is_active(job.state);
    }
    // A batch without listed jobs is not marked as announced, so it can still give feedback later.
    if (group.jobs.empty() || active) continue;
    // Marked before the cancel test, so a batch with a canceled job is settled silently and not
    // looked at again.
    memory.announced = true;
    if (memory.cancel_seen) continue;
    if (memory.failure_seen) {
      kinds.push_back(3);
    } else if (memory.success_seen) {
      kinds.push_back(2);
    }
  }
  return kinds;
}

void track_hud_batch(HudState& hud, BatchId batch) {
  // Tracking a batch twice keeps its first position, and with it the row's place in the HUD.
  if (std::find(hud.tracked_batches.begin(), hud.tracked_batches.end(), batch) == hud.tracked_batches.end()) {
    hud.tracked_batches.push_back(batch);
  }
}

void set_hud_row_hovered(HudState& hud, HudRowKey key, bool hovered, Instant now) {
  HudRowMemory& memory = hud.row_memory[key];
  memory.hovered = hovered;
  // Leaving the row restarts the full four-second hold. A row without a start time is not fading
  // and needs nothing.
  if (!hovered && memory.fade_since) memory.fade_since = now;
}

// Only marks the row; it disappears at the next refresh_hud_rows.
void dismiss_hud_row(HudState& hud, HudRowKey key) { hud.row_memory[key].dismissed = true; }

void hud_show_notice(HudState& hud, std::string text, std::string_view title) {
  // Clears hover and timer along with an earlier dismissal, all of which would otherwise carry
  // over to the new notice.
  hud.row_memory.erase(HudRowKey::notice());
  HudRow row;
  row.badge = "!";
  row.title = std::string(title);
  row.status = std::move(text);
  row.anchor = HudRowKey::notice();
  // The failed state also keeps fade from timing the notice out, so it stays until dismissed.
  row.state = HudRowState::Failed;
  hud.notice = std::move(row);
}


// Committing is a state of its own, tested before the running stages; the Commit stage of a
// running job reads just "saving".
std::string job_stage_word(const core::JobState& state) {
  if (std::holds_alternative<core::JobQueued>(state)) return "waiting to start";
  if (std::holds_alternative<core::JobCommitting>(state)) return "saving · cancellation is too late";
  if (const auto* running = std::get_if<core::JobRunning>(&state)) {
    switch (running->stage) {
      case core::JobStage::Sniff:
      case core::JobStage::Decode: return "reading";
      case core::JobStage::Transform: return "preparing";
      case core::JobStage::Encode: return "encoding";
      case core::JobStage::Validate: return "checking the result";
      case core::JobStage::SourceCheck: return "checking the source";
      case core::JobStage::Commit: return "saving";
    }
  }
  return {};
}

std::string path_file_name(const std::filesystem::path& path) { return core::path_display_name_or_path(path); }

}  // namespace quorvanta::desktop::jobs
