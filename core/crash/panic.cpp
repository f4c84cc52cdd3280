#include "core/crash/panic.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/crash/crash_log_file.h"
#include "core/crash/diagnostic_writer.h"
#include "core/crash/mapping_guard.h"

namespace quorvanta::core {

namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

thread_local std::shared_ptr<JobPanicMarker> t_marker;
// The raw pointer mirrors t_marker for the signal handler, which must not touch
// the shared_ptr's control block.
thread_local JobPanicMarker* t_marker_raw = nullptr;

struct sigaction g_previous[kFatalSignals.size()];

// The crash-log folder as of the last marker installation, for the signal
// handler, which cannot read the environment safely. Two buffers: the handler
// reads the published one while a new one is being prepared.
char g_folders[2][kCrashFolderMax];
std::atomic<int> g_folder_index{-1};
std::mutex g_folder_mutex;

void snapshot_folder() {
  std::lock_guard lock(g_folder_mutex);
  const int current = g_folder_index.load(std::memory_order_acquire);
  const int next = current == 0 ? 1 : 0;
  if (crash_log_folder(g_folders[next])) {
    g_folder_index.store(next, std::memory_order_release);
  } else {
    g_folder_index.store(-1, std::memory_order_release);
  }
}

std::size_t signal_index(int sig) {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == sig) return i;
  }
  return 0;
}

// Appends the decimal form of `value` without allocating.
void write_number(TruncatingDiagnosticWriter& out, long value) {
  char digits[24];
  std::size_t n = 0;
  unsigned long v = value < 0 ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) digits[n++] = '-';
  char text[24];
  for (std::size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  out.write_str(std::string_view(text, n));
}

// Static so that a handler running on a small stack does not need 16 KiB of it.
TruncatingDiagnosticWriter g_signal_writer;

struct sigaction g_action;

void fatal_signal_handler(int sig, siginfo_t* info, void* context) {
  const std::size_t index = signal_index(sig);
  // A file under a guarded mapping was shortened: the read goes on over zero
  // pages, and the hook (reset on delivery) is put back for the next fault.
  if (repair_guarded_fault(sig, info)) {
    ::sigaction(sig, &g_action, nullptr);
    return;
  }
  JobPanicMarker* marker = t_marker_raw;
  if (marker != nullptr) {
    marker->flag.store(true, std::memory_order_release);
    CrashLogLock lock;
    const int folder = g_folder_index.load(std::memory_order_acquire);
    if (folder >= 0) {
      TruncatingDiagnosticWriter& out = g_signal_writer;
      out = TruncatingDiagnosticWriter();
      out.write_str("panicked at <unknown>:\nfatal signal ");
      write_number(out, sig);
      const char* name = sigabbrev_np(sig);
      if (name != nullptr) {
        out.write_str(" (SIG");
        out.write_str(name);
        out.write_str(")");
      }
      write_crash_log_file(g_folders[folder], out.view());
    }
  }
  // Hand the signal to whatever was installed before us, so the process ends
  // (or is handled) exactly as it would have been without the crash log.
  const struct sigaction& previous = g_previous[index];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
      previous.sa_handler != nullptr) {
    previous.sa_handler(sig);
    return;
  }
  ::sigaction(sig, &previous, nullptr);
  ::raise(sig);
}

}  // namespace

void install_crash_log_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
      g_action = {};
      g_action.sa_sigaction = fatal_signal_handler;
      g_action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
      sigemptyset(&g_action.sa_mask);
      ::sigaction(kFatalSignals[i], &g_action, &g_previous[i]);
    }
  });
}

ScopedPanicMarker::ScopedPanicMarker(std::shared_ptr<JobPanicMarker> marker) {
  install_crash_log_hook();
  snapshot_folder();
  previous_ = std::exchange(t_marker, std::move(marker));
  t_marker_raw = t_marker.get();
}

ScopedPanicMarker::~ScopedPanicMarker() {
  t_marker = std::move(previous_);
  t_marker_raw = t_marker.get();
}

std::shared_ptr<JobPanicMarker> current_panic_marker() { return t_marker; }

Defect::Defect(const std::string& message, std::source_location where)
    : std::logic_error(message), where_(where) {}

std::string describe_panic(std::exception_ptr defect) {
  try {
    if (defect) std::rethrow_exception(defect);
  } catch (const Defect& d) {
    return fmt::format("panicked at {}:{}:{}:\n{}", d.where().file_name(), d.where().line(),
                       d.where().column(), d.what());
  } catch (const std::exception& e) {
    return fmt::format("panicked at <unknown>:\n{}", e.what());
  } catch (...) {
  }
  return "panicked at <unknown>";
}

bool report_panic(std::string_view description) {
  const std::shared_ptr<JobPanicMarker> marker = t_marker;
  if (!marker) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(description.size()), description.data());
    return false;
  }
  marker->flag.store(true, std::memory_order_release);
  CrashLogLock lock;
  char folder[kCrashFolderMax];
  if (!crash_log_folder(folder)) return true;
  static std::mutex writer_mutex;  // the writer buffer is large: keep one
  static TruncatingDiagnosticWriter writer;
  std::lock_guard guard(writer_mutex);
  writer = TruncatingDiagnosticWriter();
  writer.write_str(description);
  write_crash_log_file(folder, writer.view());
  return true;
}

}  // namespace quorvanta::core
