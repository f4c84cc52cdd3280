// One table of a Pages document as a Markdown pipe table: the first row is
// the header row, cells are escaped display texts with "<br>" for line
// breaks, and large tables are cut to at most 256 columns and 32768 cells
// (10000 rows) with one warning. Pure apart from the warning list.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "pages-codec/table/table_model.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;

inline constexpr std::uint64_t kPagesTableMaxColumns = 256;
inline constexpr std::uint64_t kPagesTableMaxCells = 32768;
inline constexpr std::uint64_t kPagesTableMaxRows = 10000;
inline constexpr std::string_view kPagesTableCutWarning =
    "Some table rows or columns were not included because the table exceeds document limits";
inline constexpr std::string_view kPagesMarkdownLimit = "Pages Markdown limit exceeded";

// The table's Markdown ("" for a table without rows or columns), or
// resourceLimit "Pages Markdown limit exceeded" once its own text is longer
// than the request's output_bytes.
std::expected<std::string, Failure> pages_table_markdown(const pages_codec::IworkTable& table,
                                                         const DocHelperRequest& request,
                                                         std::vector<std::string>& warnings);

}  // namespace quorvanta::engines::documents
