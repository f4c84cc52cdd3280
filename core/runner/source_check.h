// The checks a job makes of its pinned inputs around the engine's run: the
// identity re-open before an archive or folder operation, and the source
// check before anything is published. Stateless; any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "core/catalog/operation_record.h"
#include "core/error/result.h"
#include "core/intake/intake_record.h"

namespace quorvanta::core {

// What a job says when one of its inputs changed while it ran, whichever
// step noticed first.
inline constexpr std::string_view kChangedInputText =
    "The file changed while Quorvanta was working on it. Add the updated file again.";

// Re-opens every input through its identity check when the operation works
// on archives or folders; the first failure is returned.
Result<void> reopen_pinned_inputs(const OperationRecord& record, std::span<const IntakeRecord> inputs);

// Proves that every input is still what intake pinned. The entry at the
// recorded path is read without following a link and must be the same
// object (device and inode) of the same kind with the same size and
// modification time; otherwise SourceChanged "source changed since intake".
Result<void> check_sources_unchanged(const OperationRecord& record, std::span<const IntakeRecord> inputs);

}  // namespace quorvanta::core
