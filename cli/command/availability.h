// The availability check of the batch subcommands: whether the tool's
// registry can run a catalog operation, as the failure that ends an item when
// it cannot. Pure lookups on a read-only registry.
#pragma once

#include <optional>

#include "cli/present/cli_failure.h"
#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"

namespace quorvanta::cli {

// Nothing when the operation can run; else the unavailable failure
// "<id>: unavailable: <reason word>[: <engine note>]" with the reason word.
std::optional<CliFailure> check_cli_availability(const core::OperationRecord& record,
                                                 const core::EngineRegistry& registry);

}  // namespace quorvanta::cli
