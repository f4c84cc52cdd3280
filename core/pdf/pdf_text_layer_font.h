// The font of an invisible text layer: a composite font (Identity-H) whose
// embedded TrueType program has one box glyph that every code shows, with a
// ToUnicode map that gives each code back its character. Codes are handed
// out per document, one per distinct character, in the order characters are
// first registered.
//
// Also the reader of a recogniser's reading order, numbers one per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// Unicode scalar -> code (1, 2, ... in order of registration; 0 never).
using TextLayerCharMap = std::map<char32_t, std::uint16_t>;

inline constexpr std::size_t kTextLayerMaxChars = 65535;
inline constexpr std::size_t kTextLayerFontProgramSize = 668;
inline constexpr std::string_view kTextLayerFontName = "QuorvantaInvisible";

// Adds the characters of `text` not yet in `map`, in text order. The
// 65,536th distinct character fails with LimitsExceeded; those before it
// stay registered.
Result<void> register_text_layer_chars(TextLayerCharMap& map, std::string_view text,
                                       const std::filesystem::path& path);

// The 668-byte TrueType program with its one glyph.
std::vector<std::uint8_t> text_layer_font_program();

// The ToUnicode CMap of `map`: entries by scalar, 100 a block.
std::string text_layer_to_unicode_cmap(const TextLayerCharMap& map);

// Adds the font program, descriptor, CID-to-glyph map, descendant font,
// ToUnicode stream and the Type0 font to `document`; answers the last.
Result<PdfObjectId> build_text_layer_font(const TextLayerCharMap& map, PdfDocument& document,
                                          const std::filesystem::path& path);

// The token indices that reading-order texts name: each line a decimal
// index below `token_count` ("+" allowed); a bad line fails with
// DecodeFailed "invalid OCR reading order".
Result<std::vector<std::size_t>> resolve_ocr_reading_order(std::span<const std::string> texts,
                                                           std::size_t token_count,
                                                           const std::filesystem::path& path);

// The tokens in reading order.
template <class Token>
Result<std::vector<Token>> resolve_ocr_reading_order(std::span<const std::string> texts,
                                                     std::span<const Token> tokens,
                                                     const std::filesystem::path& path) {
  const std::vector<std::size_t> order = QV_TRY(resolve_ocr_reading_order(texts, tokens.size(), path));
  std::vector<Token> out;
  out.reserve(order.size());
  for (const std::size_t index : order) out.push_back(tokens[index]);
  return out;
}

}  // namespace quorvanta::core
