// Running a built helper program from tests: arguments, standard input from
// a file (or standard output closed), extra environment, collected output;
// the address-space limit of a helper while it waits on its input; and a
// helper started as the program's clients start it, under its memory cap.
#pragma once

#include <cstdint>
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

// Runs one of this build's own helper programs through the process runner,
// capped at `cap` bytes, as the document and SVG clients run it (in
// sanitizer builds the cap is the sanitizer's resident-memory limit).
// exit_code is -1 when it did not exit normally.
ProgramRun run_capped_helper(const std::string& program, const std::vector<std::string>& args, std::uint64_t cap);

}  // namespace quorvanta::testing
