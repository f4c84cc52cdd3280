// Another process's load on every core, for the load tests and the wheel's
// bench: one spinning child process per core (CpuLoad), or stress-ng's CPU
// workers, several per core (StressLoad), for as long as the object lives,
// killed and reaped when it goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace quorvanta::testing {

class CpuLoad {
 public:
  CpuLoad() {
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    for (long i = 0; i < cores; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuLoad() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;
  std::size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

class StressLoad {
 public:
  // `per_core` CPU workers for every core, in a process group of their own;
  // stress-ng ends by itself after `seconds` should the test die first.
  explicit StressLoad(long per_core, int seconds = 300) {
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    workers_ = cores * per_core;
    std::vector<std::string> args{"stress-ng", "--cpu", std::to_string(workers_), "--timeout",
                                  std::to_string(seconds) + "s", "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int spawned = posix_spawnp(&pid_, "stress-ng", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      pid_ = -1;
      error_ = std::string("could not start stress-ng (scripts/debian-packages.txt): ") + std::strerror(spawned);
    }
  }
  ~StressLoad() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  StressLoad(const StressLoad&) = delete;
  StressLoad& operator=(const StressLoad&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  long workers() const { return workers_; }

 private:
  pid_t pid_ = -1;
  long workers_ = 0;
  std::string error_;
};

}  // namespace quorvanta::testing
