// The editor host's update: every message of an editor window passes here.
// It offers the message to the window's editors in a fixed order, handles
// the host's own messages (preview arrival, output name, format, crop size
// fields, aspect presets, zoom and pan, focus, keys, saving, next input,
// closing) and answers one task. Interface thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

EditorTask editor_update(EditorHost& host, ui::WindowId window, Message message);

// A save job's outcome for an editor window.
enum class EditorJobOutcome : std::uint8_t { Finished, Failed, Canceled };
EditorTask editor_job_outcome(EditorHost& host, ui::WindowId window, std::uint64_t job, EditorJobOutcome outcome,
                              std::string failure_text = {});
// For a window waiting on its save job: the outcome of that job when it has
// already ended (its events came before the submission's answer); none
// while it runs.
EditorTask editor_settle_save_job(EditorHost& host, ui::WindowId window);

// The widget ids of the crop editor's Width and Height fields.
std::string crop_width_field_id(const EditorState& state);
std::string crop_height_field_id(const EditorState& state);

// The host's focus order of a generic editor: the crop editor's when it
// has landed, else the canvas, Width and Height.
std::vector<FocusRecord> editor_crop_focus_order(const EditorState& state, const EditorSeams& seams);
// A focus order's entry: the widget id and what Enter sends (none: nothing).
FocusRecord editor_focus_record(std::string id, std::optional<Message> action);
// The index of the first record with the id.
std::optional<std::size_t> editor_find_record(const std::vector<FocusRecord>& records, std::string_view id);

}  // namespace quorvanta::desktop::editor
