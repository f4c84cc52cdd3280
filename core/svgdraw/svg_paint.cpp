/*
 * Draws a document by tracing an element's geometry into the canvas's current path and then
 * filling and stroking that path. The order matters: the old path is dropped first, the new one
 * traced, then painted, since path and paint meet only in the canvas. Texts take a detour through
 * SvgFaces, which finds and keeps the glyph set whose outlines are traced like any other shape.
 * Pictures are fitted into their box instead, under their own clip.
 */
#include "core/svgdraw/svg_paint.h"

#include <algorithm>

#include "core/error/utf8.h"

namespace quorvanta::core::svgdraw {

namespace {

// Verbs carry no point index, so k walks the points beside them: Move, Cubic, Close uses 1 + 3 + 0
// points. The geometry must hold as many points as its verbs take.
void trace(canvas::Canvas& canvas, const SvgGeometry& g) {
  std::size_t k = 0;
  for (SvgGeometry::Verb verb : g.verbs) {
    switch (verb) {
      case SvgGeometry::Verb::Move:
        canvas.move_to(g.points[k][0], g.points[k][1]);
        ++k;
        break;
      case SvgGeometry::Verb::Line:
        canvas.line_to(g.points[k][0], g.points[k][1]);
        ++k;
        break;
      case SvgGeometry::Verb::Cubic:
        canvas.curve_to(g.points[k][0], g.points[k][1], g.points[k + 1][0], g.points[k + 1][1], g.points[k + 2][0],
                        g.points[k + 2][1]);
        k += 3;
        break;
      case SvgGeometry::Verb::Close:
        canvas.close_path();
        break;
    }
  }
}

// Fill goes first so that the stroke lies over it, and the stroke relies on the path still being
// there after the fill. Texts pass strokable as false, so a stroke set on them is not drawn.
void paint(canvas::Canvas& canvas, const SvgStyle& style, bool strokable) {
  if (!style.fill.none && style.fill_opacity > 0) {
    canvas::Rgba colour = style.fill.colour;
    colour.alpha = style.fill_opacity;
    canvas.fill(colour, canvas::FillRule::Winding);
  }
  if (strokable && !style.stroke.none && style.stroke_opacity > 0 && style.stroke_width > 0) {
    canvas::Rgba colour = style.stroke.colour;
    colour.alpha = style.stroke_opacity;
    canvas::StrokeStyle stroke;
    stroke.width = style.stroke_width;
    stroke.cap = style.line_cap;
    canvas.stroke(colour, stroke);
  }
}

// The glyph outlines of a text, y flipped, as one path.
void trace_text(canvas::Canvas& canvas, const SvgText& text, fonts::GlyphSet& face) {
  // Font units to user units: at size 16 with 1000 units per em the scale is 0.016, and an advance
  // of 500 moves the pen by 8.
  const double scale = text.font_size / face.units_per_em();
  double pen = text.x;
  // The pen starts at the left edge whatever the anchor: for a width of 40 at x = 100 that is 80
  // for Middle and 60 for End.
  if (text.anchor != SvgTextAnchor::Start) {
    const double width = face.text_width(text.text, text.font_size);
    pen -= text.anchor == SvgTextAnchor::Middle ? width / 2 : width;
  }
  const std::string_view s = text.text;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t length = utf8_sequence_length(s, i);
    // A malformed byte becomes U+FFFD and is stepped over alone, so the loop moves on.
    const char32_t c = length == 0 ? U'\uFFFD' : utf8_decode(s, i, length);
    i += length == 0 ? 1 : length;
    const std::uint32_t glyph = face.glyph_for(c);
    // Glyph 0 means the face lacks the character: nothing is drawn and the pen stays put.
    if (glyph == 0) continue;
    const fonts::GlyphOutline& outline = face.outline(glyph);
    const auto at = [&](std::size_t k) {
      return std::array<double, 2>{pen + outline.points[k][0] * scale, text.y - outline.points[k][1] * scale};
    };
    std::size_t k = 0;
    std::array<double, 2> current{pen, text.y};
    for (fonts::GlyphOutline::Verb verb : outline.verbs) {
      switch (verb) {
        case fonts::GlyphOutline::Verb::Move:
          current = at(k++);
          canvas.move_to(current[0], current[1]);
          break;
        case fonts::GlyphOutline::Verb::Line:
          current = at(k++);
          canvas.line_to(current[0], current[1]);
          break;
        case fonts::GlyphOutline::Verb::Quad: {
          const auto q = at(k), e = at(k + 1);
          k += 2;
          // The canvas takes cubics only, so the curve is raised a degree: each control lies two
          // thirds of the way from its end towards q. From 0 over 3 to 6 the controls are 2 and 4.
          // This is why `current` must follow each verb that moves the point.
          canvas.curve_to(current[0] + 2.0 / 3.0 * (q[0] - current[0]), current[1] + 2.0 / 3.0 * (q[1] - current[1]),
                          e[0] + 2.0 / 3.0 * (q[0] - e[0]), e[1] + 2.0 / 3.0 * (q[1] - e[1]), e[0], e[1]);
          current = e;
          break;
        }
        case fonts::GlyphOutline::Verb::Cubic: {
          const auto c1 = at(k), c2 = at(k + 1), e = at(k + 2);
          k += 3;
          canvas.curve_to(c1[0], c1[1], c2[0], c2[1], e[0], e[1]);
          current = e;
          break;
        }
        case fonts::GlyphOutline::Verb::Close:
          canvas.close_path();
          break;
      }
    }
    pen += face.advance(glyph) * scale;
  }
}

}  // namespace

