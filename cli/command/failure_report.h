// Failures of a subcommand: made from core errors, reported on standard
// error and, when JSON was asked for, as the failure document.
// Thread-safe apart from the interleaving of whole lines.
#pragma once

#include <cstdint>

#include "cli/command/present_bridge.h"
#include "core/error/error.h"

namespace quorvanta::cli {

// "<operation> '<path>': <kind name>: <detail>", with the error's path.
CliFailure cli_failure_from_error(const core::Error& error, std::uint8_t kind);

// The failure document: availability, error, error_path, exit_code, reason.
JsonValue failure_document(const CliFailure& failure);

// Writes "quorvanta: <message>" on standard error, then the document on
// standard output when `json`; answers the failure's kind.
std::uint8_t report_cli_failure(const CliFailure& failure, bool json);

}  // namespace quorvanta::cli
