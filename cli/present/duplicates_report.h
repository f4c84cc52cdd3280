// The duplicates scan's result as the command line shows it: human lines, or
// the JSON document of `--json`.
#pragma once

#include "cli/present/cli_console.h"
#include "cli/present/cli_failure.h"
#include "cli/present/json_value.h"
#include "duplicates/duplicate_types.h"

namespace quorvanta::cli {

JsonValue duplicates_report_json(const duplicates::DuplicateScanResult& report);

CliResult<void> print_duplicates_report(const duplicates::DuplicateScanResult& report, bool json,
                                        CliConsole& console = standard_console());

// The sentence for a skipped file's reason (with its detail, when it has one).
std::string duplicates_skip_text(const duplicates::SkippedFile& skipped);

}  // namespace quorvanta::cli
