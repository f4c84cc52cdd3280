// The image redaction window's content in both variants, "Redact" and
// "Clean for sharing": the header, the stage (preview layer under the
// redaction canvas), the hint line, and the 300 px inspector with its
// sections, the scan panels and the footer. Built from the editor state on
// every layout; it keeps nothing. Interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::redact {

inline constexpr float kInspectorWidth = 300;
inline constexpr float kNarrowWidth = 900;

// The window's content at the window's size.
EditorElement redact_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size);
EditorElement redact_view(const EditorState& state, const look::Theme& theme, float width);

// The width the file name may take in the title; never negative.
double redact_title_width(const EditorState& state, float width);
// "Redact · photo.png" with the name shortened to fit.
std::string redact_title(const EditorState& state, float width);
// "Fit", or the user's zoom as "156 %".
std::string redact_zoom_label(const EditorState& state);
// The hint under the stage.
std::string_view redact_hint(const EditorState& state, float width);
// The SAVES AS line: the output name without its location ending.
std::string redact_output_line(const EditorState& state);
// Whether the Save button acts.
bool redact_save_ready(const RedactState& model);
// The hex field's own check: leading "#"s dropped, six hexadecimal digits.
bool redact_hex_text_ok(std::string_view text);
// 30, 34 or 40 px by the control's id.
float redact_button_height(std::string_view id);

// The pieces both redaction views build from: the view's reading of the
// state, its text, buttons, checkbox and spinner, and the stage.
namespace view_kit {

// The inspector's text column: the panel less its padding, the divider
// and the room kept for the scroll bar.
inline constexpr double kInspectorText = kInspectorWidth - 1 - 40 - 14;

struct Ctx {
  const EditorState& s;
  const RedactState& m;
  const look::Theme& theme;
  look::AppPalette p;
  ui::Color secondary;
  bool clean = false;
  bool enabled = false;
  bool narrow = false;
  bool focused(std::string_view id) const { return s.focused_id == id; }
};

// Needs the state's redaction sub-state.
Ctx context(const EditorState& state, const look::Theme& theme, float width);
ui::Color accent(const look::Theme& theme);
// A 12 px secondary note wrapped to `width`.
EditorElement note(const Ctx& c, std::string text, double width = kInspectorText);
EditorElement header(const Ctx& c, std::string text);
// The message that focuses the control `id` and then sends `inner`.
Message focus_then(std::string_view id, Message inner);
// A text button of the control `id`; disabled without a message.
EditorElement text_button(const Ctx& c, std::string_view id, std::string label, std::optional<Message> inner,
                          look::ButtonKind kind);
// A segment of a choice group; acts only while the view is enabled.
EditorElement chip_button(const Ctx& c, std::string_view id, std::string label, bool selected, Message inner);
EditorElement group_box(const Ctx& c, std::vector<EditorElement> children, bool fill = true);
EditorElement icon(std::size_t index, float size, ui::Color color);
EditorElement warning_row(const Ctx& c, std::string text, std::string id);
EditorElement spinner(const Ctx& c, float side);
// Disabled without a toggle.
EditorElement checkbox(const Ctx& c, std::string_view id, std::string label, bool checked,
                       std::function<Message(bool)> toggle);
// A 30 × 30 icon button with a tooltip; disabled without a message.
EditorElement icon_button(const Ctx& c, std::string_view id, std::size_t glyph, std::string tip,
                          std::optional<Message> inner);
EditorElement zoom_button(const Ctx& c, bool in);
// The primary Save (a spinner before the label while saving); acts only
// when `acts`.
EditorElement save_button(const Ctx& c, std::string label, bool acts);
// The stage: the preview layer under the redaction canvas once a picture
// is shown, else the loading or failure layout.
EditorElement canvas_area(const Ctx& c, float width);
// The window: the left column (20 px padding) beside the inspector, on the
// editor's background.
EditorElement window_frame(const look::Theme& theme, std::vector<EditorElement> left, float spacing,
                           EditorElement side);

}  // namespace view_kit

// The inspector's scan sections.
EditorElement redact_suggestions_section(const EditorState& state, const look::Theme& theme, bool enabled);
EditorElement redact_clean_sections(const EditorState& state, const look::Theme& theme, bool enabled);

}  // namespace quorvanta::desktop::editor::redact
