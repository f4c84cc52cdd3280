// The annotation editor's behaviour: how each message changes the model
// (drawing, selecting, moving and reshaping items, typing, styles,
// deleting, undo and redo), the keys that become messages, and the live
// preview rendered by the real tool on a background task. Interface thread;
// the preview task works on copies and shares only the engines and its
// cancel flag.
#pragma once

#include <cstdint>
#include <optional>

#include "desktop/editor/annotate/annotate_items.h"
#include "desktop/editor/annotate/annotate_message.h"
#include "desktop/editor/editor_host.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::editor {

// Applies one message to the model of a W × H picture.
void annotate_update(AnnotateState& state, const AnnotateMessage& message, std::uint32_t width, std::uint32_t height);

// The message of a key (Ctrl+Z, Ctrl+Shift+Z, the tool letters, arrows,
// Delete, Backspace and Escape), or none.
std::optional<AnnotateMessage> annotate_key_message(const ui::Key& key, std::uint32_t modifiers);

// Records `snapshot` as an undo step unless the model still equals it.
void annotate_push_undo(AnnotateState& state, AnnotationSnapshot snapshot);
void annotate_restore_snapshot(AnnotateState& state, const AnnotationSnapshot& snapshot);
void annotate_finish_drag(AnnotateState& state, std::uint32_t width, std::uint32_t height);
void annotate_finish_text_edit(AnnotateState& state);
// The item as dragged by `handle` from `origin` to `point`.
AnnotationItem annotate_drag_item(AnnotationItem item, AnnotationHandle handle, std::uint8_t corner,
                                  std::uint32_t width, std::uint32_t height, AnnotationPoint origin,
                                  AnnotationPoint point);

// The preview job for the current revision when the model has settled and
// nothing is shown, failed or running for it; otherwise none, and nothing
// changes. The job renders through tool.image.annotate and answers
// AnnotatePreviewRendered with the source generation and the revision.
std::optional<EditorTask> annotate_start_preview(EditorState& state, const EditorHost& host);

// Stores a preview answer of the current source (the host has checked the
// generation) and starts the next job when the model moved on.
EditorTask annotate_preview_arrived(EditorState& state, const msg::AnnotatePreviewRendered& answer,
                                    const EditorHost& host);

// The editor's part of the host's routing: annotation messages, the keys,
// the text entry's submission and the save's finishing of a text.
std::optional<EditorTask> annotate_offer(EditorHost& host, ui::WindowId window, const Message& message);

}  // namespace quorvanta::desktop::editor
