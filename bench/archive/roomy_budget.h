// The budget the archive benches run under: a day's deadline, 1 GiB of
// memory and outputs of up to 256 GiB in a million entries, so that only the
// work is timed; each bench adds the limits its reader checks. Header-only.
#pragma once

#include <chrono>

#include "core/job/cancel_flag.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::bench {

inline engines::archive::ArchiveBudget roomy_archive_budget() {
  engines::archive::ArchiveBudget budget;
  budget.memory_budget_bytes = 1ull << 30;
  budget.max_output_bytes = 256ull << 30;
  budget.max_output_entries = 1000000;
  budget.max_output_depth = 128;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::hours(24);
  budget.cancel = core::new_cancel_flag();
  budget.clamped_time = engines::archive::new_shared_flag();
  return budget;
}

}  // namespace quorvanta::bench
