// The results page: every job of one batch, or of every batch in the job
// list, failures first, with what each produced or why it failed, its notes, a cancel
// button for unfinished jobs and a way to show outputs in the file manager.
// It replaces the panel in the main window while the results-page flag is set.
// Interface thread only.
#pragma once

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>

#include "desktop/hud/hud_view.h"
#include "desktop/jobs/job_list.h"
#include "desktop/ui/operations.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::hud {

using InputNames = std::map<jobs::InputId, std::string>;

// With a batch, the page shows and counts that batch alone (a batch no
// longer in the list shows nothing); without one, every batch.
HudElement results_page_view(const jobs::JobList& list, const InputNames& names, const HudLook& look,
                             std::optional<jobs::BatchId> batch = std::nullopt);

// The widget id of a job's row: "hud-result-JobId(5)".
std::string result_row_id(jobs::JobId job);

// The page's summary line under its title.
std::string results_summary(const jobs::JobList& list, std::optional<jobs::BatchId> batch = std::nullopt);

// Scrolls "hud-results" so that the job's row is at the top, or to the top
// without a job.
template <class Msg>
ui::Task<Msg> results_scroll_task(std::optional<jobs::JobId> job) {
  if (!job) return ui::Task<Msg>::scroll_to("hud-results", 0, 0);
  return ui::Task<Msg>::operate(std::make_shared<ui::ResultsScrollOperation<Msg>>(result_row_id(*job)));
}

}  // namespace quorvanta::desktop::hud
