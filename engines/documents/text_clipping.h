// Text clippings into text, Markdown, HTML, Word documents, e-books, Pages
// documents and (through Office rendering) PDF and pictures. The
// pinned clipping is re-opened and checked against intake, read under a
// byte limit, and its chosen flavour (plain text, or RTF for formatted
// targets) goes in memory to the conversion that serves the target; plain
// text into text, Markdown and HTML is written here.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/engine/engine.h"
#include "core/job/job_context.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/system_text.h"

namespace quorvanta::engines::documents {

inline constexpr std::string_view kClippingPicturesNote = "Pictures and attachments in the clipping were not included";

core::Result<core::EngineOutput> convert_text_clipping(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                       core::JobContext& context);

// A document held in memory ("txt" or "rtf") converted to `target` by the
// conversion that serves it: plain text written here, Pages, EPUB and Word
// documents, text through the helper, and PDF or pictures through Office
// rendering. `path` names the job's input in messages.
core::Result<core::EngineOutput> convert_inline_document(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                         core::JobContext& context, std::string_view target,
                                                         InlineSource source, const std::filesystem::path& path);

// UTF-8 `text` written as `target` ("txt", "html" or "md") in a staged file
// carrying the text output check.
core::Result<core::EngineOutput> write_clipping_text(std::string_view text, std::string_view target,
                                                     const std::filesystem::path& path, core::JobContext& context);

}  // namespace quorvanta::engines::documents
