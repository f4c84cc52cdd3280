// Test helpers for child-process runs: small shell-script children in a
// private folder, a spec builder, and the check that no child of this
// process is left (running or unreaped) after a test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error/result.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/stdout_stream.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

// The contents of a /proc file, or "" when the process is gone.
inline std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// State letter and parent of a process, from /proc/<pid>/stat; state 0 when gone.
inline std::pair<char, pid_t> process_state(pid_t pid) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {0, 0};
  std::istringstream fields(stat.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return {state, parent};
}

// Process ids whose parent is this process (zombies included).
inline std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (process_state(pid).second == self) children.push_back(pid);
  }
  return children;
}

// Waits (at most 10 s) until the process is gone or only a zombie: a
// SIGKILL takes effect once the process is next scheduled.
inline bool process_dies(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    const char state = process_state(pid).first;
    if (state == 0 || state == 'Z' || state == 'X') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reads the whole stream; the stream's failure becomes the consumer's Error.
inline core::Result<std::string> read_all(core::StdoutStream& stream) {
  std::string all;
  std::vector<char> buffer(7000);
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return std::unexpected(core::error_from_io("read stream", {}, n.error(), false));
    if (*n == 0) return all;
    all.append(buffer.data(), *n);
  }
}

class ChildFixture : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(children_of_this_process().empty()); }

  // Writes an executable "#!/bin/sh" script with `body`.
  std::filesystem::path script(std::string_view name, std::string_view body) const {
    const auto path = dir_.write(name, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  static core::CommandLimits limits(std::uint64_t capture = 1 << 20, std::uint64_t line = 4096,
                                    std::chrono::nanoseconds timeout = std::chrono::seconds(30)) {
    core::CommandLimits l;
    l.capture_limit = capture;
    l.line_limit = line;
    l.env = {{"PATH", "/usr/bin:/bin"}};
    l.timeout = timeout;
    return l;
  }

  static core::CommandSpec spec(const std::filesystem::path& program,
                                core::CommandLimits l = limits()) {
    auto made = core::validate_command(program.native(), std::move(l));
    if (!made) ADD_FAILURE() << made.error().detail;
    return made.value_or(core::CommandSpec{});
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

}  // namespace quorvanta::testing
