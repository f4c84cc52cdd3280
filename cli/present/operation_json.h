// Catalog operations described as JSON objects for programs that drive the
// command-line tool: what an operation accepts and produces, its parameters
// with bounds and defaults, its engine family and its availability here.
// Pure functions over the static catalog and a built registry.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/present/json_value.h"
#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"
#include "core/error/report.h"
#include "core/params/param_spec.h"

namespace quorvanta::cli {

JsonValue operation_json(const core::OperationRecord& record, const core::Availability& availability,
                         const core::EngineRegistry& registry);

// [parameter object, ...] in declaration order.
JsonValue param_specs_json(std::span<const core::ParamSpec> params);
// The kind members of one parameter (without "key").
JsonValue param_kind_json(const core::ParamSpec& spec);
JsonValue output_format_json(const core::OutputFormat& format);

// The first per-operation note of a registered engine of the record's domain,
// engines taken in the tool's engine-table order.
std::optional<std::string> cli_engine_note(const core::EngineRegistry& registry,
                                           const core::OperationRecord& record);

}  // namespace quorvanta::cli
