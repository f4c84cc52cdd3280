#include "core/intake/pinned_inputs.h"

#include <atomic>

namespace quorvanta::core {

namespace {
std::atomic<std::uint64_t> intake_counter{0};
}  // namespace

PinnedInputs new_pinned_inputs(IntakeLimits limits) { return PinnedInputs{{}, limits}; }

PinnedInputs new_pinned_inputs_default() { return new_pinned_inputs(IntakeLimits{}); }

const IntakeRecord* find_pinned_input(const PinnedInputs& inputs, std::uint64_t id) {
  const auto found = inputs.records.find(id);
  return found == inputs.records.end() ? nullptr : &found->second;
}

std::uint64_t next_intake_id() { return intake_counter.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace quorvanta::core
