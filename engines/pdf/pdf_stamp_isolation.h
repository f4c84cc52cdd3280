// Isolating a page's old content before a stamp is drawn over it: the
// content is gathered, scanned and parsed under budgets, its save/restore
// nesting is followed, and the page gets a prefix and a suffix that wrap the
// old content so that whatever graphics state it leaves open is closed
// before the stamp. Of the old instructions only numbers written with an
// exponent are rewritten, in plain form (see pdf_plain_numbers.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::engines::pdf {

// A content stream of the page with its numbers in plain form: the index of
// its entry in the page's Contents and its new decoded bytes.
struct PlainNumberStream {
  std::size_t entry = 0;
  std::string content;
};

struct StampIsolation {
  std::string prefix;  // "q\n"
  std::string suffix;  // "Q\n" once per level left open, plus one
  std::vector<PlainNumberStream> plain_numbers;  // in entry order; empty: the content is kept as it is
};

// DecodeFailed, operation "process PDF", with `message` as detail.
core::Error stamp_decode_error(const std::filesystem::path& path, std::string_view message);
// DecodeFailed with the model's failure text as detail.
core::Error stamp_library_error(const std::filesystem::path& path, const core::PdfLibraryError& error);

// The page's Contents entries, unresolved: none without Contents, the items
// of an array, or the Contents value itself when it leads to a stream.
core::Result<std::vector<core::PdfObject>> page_content_entries(const core::PdfDocument& document,
                                                                core::PdfObjectId page, const core::PdfBudget& budget,
                                                                const std::filesystem::path& path);

core::Result<StampIsolation> isolate_page_content(const core::PdfDocument& document, core::PdfObjectId page,
                                                  const core::PdfBudget& budget, const std::filesystem::path& path);

// What the user sees of an isolation failure: "Couldn’t add a watermark to
// <file>. Page <n> uses drawing instructions that can’t be stamped without
// changing the page." (UnsupportedInput); a cancellation passes through.
core::Error stamp_page_failure(std::string_view operation_id, std::size_t page_index,
                               const std::filesystem::path& source, const core::Error& error);

}  // namespace quorvanta::engines::pdf
