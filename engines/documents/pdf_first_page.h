// The displayed size of a PDF's first page read from the file's objects,
// without rendering: MediaBox and CropBox inherited through the page tree,
// intersected, and turned by Rotate. Used for the slide size of a
// presentation when the PDF gave no page text.
//
// The reading is lenient where it only needs the size: NaN corners are taken
// as absent when intersecting, a Real Rotate is ignored, and a Parent that is
// not a reference ends the walk without an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::engines::documents {

struct PageSize {
  double width = 0;
  double height = 0;
  bool operator==(const PageSize&) const = default;
};

// The first page's size in points from the file at `pdf`; errors name
// `source`. Streams are decoded within min(allocation / 32, 32 MiB).
core::Result<PageSize> read_first_page_size(const std::filesystem::path& pdf, const std::filesystem::path& source,
                                            std::uint64_t allocation_limit);

// The value of `key` on the page or its nearest ancestor (at most 128
// dictionaries), references followed; none when no dictionary has it.
core::Result<std::optional<core::PdfObject>> page_inherited_value(const core::PdfDocument& document,
                                                                  core::PdfObjectId page, std::string_view key,
                                                                  const std::filesystem::path& source);

// The inherited box's numbers, or none.
core::Result<std::optional<std::vector<double>>> page_inherited_box(const core::PdfDocument& document,
                                                                    core::PdfObjectId page, std::string_view key,
                                                                    const std::filesystem::path& source);

}  // namespace quorvanta::engines::documents
