// CliFailure: why a command of the command-line tool ended without doing its
// work, and the constructors the commands build it with.
//
// The kind number is the process exit status. Plain values; safe to move
// between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "core/error/io_error.h"

namespace quorvanta::cli {

enum class CliFailureKind : std::uint8_t {
  Failed = 1,
  Usage = 2,
  Unavailable = 3,
};

struct CliFailure {
  std::string message;  // the sentence shown after "quorvanta: "
  std::optional<std::filesystem::path> path;
  std::optional<std::string_view> reason;  // a static reason word, e.g. "not_implemented"
  CliFailureKind kind = CliFailureKind::Failed;

  // The exit status this failure ends the process with.
  int exit_code() const { return static_cast<int>(kind); }

  static CliFailure failed(std::string message);
  static CliFailure usage(std::string message);

  bool operator==(const CliFailure&) const = default;
};

// A command's answer: a value, or the failure that ends it.
template <class T>
using CliResult = std::expected<T, CliFailure>;

// A failed system call or write: kind failed, the system's error text.
CliFailure cli_failure_from_io(const core::IoError& error);

// "<operation> '<path>': <kind name>: <detail>", with the path in its lossy
// text form; the path is kept, no reason word. A refusal's message is its
// sentence alone.
CliFailure cli_failure_from_error(const core::Error& error, CliFailureKind kind);

// Wraps a CliFailure into the unexpected side of a CliResult.
inline std::unexpected<CliFailure> cli_fail(CliFailure failure) {
  return std::unexpected(std::move(failure));
}

}  // namespace quorvanta::cli
