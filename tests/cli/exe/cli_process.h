// Starting the built quorvanta executable in a folder and collecting its exit
// status and output, for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/shell.h"

namespace quorvanta::testing {

struct CliRun {
  int exit_code = -1;  // -1 when the process did not exit normally
  int signal = 0;      // the signal that ended it, if any
  std::string out;
  std::string err;
};

// A started process whose output goes to files in a private folder.
class CliProcess {
 public:
  // `out` replaces the collected standard output when given (/dev/full).
  // `env` changes the inherited environment: "NAME=value" sets a variable,
  // a bare "NAME" removes it.
  CliProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
             const std::filesystem::path& out = {}, const std::vector<std::string>& env = {});
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True when the process has ended (reaped by this call or an earlier one).
  bool finished();
  // Waits until the process has a handler for `signal` (its status in
  // /proc says it catches it); false when it ends first.
  bool wait_until_catching(int signal);
  // Waits for the end and reads the output.
  CliRun wait();

 private:
  std::filesystem::path output_dir_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

// Runs quorvanta with `args` in `cwd` to the end (`env` as for CliProcess).
CliRun run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
               const std::vector<std::string>& env = {});

}  // namespace quorvanta::testing
