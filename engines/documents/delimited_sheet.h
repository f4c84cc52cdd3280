// The workbook a CSV or TSV source is printed from: its cells exactly as our
// own reader reads them, every one a text, so that LibreOffice neither turns
// them into dates or numbers nor evaluates a formula; set in Inter (a face the
// document helper always offers), each column as wide as its widest line up
// to about a page's width (longer texts wrap), every page headed with the
// file's name.
//
// Pure functions; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/sheet/sheet_budget.h"

namespace quorvanta::engines::documents {

// The XLSX package of the CSV or TSV (`format`) in `bytes`; `title` heads its
// pages.
core::Result<std::string> delimited_sheet_package(std::string_view bytes, std::string_view format,
                                                  std::string_view title,
                                                  const std::filesystem::path& path,
                                                  const core::sheet::SheetBudget& budget);

}  // namespace quorvanta::engines::documents
