// PinnedInputs: the intake records of one request, task or registry, keyed by
// intake id, with the limits intake applied.
//
// A table is owned by its creator and used by one thread at a time. Intake
// ids come from one process-wide atomic counter, so ids of different tables
// never collide.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/intake/intake_record.h"
#include "core/job/limits.h"

namespace quorvanta::core {

struct PinnedInputs {
  std::unordered_map<std::uint64_t, IntakeRecord> records;
  IntakeLimits limits;
};

PinnedInputs new_pinned_inputs(IntakeLimits limits);
PinnedInputs new_pinned_inputs_default();

// The record under `id`, or null.
const IntakeRecord* find_pinned_input(const PinnedInputs& inputs, std::uint64_t id);

// The next id of the process-wide counter (1 first); thread-safe.
std::uint64_t next_intake_id();

}  // namespace quorvanta::core
