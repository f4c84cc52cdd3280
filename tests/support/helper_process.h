// Running a built helper program from tests: arguments, standard input from
// a file (or standard output closed), extra environment, collected output;
// and the address-space limit of a helper while it waits on its input.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct ProgramLaunch {
  std::vector<std::string> argv;  // the program's path first
  std::filesystem::path input = "/dev/null";
  std::vector<std::string> environment;  // "NAME=value", added to ours
  bool close_stdout = false;
};

ProgramRun run_program(const ProgramLaunch& launch);

// Starts `argv` (looked up on PATH) with a pipe as standard input, waits
// until both values of its "Max address space" line in /proc/<pid>/limits
// are `wanted` (three seconds at most), closes the pipe and reaps it; the
// soft and hard values last read.
std::pair<std::string, std::string> address_space_while_waiting(std::vector<std::string> argv,
                                                                 const std::string& wanted);

}  // namespace quorvanta::testing
