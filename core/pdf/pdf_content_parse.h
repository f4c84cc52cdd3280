// The one parser of PDF content streams: decoded content bytes in, content
// operations (an operator and its operands) out, one at a time.
//
// Operands are built as our document-model values (numbers, booleans, null,
// names, strings, arrays and dictionaries); an operator is any other bare
// token. Inline images ("BI" ... "ID" data "EI") come out as a "BI" operation
// and an "ID" operation carrying the image dictionary's keys and values; the
// image data is measured from that dictionary and skipped, never searched
// for "EI". Container nesting is bounded by pdf_nesting_ceiling.
//
// Failures are DecodeFailed "invalid PDF content: <reason>" with the
// operation "process PDF" and the caller's path; budget failures pass
// through unchanged.
//
// Thread-safety: plain calls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_object.h"

namespace quorvanta::core {

struct PdfContentOperation {
  std::string_view op;  // the operator's bytes, pointing into the content
  std::span<const PdfObject> operands;
  std::size_t offset = 0;  // where the operator starts
  std::size_t end = 0;     // just after the operator ("ID": after its data and "EI")
};

// What the parser does after an "ID" operation.
enum class PdfInlineImageData : std::uint8_t {
  Skip,  // measure the image data, skip it with its "EI" and go on
  Stop,  // end the parse right after the "ID" operator
};

using PdfContentCallback = std::function<Result<void>(const PdfContentOperation&)>;

// Calls `each` for every operation in order; a failure of `each` ends the
// parse and is returned. Operands left over at the end are dropped.
Result<void> pdf_parse_content(std::string_view content, const PdfBudget& budget,
                               const std::filesystem::path& path, PdfInlineImageData images,
                               const PdfContentCallback& each);

// The number a bare token spells (optional sign, digits with at most one
// point, an optional exponent), as an Integer when it has neither point nor
// exponent and fits, else as a Real; none for any other token.
std::optional<PdfObject> pdf_number_token(std::string_view token);

// The number a value holds: an Integer or Real, or a String holding a number
// written with an exponent ("6.12e2"), which the object parser keeps as text
// where content readers take it as a number.
std::optional<double> pdf_lenient_number(const PdfObject& value);

// An owned copy of one operation, for callers that keep them.
struct PdfContentOperationCopy {
  std::string op;
  std::vector<PdfObject> operands;

  bool operator==(const PdfContentOperationCopy&) const = default;
};

// Every operation of `content`, inline image data skipped.
Result<std::vector<PdfContentOperationCopy>> pdf_content_operations(
    std::string_view content, const PdfBudget& budget, const std::filesystem::path& path);

}  // namespace quorvanta::core
