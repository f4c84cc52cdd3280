// The picture layer under an editor's canvas: the background of the canvas
// and the loaded picture (or video frame) at the editor's view. Interface
// thread (QPainter).
#pragma once

#include <optional>

#include "desktop/editor/editor_host.h"

class QPainter;

namespace quorvanta::desktop::editor {

// The loaded picture as an image handle whose id stays the same for the
// same picture; none while nothing is loaded.
std::optional<jobs::ImageHandle> editor_picture_handle(const EditorState& state);

// The shared picture layer for the editor's current picture, fitted as the
// editor's view transform says.
void editor_picture_layer_draw(QPainter& painter, const EditorState& state, const ui::Rect& bounds, bool dark);

// The layer as a canvas element over a shared copy of the state.
EditorElement editor_picture_layer(std::shared_ptr<const EditorState> state, bool dark, std::string id);

}  // namespace quorvanta::desktop::editor
