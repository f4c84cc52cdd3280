#include "engines/documents/system_text.h"

#include "engines/documents/documents_engine.h"
#include "engines/documents/office_render.h"

namespace quorvanta::engines::documents {

core::Result<core::EngineOutput> convert_text_document(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                       core::JobContext& context,
                                                       const std::optional<InlineSource>& inline_source) {
  if (job.inputs.empty())
    return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedInput, "convert document",
                                                   job.destination, "missing document input"));
  // What the other system's text service does is built here on the Office
  // road: a text or RTF document in memory renders as any text document does.
  if (inline_source) return office_to_pdf_job(engine, job, context, inline_source);
  return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedConversion, "convert document",
                                                 job.inputs.front().path, kConversionNotIncluded));
}

}  // namespace quorvanta::engines::documents
