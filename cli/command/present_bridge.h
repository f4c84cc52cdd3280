// What the commands use of the presentation layer: the failure record, the
// JSON writer, the line writers, input intake and the listings. Until the
// presentation library provides them, the least forms the commands need
// live here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/error.h"
#include "core/intake/pinned_inputs.h"
#include "core/engine/engine_registry.h"
#include "core/catalog/operation_record.h"

namespace quorvanta::cli {

inline constexpr std::uint8_t kFailureFailed = 1;
inline constexpr std::uint8_t kFailureUsage = 2;
inline constexpr std::uint8_t kFailureUnavailable = 3;

struct CliFailure {
  std::string message;
  std::optional<std::filesystem::path> path;
  std::optional<std::string_view> reason;
  std::uint8_t kind = kFailureFailed;
};

template <class T>
using CliResult = std::expected<T, CliFailure>;

inline CliFailure cli_failure(std::string message, std::uint8_t kind) {
  return CliFailure{std::move(message), std::nullopt, std::nullopt, kind};
}

using JsonValue = nlohmann::json;

CliResult<void> print_json(const JsonValue& value);
JsonValue path_json(const std::filesystem::path& path);

// Line writers: a failed write to standard output is a failure; standard
// error never fails.
CliResult<void> print_out_line(std::string_view line);
CliResult<void> print_out_raw(std::string_view text);
void print_err_line(std::string_view line);

CliResult<core::IntakeRecord> intake_cli_input(core::PinnedInputs& inputs, const std::filesystem::path& path,
                                               bool lenient);

CliResult<void> list_formats(bool json);
CliResult<void> list_recipes(bool json);
CliResult<void> list_operations(std::optional<core::OperationClass> kind, bool available, bool json,
                                const core::EngineRegistry& registry);
CliResult<void> list_engines(bool json, const core::EngineRegistry& registry);
CliResult<void> show_menus(const std::vector<std::filesystem::path>& paths, bool json,
                           const core::EngineRegistry& registry);
CliResult<int> inspect_inputs(const std::vector<std::filesystem::path>& paths, bool json);

}  // namespace quorvanta::cli
