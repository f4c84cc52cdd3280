// run_captured: runs one child to completion and returns the kept tails of
// its standard output and standard error; every complete output line is also
// handed to the caller's line handler while the child runs.
//
// Blocks the calling thread for the whole run; the line handler runs on that
// thread. Two detached threads named "quorvanta-process-pipe" read the pipes.
// The timeout and the cancellation flag are polled at least every 5 ms. On
// timeout or cancellation the child's whole process group is killed; when the
// child exits, whatever is left of its group is killed too. The child is
// always reaped, on the calling thread, before the call returns.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/job/cancel_flag.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/process_failure.h"

namespace quorvanta::core {

struct CapturedOutput {
  std::string stdout;  // kept bytes, oldest first
  std::string stderr;
  int status = 0;  // raw wait status, always 0 here
  bool stdout_truncated = false;
  bool stderr_truncated = false;
};

// Called with the stream number (0 standard output, 1 standard error) and the
// bytes of one line, without its CR or LF.
using LineHandler = std::function<void(int stream, std::string_view line)>;

// A handler for callers that only want the tails.
void ignore_lines(int stream, std::string_view line);

std::expected<CapturedOutput, ProcessFailure> run_captured(
    const CommandSpec& spec, std::span<const CommandArg> args, const CancelFlag& cancel,
    const std::optional<std::filesystem::path>& cwd, const LineHandler& on_line);

}  // namespace quorvanta::core
