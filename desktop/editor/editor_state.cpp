/*
 * Builds fresh editor states and answers size and change questions about existing ones. The size
 * functions build on each other: the display size picks the recipe preview, the backdrop canvas or
 * the image, and editor_fit_transform fits that choice into the canvas unless a view is stored.
 * The close handling asks editor_holds_changes before it lets a window go.
 */
#include "desktop/editor/editor_state.h"

#include "core/error/utf8.h"
#include "desktop/editor/video_crop/video_crop.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::editor {

std::string input_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return core::utf8_lossy(name.native());
}

EditorState editor_state_new(std::vector<EditorInput> inputs, EditorPlanContext plan,
                             std::optional<EditorOrigin> origin) {
  EditorState state;
  // Must read the first input before the vector is moved away below. A registered id leaves
  // source_name empty.
  if (!inputs.empty()) {
    if (const auto* path = std::get_if<std::filesystem::path>(&inputs.front())) state.source_name = input_file_name(*path);
  }
  state.inputs = std::move(inputs);
  state.plan = std::move(plan);
  state.origin = origin;
  state.output_name_label = std::string(kLoadingOutputName);
  state.widget_serial = ui::WindowId::unique().value;
  return state;
}

BackdropState editor_initial_plain_state() { return BackdropState{}; }

AnnotateState annotate_state_new(const core::EngineRegistry& engines) {
  AnnotateState state;
  // Null entries and entries without an engine are skipped; both conditions must hold for the same
  // entry.
  for (const auto& entry : engines.entries) {
    if (entry && entry->engine && entry->engine->engine_id() == "heic-imageio" &&
        entry->descriptor.operations.contains("convert.png.heic")) {
      state.heic_output = true;
    }
  }
  return state;
}

RedactState redact_state_new(bool clean_for_sharing) {
  RedactState state;
  if (clean_for_sharing) {
    state.clean_for_sharing = true;
    // Calls the model's function of the same name in namespace redact, not itself.
    state.model = redact::redact_state_new({true, true, true, true, true, true}, redact::RedactStyle::Blur);
  }
  return state;
}

// A recipe window does not fall back to the preview, even when its item has no photo yet. The
// floor of 1 keeps divisions by a preview's size defined.
ImageSize editor_image_size(const EditorState& state) {
  if (state.recipe) {
    if (state.current_index < state.recipe->items.size()) {
      if (const auto& photo = state.recipe->items[state.current_index].photo) return *photo;
    }
    return {};
  }
  if (state.preview) return ImageSize{std::max(state.preview->width, 1u), std::max(state.preview->height, 1u)};
  return {};
}

ImageSize editor_preview_size(const EditorState& state) {
  if (!state.recipe) return {};
  // "fill" shows the photo's own size; other fits use the recipe's output size and fall back to
  // the photo until it is known.
  if (state.recipe->fit != "fill" && state.current_index < state.recipe->items.size()) {
    if (const auto& output = state.recipe->items[state.current_index].output) return *output;
  }
  return editor_image_size(state);
}

ImageSize editor_display_size(const EditorState& state) {
  if (state.recipe) return editor_preview_size(state);
  if (state.backdrop) {
    return ImageSize{std::max(state.backdrop->canvas_pixels.first, 1u), std::max(state.backdrop->canvas_pixels.second, 1u)};
  }
  return editor_image_size(state);
}

ViewTransform editor_fit_transform(const EditorState& state, float canvas_width, float canvas_height) {
  if (state.view_transform) return *state.view_transform;
  const ImageSize size = editor_display_size(state);
  return canvas_fit_zoom(size.width, size.height, canvas_width, canvas_height);
}

// Only the texts change here. crop_rect is read as it stands, so callers limit it to the image
// beforehand.
void crop_clamp_to_image(EditorState& state) {
  CropSizeTexts texts = crop_rect_size_texts(state.crop_rect, editor_image_size(state));
  state.width_text = std::move(texts.width);
  state.height_text = std::move(texts.height);
}

bool editor_holds_changes(const EditorState& s) {
  if (s.saving) return false;
  if (s.redact) {
    const redact::RedactState& model = s.redact->model;
    if (!model.undo.empty() || !model.redo.empty()) return true;
    // In clean for sharing, regions alone do not count as work; the undo and redo history above
    // does.
    if (!s.redact->clean_for_sharing && !model.regions.empty()) return true;
  }
  if (s.annotate && (!s.annotate->undo.empty() || !s.annotate->items.empty())) return true;
  if (s.backdrop && !s.backdrop->undo.empty()) return true;
  if (s.bleep && !s.bleep->bleeps.empty()) return true;
  // A bleep window has a timeline as well, but there the passages count and not the range.
  if (s.trim && !s.bleep && timeline_loaded(*s.trim) && timeline_trimmed(*s.trim)) return true;
  if (crop::crop_changes_frame(s)) return true;
  if (s.metadata) {
    if (s.metadata->remove_all) return true;
    for (const MetadataFieldState& field : s.metadata->fields) {
      if (field.touched()) return true;
    }
  }
  return false;
}

}  // namespace quorvanta::desktop::editor
