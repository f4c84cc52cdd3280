#include "cli/command/failure_report.h"

#include <fmt/format.h>

#include "cli/present/display_text.h"
#include "cli/present/json_writer.h"

namespace quorvanta::cli {

JsonValue failure_document(const CliFailure& failure) {
  JsonValue document = JsonValue::object();
  document.set("availability", failure.kind == CliFailureKind::Unavailable ? JsonValue("unavailable") : JsonValue());
  document.set("error", failure.message);
  document.set("error_path", failure.path ? path_json(*failure.path) : JsonValue());
  document.set("exit_code", failure.exit_code());
  document.set("reason", failure.reason ? JsonValue(*failure.reason) : JsonValue());
  return document;
}

int report_cli_failure(const CliFailure& failure, bool json, CliConsole& console) {
  // The message may quote outside text (operation names, paths, arguments);
  // controls other than line breaks and tabs are shown as escapes.
  eprint_line(console, fmt::format("quorvanta: {}", raw_text_for(failure.message, true)));
  if (json) (void)print_json(failure_document(failure), console);
  return failure.exit_code();
}

}  // namespace quorvanta::cli
