#include "core/subprocess/process_failure.h"

#include <array>

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

constexpr std::array<std::string_view, 6> kKindNames = {
    "InvalidCommand", "Io", "Exit", "Timeout", "MemoryLimit", "Cancelled",
};

}  // namespace

std::string_view process_failure_kind_name(ProcessFailureKind kind) {
  return kKindNames.at(static_cast<std::size_t>(kind));
}

std::string process_failure_text(const ProcessFailure& failure) {
  const std::string status =
      failure.status ? fmt::format("Some(ExitStatus(unix_wait_status({})))", *failure.status)
                     : std::string("None");
  return fmt::format("run subprocess '{}': {}, status {}: {}; stdout tail: {}; stderr tail: {}",
                     utf8_lossy(failure.program.native()), process_failure_kind_name(failure.kind),
                     status, failure.detail, utf8_lossy(failure.stdout),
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
