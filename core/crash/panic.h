// Defects ("panics") on job threads, and the crash log they leave behind.
//
// A defect is a failed invariant (QV_DEFECT / Defect), any other exception that
// escapes an engine, or a fatal signal. While a thread runs a job it holds a
// job panic marker (ScopedPanicMarker). A defect on such a thread sets the
// marker and writes a crash log into the user's cache folder:
//   - exceptions are caught by the job runner, which calls report_panic and
//     fails only that job;
//   - fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) reach the
//     handler that install_crash_log_hook puts in place: it writes the log with
//     async-signal-safe calls only, then lets the process die as it would have.
// Defects on threads without a marker go to what was there before: the
// previously installed signal action, or a message on standard error.
//
// Thread-safety: markers are per thread; the hook and report_panic may run on
// several threads at once (the crash-log lock serialises the folder work).
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvanta::core {

// Shared between a job run and the hook; set when a defect happened.
struct JobPanicMarker {
  std::atomic<bool> flag{false};
  bool is_set() const { return flag.load(std::memory_order_acquire); }
};

// Installs the fatal-signal handlers once per process, capturing the signal
// actions in place at that moment. Called by the first ScopedPanicMarker.
void install_crash_log_hook();

// Puts `marker` (which may be null: "no marker") into the calling thread's
// slot for the scope's lifetime and restores the previous content after.
class ScopedPanicMarker {
 public:
  explicit ScopedPanicMarker(std::shared_ptr<JobPanicMarker> marker);
  ~ScopedPanicMarker();
  ScopedPanicMarker(const ScopedPanicMarker&) = delete;
  ScopedPanicMarker& operator=(const ScopedPanicMarker&) = delete;

 private:
  std::shared_ptr<JobPanicMarker> previous_;
};

// The marker in the calling thread's slot (for handing a clone to a worker
// thread that a job starts), or null.
std::shared_ptr<JobPanicMarker> current_panic_marker();

// A failed invariant: a defect with the place it was detected.
class Defect : public std::logic_error {
 public:
  explicit Defect(const std::string& message,
                  std::source_location where = std::source_location::current());
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

// The standard description of a caught defect: "panicked at FILE:LINE:COLUMN"
// followed, when there is a message, by ":\n" and the message. Exceptions
// that carry no place name "<unknown>" as their location.
std::string describe_panic(std::exception_ptr defect);

// Handles a defect caught on the calling thread. With a marker in the slot:
// sets it, writes a crash log and returns true. Without one: writes the
// description to standard error and returns false.
bool report_panic(std::string_view description);

}  // namespace quorvanta::core

// Ends the current job as a defect when `condition` is false.
#define QV_DEFECT_UNLESS(condition, message) \
  do {                                       \
    if (!(condition)) throw ::quorvanta::core::Defect(message); \
  } while (false)
