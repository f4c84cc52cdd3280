// Two button looks of the media editors: the pill-shaped standard button
// and the primary button whose colours never change with its state.
// Pure functions of the theme.
#pragma once

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// style_button_colors of `kind` (never active), with a corner radius of 20
// when `pill` is set.
ButtonStyle style_button_pill(const Theme& theme, ButtonStatus status, bool pill, ButtonKind kind);

// The accent background and its text colour in every state.
ButtonStyle style_primary_fixed(const Theme& theme, ButtonStatus status);

}  // namespace quorvanta::desktop::look
