// The result of one batch item of `convert`, `run` or `recipe` once it has
// finished, and how it is shown: human lines as each item finishes, or one
// JSON document for the whole batch.
//
// The batch runner fills a BatchResult per item (the item's inputs and
// operation, the availability computed before the run, and either the job's
// report or the failure) and hands it here. Plain values; the printing runs
// on the calling thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/present/cli_console.h"
#include "cli/present/cli_failure.h"
#include "cli/present/json_value.h"
#include "core/catalog/operation_record.h"
#include "core/engine/engine_registry.h"
#include "core/error/report.h"

namespace quorvanta::cli {

enum class BatchStatus : std::uint8_t { Succeeded, Partial, Failed, Unavailable };

// "succeeded", "partial", "failed", "unavailable".
std::string_view batch_status_word(BatchStatus status);

struct BatchResult {
  std::vector<std::filesystem::path> inputs;  // at least one, in the order given
  std::optional<std::string> operation_id;
  // Computed before the run (batch_availability); absent when the item has
  // no operation id or the id is not in the catalog.
  std::optional<core::Availability> availability;
  // The finished job's report, or why the item did not run or failed.
  std::variant<core::OperationReport, CliFailure> outcome;
};

// Succeeded or Partial (a note with the code item_failed) for a report;
// Unavailable for a failure of kind unavailable, else Failed.
BatchStatus batch_result_status(const BatchResult& result);

// The availability rule of the listings and of the batch: PlatformUnsupported
// when the registry supports no operation here (platform class 3) or the
// operation needs a platform decoder (any class but 0); else Available when
// an engine serves it, NotImplemented when none does.
core::Availability check_cli_availability(const core::EngineRegistry& registry,
                                          const core::OperationRecord& record);

// check_cli_availability of the catalog operation named `operation_id`; none
// when there is no id or it is not in the catalog.
std::optional<core::Availability> batch_availability(const core::EngineRegistry& registry,
                                                     const std::optional<std::string>& operation_id);

// How many of the item's inputs failed, for "Partly done: {} of {} items
// failed": 1 with one input; with several, the inputs whose file name ends
// the message of an item_failed note as " [<name>]".
std::size_t partly_done_failed_count(const BatchResult& result);

// The human lines of one finished item (a failure line on the error stream
// is written in JSON mode too; nothing else is written then).
CliResult<void> print_batch_result(const BatchResult& result, bool json,
                                   CliConsole& console = standard_console());

// The result object of one item in the batch document.
JsonValue batch_result_json(const BatchResult& result);

// {"exit_code": exit_code, "results": [...]} written with print_json.
CliResult<void> print_batch_document(std::span<const BatchResult> results, int exit_code,
                                     CliConsole& console = standard_console());

}  // namespace quorvanta::cli
