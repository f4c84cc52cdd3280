// Numbers in page content written with an exponent ("1e2", "-1.5E-3"). PDF's
// number syntax has no exponent; some readers take one, but poppler reads
// "1e2" as the number 1 and an unknown operator "e2", leaves the next
// operator short of operands and draws nothing more of the page: no later
// text, no later stream, no stamp. Before a stamp is drawn over such a page,
// these numbers, and nothing else of the content, are written in plain form.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"

namespace quorvanta::engines::pdf {

// The longest plain form written; a number that needs more is left alone.
inline constexpr std::size_t kMaxPlainNumberBytes = 40;

// One number token of the content and the plain form that replaces it.
struct PlainNumberEdit {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string text;

  bool operator==(const PlainNumberEdit&) const = default;
};

// The plain decimal form of a number token written with an exponent, with
// exactly the value its digits spell ("1e2" -> "100", "-1.5E-3" ->
// "-0.0015", "2.50e1" -> "25"); none for any other token and for a number
// whose plain form would exceed kMaxPlainNumberBytes.
std::optional<std::string> plain_number(std::string_view token);

// The edits for every number written with an exponent in `masked`, the copy
// scan_pdf_content makes of a content stream (comments and inline images
// blanked out): only bare tokens are read, never the bytes of strings, hex
// strings or names. None when one of those numbers has no plain form: the
// content is then left as it is.
core::Result<std::optional<std::vector<PlainNumberEdit>>> plain_number_edits(std::string_view masked,
                                                                             const core::PdfBudget& budget,
                                                                             const std::filesystem::path& path);

// `content` with the edits that fall inside [begin, begin + content.size())
// of the buffer the edits were found in applied; every other byte is kept.
std::string apply_plain_numbers(std::string_view content, std::size_t begin,
                                const std::vector<PlainNumberEdit>& edits);

}  // namespace quorvanta::engines::pdf
