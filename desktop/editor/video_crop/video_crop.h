// The crop editor of pictures and videos: its part of the update (the
// video crop's rectangle changes, which keep the rectangle on even pixels),
// its keyboard focus order, the crop selection checks, and the geometry of
// its canvas drags. The host applies a picture crop's messages itself;
// everything here is a pure function of the editor state. Interface thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/editor/editor_host.h"
#include "desktop/editor/media/video_frames.h"

namespace quorvanta::desktop::editor::crop {

// The drag kinds beyond the rectangle's handles: a pan and a new selection.
inline constexpr HandleKind kPanDrag = static_cast<HandleKind>(9);
inline constexpr HandleKind kNewSelection = static_cast<HandleKind>(11);

// The labels of the seven aspect presets, in preset order.
inline constexpr std::string_view kAspectLabels[] = {"Free", "Original", "1:1", "16:9", "9:16", "4:3", "3:4"};
// The output format words of a picture crop, in button order.
inline constexpr std::string_view kFormatWords[] = {"source", "jpg", "png", "webp", "tiff"};

inline constexpr std::string_view kFullFrameText = "Drag the edges to choose the part to keep.";

// "crop-<serial>-width" or "crop-<serial>-height".
std::string crop_size_field_id(const EditorState& state, bool is_width);

// The even snap of the frame source.
using editor::video_crop_even_rect;

// Whether the even rectangle equals the even whole frame; false without a
// loaded picture or outside a crop window.
bool crop_is_full_frame(const EditorState& state);
// Whether a crop may be saved: a loaded crop that is not saving and keeps
// less than the whole frame.
bool crop_changes_frame(const EditorState& state);

// Whether the window is a crop editor (no other editor's sub-state).
bool is_crop_window(const EditorState& state);

// Applies a crop message to a video crop; false when the host must handle
// it (a picture crop, a video redaction window, a save running, nothing
// loaded, or a message that is not the video crop's).
bool crop_update_state(EditorState& state, const Message& message);
// `crop_update_state` as the host offers messages; also refuses to save a
// picture crop that keeps the whole frame.
std::optional<EditorTask> crop_offer(EditorHost& host, ui::WindowId window, const Message& message);

// The controls Tab walks through and what Enter sends on each.
std::vector<FocusRecord> crop_focus_order(const EditorState& state);

// ---- the canvas's drag geometry ----

struct CropDrag {
  ui::Point start;  // the cursor, relative to the canvas, when the drag began
  CropRect start_rect;
  ViewTransform start_view;
  HandleKind kind = HandleKind::None;
};

// The handle under the point; a new selection over nothing or inside a
// rectangle that covers the whole picture.
HandleKind crop_drag_kind_at(const CropRect& rect, ImageSize image, const ViewTransform& view, float x, float y);
// The rectangle the drag gives with the cursor at (x, y); none for a pan.
// Under 3 px from the start the rectangle stays as it was.
std::optional<CropRect> crop_drag_rect(const CropDrag& drag, bool lock, bool symmetric, ImageSize image, double x,
                                       double y, double ratio);
// The zoom factor of a wheel delta: e^(0.12 per line or 0.003 per pixel),
// the exponent clamped to ±2.
double crop_wheel_factor(double delta, bool in_lines);
// "<width> × <height> px" of the rounded rectangle clamped into the picture.
std::string crop_size_label(const CropRect& rect, ImageSize image);

// Puts the crop editor's update, focus order, even snap and view into the
// host's seams.
void crop_plug_seams(EditorSeams& seams);

}  // namespace quorvanta::desktop::editor::crop
