// Taking one command-line input in through the core intake, for the
// subcommands that read the user's files one by one. Runs on the calling
// thread; the intake table is the caller's.
#pragma once

#include <filesystem>

#include "cli/present/cli_failure.h"
#include "core/intake/intake_record.h"
#include "core/intake/pinned_inputs.h"

namespace quorvanta::cli {

// Pins `path` in `inputs` and answers a copy of its record. `lenient` accepts
// entries that are neither regular files nor folders and content of no known
// format (set for tools, actions and menus; clear for conversions and
// inspect). Intake errors are failures of kind failed.
CliResult<core::IntakeRecord> intake_cli_input(core::PinnedInputs& inputs,
                                               const std::filesystem::path& path, bool lenient);

// The intake table with the default limits: 512 MiB per input, 256 GiB for
// archive and streamed inputs, 1 GiB of decoder memory, 16,384 pixels a side.
core::PinnedInputs new_cli_inputs();

}  // namespace quorvanta::cli
