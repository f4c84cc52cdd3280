// The vectorize editor's keyboard: the zoom, Escape, Enter and Space keys,
// the arrow keys on the focused slider, divider or canvas, the Tab walk of
// its focus order, and the inspector's scroll to the control Tab reached.
// Interface thread; pure but for Tab, which moves the focus.
#pragma once

#include <optional>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::vectorize {

inline constexpr std::string_view kInspectorId = "vector-inspector";
inline constexpr std::string_view kCanvasId = "vector-canvas";
inline constexpr std::string_view kDividerId = "divider";

// The message a key stands for, handled as if a control had sent it. Tab
// moves `focused_id` along the focus order and answers nothing.
std::optional<Message> vectorize_key_action(EditorState& state, const ui::Key& key, std::uint32_t modifiers);

// The keyboard focus order, each control with what Enter and Space send.
std::vector<FocusRecord> vectorize_focus_targets(const EditorState& state);

// The inspector's vertical offset for the focused control: a number of
// pixels, or kScrollToEnd; none for controls it need not scroll to.
inline constexpr double kScrollToEnd = 1'000'000'000;
std::optional<double> vectorize_field_offset(const EditorState& state);
// The scroll of the inspector to that offset, or no task.
EditorTask vectorize_field_scroll_offset(const EditorState& state);

}  // namespace quorvanta::desktop::editor::vectorize
