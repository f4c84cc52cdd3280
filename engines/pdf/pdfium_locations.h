// Where the PDFium library is looked for: a configured path first, then (when
// allowed) QUORVANTA_PDFIUM and VELTRANE_PDFIUM, then a default path.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvanta::engines::pdf {

struct PdfiumLocations {
  std::optional<std::filesystem::path> configured_path;
  std::optional<std::filesystem::path> default_path;
  bool use_environment = true;
};

}  // namespace quorvanta::engines::pdf
