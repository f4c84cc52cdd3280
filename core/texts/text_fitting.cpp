#include "core/texts/text_fitting.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/error/utf8.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kEllipsis = "…";

// Byte offsets where the characters of `text` begin, plus its end. An invalid
// byte counts as one character of its own.
std::vector<std::size_t> char_boundaries(std::string_view text) {
  std::vector<std::size_t> bounds;
  std::size_t i = 0;
  while (i < text.size()) {
    bounds.push_back(i);
    const std::size_t length = utf8_sequence_length(text, i);
    i += length == 0 ? 1 : length;
  }
  bounds.push_back(text.size());
  return bounds;
}

// The embedded faces, parsed on first use and kept for the whole process.
// FreeType faces are not thread-safe, so every look-up holds the lock.
class EmbeddedFaces {
 public:
  static EmbeddedFaces& instance() {
    static EmbeddedFaces faces;
    return faces;
  }

  double width(std::string_view text, double font_size, assets::FontFace face_id) {
    const std::lock_guard lock(mutex_);
    FT_Face face = face_for(face_id);
    if (face == nullptr || face->charmap == nullptr) return 0.0;
    double units = 0.0;
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t length = utf8_sequence_length(text, i);
      const char32_t c = length == 0 ? U'\uFFFD' : utf8_decode(text, i, length);
      i += length == 0 ? 1 : length;
      const FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (glyph == 0) continue;
      FT_Fixed advance = 0;
      if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0) {
        units += static_cast<double>(advance);
      }
    }
    const double per_em = face->units_per_EM < 2 ? 1.0 : static_cast<double>(face->units_per_EM);
    return font_size * units / per_em;
  }

 private:
  EmbeddedFaces() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~EmbeddedFaces() {
    for (FT_Face face : faces_) {
      if (face != nullptr) FT_Done_Face(face);
    }
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  FT_Face face_for(assets::FontFace face_id) {
    const auto index = static_cast<std::size_t>(face_id);
    if (library_ == nullptr || index >= faces_.size()) return nullptr;
    if (!loaded_[index]) {
      loaded_[index] = true;
      const std::span<const unsigned char> bytes = assets::font_bytes(face_id);
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                             &face) == 0) {
        faces_[index] = face;
      }
    }
    return faces_[index];
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  std::array<FT_Face, std::size(assets::kEmbeddedFonts)> faces_{};
  std::array<bool, std::size(assets::kEmbeddedFonts)> loaded_{};
};

}  // namespace

std::string elide_file_name(std::string_view text, double max_width, const TextMeasure& measure) {
  if (!(max_width > 0.0)) return {};
  if (measure(text) <= max_width) return std::string(text);

  // Stem and extension split at the last dot; a leading dot belongs to the stem.
  const std::size_t dot = text.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? text.substr(0, dot) : text;
  const std::string_view extension = has_extension ? text.substr(dot) : std::string_view();

  const std::vector<std::size_t> bounds = char_boundaries(stem);
  const std::size_t chars = bounds.size() - 1;
  std::string candidate;
  for (std::size_t k = chars; k-- > 0;) {
    const std::size_t head = (k + 1) / 2;
    const std::size_t tail = k / 2;
    candidate.assign(stem.substr(0, bounds[head]));
    candidate += kEllipsis;
    candidate += stem.substr(bounds[chars - tail]);
    candidate += extension;
    if (measure(candidate) <= max_width) return candidate;
  }
  return {};
}

std::string elide_file_name(std::string_view text, std::uint32_t font_size,
                            assets::FontFace face, double max_width) {
  return elide_file_name(text, max_width, embedded_font_measure(font_size, face));
}

double embedded_text_width(std::string_view text, double font_size, assets::FontFace face) {
  if (text.empty()) return 0.0;
  return EmbeddedFaces::instance().width(text, font_size, face);
}

double text_advance_width(std::string_view text, double font_size) {
  return embedded_text_width(text, font_size, assets::FontFace::InterRegular);
}

TextMeasure embedded_font_measure(double font_size, assets::FontFace face) {
  return [font_size, face](std::string_view text) {
    return embedded_text_width(text, font_size, face);
  };
}

}  // namespace quorvanta::core
