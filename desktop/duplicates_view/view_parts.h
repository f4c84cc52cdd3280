// Pieces the parts of the duplicates view share: text sizes, colours of the
// window's own surfaces, buttons and badges. Interface thread.
#pragma once

#include <string>

#include "desktop/duplicates_view/duplicates_view.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::duplicates::view {

ui::Color secondary(const look::Theme& theme);
E title_text(std::string text, const look::Theme& theme, float size = 15);
E small_text(std::string text, const look::Theme& theme, bool muted = true);
E body_text(std::string text, const look::Theme& theme);
// The summed sizes (saturating) of the selected photos, all of them and
// those in exact groups. The selection is looked up by the paths' bytes:
// with thousands of groups, comparing paths component by component would
// cost most of a frame.
struct SelectedBytes {
  std::uint64_t all = 0;
  std::uint64_t exact = 0;
};
SelectedBytes selected_bytes(const DuplicatesWindow& window);
// A 40 px standard (kind 4), primary (2) or card (5, 30 px) button.
E button(std::string label, const look::Theme& theme, look::ButtonKind kind, std::optional<Message> on_press,
         std::string id = {});
// A badge: style 1 the accent badge, 0 a muted one.
E badge(std::string text, const look::Theme& theme, std::uint8_t style);
E icon(std::string_view name, float size, const look::Theme& theme);
E vertical_rule(const look::Theme& theme);
ui::ContainerStyle card_style(const look::Theme& theme);
// The text fitted into `width` px of Inter at `size` (semibold or regular).
std::string fitted(const std::string& text, float size, bool semibold, double width);
// The text broken into lines (at spaces) that each fit `width` px of Inter
// Regular at `size`; a word longer than a line stays whole.
std::string wrapped(const std::string& text, float size, double width);

}  // namespace quorvanta::desktop::duplicates::view
