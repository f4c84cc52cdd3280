/*
 * Measures text and baseline position with the fonts linked into the program, through one
 * process-wide cache of glyph sets. The measuring functions forward to that cache, which takes its
 * mutex, opens the wanted face on first request and keeps the outcome, success or failure, until
 * exit. The byte view goes straight to the assets and takes no lock.
 */
#include "core/fonts/embedded.h"

#include <array>
#include <mutex>
#include <optional>

#include "core/fonts/glyphs.h"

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
    GlyphSet* glyphs = glyphs_for(face_id);
    return glyphs != nullptr ? glyphs->text_width(text, font_size) : 0.0;
  }

  double ascent_share(assets::FontFace face_id) {
    const std::lock_guard lock(mutex_);
    GlyphSet* glyphs = glyphs_for(face_id);
    if (glyphs == nullptr) return 0.0;
    const double ascender = glyphs->typo_ascender(), descender = glyphs->typo_descender();
    // The descender is normally negative, so subtracting it adds the two extents: 1900 and -500
    // give 1900 / 2400, about 0.79.
    return ascender - descender > 0 ? ascender / (ascender - descender) : 0.0;
  }

 private:
  // Fills the cache, so the caller must already hold mutex_. An index beyond the table answers
  // null, which both callers turn into 0.0.
  GlyphSet* glyphs_for(assets::FontFace face_id) {
    const auto index = static_cast<std::size_t>(face_id);
    if (index >= faces_.size()) return nullptr;
    if (!loaded_[index]) {
      // Set before opening, so a face that fails to open is not tried again on each look-up.
      loaded_[index] = true;
      faces_[index] = GlyphSet::open(FaceSource{embedded_face_bytes(face_id), 0});
    }
    return faces_[index] ? &*faces_[index] : nullptr;
  }

  std::mutex mutex_;
  std::array<std::optional<GlyphSet>, std::size(assets::kEmbeddedFonts)> faces_{};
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

double embedded_ascent_share(assets::FontFace face) { return EmbeddedFaces::instance().ascent_share(face); }

}  // namespace quorvanta::core::fonts
