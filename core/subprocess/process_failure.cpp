/*
 * Turns the raw facts of a failed run into words and picks the kind of a non-success exit.
 * process_failure_text joins the kind name, the wait status and both tails, passing the byte
 * strings through utf8_lossy first.
 */
#include "core/subprocess/process_failure.h"

#include <string.h>
#include <sys/wait.h>

#include <array>

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

// Indexed by the value of ProcessFailureKind, so the order must match the enum; a kind added
// without a name makes at() throw.
constexpr std::array<std::string_view, 6> kKindNames = {
    "InvalidCommand", "Io", "Exit", "Timeout", "MemoryLimit", "Cancelled",
};

}  // namespace

std::string wait_status_words(std::optional<std::int32_t> status) {
  if (!status) return "no exit status";
  const int raw = *status;
  // On Linux a raw status of 256 reads as "exited with status 1", and 9 as "killed by SIGKILL".
  if (WIFEXITED(raw)) return fmt::format("exited with status {}", WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) {
    // The abbreviation comes without its "SIG" prefix, and is null for a signal that has none.
    const char* name = ::sigabbrev_np(WTERMSIG(raw));
    const std::string signal = name != nullptr ? fmt::format("SIG{}", name) : fmt::format("signal {}", WTERMSIG(raw));
    return fmt::format("killed by {}{}", signal, WCOREDUMP(raw) ? " (core dumped)" : "");
  }
  return fmt::format("stopped with wait status {}", raw);
}

std::string_view process_failure_kind_name(ProcessFailureKind kind) {
  return kKindNames.at(static_cast<std::size_t>(kind));
}

std::string process_failure_text(const ProcessFailure& failure) {
  return fmt::format("run subprocess '{}': {}, {}: {}; stdout tail: {}; stderr tail: {}",
                     utf8_lossy(failure.program.native()), process_failure_kind_name(failure.kind),
                     wait_status_words(failure.status), failure.detail, utf8_lossy(failure.stdout),
                     utf8_lossy(failure.stderr));
}

bool mentions_memory_allocation(std::string_view text) {
  return text.find("memory allocation") != std::string_view::npos;
}

ProcessFailureKind failed_exit_kind(bool memory_limited, std::string_view stderr_tail) {
  return memory_limited && mentions_memory_allocation(utf8_lossy(stderr_tail))
             ? ProcessFailureKind::MemoryLimit
             : ProcessFailureKind::Exit;
}

}  // namespace quorvanta::core
