// The framing recipe editor's pure pieces: reading the recipe's own framing
// choices, the parameters of one photo's fit (the recipe with the editor's
// six choices in place), the fit geometry of a photo, save readiness and
// the save items, the enlarge hint, the photo a decoded preview becomes and
// the rendered step preview. The load and render bodies run on a background
// task thread with their own copies; everything else on the interface
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/imaging/preview.h"
#include "desktop/editor/editor_state.h"
#include "engines/imagetools/fit.h"

namespace quorvanta::desktop::editor::recipe {

inline constexpr std::string_view kWaitForPhoto = "Wait for the photo preview";
inline constexpr std::string_view kNotReadyText = "Allow enlarging, or switch to Pad.";
inline constexpr std::string_view kInvalidPixels = "Load recipe preview: invalid preview pixels";
inline constexpr std::uint32_t kStepPreviewSide = 1600;

using Geometry = std::expected<engines::imagetools::FitGeometry, std::string>;

// The recipe's own fit is "inside" (the editor then offers no Fill or Pad).
bool recipe_fit_is_inside(const core::Recipe* recipe);

// Takes fit, pad, colour and enlarging from the recipe, centres every
// photo's focal point, closes the colour dialog and invalidates previews.
void recipe_fit_params(RecipeState& editor);
// Cancels a running render, advances the generation and drops renders.
void recipe_invalidate_previews(RecipeState& editor);

std::expected<core::ParamMap, std::string> recipe_photo_fit_params(const RecipeState& editor, std::size_t index);
Geometry recipe_step_output_size(const RecipeState& editor, std::size_t index);
bool recipe_ready_to_save(const RecipeState& editor);
// The first photo that Fill would have to enlarge while enlarging is off.
std::optional<std::size_t> recipe_photo_needing_enlarge(const RecipeState& editor);
// Why Save is held back, naming the photo that needs enlarging when the
// recipe has several: "Photo 2 needs enlarging. Allow enlarging, or switch
// to Pad."
std::string recipe_not_ready_text(const RecipeState& editor);

struct SaveItem {
  core::IntakeRecord source;
  std::string operation_id;
  core::ParamMap params;
  EditorPlanContext plan;
};
std::expected<std::vector<SaveItem>, std::string> recipe_build_save_items(const RecipeState& editor,
                                                                          const EditorPlanContext& plan);

// "This photo is 400 × 300 px. Filling 1080 × 1080 needs enlarging 3.6×."
std::optional<std::string> recipe_enlarge_hint(const EditorState& state);

// The photo a decoded preview becomes, or kInvalidPixels. Load-job thread.
PhotoResult recipe_load_preview(core::PreviewImage preview);

struct StepPreviewRequest {
  std::shared_ptr<const DecodedPhoto> photo;
  engines::imagetools::FitParams params;
  core::CancelFlag cancel;
};
// The fitted preview at most 1,600 px with a fresh image id, or the
// failure's text. Render-job thread.
jobs::ImageResult recipe_step_preview_image(const StepPreviewRequest& request);

// Only in fill mode, finite values, a photo in range; clamped to 0..1.
void recipe_set_focal_point(RecipeState& editor, std::size_t index, double x, double y);
// 0.1 a step when large, else 0.01; fill mode only.
void recipe_nudge_frame(RecipeState& editor, std::size_t index, std::int32_t dx, std::int32_t dy, bool large);

// A rectangle of source pixels on the canvas; the size is taken from the
// two converted corners so that neighbouring rectangles stay adjoining.
struct CanvasRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CanvasRect&) const = default;
};
CanvasRect recipe_canvas_map_rect(double x, double y, double width, double height, const ViewTransform& view);

// The window's name, output name and status from the current photo.
void recipe_sync_current_item(EditorState& state);
// Refreshes the sizes the host reads (`items`).
void recipe_sync_sizes(EditorState& state);

}  // namespace quorvanta::desktop::editor::recipe
