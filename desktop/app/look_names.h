// The shared look's names as the application's own code writes them, and
// the element type of the application's message.
#pragma once

#include "desktop/app/message.h"
#include "desktop/look/builders.h"
#include "desktop/look/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::app {

using Element = ui::Element<Message>;

using look::AppPalette;
using look::ButtonKind;
using look::Theme;
using look::app_palette;
using look::app_theme_palette;
using ui::ButtonStatus;
using ui::ButtonStyle;
using ui::Color;
using ui::ContainerStyle;

}  // namespace quorvanta::desktop::app
