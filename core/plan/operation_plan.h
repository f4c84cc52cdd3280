// Operation planning: turns a request (operation id, selection of intake
// records, parameters, options) into an OperationPlan after checking arity,
// selectors, engine availability, size bounds, parameters, order and
// destinations; then cuts the plan into the batch of jobs a pool runs.
//
// Pure functions of their inputs and of the destination folders' status;
// they read the static catalog and a shared read-only registry, no locks.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"
#include "core/error/result.h"
#include "core/job/planned_job.h"

namespace quorvanta::core {

struct PlanOptions {
  std::optional<std::filesystem::path> destination;  // absent: beside each source
  IntakeLimits limits;
  CollisionStyle collision_style = CollisionStyle::SpaceNumber;
};

struct OperationPlan {
  const OperationRecord* operation = nullptr;
  std::vector<const OperationRecord*> operations;  // one per input
  std::vector<IntakeRecord> inputs;
  std::vector<std::filesystem::path> destinations;  // one per input
  std::optional<std::filesystem::path> destination;
  IntakeLimits limits;
  CollisionStyle collision_style = CollisionStyle::SpaceNumber;
  ParamMap params;
};

bool selector_accepts(const Selector& selector, std::optional<FormatId> format, bool is_folder);

// The first conversion of the catalog with the requested operation's output
// that accepts this input, or null.
const OperationRecord* common_target_for_entry(const OperationRecord& requested,
                                               std::optional<FormatId> format, bool is_folder);
const OperationRecord* common_target_operation(const OperationRecord& requested,
                                               const IntakeRecord& input);

Result<std::vector<const OperationRecord*>> plan_check_selection(
    const OperationRecord& record, const std::vector<IntakeRecord>& selection);

Result<OperationPlan> plan_operation(std::string_view operation_id,
                                     std::vector<IntakeRecord> selection, ParamMap params,
                                     const PlanOptions& options, const EngineRegistry& registry);

std::vector<PlannedJob> plan_into_jobs(const OperationPlan& plan);

}  // namespace quorvanta::core
