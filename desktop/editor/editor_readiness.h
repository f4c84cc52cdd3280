// Whether an editor has what its save needs: the sentence that tells the
// user what is missing, or the operation and parameters to run on the
// current source. Pure functions of the state; interface thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

struct SaveRequest {
  core::IntakeRecord input;
  std::string_view operation;
  std::optional<std::filesystem::path> output_folder;
  core::IntakeLimits limits;
  core::CollisionStyle collision_style = core::CollisionStyle::SpaceNumber;
  core::ParamMap params;
};

// Ready: the request; blocked: the sentence to show instead of saving.
using SaveReadiness = std::expected<SaveRequest, std::string>;

SaveReadiness check_ready_to_save(const EditorState& state, const EditorSeams& seams = default_editor_seams());

// "count", "include_photo", "format" and "colors" ("#RRGGBB" joined by ",").
core::ParamMap palette_editor_params(const ColorsState& colors, const std::vector<core::ParamColor>* found);

// The video crop's parameters: the even rectangle without "format", and
// "preview_range" of one frame (0.1 s without a frame rate) from the
// current frame time, capped at the duration.
core::ParamMap video_crop_params(const CropRect& rect, AspectPreset preset, std::uint32_t frame_width,
                                 std::uint32_t frame_height, const VideoCropState& video, const EditorSeams& seams);

// Whether the crop keeps less than the whole, loaded frame.
bool crop_differs_from_frame(const EditorState& state);

// The sentence an editor whose own parts have not landed answers.
inline constexpr std::string_view kEditorNotBuiltText = "This editor arrives in a later version.";

}  // namespace quorvanta::desktop::editor
