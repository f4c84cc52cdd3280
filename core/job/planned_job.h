// PlannedJob: one job of a batch as planning cuts it from a plan and as an
// engine receives it through its job context. A plain value; the operation
// row it points to is a static catalog row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/intake/intake_record.h"
#include "core/job/limits.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

// How publication numbers the second and later candidates of an output name.
enum class CollisionStyle : std::uint8_t { SpaceNumber = 0, ParenNumber = 1 };

struct PlannedJob {
  std::vector<IntakeRecord> inputs;   // one input, or all inputs of a merging operation
  std::filesystem::path destination;  // where this job's outputs go
  std::optional<std::filesystem::path> destination_option;  // as the caller gave it
  IntakeLimits limits;
  CollisionStyle collision_style = CollisionStyle::SpaceNumber;
  const OperationRecord* operation = nullptr;
  ParamMap params;
};

// The "order" index list of a parameter map when it holds a non-empty one.
const std::vector<std::uint64_t>* params_order(const ParamMap& params);

// The input whose name an output takes: the first index of a non-empty
// "order" list for operations that merge their inputs, else the first input.
const IntakeRecord& job_primary_input(const PlannedJob& job);

}  // namespace quorvanta::core
