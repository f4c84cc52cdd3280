// Text documents into Word: plain text and Markdown in-process, RTF and EPUB
// through the document helper's Markdown, then the Word package writer; the
// staged package carries the re-read check of the Word validator. Also the
// default page size by region and the plain text of a document model.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/document/document_model.h"
#include "core/engine/engine.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/system_text.h"

namespace quorvanta::engines::documents {

// "convert.txt.docx", "convert.md.docx", "convert.rtf.docx",
// "convert.epub.docx", and the conversions that hand over their content.
// `extras` says what Markdown handed over holds beyond its text.
core::Result<core::EngineOutput> convert_to_word(const std::optional<std::filesystem::path>& helper,
                                                 const core::PlannedJob& job, core::JobContext& context,
                                                 const std::optional<InlineSource>& provided = std::nullopt,
                                                 const MarkdownExtras& extras = {});

// Letter (612 x 792 pt) for US, CA, MX, PH, CL, CO, VE and PR; A4 otherwise.
std::pair<double, double> default_page_size_for_region(const std::optional<std::string>& region);

// The visible text of blocks: paragraphs and headings end with LF, code
// keeps its text and ends with LF, table cells end with TAB and rows with LF.
void document_tree_walk(const core::DocumentBlocks& blocks, std::string& out);
void document_inline_walk(const core::DocumentInlines& inlines, std::string& out);

}  // namespace quorvanta::engines::documents
