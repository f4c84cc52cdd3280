/*
 * Builds the failures that commands return, either from a plain sentence or from a core error.
 * Only `cli_failure_from_error` fills in the path, and none of these constructors sets a reason
 * word.
 */
#include "cli/present/cli_failure.h"

#include <fmt/format.h>

#include "cli/present/display_text.h"
#include "core/error/refusal.h"
#include "core/error/visible_path.h"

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
  // A refusal's detail is already a full sentence, so no operation or kind name is put around it.
  if (core::is_refusal(error)) return CliFailure{error.detail, error.path, std::nullopt, kind};
  // As core::error_text writes it, with the path's bytes made readable.
  const std::string detail = core::detail_with_visible_path(error.detail, error.path);
  // An empty path drops the quoted part, which avoids a message such as "read '': ...". The
  // failure's `path` still holds a value then, an empty one.
  std::string message =
      error.path.empty()
          ? fmt::format("{}: {}: {}", error.operation, core::error_kind_name(error.kind), detail)
          : fmt::format("{} '{}': {}: {}", error.operation, path_lossy_text(core::user_visible_path(error.path)),
                        core::error_kind_name(error.kind), detail);
  return CliFailure{std::move(message), error.path, std::nullopt, kind};
}

}  // namespace quorvanta::cli
