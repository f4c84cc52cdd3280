/*
 * Compares a job's inputs with what intake recorded, stopping at the first that fails. Archive and
 * folder operations go through open_pinned_input in both functions, while other operations rely on
 * the status comparison alone.
 */
#include "core/runner/source_check.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/intake/intake.h"

namespace quorvanta::core {

Result<void> reopen_pinned_inputs(const OperationRecord& record, std::span<const IntakeRecord> inputs) {
  if (!record.archive_or_folder) return {};
  for (const IntakeRecord& input : inputs) {
    QV_TRY(open_pinned_input(input));  // the route is released at once
  }
  return {};
}

Result<void> check_sources_unchanged(const OperationRecord& record, std::span<const IntakeRecord> inputs) {
  for (const IntakeRecord& input : inputs) {
    if (record.archive_or_folder) {
      QV_TRY(open_pinned_input(input));
      // Non-regular inputs are done after the re-open; regular ones go on to the status comparison
      // as well.
      if (!input.is_regular) continue;
    }
    // A link now standing at the path is a different entry, never followed:
    // its target could be anything.
    struct stat status {};
    if (::lstat(input.path.c_str(), &status) != 0) {
      return std::unexpected(error_from_io("reinspect source", input.path, IoError::from_errno(errno), false));
    }
    // Nanoseconds must lie in 0 to 999,999,999 before they are compared; a value outside is
    // reported as invalid data, not as a changed source.
    if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec >= 1000000000) {
      return std::unexpected(error_from_io("read source modification time", input.path,
                                           IoError(IoErrorKind::InvalidData, "invalid filesystem timestamp"),
                                           false));
    }
    if (!pinned_status_matches(input, status)) {
      return std::unexpected(error_new(ErrorKind::SourceChanged, "check source unchanged", input.path,
                                       "source changed since intake"));
    }
  }
  return {};
}

}  // namespace quorvanta::core
