// An artificially slow program for the load tests: stops a process
// (SIGSTOP) at once and lets it go on (SIGCONT) after `stopped`, or when the
// object goes, whichever comes first; the process sees nothing but lost time,
// as on a machine that gives it no core.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvanta::testing {

class ProgramStall {
 public:
  // Nothing is stopped unless `pid` names one process (0 and -1 would name
  // many).
  ProgramStall(pid_t pid, std::chrono::milliseconds stopped) : pid_(pid) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);
    thread_ = std::thread([this, stopped] {
      std::unique_lock lock(mutex_);
      ended_.wait_for(lock, stopped, [this] { return ending_; });
      ::kill(pid_, SIGCONT);
    });
  }
  ~ProgramStall() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ProgramStall(const ProgramStall&) = delete;
  ProgramStall& operator=(const ProgramStall&) = delete;

 private:
  pid_t pid_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace quorvanta::testing
