/*
 * Turns the framing editor's choices and each photo's focal point into fit parameters, and from
 * those derives output geometry, save items and preview images. The chain runs through
 * recipe_photo_fit_params, which lays the choices over the recipe; recipe_step_output_size feeds
 * its result and the photo's full size to the fit engine, and save readiness and the sizes in
 * `items` rest on that geometry. Failures travel as text in std::expected. The generation counter
 * in RecipeState ties a rendered preview to the choices it was made from.
 */
#include "desktop/editor/recipe/recipe_params.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/error/error.h"
#include "core/recipes/recipe_summary.h"

namespace quorvanta::desktop::editor::recipe {
namespace {

namespace it = engines::imagetools;

// A null result stands for a missing recipe as well as a missing key, so callers need only one
// fallback.
const core::ParamValue* recipe_value(const RecipeState& editor, std::string_view key) {
  if (editor.recipe == nullptr) return nullptr;
  return core::params_lookup(editor.recipe->params, key);
}

bool in_range(const RecipeState& editor, std::size_t index) { return index < editor.photos.size(); }

}  // namespace

// A missing recipe, a missing "fit" or a value that isn't text all count as not inside.
bool recipe_fit_is_inside(const core::Recipe* recipe) {
  if (recipe == nullptr) return false;
  const core::ParamValue* fit = core::params_lookup(recipe->params, "fit");
  const std::string* text = fit ? fit->as_any_text() : nullptr;
  return text != nullptr && *text == "inside";
}

// Each choice falls back on its own when its key is absent or holds another type: "fill", "color",
// white and no enlarging. One bad value therefore doesn't disturb the other three.
void recipe_fit_params(RecipeState& editor) {
  const core::ParamValue* fit = recipe_value(editor, "fit");
  const core::ParamValue* pad = recipe_value(editor, "pad");
  const core::ParamValue* color = recipe_value(editor, "color");
  const core::ParamValue* enlarge = recipe_value(editor, "enlarge");
  const std::string* fit_text = fit ? fit->as_any_text() : nullptr;
  const std::string* pad_text = pad ? pad->as_any_text() : nullptr;
  editor.fit = fit_text ? *fit_text : "fill";
  editor.pad = pad_text ? *pad_text : "color";
  editor.color = color && color->as_color() ? *color->as_color() : core::kParamWhite;
  editor.enlarge = enlarge && enlarge->as_bool() ? *enlarge->as_bool() : false;
  for (RecipePhoto& photo : editor.photos) {
    photo.focal_x = 0.5;
    photo.focal_y = 0.5;
  }
  editor.custom_color_text.reset();
  recipe_invalidate_previews(editor);
}

void recipe_invalidate_previews(RecipeState& editor) {
  // Only a render is cancelled. A photo load carries on, because the decoded pixels don't depend
  // on the framing choices.
  if (editor.job && editor.job->kind == JobKind::RenderPreview) core::request_cancel(editor.job->cancel);
  // Cancelling is just a request and the job record stays in place, so a render may still finish.
  // One started at generation 7 then differs from the editor's 8 and can be told apart as stale.
  ++editor.generation;
  editor.rendering = false;
  for (RecipePhoto& photo : editor.photos) photo.rendered.reset();
}

std::expected<core::ParamMap, std::string> recipe_photo_fit_params(const RecipeState& editor, std::size_t index) {
  if (editor.recipe == nullptr) return std::unexpected(std::string("No recipe"));
  core::RecipeOverrides overrides;
  // An index out of range isn't an error here: the centre is used instead. recipe_step_output_size
  // does its own range check before calling.
  overrides.focal_x = in_range(editor, index) ? editor.photos[index].focal_x : 0.5;
  overrides.focal_y = in_range(editor, index) ? editor.photos[index].focal_y : 0.5;
  overrides.fit = editor.fit;
  overrides.pad = editor.pad;
  overrides.color = editor.color;
  overrides.enlarge = editor.enlarge;
  auto params = core::recipe_params_with_overrides(*editor.recipe, overrides);
  if (!params) return std::unexpected(core::error_text(params.error()));
  return std::move(*params);
}

// Works from the photo's full size, not the size of its reduced preview, so it fails with
// kWaitForPhoto until that size is known.
Geometry recipe_step_output_size(const RecipeState& editor, std::size_t index) {
  if (!in_range(editor, index) || !editor.photos[index].full_size) return std::unexpected(std::string(kWaitForPhoto));
  auto params = recipe_photo_fit_params(editor, index);
  if (!params) return std::unexpected(std::move(params.error()));
  const auto [width, height] = *editor.photos[index].full_size;
  auto geometry = it::fit_compute_geometry(it::parse_fit_params(*params), width, height);
  if (!geometry) return std::unexpected(core::error_text(geometry.error()));
  return *geometry;
}

// An empty list is never ready. A photo whose size isn't known yet is passed over and doesn't hold
// saving back; a known size whose geometry fails does.
bool recipe_ready_to_save(const RecipeState& editor) {
  if (editor.photos.empty()) return false;
  for (std::size_t i = 0; i < editor.photos.size(); ++i) {
    if (!editor.photos[i].full_size) continue;
    const Geometry geometry = recipe_step_output_size(editor, i);
    if (!geometry) return false;
    // The engine can report enlargement in any mode; it blocks saving only in fill with enlarging
    // off.
    if (editor.fit == "fill" && !editor.enlarge && geometry->enlarged) return false;
  }
  return true;
}

std::optional<std::size_t> recipe_photo_needing_enlarge(const RecipeState& editor) {
  if (editor.fit != "fill" || editor.enlarge) return std::nullopt;
  for (std::size_t i = 0; i < editor.photos.size(); ++i) {
    if (!editor.photos[i].full_size) continue;
    const Geometry geometry = recipe_step_output_size(editor, i);
    // A photo whose geometry fails is skipped here, whereas recipe_ready_to_save stops at it.
    if (geometry && geometry->enlarged) return i;
  }
  return std::nullopt;
}

std::string recipe_not_ready_text(const RecipeState& editor) {
  const std::optional<std::size_t> photo = recipe_photo_needing_enlarge(editor);
  // With a single photo there is nothing to tell apart, so the number is left out.
  if (!photo || editor.photos.size() < 2) return std::string(kNotReadyText);
  return fmt::format("Photo {} needs enlarging. {}", *photo + 1, kNotReadyText);
}

// All or nothing: the first photo whose parameters fail discards the items built so far. On
// success the items follow the order of the photos, each with its own focal point and its own copy
// of the plan.
std::expected<std::vector<SaveItem>, std::string> recipe_build_save_items(const RecipeState& editor,
                                                                          const EditorPlanContext& plan) {
  if (!recipe_ready_to_save(editor)) return std::unexpected(recipe_not_ready_text(editor));
  std::vector<SaveItem> items;
  for (std::size_t i = 0; i < editor.photos.size(); ++i) {
    auto params = recipe_photo_fit_params(editor, i);
    if (!params) return std::unexpected(std::move(params.error()));
    items.push_back(SaveItem{editor.photos[i].source, "tool.image.fit", std::move(*params), plan});
  }
  return items;
}

std::optional<std::string> recipe_enlarge_hint(const EditorState& state) {
  if (!state.recipe || state.recipe->recipe == nullptr || recipe_fit_is_inside(state.recipe->recipe)) {
    return std::nullopt;
  }
  const RecipeState& editor = *state.recipe;
  core::RecipeOverrides overrides;
  // Only fit is overridden, so the hint describes filling with the recipe's own settings and stays
  // the same while the user switches to pad or allows enlarging.
  overrides.fit = std::string("fill");
  auto params = core::recipe_params_with_overrides(*editor.recipe, overrides);
  if (!params || !in_range(editor, state.current_index)) return std::nullopt;
  const auto& size = editor.photos[state.current_index].full_size;
  if (!size) return std::nullopt;
  auto geometry = it::fit_compute_geometry(it::parse_fit_params(*params), size->first, size->second);
  if (!geometry || !geometry->enlarged) return std::nullopt;
  // Rounds to one decimal: a scale of 3.64 becomes 36.4, then 36, then 3.6.
  const double factor = std::round(geometry->scale * 10) / 10;
  return fmt::format("This photo is {} \u00d7 {} px. Filling {} \u00d7 {} needs enlarging {:.1f}\u00d7.", size->first,
                     size->second, editor.recipe->width, editor.recipe->height, factor);
}

PhotoResult recipe_load_preview(core::PreviewImage preview) {
  const std::uint64_t row = std::uint64_t{preview.width} * 4;
  // Dividing instead of multiplying finds the overflow before it can wrap to a small number and
  // pass the size check. The height test guards the division against zero.
  const bool overflow = preview.height != 0 && row > UINT64_MAX / preview.height;
  // At four bytes a pixel, 1600 × 1200 needs 6400 × 1200 = 7,680,000 bytes. A longer buffer is
  // accepted, a shorter one refused.
  if (overflow || row * preview.height > preview.rgba.size()) return std::unexpected(std::string(kInvalidPixels));
  auto photo = std::make_shared<DecodedPhoto>();
  // A source dimension of 0 is replaced by the preview's, width and height each separately.
  photo->full_size = {preview.source_width > 0 ? preview.source_width : preview.width,
                      preview.source_height > 0 ? preview.source_height : preview.height};
  photo->icc = std::move(preview.icc);
  photo->image = jobs::ImageHandle{jobs::next_image_handle_id(), preview.width, preview.height,
                                   std::make_shared<const std::vector<std::uint8_t>>(std::move(preview.rgba))};
  return std::shared_ptr<const DecodedPhoto>(std::move(photo));
}

jobs::ImageResult recipe_step_preview_image(const StepPreviewRequest& request) {
  if (!request.photo || !request.photo->image.rgba) return std::unexpected(std::string(kWaitForPhoto));
  const DecodedPhoto& photo = *request.photo;
  // The proxy gets its own copy of the pixels, since the decoded photo is shared and read-only.
  it::RgbaImage proxy{photo.image.width, photo.image.height, *photo.image.rgba};
  auto fitted = it::preview_fit(proxy, photo.full_size.first, photo.full_size.second, photo.icc, request.params,
                                kStepPreviewSide, request.cancel);
  if (!fitted) return std::unexpected(core::error_text(fitted.error()));
  return jobs::ImageHandle{jobs::next_image_handle_id(), fitted->width, fitted->height,
                           std::make_shared<const std::vector<std::uint8_t>>(std::move(fitted->pixels))};
}

void recipe_set_focal_point(RecipeState& editor, std::size_t index, double x, double y) {
  // The finite check must come before the clamp, because std::clamp hands a NaN back unchanged.
  if (editor.fit != "fill" || !std::isfinite(x) || !std::isfinite(y) || !in_range(editor, index)) return;
  editor.photos[index].focal_x = std::clamp(x, 0.0, 1.0);
  editor.photos[index].focal_y = std::clamp(y, 0.0, 1.0);
}

void recipe_nudge_frame(RecipeState& editor, std::size_t index, std::int32_t dx, std::int32_t dy, bool large) {
  if (!in_range(editor, index) || editor.fit != "fill") return;
  const double step = large ? 0.1 : 0.01;
  RecipePhoto& photo = editor.photos[index];
  const double x = photo.focal_x + dx * step;
  const double y = photo.focal_y + dy * step;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // A large step of one from 0.95 gives 1.05 and is held at 1.0, so nudging at an edge has no
  // further effect.
  photo.focal_x = std::clamp(x, 0.0, 1.0);
  photo.focal_y = std::clamp(y, 0.0, 1.0);
}

CanvasRect recipe_canvas_map_rect(double x, double y, double width, double height, const ViewTransform& view) {
  const float left = static_cast<float>(x * view.scale + view.offset_x);
  const float top = static_cast<float>(y * view.scale + view.offset_y);
  // The right edge uses the same expression as a neighbour's left edge. With scale 0.5 and offset
  // 10.25, x 3 and width 3 span 11.75 to 13.25, and a rectangle at x 6 starts at 13.25.
  const float right = static_cast<float>((x + width) * view.scale + view.offset_x);
  const float bottom = static_cast<float>((y + height) * view.scale + view.offset_y);
  return CanvasRect{left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

void recipe_sync_current_item(EditorState& state) {
  if (!state.recipe || state.current_index >= state.recipe->photos.size()) return;
  const RecipeState& editor = *state.recipe;
  const RecipePhoto& photo = editor.photos[state.current_index];
  state.source_name = input_file_name(photo.source.path);
  state.output_name_label = photo.output_name;
  // A load error takes precedence over a render failure. The failure shows only if it belongs to
  // the current generation; otherwise any earlier status is cleared.
  if (photo.load_error) {
    state.status_text = photo.load_error;
  } else if (photo.rendered && !*photo.rendered && photo.rendered_generation == editor.generation) {
    state.status_text = photo.rendered->error();
  } else {
    state.status_text.reset();
  }
}

void recipe_sync_sizes(EditorState& state) {
  if (!state.recipe) return;
  RecipeState& editor = *state.recipe;
  // Rebuilding the whole list keeps it index for index with the photos and drops old sizes, so a
  // photo without a known size is left with default values.
  editor.items.assign(editor.photos.size(), RecipeItemSizes{});
  for (std::size_t i = 0; i < editor.photos.size(); ++i) {
    const auto& full = editor.photos[i].full_size;
    if (!full) continue;
    editor.items[i].photo = ImageSize{std::max(full->first, 1u), std::max(full->second, 1u)};
    // In fill mode the output size stays unset; the other modes take it from the fitted canvas, at
    // least 1 px a side.
    if (editor.fit == "fill") continue;
    if (const Geometry geometry = recipe_step_output_size(editor, i)) {
      editor.items[i].output = ImageSize{std::max(geometry->canvas_width, 1u), std::max(geometry->canvas_height, 1u)};
    }
  }
}

}  // namespace quorvanta::desktop::editor::recipe
