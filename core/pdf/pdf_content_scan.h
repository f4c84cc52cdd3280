// A bounded lexical check of a page content stream and a masked copy of it in
// which operators can be looked for safely.
//
// scan_pdf_content refuses unbalanced strings and containers, stray inline
// image markers and streams that exceed the token, nesting or allocation
// budget. In the copy (always the input's length) white space, comments and
// whole inline images (from the "B" of "BI" to the end of "EI") are spaces;
// everything else keeps its bytes. The end of an inline image is computed
// from its dictionary by measure_inline_image, because its binary data may
// itself hold "EI".
//
// Failures are DecodeFailed with the operation "process PDF" and the caller's
// path; allocation, deadline and cancellation failures come from the budget.
//
// Thread-safety: plain calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"

namespace quorvanta::core {

// NUL, TAB, LF, FF, CR and space.
bool is_pdf_white_space(unsigned char byte);

// The white-space bytes and % ( ) / < > [ ].
bool is_pdf_delimiter(unsigned char byte);

// min(16 x entry_limit, 100,000).
std::uint64_t pdf_content_token_budget(const PdfBudget& budget);

// allocation_limit / 32 below 1 GiB, else 32 MiB.
std::uint64_t pdf_inline_image_data_limit(const PdfBudget& budget);

// The masked copy of `content`.
Result<std::string> scan_pdf_content(std::string_view content, const PdfBudget& budget,
                                     const std::filesystem::path& path);

// Where the inline image whose dictionary is `dictionary` (the bytes between
// "BI" and "ID") and whose data starts at `after_id` (just after "ID") ends:
// the position just after its "EI". Anything the data length cannot be
// computed from, or data and end that do not match it, fails with "Inline
// PDF image has unsupported or inconsistent data".
Result<std::size_t> measure_inline_image(std::string_view content, std::string_view dictionary,
                                         std::size_t after_id, const PdfBudget& budget,
                                         const std::filesystem::path& path);

}  // namespace quorvanta::core
