// Writing one crash log into the crash-log folder, and pruning old logs.
//
// Everything here uses only async-signal-safe system calls and static
// storage, so a fatal-signal handler may call it. Callers serialise through
// CrashLogLock.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvanta::core {

inline constexpr std::size_t kCrashLogsKept = 10;
inline constexpr std::size_t kCrashFolderMax = 4096;

// The crash-log folder ("Quorvanta/panics" below XDG_CACHE_HOME when that is
// absolute, else below $HOME/.cache), written into `out` as a NUL-terminated
// path. False when there is none (no usable variable, or too long). Reads the
// environment: not for signal handlers.
bool crash_log_folder(char (&out)[kCrashFolderMax]);

// Creates the folder (new parts with mode 0700), checks it is a real folder,
// sets it to 0700, writes `content` into a new "quorvanta-panic-XXXXXX.log"
// (mode 0600, never replacing) and prunes the folder to the newest
// kCrashLogsKept logs. Fails silently; a half-written file is removed.
void write_crash_log_file(const char* folder, std::string_view content);

// A process-wide lock around folder work and pruning. A holder that never
// releases (it died inside a signal handler) stops blocking after a bounded
// wait.
class CrashLogLock {
 public:
  CrashLogLock();
  ~CrashLogLock();
  CrashLogLock(const CrashLogLock&) = delete;
  CrashLogLock& operator=(const CrashLogLock&) = delete;

 private:
  bool owned_ = false;
};

}  // namespace quorvanta::core
