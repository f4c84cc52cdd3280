/*
 * Answers glyph indices, advances and outlines of one FreeType face in unscaled font units, and
 * text widths in pixels. Opening selects the Unicode map before a set is handed out, so character
 * look-ups can rely on it. Outlines are collected by FreeType's decomposition callbacks and cached
 * by glyph index; measuring text needs advances alone and leaves that cache untouched.
 */
#include "core/fonts/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <unordered_map>

#include "core/error/utf8.h"
#include "core/fonts/face.h"

namespace quorvanta::core::fonts {

// References handed out by outline() stay valid as the map grows, because unordered_map does not
// move its elements when it rehashes. A moved-from GlyphSet has no State and may only be destroyed
// or assigned to.
struct GlyphSet::State {
  FaceHandle handle;
  double units_per_em = 1000;
  std::unordered_map<std::uint32_t, GlyphOutline> outlines;
};

namespace {

// The user pointer of the callbacks; open tells whether a contour has begun and still needs its
// Close.
struct Sink {
  GlyphOutline* outline;
  bool open = false;
};

void push(Sink* sink, const FT_Vector* v) {
  sink->outline->points.push_back({static_cast<double>(v->x), static_cast<double>(v->y)});
}

int move_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // FreeType does not report the end of a contour, so the next Move closes the previous one, and
  // outline() closes the last.
  if (sink->open) sink->outline->verbs.push_back(GlyphOutline::Verb::Close);
  sink->outline->verbs.push_back(GlyphOutline::Verb::Move);
  push(sink, to);
  sink->open = true;
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->outline->verbs.push_back(GlyphOutline::Verb::Line);
  push(sink, to);
  return 0;
}

int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->outline->verbs.push_back(GlyphOutline::Verb::Quad);
  push(sink, control);
  push(sink, to);
  return 0;
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->outline->verbs.push_back(GlyphOutline::Verb::Cubic);
  push(sink, c1);
  push(sink, c2);
  push(sink, to);
  return 0;
}

}  // namespace

GlyphSet::GlyphSet() : state_(std::make_unique<State>()) {}
GlyphSet::GlyphSet(GlyphSet&&) noexcept = default;
GlyphSet& GlyphSet::operator=(GlyphSet&&) noexcept = default;
GlyphSet::~GlyphSet() = default;

std::optional<GlyphSet> GlyphSet::open(const FaceSource& source) {
  auto handle = open_face(source);
  if (!handle) return std::nullopt;
  FT_Face face = handle->get();
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || face->charmap == nullptr) return std::nullopt;
  GlyphSet set;
  // A face without scalable outlines can report 0 here; the floor of 1.0 keeps the division in
  // text_width defined.
  set.state_->units_per_em = face->units_per_EM < 2 ? 1.0 : static_cast<double>(face->units_per_EM);
  set.state_->handle = std::move(*handle);
  return set;
}

double GlyphSet::units_per_em() const { return state_->units_per_em; }

double GlyphSet::typo_ascender() const {
  FT_Face face = state_->handle.get();
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  return os2 != nullptr ? os2->sTypoAscender : face->ascender;
}

double GlyphSet::typo_descender() const {
  FT_Face face = state_->handle.get();
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  return os2 != nullptr ? os2->sTypoDescender : face->descender;
}

std::uint32_t GlyphSet::glyph_for(char32_t character) const {
  return FT_Get_Char_Index(state_->handle.get(), character);
}

double GlyphSet::advance(std::uint32_t glyph) const {
  FT_Fixed advance = 0;
  // Glyph 0 means the character is missing, so it counts as zero width even if the font has a box
  // for it. FT_LOAD_NO_SCALE makes the result font units instead of 16.16 fixed point.
  if (glyph == 0 || FT_Get_Advance(state_->handle.get(), glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0.0;
  return static_cast<double>(advance);
}

const GlyphOutline& GlyphSet::outline(std::uint32_t glyph) {
  const auto found = state_->outlines.find(glyph);
  if (found != state_->outlines.end()) return found->second;
  // The entry exists before loading, so a glyph that fails or has no outline is cached as empty
  // and not loaded again.
  GlyphOutline& outline = state_->outlines[glyph];
  FT_Face face = state_->handle.get();
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    static const FT_Outline_Funcs funcs = {&move_to, &line_to, &conic_to, &cubic_to, 0, 0};
    Sink sink{&outline};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) == 0) {
      if (sink.open) outline.verbs.push_back(GlyphOutline::Verb::Close);
    } else {
      // A decomposition that stops midway leaves partial verbs and points, which are dropped.
      outline = {};
    }
  }
  return outline;
}

double GlyphSet::text_width(std::string_view text, double font_size) const {
  double units = 0.0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    const char32_t c = length == 0 ? U'\uFFFD' : utf8_decode(text, i, length);
    // An invalid byte moves on by one, so the loop advances on bad input too.
    i += length == 0 ? 1 : length;
    units += advance(glyph_for(c));
  }
  // Scaled once after summing: 3000 units at 16 pixels with 2000 units per em give 24 pixels.
  return font_size * units / state_->units_per_em;
}

}  // namespace quorvanta::core::fonts
