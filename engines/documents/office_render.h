// Office documents, Markdown, plain text, RTF and EPUB to PDF, PNG or JPEG.
// The document helper renders a Word, PowerPoint or Excel file to PDF (and a
// PPT, XLS, ODS, CSV or TSV one through its Office Open XML form); any other
// source first becomes a Word document of its own. The helper's PDF is
// always opened by the PDF engine in a nested job: for an image target its
// pages are the result, for a PDF target it only proves that the PDF renders
// and the helper's PDF is staged as the output.
//
// A conversion runs on one pool worker, the helper as a child process, the
// nested job on the same thread with this job's context. Its private folder
// in the destination is removed before it returns, whatever the outcome.
#pragma once

#include <string_view>

#include "core/engine/engine.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/system_text.h"

namespace quorvanta::engines::documents {

inline constexpr std::string_view kWordVersionNote =
    "Layout follows a Word document version of this file; complex formatting may differ.";
inline constexpr std::string_view kLinkedImagesNote = "Linked images were not included";

// "convert.<docx|pptx|xlsx|ppt|xls|ods|csv|tsv|md|txt|rtf|epub|pages>.<pdf|png|jpg>".
// With an inline source ("txt" or "rtf": a clipping's text, an RTFD
// package's main part) that document is rendered in place of the input.
core::Result<core::EngineOutput> office_to_pdf_job(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                   core::JobContext& context,
                                                   const std::optional<InlineSource>& inline_source = std::nullopt);

}  // namespace quorvanta::engines::documents
