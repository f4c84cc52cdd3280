/*
 * Turns the state of an editor window into either a save request or one sentence saying what is
 * still missing. check_ready_to_save acts on the first sub-state that applies and leaves the rest
 * unread, so the order of its tests decides which operation runs. Windows with a timeline are
 * judged in check_media; the others need a loaded preview. Parameters come from helpers here or
 * from optional seams, and a required seam that is not set answers kEditorNotBuiltText. The state
 * is only read, so a refusal changes nothing.
 */
#include "desktop/editor/editor_readiness.h"

#include <fmt/format.h>

#include <cmath>

namespace quorvanta::desktop::editor {
namespace {

SaveReadiness blocked(std::string_view text) { return std::unexpected(std::string(text)); }

// The operation is held as a view, so its text must outlive the request. The callers here pass
// string literals, and the save copies the text before its task starts.
SaveRequest request_for(const EditorState& state, const core::IntakeRecord& input, std::string_view operation,
                        core::ParamMap params) {
  return SaveRequest{input, operation, state.plan.output_folder, state.plan.limits, state.plan.collision_style,
                     std::move(params)};
}

// The rate is used as a divisor. std::isnormal also turns away subnormal values, as 1 / 1e-310
// would overflow to infinity.
bool usable_rate(const std::optional<double>& rate) {
  return rate && std::isfinite(*rate) && *rate > 0 && std::isnormal(*rate);
}

// Bleep is tested first because a bleep window needs a timeline too and would otherwise be saved
// as a trim. The record comes from the timeline's media, so no preview is needed.
SaveReadiness check_media(const EditorState& state, const EditorSeams& seams) {
  const MediaTimeline* trim = state.trim ? &*state.trim : nullptr;
  const bool loaded = trim && trim->timeline_media;
  if (state.bleep) {
    if (!loaded) return blocked("Wait for the media preview");
    if (!seams.check_bleeps) return blocked(kEditorNotBuiltText);
    auto params = seams.check_bleeps(*state.bleep, *trim);
    if (!params) return blocked(params.error());
    return request_for(state, trim->timeline_media->record, "tool.audio.bleep", std::move(*params));
  }
  constexpr std::string_view kDragHandles = "Drag the handles to choose the part to keep.";
  if (!loaded || !timeline_trimmed(*trim)) return blocked(kDragHandles);
  return request_for(state, trim->timeline_media->record, trim->audio_only ? "tool.audio.trim" : "tool.video.trim",
                     trim_range_param(*trim));
}

}  // namespace

// Without a list, "colors" is still present, as an empty text. The colours (255, 9, 0) and (0, 16,
// 32) give "#FF0900,#001020".
core::ParamMap palette_editor_params(const ColorsState& colors, const std::vector<core::ParamColor>* found) {
  core::ParamMap params;
  params.emplace("count", core::ParamValue::of_int(colors.count));
  params.emplace("include_photo", core::ParamValue::of_bool(colors.include_photo));
  params.emplace("format", core::ParamValue::of_choice(colors.format));
  std::string text;
  if (found) {
    for (const core::ParamColor& c : *found) {
      if (!text.empty()) text += ",";
      text += fmt::format("#{:02X}{:02X}{:02X}", c.red, c.green, c.blue);
    }
  }
  params.emplace("colors", core::ParamValue::of_text(std::move(text)));
  return params;
}

core::ParamMap video_crop_params(const CropRect& rect, AspectPreset preset, std::uint32_t frame_width,
                                 std::uint32_t frame_height, const VideoCropState& video, const EditorSeams& seams) {
  const CropRect even = seams.video_crop_even_rect ? seams.video_crop_even_rect(rect, frame_width, frame_height, video) : rect;
  core::ParamMap params = crop_rect_to_params(even, preset, frame_width, frame_height, "source");
  params.erase("format");
  // At 25 frames a second the step is 0.04, so a frame at 2.0 s gives the range 2.0 to 2.04; a
  // duration of 2.02 cuts the end to 2.02.
  const double step = usable_rate(video.frame_rate) ? 1.0 / *video.frame_rate : 0.1;
  double end = video.frame_time + step;
  if (video.duration && !std::isnan(*video.duration)) end = std::min(end, *video.duration);
  params.emplace("preview_range", core::ParamValue::of_time_range(core::ParamTimeRange{video.frame_time, end}));
  return params;
}

bool crop_differs_from_frame(const EditorState& state) {
  if (!state.video_crop || !state.video_crop->frame_loaded || !state.preview) return false;
  const ImageSize size = editor_image_size(state);
  // Exact comparison of doubles recognises an untouched frame because refresh_whole_image builds
  // its rectangle from the same size with the same casts.
  return state.crop_rect != CropRect{0, 0, static_cast<double>(size.width), static_cast<double>(size.height)};
}

SaveReadiness check_ready_to_save(const EditorState& state, const EditorSeams& seams) {
  if (state.bleep || state.trim) return check_media(state, seams);
  if (!state.preview) return blocked("Save crop: preview is not ready");
  const core::IntakeRecord& input = state.preview->record;
  const ImageSize size = editor_image_size(state);

  if (state.colors) {
    // Results are keyed by input and count, so changing the count from 6 to 8 blocks the save
    // until a search for 8 has finished with at least one colour.
    const auto found = state.palette_results.find({state.current_index, state.colors->count});
    if (state.saving || found == state.palette_results.end() || !found->second.finished || found->second.colors.empty()) {
      return blocked("Wait for visible colors before saving.");
    }
    return request_for(state, input, "tool.image.palette", palette_editor_params(*state.colors, &found->second.colors));
  }
  if (state.backdrop) {
    if (state.backdrop->mode == "image" && (!state.backdrop->image_path || state.backdrop->image_error)) {
      return blocked("Choose a background image.");
    }
    if (!seams.backdrop_params) return blocked(kEditorNotBuiltText);
    return request_for(state, input, "tool.image.add_background", seams.backdrop_params(state));
  }
  if (state.vectorize) {
    if (!state.vectorize->source) return blocked("Wait for the image preview");
    return request_for(state, input, "tool.image.vectorize",
                       seams.vectorize_params ? seams.vectorize_params(*state.vectorize) : state.vectorize->params);
  }
  // Must come before the redact test: this editor keeps its boxes in RedactState, so that branch
  // would otherwise save a video as an image.
  if (state.video_redact) {
    if (!seams.video_redact_check_boxes) return blocked(kEditorNotBuiltText);
    auto params = seams.video_redact_check_boxes(state);
    if (!params) return blocked(params.error());
    return request_for(state, input, "tool.video.redact", std::move(*params));
  }
  if (state.annotate) {
    if (!annotate_ready_to_save(*state.annotate)) return blocked("Pick a tool and draw on the picture.");
    if (!seams.annotate_params) return blocked(kEditorNotBuiltText);
    return request_for(state, input, "tool.image.annotate", seams.annotate_params(state));
  }
  if (state.redact) {
    const redact::RedactState& model = state.redact->model;
    if (!redact::redact_can_save(model)) {
      if (model.clean && model.scanning) return blocked("Looking for faces and private text\u2026");
      const bool bad_hex = model.style == redact::RedactStyle::Solid && model.hex_text &&
                           !redact::parse_hex_color(*model.hex_text);
      if (bad_hex) return blocked("Enter six hexadecimal digits, e.g. #204060.");
      return blocked("Draw a box over what you want to hide.");
    }
    if (!seams.redact_params) return blocked(kEditorNotBuiltText);
    core::ParamMap params = seams.redact_params(*state.redact);
    if (!state.redact->clean_for_sharing) return request_for(state, input, "tool.image.redact", std::move(params));
    // insert_or_assign replaces a "format" the seam may have set, which emplace would leave in
    // place.
    params.insert_or_assign("format", core::ParamValue::of_choice(state.output_format));
    return request_for(state, input, "tool.image.clean_for_sharing", std::move(params));
  }
  if (state.video_crop) {
    if (!crop_differs_from_frame(state)) return blocked("Drag the edges to choose the part to keep.");
    // A frame is shown at most 1920 px a side; the tool crops the video's own pixels.
    const VideoCropState& video = *state.video_crop;
    // A frame size of 0 counts as unknown and falls back to the shown size, which makes the scale
    // 1. A 3840 px wide video shown at 1920 px has sx = 2, so x = 100 becomes 200.
    const std::uint32_t video_width = video.frame_width ? video.frame_width : size.width;
    const std::uint32_t video_height = video.frame_height ? video.frame_height : size.height;
    const double sx = static_cast<double>(video_width) / size.width, sy = static_cast<double>(video_height) / size.height;
    const CropRect rect{state.crop_rect.x * sx, state.crop_rect.y * sy, state.crop_rect.width * sx, state.crop_rect.height * sy};
    return request_for(state, input, "tool.video.crop",
                       video_crop_params(rect, state.aspect_preset, video_width, video_height, video, seams));
  }
  // The rectangle supplies the size. The texts are tested because size_edited leaves an unparsable
  // entry on screen while the last good rectangle stays behind it.
  if (!parse_positive_whole(state.width_text) || !parse_positive_whole(state.height_text)) {
    return blocked("Enter a positive Width and Height");
  }
  return request_for(state, input, "tool.image.crop",
                     crop_rect_to_params(state.crop_rect, state.aspect_preset, size.width, size.height, state.output_format));
}

}  // namespace quorvanta::desktop::editor
