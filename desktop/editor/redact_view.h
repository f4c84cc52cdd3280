// The image redaction window's content in both variants, "Redact" and
// "Clean for sharing": the header, the stage (preview layer under the
// redaction canvas), the hint line, and the 300 px inspector with its
// sections, the scan panels and the footer. Built from the editor state on
// every layout; it keeps nothing. Interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// The inspector's scan sections.
EditorElement redact_suggestions_section(const EditorState& state, const look::Theme& theme, bool enabled);
EditorElement redact_clean_sections(const EditorState& state, const look::Theme& theme, bool enabled);

}  // namespace quorvanta::desktop::editor::redact
