// Running shell commands from tests, for the outside tools that check our
// outputs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvanta::testing {

// The commands below run with OMP_THREAD_LIMIT=1, as the product runs
// tesseract: an OpenMP program (tesseract, ImageMagick) otherwise starts a
// thread per core, and on a machine busier than its cores those threads spin
// waiting for one another; one tesseract read-back then takes minutes instead
// of a second. The tests run side by side for their parallelism.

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
