/*
 * Checks text settings of one PDF operation and turns an unusable one into a parameter error.
 * check_watermark_param picks the rule by operation and key; check_size relies on
 * parse_watermark_points to read a number, check_text on watermark_font_can_draw to test each
 * character. A value that passes is left exactly as written.
 */
#include "core/params/watermark_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/params/param_error.h"
#include "core/params/text_checks.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kMaxWatermarkCharacters = 64;
constexpr double kMinWatermarkPoints = 12;
constexpr double kMaxWatermarkPoints = 200;

// The characters of Windows-1252 beyond Latin-1 that the font carries.
constexpr std::array<char32_t, 27> kExtraDrawable = {
    0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6,
    0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
    0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122,
};

Result<void> check_text(const std::string& text) {
  // Text that utf8_scalars cannot decode becomes empty and gets the length error. The limit counts
  // characters, not bytes: 64 euro signs take 192 bytes and pass.
  const std::u32string scalars = utf8_scalars(text).value_or(U"");
  if (scalars.empty() || scalars.size() > kMaxWatermarkCharacters) {
    return std::unexpected(param_error("text", "Watermark text must contain 1–64 characters"));
  }
  if (!std::all_of(scalars.begin(), scalars.end(), watermark_font_can_draw)) {
    return std::unexpected(
        param_error("text", "This watermark text needs characters the built-in font cannot draw"));
  }
  return {};
}

Result<void> check_size(const std::string& text) {
  if (text == "fit") return {};
  const std::optional<double> points = parse_watermark_points(text);
  // NaN compares false with both bounds, so without the isfinite test it would pass.
  if (!points || !std::isfinite(*points) || *points < kMinWatermarkPoints ||
      *points > kMaxWatermarkPoints) {
    return std::unexpected(param_error("size", "Watermark size must be fit or 12–200 points"));
  }
  return {};
}

}  // namespace

std::optional<double> parse_watermark_points(std::string_view text) {
  // std::from_chars accepts no leading plus, so one is dropped here. "+-5" and "++5" keep theirs
  // and fail below.
  if (text.size() >= 2 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12pt" stops at "p" and gives none.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool watermark_font_can_draw(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return true;
  // The ranges leave out the no-break space (0xA0) and the soft hyphen (0xAD).
  if ((c >= 0xA1 && c <= 0xAC) || (c >= 0xAE && c <= 0xFF)) return true;
  return std::find(kExtraDrawable.begin(), kExtraDrawable.end(), c) != kExtraDrawable.end();
}

Result<void> check_watermark_param(std::string_view operation_id, std::string_view key,
                                   const ParamValue& value) {
  const std::string* text = value.as_text();
  if (operation_id != "tool.pdf.add_watermark" || text == nullptr) return {};
  if (key == "text") return check_text(*text);
  if (key == "size") return check_size(*text);
  return {};
}

}  // namespace quorvanta::core
