/*
 * Takes an input in by two steps: the core inspects the path and answers a key, and the key then
 * finds the record in the same table.
 */
#include "cli/present/cli_intake.h"

#include <fmt/format.h>

#include "cli/present/display_text.h"
#include "core/intake/intake.h"

namespace quorvanta::cli {

core::PinnedInputs new_cli_inputs() { return core::new_pinned_inputs_default(); }

CliResult<core::IntakeRecord> intake_cli_input(core::PinnedInputs& inputs,
                                               const std::filesystem::path& path, bool lenient) {
  auto key = core::inspect_input(inputs, path.native(),
                                 lenient ? core::IntakeMode::Lenient : core::IntakeMode::Strict);
  if (!key) return cli_fail(cli_failure_from_error(key.error(), CliFailureKind::Failed));
  const core::IntakeRecord* record = core::find_pinned_input(inputs, *key);
  // Inspection succeeded but its key finds nothing; this must become a failure, since the return
  // below dereferences the pointer.
  if (record == nullptr) {
    CliFailure failure = CliFailure::failed(
        fmt::format("inspect '{}': input registry lost snapshot", path_lossy_text(path)));
    failure.path = path;
    return cli_fail(std::move(failure));
  }
  // Returned by value, so the caller's record does not depend on the table entry.
  return *record;
}

}  // namespace quorvanta::cli
