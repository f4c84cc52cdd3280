// Where the outside OCR programs are: the tesseract executable, its model
// folder, an optional OCR helper, the parent of the per-page folders, and the
// time one page may take. Plain value.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace quorvanta::ocr {

inline constexpr std::chrono::seconds kMaxPageTimeout{60};

struct OcrBackendConfig {
  std::optional<std::filesystem::path> tesseract_program;  // raw bytes, not necessarily UTF-8
  std::optional<std::filesystem::path> tessdata_dir;
  std::optional<std::filesystem::path> helper_program;
  std::optional<std::filesystem::path> scratch_dir;  // system temporary folder when absent
  std::chrono::nanoseconds page_timeout = kMaxPageTimeout;

  bool operator==(const OcrBackendConfig&) const = default;
};

}  // namespace quorvanta::ocr
