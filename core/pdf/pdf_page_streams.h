// What drawing a page makes a PDF renderer decode, checked with our own reader
// under the job's budget before the page is handed to PDFium, which reads it
// with no budget and no deadline of ours: the page's content streams, the
// form XObjects, tiling patterns, soft masks and Type 3 glyphs its resources
// hold (with their own resources), its fonts' streams and its annotations'
// appearance streams. Pictures are left out: reading text decodes none, and
// rendering decodes them on its own terms.
//
// A stream of drawing instructions or font data stored with a picture's
// filter (JBIG2, DCT, JPX, CCITT fax) is refused: a renderer would decode a
// picture of whatever size that data declares and read its pixels as
// instructions. Every other stream is decoded and counted once per check, and
// what one page makes the renderer decode must stay within
// pdf_page_stream_limit. The text a page shows is counted too, its strings'
// bytes with every form counted as often as the page draws it, within
// pdf_page_text_limit: a reader keeps every character of a page at once.
// Cancellation and the deadline are checked between streams.
//
// What the check finds is told as a refusal (core::refusal) for the caller's
// path, a sentence that names the page and what to try; cancellation and the
// deadline fail as every PDF budget check does.
//
// Thread-safety: plain calls on a document the caller owns; one checker per
// job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// allocation_limit / 4: a renderer keeps a font file whole and a page's text
// with it, while the content streams it reads as they come.
std::uint64_t pdf_page_stream_limit(const PdfBudget& budget);

// allocation_limit / 1024 characters: the text reading keeps about 512 bytes
// a character of a page, and pages are read a few at a time.
std::uint64_t pdf_page_text_limit(const PdfBudget& budget);

// Checks the pages in order; a stream several pages share is decoded for the
// first of them only.
Result<void> pdf_check_page_streams(const PdfDocument& document, const std::vector<PdfObjectId>& pages,
                                    const PdfBudget& budget, const std::filesystem::path& path);

}  // namespace quorvanta::core
