// The add-background inspector's control builders: text and content
// buttons, labelled sliders, colour swatches and the gradient colour chips.
// Every control has an id; the focused one (the window's focused_id) shows
// its focus ring; swatches, chips and sliders send nothing until the
// picture has loaded or while a save runs; a press is sent as the host's
// FieldSubmitted (the control takes the focus, then acts). Pure functions
// of the window's state; interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// A swatch canvas: a round dot of one colour, or a square with a diagonal
// gradient from `color` (top left) to `end` (bottom right).
class ColorSwatch final : public ui::CanvasProgram<Message> {
 public:
  ColorSwatch(bool two_color, BackdropRgb color, BackdropRgb end) : two_color_(two_color), color_(color), end_(end) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override;

 private:
  bool two_color_;
  BackdropRgb color_;
  BackdropRgb end_;
};

// The picture has loaded and no save runs.
bool backdrop_controls_enabled(const EditorState& state);
// The control's press: FieldSubmitted with its id and the message.
Message backdrop_activate(std::string_view id, Message message);

// kind: 0 plain choice, 1 selected choice, 2 action. "save" and "reset" are
// the 40 px buttons, the rest 34 px.
EditorElement backdrop_text_button(const EditorState& state, const look::Theme& theme, std::string_view id,
                                   std::string label, std::uint8_t kind, std::optional<Message> message);
// The same around a text of the caller's (the zoom and save labels).
EditorElement backdrop_content_button(const EditorState& state, const look::Theme& theme, std::string_view id,
                                      std::string text, std::optional<Message> message);
// A caption row (label, value text) over a 0..max(bound, 1) slider of whole
// steps; the value shown is clamped into the range, the stored one is not
// touched. Disabled, a transparent layer over it takes the pointer.
EditorElement backdrop_labelled_slider(const EditorState& state, const look::Theme& theme, std::string_view key,
                                       std::string label, std::string value_text, double value, double upper_bound);
// A swatch with its name as tooltip and id; 28 px for two colours, else 24.
EditorElement backdrop_swatch_button(const EditorState& state, const look::Theme& theme, std::string_view name,
                                     BackdropRgb color, BackdropRgb end, bool two_color, bool selected,
                                     BackdropMessage message);
// The start (index 0) or end (1) colour chip of gradient mode.
EditorElement backdrop_gradient_colors_view(const EditorState& state, const look::Theme& theme, int index,
                                            bool controls_enabled);

}  // namespace quorvanta::desktop::editor
