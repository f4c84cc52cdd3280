#include "cli/command/failure_report.h"

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::cli {

CliFailure cli_failure_from_error(const core::Error& error, std::uint8_t kind) {
  CliFailure failure;
  failure.message = fmt::format("{} '{}': {}: {}", error.operation, core::utf8_lossy(error.path.native()),
                                core::error_kind_name(error.kind), error.detail);
  failure.path = error.path;
  failure.kind = kind;
  return failure;
}

JsonValue failure_document(const CliFailure& failure) {
  JsonValue document = JsonValue::object();
  document["availability"] = failure.kind == kFailureUnavailable ? JsonValue("unavailable") : JsonValue(nullptr);
  document["error"] = core::utf8_lossy(failure.message);
  document["error_path"] = failure.path ? path_json(*failure.path) : JsonValue(nullptr);
  document["exit_code"] = failure.kind;
  document["reason"] = failure.reason ? JsonValue(std::string(*failure.reason)) : JsonValue(nullptr);
  return document;
}

std::uint8_t report_cli_failure(const CliFailure& failure, bool json) {
  print_err_line(fmt::format("quorvanta: {}", failure.message));
  if (json) (void)print_json(failure_document(failure));
  return failure.kind;
}

}  // namespace quorvanta::cli
