#include "core/fonts/embedded.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <array>
#include <mutex>
#include <optional>

#include "core/error/utf8.h"
#include "core/fonts/face.h"

namespace quorvanta::core::fonts {
namespace {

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
  FT_Face face_for(assets::FontFace face_id) {
    const auto index = static_cast<std::size_t>(face_id);
    if (index >= faces_.size()) return nullptr;
    if (!loaded_[index]) {
      loaded_[index] = true;
      faces_[index] = open_face_bytes(embedded_face_bytes(face_id), 0);
    }
    return faces_[index] ? faces_[index]->get() : nullptr;
  }

  std::mutex mutex_;
  std::array<std::optional<FaceHandle>, std::size(assets::kEmbeddedFonts)> faces_{};
  std::array<bool, std::size(assets::kEmbeddedFonts)> loaded_{};
};

}  // namespace

std::span<const std::uint8_t> embedded_face_bytes(assets::FontFace face) {
  const std::span<const unsigned char> bytes = assets::font_bytes(face);
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

double embedded_advance_width(std::string_view text, double font_size, assets::FontFace face) {
  if (text.empty()) return 0.0;
  return EmbeddedFaces::instance().width(text, font_size, face);
}

}  // namespace quorvanta::core::fonts
