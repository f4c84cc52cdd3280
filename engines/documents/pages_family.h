// The Pages family: documents into Pages through the helper's Pages writer,
// and Pages documents (read as Markdown through the helper's Pages reader)
// into Word, EPUB, plain text, Markdown and HTML.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/engine/engine.h"
#include "core/job/job_context.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/pages_via_helper.h"

namespace quorvanta::engines::documents {

inline constexpr std::string_view kPagesPicturesNote = "Pictures were not included";
inline constexpr std::string_view kPagesLinksNote = "Some link destinations were not included";

// The notes of what a Pages document's Markdown left out: pictures, link
// destinations and, for a target without page headers and footers
// (`keeps_margins` false), the headers and footers it names.
void add_pages_notes(const PagesMarkdown& read, bool keeps_margins, core::JobContext& context);

core::Result<core::EngineOutput> convert_pages_family(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                      core::JobContext& context);

// A Pages document's Markdown written as "txt", "md" or "html" (whose title
// is the document's), re-read and checked again before publication.
core::Result<core::EngineOutput> write_pages_text_output(std::string_view markdown, std::string_view target,
                                                         const std::filesystem::path& path, core::JobContext& context);

}  // namespace quorvanta::engines::documents
