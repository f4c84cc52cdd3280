// The report of a subcommand's failure: one line on standard error and, when
// JSON was asked for, the failure document on standard output.
// Runs on the calling thread; each line is written under its stream's lock.
#pragma once

#include "cli/present/cli_console.h"
#include "cli/present/cli_failure.h"
#include "cli/present/json_value.h"

namespace quorvanta::cli {

// The failure document: availability, error, error_path, exit_code, reason.
JsonValue failure_document(const CliFailure& failure);

// Writes "quorvanta: <message>" on the error stream, then the document on the
// output stream when `json`; answers the failure's exit status. Failed
// writes change nothing.
int report_cli_failure(const CliFailure& failure, bool json, CliConsole& console = standard_console());

}  // namespace quorvanta::cli
