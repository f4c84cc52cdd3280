// A fake xdg-open put first on PATH for one test: it appends its argument to
// a log file and exits with the given status.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::jobs::testing {

class FakeOpener {
 public:
  explicit FakeOpener(int status = 0) : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const auto script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log().string() << "'\nexit " << status
                          << "\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", old_path_.c_str(), 1); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  std::filesystem::path log() const { return dir_ / "opened.log"; }
  std::string opened() const { return quorvanta::testing::read_file(log()); }

 private:
  quorvanta::testing::TempDir dir_;
  std::string old_path_;
};

}  // namespace quorvanta::desktop::jobs::testing
