// The request types of a child process: limits, the validated command, the
// arguments, and validate_command which turns a program path and its limits
// into a CommandSpec.
//
// Plain values; a CommandSpec is owned by its caller and only read by the
// runners, so one spec may serve runs on several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/subprocess/network_isolation.h"
#include "core/subprocess/process_failure.h"

namespace quorvanta::core {

inline constexpr std::uint64_t kMaxCaptureLimit = 16 * 1024 * 1024;
inline constexpr std::uint64_t kMaxLineLimit = 1024 * 1024;

// The child's whole environment, ordered by the bytes of the names.
using CommandEnv = std::map<std::string, std::string>;

struct CommandLimits {
  std::uint64_t capture_limit = 0;  // bytes kept of stdout and, separately, of stderr
  std::uint64_t line_limit = 0;     // bytes kept of one output line
  CommandEnv env;
  std::chrono::nanoseconds timeout{0};  // wall-clock limit of one run
};

struct CommandSpec {
  // The child's address-space cap (RLIMIT_AS) in bytes, set between fork
  // and exec (a child built with AddressSanitizer is capped through the
  // sanitizer instead: core/subprocess/sanitizer_cap.h). A limited child that exits unsuccessfully and mentions
  // "memory allocation" on standard error failed with MemoryLimit.
  std::optional<std::uint64_t> memory_limit;
  std::filesystem::path program;  // absolute and canonical
  std::uint64_t capture_limit = 0;
  std::uint64_t line_limit = 0;
  CommandEnv env;
  std::chrono::nanoseconds timeout{0};
  // Every child reads a user's file unless its caller says otherwise, so
  // every child starts without network access (network_isolation.h). A
  // program that must reach the network or a display opts out with None.
  NetworkIsolation network = NetworkIsolation::Best;
};

// One argument of the child. Both kinds reach the child unchanged, as one
// argument each; only Path arguments are checked (they must be absolute).
struct CommandArg {
  enum class Kind : std::uint8_t { Text, Path };
  Kind kind = Kind::Text;
  std::string value;
};

CommandArg text_arg(std::string_view text);
CommandArg path_arg(const std::filesystem::path& path);

// Checks the program path and the limits and resolves the path to its
// canonical form. `program` is taken as bytes (it may hold anything).
std::expected<CommandSpec, ProcessFailure> validate_command(std::string_view program,
                                                            CommandLimits limits);

}  // namespace quorvanta::core
