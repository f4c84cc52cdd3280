/*
 * Two background-only container styles that take no theme, so they look the same in light and
 * dark.
 */
#include "desktop/look/recipe_styles.h"

namespace quorvanta::desktop::look {

ContainerStyle style_swatch_rgba(std::array<std::uint8_t, 3> rgb) {
  ContainerStyle style;
  style.background = Color::rgb8(rgb[0], rgb[1], rgb[2]);
  return style;
}

ContainerStyle style_scrim() {
  ContainerStyle style;
  style.background = Color{0, 0, 0, 0.3f};
  return style;
}

}  // namespace quorvanta::desktop::look
