// The document-to-Markdown converter of this build: pandoc for Word,
// OpenDocument text, RTF, EPUB and CSV; poppler for PDF; our own readers for
// presentations and workbooks; LibreOffice first for the legacy binary
// formats and for RTF that holds tables. Children work in a private folder that is removed on every path.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engines/documents/helper/markdown_conversion.h"

namespace quorvanta::engines::documents {

inline constexpr std::string_view kPandocProgram = "/usr/bin/pandoc";
// pandoc's address-space cap.
inline constexpr std::uint64_t kPandocMemoryBytes = 1ull << 30;

// Converts `bytes` of `format`; a Markdown longer than `output_limit` is
// cut at output_limit + 1 bytes, which the caller refuses. What the Markdown
// could not keep as it was is told in `notes`.
std::expected<std::string, ConverterFailure> convert_to_markdown(std::string_view bytes, ConverterFormat format,
                                                                 std::uint64_t output_limit,
                                                                 std::vector<std::string>& notes);

// The text of every page of a PDF, one paragraph per run of lines.
std::expected<std::string, ConverterFailure> pdf_to_markdown(std::string_view bytes, std::uint64_t output_limit);

// Text as Markdown paragraph content: the characters that would start markup
// are escaped.
std::string markdown_escaped(std::string_view text);

}  // namespace quorvanta::engines::documents
