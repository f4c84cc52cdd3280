// Glyph outlines and advances of one face, looked up character by character
// in its Unicode map: no shaping and no kerning, so a text drawn with it is
// exactly as wide as `embedded_advance_width` measures it.
//
// A GlyphSet owns its FreeType face; outlines are cached. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fonts/database.h"

namespace quorvanta::core::fonts {

// One glyph's outline in font units, y up. Quad takes one control point and
// an end point, Cubic two control points and an end point.
struct GlyphOutline {
  enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };
  std::vector<Verb> verbs;
  std::vector<std::array<double, 2>> points;
};

class GlyphSet {
 public:
  // Nothing when the face cannot be read or has no Unicode map.
  static std::optional<GlyphSet> open(const FaceSource& source);

  GlyphSet(GlyphSet&&) noexcept;
  GlyphSet& operator=(GlyphSet&&) noexcept;
  ~GlyphSet();

  double units_per_em() const;
  // The OS/2 typographic ascender and descender in font units (the face's
  // own ascender and descender when it has no OS/2 table).
  double typo_ascender() const;
  double typo_descender() const;
  // 0 when the face has no glyph for the character.
  std::uint32_t glyph_for(char32_t character) const;
  // The glyph's horizontal advance in whole font units.
  double advance(std::uint32_t glyph) const;
  const GlyphOutline& outline(std::uint32_t glyph);
  // Sum of the advances of `text` (UTF-8; an invalid byte counts as U+FFFD)
  // at `font_size` pixels.
  double text_width(std::string_view text, double font_size) const;

 private:
  GlyphSet();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvanta::core::fonts
