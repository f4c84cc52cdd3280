// The listing subcommands of the command-line tool: operations, formats,
// engines, recipes, menus and inspect, each as human lines or, with `json`,
// as one JSON document. Every one runs on the calling thread and ends with a
// CliFailure when the output cannot be written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "cli/present/cli_console.h"
#include "cli/present/cli_failure.h"
#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"

namespace quorvanta::cli {

// `operations`: the catalog, optionally of one kind, optionally only the
// available operations.
CliResult<void> list_operations(std::optional<core::OperationClass> kind, bool available_only,
                                bool json, const core::EngineRegistry& registry,
                                CliConsole& console = standard_console());

// `formats`: all records of the format table.
CliResult<void> list_formats(bool json, CliConsole& console = standard_console());

// `engines`: the registered engines with their available and unavailable
// operations and their notes.
CliResult<void> list_engines(bool json, const core::EngineRegistry& registry,
                             CliConsole& console = standard_console());

// `recipes`: the built-in framing recipes.
CliResult<void> list_recipes(bool json, CliConsole& console = standard_console());

// The registry made ready to answer for the given operations (engines that
// start outside programs may be set up only when one of theirs is asked for).
using RegistryFor =
    std::function<const core::EngineRegistry&(std::span<const core::OperationRecord* const> records)>;

// `menus`: the conversions, tools and actions offered for the inputs.
CliResult<void> show_menus(std::span<const std::filesystem::path> inputs, bool json,
                           const core::EngineRegistry& registry,
                           CliConsole& console = standard_console());
// The same with the registry made ready for the offered operations only.
CliResult<void> show_menus(std::span<const std::filesystem::path> inputs, bool json,
                           const RegistryFor& registry_for, CliConsole& console = standard_console());

// `inspect`: every input's detected format; answers the exit code 0, or 1
// when an input could not be taken in.
CliResult<int> inspect_inputs(std::span<const std::filesystem::path> inputs, bool json,
                              CliConsole& console = standard_console());

}  // namespace quorvanta::cli
