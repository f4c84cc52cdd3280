// The body of `quorvanta`: everything between the argument list and the exit
// status. Pre-scans for --json, parses, builds the engine registry for the
// subcommands that need one, dispatches and reports failures.
// Runs once on the main thread.
#pragma once

#include <string>
#include <vector>

namespace quorvanta::cli {

// Whether "--json" appears before the first "--" (the program name included).
bool json_requested(const std::vector<std::string>& args);

// The exit status (0 to 255) of one run over `args`, the program name first.
int cli_from_matches(const std::vector<std::string>& args);

}  // namespace quorvanta::cli
