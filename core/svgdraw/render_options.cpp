/*
 * Builds the options from a bare set of generic family names, then adds the embedded face for the
 * variant that sets everything in Inter.
 */
#include "core/svgdraw/render_options.h"

#include "core/fonts/embedded.h"

namespace quorvanta::core::svgdraw {

SvgRenderOptions new_svg_render_options() {
  SvgRenderOptions options;
  options.fonts.set_generic_family(fonts::GenericFamily::Serif, "Times New Roman");
  options.fonts.set_generic_family(fonts::GenericFamily::SansSerif, "Arial");
  options.fonts.set_generic_family(fonts::GenericFamily::Cursive, "Comic Sans MS");
  options.fonts.set_generic_family(fonts::GenericFamily::Fantasy, "Impact");
  options.fonts.set_generic_family(fonts::GenericFamily::Monospace, "Courier New");
  return options;
}

std::optional<SvgRenderOptions> embedded_inter_render_options() {
  SvgRenderOptions options = new_svg_render_options();
  // A result of 0 must stop here, or default_family would name a family that has no loaded face.
  if (options.fonts.add_static_font_bytes(fonts::embedded_face_bytes(assets::FontFace::InterRegular)) == 0) {
    return std::nullopt;
  }
  options.default_family = "Inter";
  return options;
}

}  // namespace quorvanta::core::svgdraw
