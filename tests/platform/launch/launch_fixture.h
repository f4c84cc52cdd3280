// A private PATH, working directory and folder of fake programs for the
// launch tests. Fake programs are shell scripts that write their working
// directory and arguments to a record file, so a test sees exactly what was
// started and how. The environment and the working directory are restored
// when the test ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quorvanta::platform::testing {

class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

class LaunchTest : public ::testing::Test {
 protected:
  LaunchTest() : old_cwd_(std::filesystem::current_path()) {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(work());
    ::setenv("PATH", bin().c_str(), 1);
  }
  ~LaunchTest() override { std::filesystem::current_path(old_cwd_); }

  std::filesystem::path bin() const { return dir_ / "bin"; }
  std::filesystem::path work() const { return dir_ / "work"; }
  std::filesystem::path record(std::string_view program) const {
    return dir_ / (std::string(program) + ".record");
  }

  // A script at `path` that records its working directory and its arguments
  // (one per line, in brackets) and exits with `exit_code`.
  std::filesystem::path write_recorder(const std::filesystem::path& path, std::string_view name,
                                       int exit_code = 0) const {
    std::filesystem::create_directories(path.parent_path());
    const std::string script = "#!/bin/sh\n{ pwd -P; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; "
                               "done; } > '" + record(name).string() + ".tmp'\n/bin/mv '" +
                               record(name).string() + ".tmp' '" + record(name).string() +
                               "'\nexit " + std::to_string(exit_code) + "\n";
    write_executable(path, script);
    return path;
  }

  // A fake program in bin/ that records as above.
  std::filesystem::path fake_program(std::string_view name, int exit_code = 0) const {
    return write_recorder(bin() / name, name, exit_code);
  }

  static void write_executable(const std::filesystem::path& path, const std::string& text) {
    {
      std::FILE* file = std::fopen(path.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
    ::chmod(path.c_str(), 0755);
  }

  // The record of a program that ran (it may run detached, so wait for it
  // within a generous bound), or nothing.
  std::optional<std::string> wait_for_record(std::string_view program,
                                             std::chrono::seconds bound = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      if (std::filesystem::exists(record(program))) return quorvanta::testing::read_file(record(program));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  bool ran(std::string_view program) const { return std::filesystem::exists(record(program)); }

  quorvanta::testing::TempDir dir_;
  SavedVariable saved_path_{"PATH"};
  std::filesystem::path old_cwd_;
};

}  // namespace quorvanta::platform::testing
