// Running shell commands from tests, for the outside tools that check our
// outputs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvanta::testing {

// Runs a shell command; its standard output, or nothing when it could not
// start or did not exit with status 0.
std::optional<std::string> shell(const std::string& command);

// A command's exit status (as pclose gives it, -1 when it could not start)
// and its standard output and standard error together.
struct CommandRun {
  int status = -1;
  std::string output;
};
CommandRun run_command(const std::string& command);

// `path` as one shell word between single quotes.
std::string quoted(const std::filesystem::path& path);

}  // namespace quorvanta::testing
