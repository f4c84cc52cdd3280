/*
 * Builds CommandArg values and turns a program path with limits into a CommandSpec, or into an
 * InvalidCommand failure. Checks on the strings and numbers come first; the file system is
 * consulted only after they pass.
 */
#include "core/subprocess/command_spec.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/error/io_error.h"

namespace quorvanta::core {

namespace {

ProcessFailure invalid(std::string_view program, std::string detail) {
  ProcessFailure failure;
  failure.program = std::filesystem::path(std::string(program));
  failure.detail = std::move(detail);
  failure.kind = ProcessFailureKind::InvalidCommand;
  return failure;
}

}  // namespace

CommandArg text_arg(std::string_view text) {
  return CommandArg{CommandArg::Kind::Text, std::string(text)};
}

CommandArg path_arg(const std::filesystem::path& path) {
  return CommandArg{CommandArg::Kind::Path, path.native()};
}

std::expected<CommandSpec, ProcessFailure> validate_command(std::string_view program,
                                                            CommandLimits limits) {
  if (program.empty() || program.front() != '/') {
    return std::unexpected(invalid(program, "executable must be absolute"));
  }
  // A capture or line limit of 0 passes; only the timeout has a lower bound.
  if (limits.timeout.count() <= 0 || limits.capture_limit > kMaxCaptureLimit ||
      limits.line_limit > kMaxLineLimit) {
    return std::unexpected(
        invalid(program, "timeout must be positive; capture <=16MiB and line <=1MiB"));
  }
  // realpath reads up to the first NUL, so "/bin/sh" followed by a NUL and more text would
  // otherwise resolve as "/bin/sh".
  if (program.find('\0') != std::string_view::npos) {
    return std::unexpected(invalid(program, "file name contained an unexpected NUL byte"));
  }
  const std::string program_z(program);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(program_z.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    return std::unexpected(invalid(program, IoError::from_errno(errno).message()));
  }
  struct stat st {};
  if (::stat(resolved.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(invalid(program, "executable must be a regular file"));
  }
  CommandSpec spec;
  // The spec holds the resolved path, so a symlink is followed here and spawn_child runs its
  // target, also passing it as argv[0]. Fields not set here keep the spec's defaults.
  spec.program = std::filesystem::path(resolved.get());
  spec.capture_limit = limits.capture_limit;
  spec.line_limit = limits.line_limit;
  spec.env = std::move(limits.env);
  spec.timeout = limits.timeout;
  return spec;
}

}  // namespace quorvanta::core
