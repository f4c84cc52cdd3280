// Text layout of the render model: each chunk starts at its absolute
// position (or where the previous one ended) and is shifted by its
// text-anchor; each span is shaped with HarfBuzz in the face the font
// callback chose; per-character dx, dy and rotate move and turn single
// glyphs; a textPath chunk sets each glyph at the point of its path where
// the glyph's middle falls, turned along the path (glyphs off either end are
// left out); FreeType's glyph outlines become the paths of the text's
// flattened group, painted like any other path.
//
// Vertical text, bidi reordering beyond each run's own direction and SVG
// fonts are not supported.
#pragma once

#include <functional>
#include <memory>

#include "core/error/result.h"
#include "core/fonts/database.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

// The faces and glyph outlines one build has loaded, kept for its texts.
// Single-threaded.
class TextFonts {
 public:
  explicit TextFonts(const core::fonts::FontDatabase& database);
  ~TextFonts();
  TextFonts(const TextFonts&) = delete;
  TextFonts& operator=(const TextFonts&) = delete;

  struct Loaded;
  // The face, opened on first use; null when its data cannot be read.
  Loaded* face(std::uint32_t id);

 private:
  const core::fonts::FontDatabase& database_;
  std::unique_ptr<struct TextFontsState> state_;
};

// The length of a path's outline (curves flattened).
double path_length(const PathGeometry& path);

// Fills `text.runs` and `text.flattened` from its chunks. Spans without a
// face take no room. `count_item` is called for every path made; its error
// ends the layout.
core::Result<void> lay_out_text(Text& text, TextFonts& fonts,
                                const std::function<core::Result<void>()>& count_item);

}  // namespace quorvanta::vector::svg