fonts::GlyphSet* SvgFaces::face_for(const std::vector<fonts::FamilyEntry>& families) {
  fonts::FaceQuery query;
  query.families = families;
  if (!options_.default_family.empty()) query.families.emplace_back(options_.default_family);
  const std::optional<fonts::FaceId> id = options_.fonts.query(query);
  if (!id) return nullptr;
  // Different family lists that lead to one face share its slot. If opening fails the slot stays
  // null, and the next call tries again.
  auto& slot = faces_[*id];
  if (!slot) {
    const fonts::FaceInfo* info = options_.fonts.face(*id);
    auto set = info != nullptr ? fonts::GlyphSet::open(info->source) : std::nullopt;
    if (!set) return nullptr;
    slot = std::make_unique<fonts::GlyphSet>(std::move(*set));
  }
  return slot.get();
}

double svg_text_width(const SvgText& text, SvgFaces& faces) {
  fonts::GlyphSet* face = faces.face_for(text.families);
  return face != nullptr ? face->text_width(text.text, text.font_size) : 0.0;
}

void draw_svg_document(const SvgDocument& document, canvas::Canvas& canvas, SvgFaces& faces) {
  canvas.save();
  canvas.transform(document.view);
  for (const SvgElement& element : document.elements) {
    // Without this the previous element's path would be painted again with this one.
    canvas.new_path();
    if (const auto* shape = std::get_if<SvgShape>(&element)) {
      trace(canvas, shape->geometry);
      paint(canvas, shape->style, true);
    } else if (const auto* image = std::get_if<SvgImage>(&element)) {
      // Also keeps the divisions for the scale away from zero.
      if (image->pixels.width == 0 || image->pixels.height == 0) continue;
      // Confines the clip to this picture.
      canvas.save();
      if (image->clip) {
        trace(canvas, *image->clip);
        canvas.clip();
      }
      // The smaller ratio makes the whole picture fit: 200 x 100 in a 100 x 100 box scales by 0.5
      // to 100 x 50 and sits 25 below the top.
      const double scale = std::min(image->width / image->pixels.width, image->height / image->pixels.height);
      const double w = image->pixels.width * scale, h = image->pixels.height * scale;
      canvas.paint_rgba(image->pixels, image->x + (image->width - w) / 2, image->y + (image->height - h) / 2, w, h);
      canvas.restore();
    } else if (const auto* text = std::get_if<SvgText>(&element)) {
      fonts::GlyphSet* face = faces.face_for(text->families);
      if (face == nullptr || text->font_size <= 0) continue;
      trace_text(canvas, *text, *face);
      paint(canvas, text->style, false);
    }
  }
  // Cairo does not count the path among the state a restore brings back, so the last one is
  // dropped by hand.
  canvas.new_path();
  canvas.restore();
}

}  // namespace quorvanta::core::svgdraw
