/*
 * Gives engines without a metadata reader their default answer, an error that names the
 * operation's id and the input's path.
 */
#include "core/engine/engine.h"

namespace quorvanta::core {

Error metadata_not_supported(const OperationRecord& record, const IntakeRecord& input) {
  return error_new(ErrorKind::UnsupportedConversion, "read metadata", input.path,
                   "Metadata reading is not supported for " + std::string(record.id));
}

// The budget and the flag stay unnamed because the refusal does no work to limit or cancel.
Result<MetadataValue> Engine::engine_read_metadata(const OperationRecord& record,
                                                   const IntakeRecord& input, const MetadataBudget&,
                                                   const CancelFlag&) const {
  return std::unexpected(metadata_not_supported(record, input));
}

}  // namespace quorvanta::core
