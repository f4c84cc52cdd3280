// The fonts compiled into the programs: Inter in four weights (from Debian's
// fonts-inter) and the lucide icon font (npm's lucide-static 1.87.0) with
// its name-to-code-point map. Licences lie beside the files. Immutable data;
// safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvanta::assets {

enum class FontFace : std::uint8_t { InterRegular, InterMedium, InterSemiBold, InterBold, Lucide };

inline constexpr FontFace kEmbeddedFonts[] = {FontFace::InterRegular, FontFace::InterMedium,
                                              FontFace::InterSemiBold, FontFace::InterBold,
                                              FontFace::Lucide};

std::span<const unsigned char> font_bytes(FontFace face);

// The icon font's code point for a lucide icon name ("chevron-down"), from
// the font's own map.
std::optional<char32_t> lucide_code_point(std::string_view name);

}  // namespace quorvanta::assets
