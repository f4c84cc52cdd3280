/*
 * Turns the registry's verdict on an operation into nothing or a finished failure, with the reason
 * word deciding which.
 */
#include "cli/command/availability.h"

#include <fmt/format.h>

#include "cli/present/batch_result.h"
#include "cli/present/cli_words.h"
#include "cli/present/operation_json.h"

namespace quorvanta::cli {

std::optional<CliFailure> check_cli_availability(const core::OperationRecord& record,
                                                 const core::EngineRegistry& registry) {
  // With the registry first, this calls a different overload, which returns the bare verdict; it
  // is not recursion.
  const core::Availability availability = check_cli_availability(registry, record);
  const std::optional<std::string_view> word = availability_reason_word(availability);
  // No reason word means that the operation can run.
  if (!word) return std::nullopt;
  std::string message = fmt::format("{}: unavailable: {}", record.id, *word);
  if (auto note = cli_engine_note(registry, record)) message += fmt::format(": {}", *note);
  return CliFailure{std::move(message), std::nullopt, *word, CliFailureKind::Unavailable};
}

}  // namespace quorvanta::cli
