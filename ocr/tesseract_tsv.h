// Turning tesseract's tab-separated word table into the blocks, lines and
// words of an OcrPage. One pass, bounded: 4 MiB of text, 100,000 data rows,
// 64 KiB a row. Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ocr/ocr_page.h"

namespace quorvanta::ocr {

inline constexpr std::uint64_t kTsvTextLimit = 4194304;
inline constexpr std::uint64_t kTsvRowLimit = 100000;
inline constexpr std::uint64_t kTsvRowBytesLimit = 65536;

struct TsvError {
  enum class Kind : std::uint8_t { resource_limit, invalid_row };
  Kind kind = Kind::invalid_row;
  std::uint64_t line = 0;  // file line of an invalid row; the header is line 1

  // "parse OCR TSV: resource limit exceeded" or "parse OCR TSV: invalid row <line>".
  std::string text() const;
};

// The skeleton's blocks are replaced; outcome complete, or no_text_detected
// when no line with text is left. Every other field is the skeleton's.
std::expected<OcrPage, TsvError> parse_tesseract_tsv(std::string_view text, OcrPage skeleton);

}  // namespace quorvanta::ocr
