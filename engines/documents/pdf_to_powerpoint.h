// PDF into a presentation: every page becomes a picture slide, the page's
// text goes into the slide's notes. The pages are rendered and their text
// recovered by nested PDF jobs on a private snapshot of the source, run
// through a private registry that holds only the PDF engine; the package is
// re-read by the PowerPoint check before publication.
//
// A conversion runs on one pool worker; the nested jobs run on the same
// thread with the job's deadline, cancellation and progress sink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document_model.h"
#include "core/engine/engine.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/pptx_package.h"

namespace quorvanta::engines::documents {

inline constexpr std::string_view kPictureSlidesNote = "Each page is a picture slide; its text is in the slide notes.";

// "convert.pdf.pptx".
core::Result<core::EngineOutput> pdf_to_pptx(const DocumentsEngine& engine, const core::PlannedJob& job,
                                             core::JobContext& context);

// One page's Markdown as notes paragraphs (one empty paragraph for a page
// without text); LimitsExceeded "PowerPoint notes text allocation limit
// exceeded" beyond the byte limit or the text budget in UTF-16 units.
core::Result<std::vector<std::string>> slide_notes_paragraphs(std::string_view page_text, std::uint64_t output_limit,
                                                              std::uint64_t text_budget,
                                                              const std::filesystem::path& path,
                                                              const core::JobContext& context);

// Headings, paragraphs and code as one paragraph each, quotes in place, list
// items with "<n>. " or "• " before their first paragraph, table rows with
// tab-separated cells.
void flatten_notes_blocks(const core::DocumentBlocks& blocks, std::vector<std::string>& out);

std::uint64_t total_notes_bytes(const std::vector<SlideSource>& slides);

// Called after the source was copied into the snapshot, before its second
// look (tests change the source here).
void set_snapshot_hook_for_tests(std::function<void()> hook);

// Path order, component by component, bytes compared unsigned.
void sort_slide_image_paths(std::vector<std::filesystem::path>& paths);

}  // namespace quorvanta::engines::documents
