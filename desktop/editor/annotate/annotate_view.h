// The annotation editor's window content: the header with the title, zoom
// and batch controls, the tool strip, the canvas stack (picture layer,
// annotation canvas and the in-place text entry) with its hint line, and the
// inspector with the colour, width, fill, text and magnifier settings, the
// item count, the output name and Reset and Save. Built from the state on
// every redraw; every control answers with a message. Pure functions;
// interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/editor/annotate/annotate_canvas.h"
#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

struct AnnotateToolEntry {
  std::string_view name;  // the control id and tooltip name
  std::string_view key;
  std::size_t icon;  // the lucide table index (look::icon_glyph)
};
// In strip order; the index is the tool's AnnotationKind.
extern const std::array<AnnotateToolEntry, 9> kAnnotateTools;

struct AnnotateSwatch {
  std::string_view name;
  AnnotationColor color;
};
// "color-0" to "color-7".
extern const std::array<AnnotateSwatch, 8> kAnnotateSwatches;

// What the inspector follows: the selected item's style and kind, or the
// current style and tool when nothing (or nothing valid) is selected.
const AnnotationStyle& annotate_style_source(const AnnotateState& state);
AnnotationKind annotate_inspector_kind(const AnnotateState& state);
bool annotate_shows_width(AnnotationKind kind);
bool annotate_shows_fill(AnnotationKind kind);
bool annotate_shows_text(AnnotationKind kind);

// The hint under the canvas, with its key hints written for this desktop.
std::string annotate_hint(const EditorState& state);
// "Fit", or the manual zoom as a whole percentage.
std::string annotate_zoom_label(const EditorState& state);
// The title, its name shortened to the room the window leaves.
std::string annotate_title(const EditorState& state, double window_width);

// Where the in-place text entry sits in a w × h stack and how wide it is.
struct AnnotateTextEntryPlace {
  double left = 0, top = 0, width = 0, size = 0;
};
std::optional<AnnotateTextEntryPlace> annotate_text_entry_place(const AnnotateCanvasModel& model, double width,
                                                                double height);

// The canvas area while a picture is shown: picture layer, canvas and, while
// a text is typed, the text entry. The clock tells double clicks apart.
EditorElement annotate_canvas_stack(const EditorState& state, const look::Theme& theme, double width,
                                    double height, const ui::ClickClock& clock = ui::steady_click_clock());

EditorElement annotate_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size);

}  // namespace quorvanta::desktop::editor
