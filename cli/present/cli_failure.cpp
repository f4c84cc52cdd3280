#include "cli/present/cli_failure.h"

#include <fmt/format.h>

#include "cli/present/display_text.h"

namespace quorvanta::cli {

CliFailure CliFailure::failed(std::string message) {
  return CliFailure{std::move(message), std::nullopt, std::nullopt, CliFailureKind::Failed};
}

CliFailure CliFailure::usage(std::string message) {
  return CliFailure{std::move(message), std::nullopt, std::nullopt, CliFailureKind::Usage};
}

CliFailure cli_failure_from_io(const core::IoError& error) {
  return CliFailure::failed(error.message());
}

CliFailure cli_failure_from_error(const core::Error& error, CliFailureKind kind) {
  return CliFailure{fmt::format("{} '{}': {}: {}", error.operation, path_lossy_text(error.path),
                                core::error_kind_name(error.kind), error.detail),
                    error.path, std::nullopt, kind};
}

}  // namespace quorvanta::cli
