// ProcessFailure: why a child-process request or run failed, with the kept
// output tails and the raw wait status. Callers turn it into an Error
// themselves. Plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::core {

enum class ProcessFailureKind : std::uint8_t {
  InvalidCommand,
  Io,
  Exit,
  Timeout,
  MemoryLimit,
  Cancelled,
};

std::string_view process_failure_kind_name(ProcessFailureKind kind);

struct ProcessFailure {
  std::filesystem::path program;
  std::string stdout;  // kept tail of standard output (bytes)
  std::string stderr;  // kept tail of standard error (bytes)
  std::string detail;
  std::optional<std::int32_t> status;  // raw wait status, when the child was reaped with one
  ProcessFailureKind kind = ProcessFailureKind::Io;
};

// A raw wait status in words: "exited with status 1", "killed by SIGKILL",
// "killed by SIGSEGV (core dumped)"; "no exit status" when there is none.
std::string wait_status_words(std::optional<std::int32_t> status);

// run subprocess 'program': Kind, exited with status N: detail;
// stdout tail: ...; stderr tail: ...
std::string process_failure_text(const ProcessFailure& failure);

// True when `text` contains "memory allocation" (case-sensitive).
bool mentions_memory_allocation(std::string_view text);

// The kind of a child's non-success exit: MemoryLimit when the command ran
// under a memory limit and its kept standard error (bytes) mentions "memory
// allocation", else Exit.
ProcessFailureKind failed_exit_kind(bool memory_limited, std::string_view stderr_tail);

}  // namespace quorvanta::core
