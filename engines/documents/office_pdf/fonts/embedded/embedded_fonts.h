// The fonts embedded in an Office package. Their family names join the
// available families of one resolution, so that references to them stay as
// they are; the font data is only read for those names, never kept, written
// or installed. Obfuscated fonts (ECMA-376) are restored with the key that
// the Word font table or the file's GUID name gives. Pure functions; safe on
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/documents/office_pdf/fonts/office_font_data.h"

namespace quorvanta::documents::office_fonts {

inline constexpr std::size_t kMaxEmbeddedFontElements = 65536;
inline constexpr std::size_t kMaxAvailableFamilies = 65536;
inline constexpr std::string_view kEmbeddedReferenceLimitText = "Office embedded font reference limit exceeded";
inline constexpr std::string_view kEmbeddedFamilyLimitText = "Office embedded font family limit exceeded";

using FontKey = std::array<std::uint8_t, 16>;

// A GUID text ("{0F1E2D3C-...}", braces and dashes optional) as 16 bytes in
// the order its digit pairs are written; nothing unless exactly 32
// hexadecimal digits remain.
std::optional<FontKey> parse_font_key(std::string_view text);

// XORs the first 32 bytes (or fewer) with the key's bytes, last to first.
void deobfuscate_font(std::string& data, const FontKey& key);

// Adds the family names of every font embedded in the package to
// `available`, reading under `budget`. The font table is read for DOCX only.
OfficeResult<void> extract_embedded_fonts(const OfficePackage& package, FontFamilySet& available,
                                          std::uint64_t& budget, const DocHelperRequest& request);

}  // namespace quorvanta::documents::office_fonts
