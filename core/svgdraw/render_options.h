// The options an SVG document is read and drawn with: the font database its
// texts are set from and the family used when none of a text's families has
// faces.
//
// Plain value; read-only once built, so it may be shared between threads.
#pragma once

#include <optional>
#include <string>

#include "core/fonts/database.h"

namespace quorvanta::core::svgdraw {

struct SvgRenderOptions {
  fonts::FontDatabase fonts;
  std::string default_family;
};

// An empty font database whose generic families are "Times New Roman"
// (serif), "Arial" (sans-serif), "Comic Sans MS" (cursive), "Impact"
// (fantasy) and "Courier New" (monospace); no default family.
SvgRenderOptions new_svg_render_options();

// The options above with only the embedded Inter loaded and "Inter" as the
// default family, so every text, whatever family it names, is set in Inter
// and no installed font is ever looked at. Nothing when the embedded font
// cannot be read.
std::optional<SvgRenderOptions> embedded_inter_render_options();

}  // namespace quorvanta::core::svgdraw
