/*
 * Hands out views of font bytes linked into the program and finds icon code points in a table
 * parsed from an embedded JSON object. The first name lookup builds that table and later ones
 * share it; the font views need no such step and copy nothing.
 */
#include "assets/fonts/fonts.h"

#include <map>
#include <string>

#include <nlohmann/json.hpp>

extern "C" {
#define QV_EMBEDDED(symbol)                \
  extern const unsigned char symbol[];     \
  extern const unsigned long symbol##_size;
QV_EMBEDDED(qv_font_inter_regular)
QV_EMBEDDED(qv_font_inter_medium)
QV_EMBEDDED(qv_font_inter_semibold)
QV_EMBEDDED(qv_font_inter_bold)
QV_EMBEDDED(qv_font_lucide)
QV_EMBEDDED(qv_lucide_codepoints)
#undef QV_EMBEDDED
}

namespace quorvanta::assets {
namespace {

// std::less<> lets find take a string_view without building a std::string.
const std::map<std::string, char32_t, std::less<>>& code_points() {
  static const auto table = [] {
    std::map<std::string, char32_t, std::less<>> map;
    const std::string_view text(reinterpret_cast<const char*>(qv_lucide_codepoints),
                                qv_lucide_codepoints_size);
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // table stays empty and lookups return nullopt.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_object()) {
      for (const auto& [name, value] : json.items()) {
        if (value.is_number_unsigned()) map[name] = static_cast<char32_t>(value.get<std::uint32_t>());
      }
    }
    return map;
  }();
  return table;
}

}  // namespace

std::span<const unsigned char> font_bytes(FontFace face) {
  switch (face) {
    case FontFace::InterRegular: return {qv_font_inter_regular, qv_font_inter_regular_size};
    case FontFace::InterMedium: return {qv_font_inter_medium, qv_font_inter_medium_size};
    case FontFace::InterSemiBold: return {qv_font_inter_semibold, qv_font_inter_semibold_size};
    case FontFace::InterBold: return {qv_font_inter_bold, qv_font_inter_bold_size};
    case FontFace::Lucide: return {qv_font_lucide, qv_font_lucide_size};
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::optional<char32_t> lucide_code_point(std::string_view name) {
  const auto& table = code_points();
  const auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace quorvanta::assets
