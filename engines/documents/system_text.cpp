#include "engines/documents/system_text.h"

#include "engines/documents/documents_engine.h"

namespace quorvanta::engines::documents {

core::Result<core::EngineOutput> convert_text_document(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                       core::JobContext&, const std::optional<InlineSource>&) {
  if (job.inputs.empty())
    return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedInput, "convert document",
                                                   job.destination, "missing document input"));
  // Only a system with the text service could go further; this one has none.
  (void)engine.system_text_available();
  return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedConversion, "convert document",
                                                 job.inputs.front().path, kSystemReason));
}

}  // namespace quorvanta::engines::documents
