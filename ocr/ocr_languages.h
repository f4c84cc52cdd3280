// The fourteen recognition languages: tesseract model code, English display
// name and BCP-47 tag, and the sizes and SHA-256 digests of the model files
// this build accepts. The model code is the language's identity everywhere
// (parameter value, model file name, verified set, requested languages).
// Constant tables; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvanta::ocr {

struct OcrLanguage {
  std::string_view code;
  std::string_view display_name;
  std::string_view tag;
};

inline constexpr std::size_t kOcrLanguageCount = 14;

extern const std::array<OcrLanguage, kOcrLanguageCount> ocr_languages;

// One accepted model file: "<code>.traineddata" of exactly `size` bytes whose
// SHA-256 is `sha256` (lowercase hexadecimal).
struct OcrModelRecord {
  std::string_view code;
  std::string_view sha256;
  std::uint64_t size = 0;
};

// In the order of ocr_languages. Regenerate with scripts/ocr-model-table.
extern const std::array<OcrModelRecord, kOcrLanguageCount> ocr_model_table;

// Tesseract's orientation and script model (Debian's tesseract-ocr-osd),
// with which a page's turn is found before the page is read. Not a
// language: it is never offered nor requested as one.
extern const OcrModelRecord ocr_orientation_model;

// The display name of a table code; any other text (ENG included: codes are
// case-sensitive) comes back unchanged.
std::string_view ocr_language_display_name(std::string_view code);

// The BCP-47 tag of a table code; nothing for any other text.
std::optional<std::string_view> ocr_language_tag(std::string_view code);

}  // namespace quorvanta::ocr
