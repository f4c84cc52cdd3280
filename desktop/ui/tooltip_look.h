// The look of every tooltip the program shows: a card of the theme's
// surface with a thin border and rounded corners, 8 px of padding and the
// label in Inter 12 px. Tooltips are the toolkit's own windows, so the look
// is set for the whole program; the last theme applied wins (every window
// shares one theme).
#pragma once

#include "desktop/ui/style.h"

namespace quorvanta::desktop::ui {

struct TooltipLook {
  Color background;
  Color text;
  Color border;
  float radius = 12;
  bool operator==(const TooltipLook&) const = default;
};

inline constexpr int kTooltipPadding = 8;
inline constexpr float kTooltipFontSize = 12;

// Applies the look; the same look again does nothing. Interface thread only,
// with a QApplication running.
void apply_tooltip_look(const TooltipLook& look);

}  // namespace quorvanta::desktop::ui
