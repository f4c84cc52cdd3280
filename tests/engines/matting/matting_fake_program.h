// An installation laid out as background removal looks for it, with a shell
// script in place of vision-cli. The script logs each run (its arguments,
// its whole environment and the mask file it was handed) and then does
// what the test asks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engines/matting/matting_runtime.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::matting::testing {

class FakeInstallation {
 public:
  // `body` is shell code run after the log lines; "$7" is the mask path.
  explicit FakeInstallation(const std::string& body = "exit 0");

  // Rewrites the script's behaviour.
  void set_body(const std::string& body) const;

  const std::filesystem::path& base() const { return dir_.path(); }
  std::filesystem::path executable() const { return base() / "quorvanta"; }
  std::filesystem::path model() const { return base() / "models" / kModelFileName; }
  std::filesystem::path program() const { return base() / "visioncpp" / "bin" / "vision-cli"; }
  std::filesystem::path log() const { return base() / "runs.log"; }
  std::filesystem::path work() const { return base() / "work"; }

  // The located runtime (canonical paths) and the model's identity.
  MattingRuntime runtime() const;
  const MattingModelIdentity& identity() const { return identity_; }

  // Each run's log lines, without their "arg:", "env:" or "mask:" prefix
  // kept apart: runs()[i] holds the lines of run i.
  struct Run {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string mask;  // "size mode" of the mask file at the start
  };
  std::vector<Run> runs() const;

 private:
  ::quorvanta::testing::TempDir dir_;
  MattingModelIdentity identity_;
};

// Sets or unsets one variable for the lifetime of the value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace quorvanta::engines::matting::testing
