// Drawing an SvgDocument onto the canvas: fills, then strokes, element by
// element in document order (premultiplied source-over); texts are set glyph
// by glyph from their face's Unicode map and advances (no shaping, no
// kerning) and filled as outlines, so they never depend on a rasteriser's
// font handling or on installed fonts.
//
// SvgFaces opens the faces a document's texts need, once per face. One
// thread at a time.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/canvas/cairo_canvas.h"
#include "core/fonts/glyphs.h"
#include "core/svgdraw/render_options.h"
#include "core/svgdraw/svg_document.h"

namespace quorvanta::core::svgdraw {

class SvgFaces {
 public:
  explicit SvgFaces(const SvgRenderOptions& options) : options_(options) {}
  // The face for a text's families, then the default family; null when none
  // has faces or the face cannot be read.
  fonts::GlyphSet* face_for(const std::vector<fonts::FamilyEntry>& families);

 private:
  const SvgRenderOptions& options_;
  std::unordered_map<fonts::FaceId, std::unique_ptr<fonts::GlyphSet>> faces_;
};

// Width of a text element's text in its face at its size; 0 without a face.
double svg_text_width(const SvgText& text, SvgFaces& faces);

void draw_svg_document(const SvgDocument& document, canvas::Canvas& canvas, SvgFaces& faces);

}  // namespace quorvanta::core::svgdraw
