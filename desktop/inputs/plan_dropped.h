// Planning a drop from the wheel, and one registered input alone, on the
// inputs of the desktop's input registry: the destination write probe, the
// registry lookup, the substitution of the offered conversion with the same
// output, and the texts the user sees when planning fails.
//
// Safe on any thread (background planning tasks call it); the registry is
// locked only while records are copied.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/plan/operation_plan.h"
#include "desktop/inputs/input_registry.h"

namespace quorvanta::desktop::inputs {

// "Couldn’t save to “<folder name>”: the folder isn’t available. Choose
// another folder in Settings."
std::string inspect_destination_label(const Path& folder);

// Whether `folder` is a directory this process can create files in: a
// ".wheel-access-<pid>-<n>" file is created exclusively and removed again
// (up to 16 names). Nothing stays behind.
bool destination_writable(const Path& folder);

// The conversion offered for `records` with the same output as `operation`,
// or `operation` itself when it is no conversion or none matches.
std::string substitute_offered_conversion(const std::string& operation,
                                          const std::vector<core::IntakeRecord>& records,
                                          const core::EngineRegistry& engines);

TextResult<core::OperationPlan> plan_dropped_operation(const InputRegistry& registry,
                                                       const std::vector<Path>& paths,
                                                       const std::string& operation,
                                                       const core::PlanOptions& options,
                                                       core::ParamMap params,
                                                       const core::EngineRegistry& engines);

TextResult<core::OperationPlan> plan_on_registered_inputs(const core::IntakeRecord& record,
                                                          const std::string& operation,
                                                          const core::PlanOptions& options,
                                                          core::ParamMap params,
                                                          const core::EngineRegistry& engines);

}  // namespace quorvanta::desktop::inputs
