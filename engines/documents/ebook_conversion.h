// Documents into EPUB books: plain text and Markdown in-process, every other
// format through the document helper's Markdown, then the EPUB writer. The
// source is pinned and re-checked like every engine's: it must still be the
// file taken in at intake before and after it is read.
#pragma once

#include <filesystem>
#include <optional>

#include "core/engine/engine.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/system_text.h"

namespace quorvanta::engines::documents {

// "convert.txt.epub", "convert.md.epub", "convert.rtf.epub",
// "convert.docx.epub", and the conversions that hand over their content.
// `extras` says what Markdown handed over holds beyond its text.
core::Result<core::EngineOutput> convert_to_epub(const std::optional<std::filesystem::path>& helper,
                                                 const core::PlannedJob& job, core::JobContext& context,
                                                 const std::optional<InlineSource>& provided = std::nullopt,
                                                 const MarkdownExtras& extras = {});

}  // namespace quorvanta::engines::documents
