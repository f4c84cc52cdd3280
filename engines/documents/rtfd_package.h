// RTFD packages (a folder holding TXT.rtf and its attachments) into text,
// Markdown, HTML, Word, EPUB, Pages, PDF and pictures: the package's main
// RTF is read once, checked against intake, and takes the road an RTF
// document takes; the attachments are counted in a note.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine/engine.h"
#include "core/job/job_context.h"
#include "engines/documents/documents_engine.h"

namespace quorvanta::engines::documents {

// "1 picture was not included", "N pictures were not included".
std::string rtfd_attachments_note(std::uint64_t count);

core::Result<core::EngineOutput> convert_rtfd_package(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                      core::JobContext& context);

}  // namespace quorvanta::engines::documents
