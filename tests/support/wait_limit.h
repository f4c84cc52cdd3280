// How long a test waits for something the program signals (a window mapped,
// an XDND answer, a file written, a process gone). The limit is a base
// stretched by the machine's load, read again on every look, so a wait that
// began on a quiet machine stretches when the machine gets busy: a busy
// machine makes a test slower, never red. Time the program spends stopped
// (a debugger, a job-control stop) is not counted either. Both stretches end
// at kMostStretch times the base, so a program that never answers still fails.
//
//   WaitLimit limit;
//   while (!done()) {
//     if (limit.reached()) return std::unexpected("no window (" + limit.describe() + ")");
//     std::this_thread::sleep_for(kWaitStep);
//   }
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace quorvanta::testing {

// The limit of a wait for something that must come, on a machine with no
// more runnable tasks than cores.
inline constexpr std::chrono::milliseconds kWaitLimit{60'000};
// How often a wait looks again.
inline constexpr std::chrono::milliseconds kWaitStep{50};
// Neither the load nor a stopped program stretches a wait further: five
// minutes for the shared limit, so that a wait that gives up still tells why
// before the test runner's ten minutes are up.
inline constexpr double kMostStretch = 5.0;

struct MachineLoad {
  // The larger of the one-minute load average and the tasks runnable now:
  // the average trails a load that just began by a minute.
  double load = 0;
  long cores = 1;
};

inline MachineLoad machine_load() {
  MachineLoad seen;
  seen.cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  long runnable = 0;
  char slash = 0;
  if (in >> one >> five >> fifteen >> runnable >> slash) {
    // The reader is one of the runnable tasks.
    seen.load = std::max(one, static_cast<double>(runnable - 1));
  }
  return seen;
}

// The state letter of /proc/<pid>/stat for the process (its main thread):
// 'R' running or waiting for a core, 'S' asleep, 'T' stopped, ...; 0 when it
// is gone.
inline char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

inline bool process_stopped(pid_t pid) {
  const char state = process_state(pid);
  return state == 'T' || state == 't';
}

// Where a limit looks; the machine's own unless a test of the limit gives
// its own.
struct WaitSources {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<MachineLoad()> load = machine_load;
};

class WaitLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // `stopped` tells whether the program waited on is stopped now; the time
  // between two looks that found it stopped is not counted.
  explicit WaitLimit(std::chrono::milliseconds base = kWaitLimit, std::function<bool()> stopped = {},
                     WaitSources sources = {})
      : base_(base), stopped_(std::move(stopped)), sources_(std::move(sources)),
        start_(sources_.now()), last_(start_) {
    look();
  }

  // Looks at the load and the program again; true once the wait has used
  // its limit.
  bool reached() {
    look();
    return counted_ >= limit() || last_ - start_ >= ceiling();
  }

  // The limit as it stands, from the heaviest load seen so far.
  std::chrono::milliseconds limit() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(base_ * stretch_);
  }

  // "limit 60 s reached at load 3.2 on 15 cores", and the time the program
  // was stopped, for a message of a wait that gave up.
  std::string describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "limit %.0f s reached at load %.1f on %ld cores", seconds(limit()), load_.load,
                  load_.cores);
    std::string out = text;
    if (stopped_for_.count() > 0) {
      std::snprintf(text, sizeof text, ", %.0f s more while the program was stopped", seconds(stopped_for_));
      out += text;
    }
    return out;
  }

 private:
  static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
  Clock::duration ceiling() const {
    return std::chrono::duration_cast<Clock::duration>(base_ * kMostStretch);
  }

  void look() {
    const Clock::time_point now = sources_.now();
    const Clock::duration step = now - last_;
    last_ = now;
    if (stopped_ && stopped_()) {
      stopped_for_ += step;
    } else {
      counted_ += step;
    }
    const MachineLoad seen = sources_.load();
    const double stretch = std::clamp(seen.load / static_cast<double>(seen.cores), 1.0, kMostStretch);
    if (stretch >= stretch_) {
      stretch_ = stretch;
      load_ = seen;
    }
  }

  std::chrono::milliseconds base_;
  std::function<bool()> stopped_;
  WaitSources sources_;
  Clock::time_point start_;
  Clock::time_point last_;
  Clock::duration counted_{};
  Clock::duration stopped_for_{};
  double stretch_ = 1.0;
  MachineLoad load_{};
};

// Looks at `done` every kWaitStep until it holds; false once `limit` is
// reached and it still does not (limit.describe() then tells the limit).
inline bool wait_until(const std::function<bool()>& done, WaitLimit& limit) {
  for (;;) {
    if (done()) return true;
    if (limit.reached()) return done();
    std::this_thread::sleep_for(kWaitStep);
  }
}

inline bool wait_until(const std::function<bool()>& done) {
  WaitLimit limit;
  return wait_until(done, limit);
}

}  // namespace quorvanta::testing
