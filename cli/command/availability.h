// Whether the tool's registry can run a catalog operation, in the words the
// batch results and failures use. Pure lookups on a read-only registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command/present_bridge.h"
#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"

namespace quorvanta::cli {

// "platform_unsupported", "not_implemented", or none when available.
std::optional<std::string_view> cli_unavailable_reason_word(const core::EngineRegistry& registry,
                                                            const core::OperationRecord& record);

// The first note that a registered engine of the operation's domain keeps
// for it, walking the engines in the tool's fixed engine order.
std::optional<std::string> engine_unavailable_reason(const core::EngineRegistry& registry,
                                                     const core::OperationRecord& record);

// Nothing when the operation can run; else the unavailable failure
// "<id>: unavailable: <reason word>[: <note>]".
std::optional<CliFailure> check_cli_availability(const core::OperationRecord& record,
                                                 const core::EngineRegistry& registry);

}  // namespace quorvanta::cli
