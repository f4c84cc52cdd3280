// Our own Markdown of presentations and workbooks: slides in presentation
// order with their title as a heading, other text as paragraphs and tables as
// pipe tables; each sheet as a heading and a pipe table of its cell values.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engines/documents/helper/markdown_conversion.h"

namespace quorvanta::engines::documents {

// Bytes of package parts a presentation may inflate in total.
inline constexpr std::uint64_t kPresentationPartBytes = 256ull << 20;

// A pipe table whose first row is the header; rows are padded to the widest.
std::string markdown_pipe_table(const std::vector<std::vector<std::string>>& rows);

std::expected<std::string, ConverterFailure> presentation_to_markdown(std::string_view bytes, bool open_document,
                                                                      std::uint64_t output_limit);

// `format` is xlsx, xls or ods.
std::expected<std::string, ConverterFailure> workbook_to_markdown(std::string_view bytes, std::string_view format,
                                                                  std::uint64_t output_limit);

// True when `bytes` are a ZIP archive with an entry named exactly `name`.
bool zip_has_entry(std::string_view bytes, std::string_view name);

// True when `bytes` are a compound file holding an EncryptionInfo stream: a
// password-protected Office Open XML package.
bool is_encrypted_office_package(std::string_view bytes);

}  // namespace quorvanta::engines::documents
