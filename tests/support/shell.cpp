#include "tests/support/shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace quorvanta::testing {

namespace {

CommandRun read_command(const std::string& command) {
  CommandRun run;
  // Set in the shell rather than in this process, whose own libraries keep
  // their threads; a command may still set a limit of its own.
  FILE* pipe = ::popen(("export OMP_THREAD_LIMIT=1\n" + command).c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk{};
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) run.output.append(chunk.data(), n);
  run.status = ::pclose(pipe);
  return run;
}

}  // namespace

std::optional<std::string> shell(const std::string& command) {
  CommandRun run = read_command(command);
  if (run.status == -1 || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) return std::nullopt;
  return std::move(run.output);
}

CommandRun run_command(const std::string& command) { return read_command(command + " 2>&1"); }

std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace quorvanta::testing
