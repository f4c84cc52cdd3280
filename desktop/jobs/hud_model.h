// The HUD's model: one row per tracked batch (and at most one notice row),
// rebuilt from the job list after every application message, with the
// remaining-time estimate, the fade of finished rows, and the once-per-batch
// finish feedback. The views only show these rows.
//
// Interface thread only. The refresh reads no files: sizes come from the
// input records, `output_facts` and `folder_contents`.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/intake/pinned_inputs.h"
#include "desktop/jobs/job_list.h"

namespace quorvanta::desktop::jobs {

using Instant = std::chrono::steady_clock::time_point;

struct HudRowKey {
  enum class Kind : std::uint8_t { Batch, Notice, Slot };
  Kind kind = Kind::Notice;
  std::uint64_t value = 0;  // the batch id, or the small number of a Slot key

  static HudRowKey batch(BatchId id) { return {Kind::Batch, id}; }
  static HudRowKey notice() { return {Kind::Notice, 0}; }
  auto operator<=>(const HudRowKey&) const = default;
};

struct CancelTarget {
  enum class Kind : std::uint8_t { Job, Batch };
  Kind kind = Kind::Job;
  std::uint64_t id = 0;
  bool operator==(const CancelTarget&) const = default;
};

// The job a row's details refer to: tag 1 with the job id, tag 0 without.
struct RowJobKey {
  std::uint8_t tag = 0;
  JobId job = 0;
  bool operator==(const RowJobKey&) const = default;
};

enum class HudRowState : std::uint8_t { Running = 0, Succeeded = 1, Failed = 2, PartlyFailed = 3, Canceled = 4 };

struct HudRow {
  RowJobKey key;
  std::string badge;
  std::string title;
  std::string status;
  std::string detail;
  std::vector<std::string> notes;
  std::optional<std::string> title_file_name;
  std::optional<std::string> reveal_path;
  std::optional<CancelTarget> cancel_message;
  bool has_progress = false;
  float progress = 0.0F;
  HudRowKey anchor;
  std::uint64_t more_failures = 0;
  float opacity = 1.0F;
  HudRowState state = HudRowState::Running;

  bool active() const { return state == HudRowState::Running; }
  bool operator==(const HudRow&) const = default;
};

struct EtaSample {
  Instant at;
  float fraction = 0.0F;
};

struct HudRowMemory {
  std::optional<Instant> fade_since;
  std::optional<EtaSample> eta_first;
  std::optional<EtaSample> eta_last;
  bool hovered = false;
  bool dismissed = false;
};

struct OutputFact {
  std::optional<std::uint64_t> size;
  bool is_folder = false;
};

struct BatchFeedbackMemory {
  bool failure_seen = false;
  bool success_seen = false;
  bool cancel_seen = false;
  bool announced = false;
};

struct HudState {
  std::optional<HudRow> notice;
  std::vector<HudRow> rows;
  std::vector<BatchId> tracked_batches;
  std::map<HudRowKey, HudRowMemory> row_memory;
  std::map<std::string, OutputFact> output_facts;  // keyed by output path text
  // The bytes of the regular files inside each folder input, measured off the
  // interface thread once its job succeeded; a folder's own size says nothing.
  std::map<InputId, std::uint64_t> folder_contents;
  std::map<BatchId, BatchFeedbackMemory> batch_feedback;
  bool show_job_rows = true;
};

inline constexpr std::string_view kNoticeTitle = "Couldn’t complete wheel action";

HudState create_hud_state();

void refresh_hud_rows(HudState& hud, const JobList& list, const core::PinnedInputs& registry,
                      Instant now);

// Feedback kinds of batches that just finished: 2 without a failure, 3 with
// one; nothing for a batch in which a job was canceled.
std::vector<std::uint8_t> collect_finished_batch_feedback(HudState& hud, const JobList& list);

void track_hud_batch(HudState& hud, BatchId batch);
void set_hud_row_hovered(HudState& hud, HudRowKey key, bool hovered, Instant now);
void dismiss_hud_row(HudState& hud, HudRowKey key);

// Sets the notice row: a failure with badge "!", the title (the notice title
// unless told), `text` as its second line; an earlier dismissal no longer
// hides it.
void hud_show_notice(HudState& hud, std::string text, std::string_view title = kNoticeTitle);


// The stage word of a job state: "waiting to start", "reading", ...,
// "saving · cancellation is too late"; empty for a final state.
std::string job_stage_word(const core::JobState& state);

// The last component of a path as text (invalid UTF-8 replaced); the whole
// path when it has none.
std::string path_file_name(const std::filesystem::path& path);

}  // namespace quorvanta::desktop::jobs
