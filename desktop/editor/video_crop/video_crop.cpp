/*
 * Turns messages into changes of the crop rectangle, lists the controls for keyboard focus, and
 * works out the geometry of canvas drags. The host calls in through the seams filled at the end:
 * crop_offer finds the window's state, answers a full-frame picture save itself, and passes the
 * rest to crop_update_state, which edits video crops. An empty result hands the message back to
 * the host. The drag functions change no state; they return rectangles that the canvas sends back
 * as messages.
 */
#include "desktop/editor/video_crop/video_crop.h"

#include <cmath>

#include <fmt/format.h>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/editor_view.h"
#include "desktop/editor/video_crop/video_crop_view.h"

namespace quorvanta::desktop::editor::crop {
namespace {

using Named = ui::Key::Named;

template <class T>
const T* as(const Message& m) {
  return std::get_if<T>(&m.value);
}

CropRect whole(ImageSize size) {
  return CropRect{0, 0, static_cast<double>(size.width), static_cast<double>(size.height)};
}

}  // namespace

std::string crop_size_field_id(const EditorState& state, bool is_width) {
  return fmt::format("crop-{}-{}", state.widget_serial, is_width ? "width" : "height");
}

bool is_crop_window(const EditorState& state) {
  return editor_view_kind(state) == EditorViewKind::Crop;
}

// Both rectangles go through the same even snap before they are compared. Against the raw size, a
// picture with an odd side could never match an even rectangle.
bool crop_is_full_frame(const EditorState& state) {
  if (!is_crop_window(state) || !state.preview) return false;
  const ImageSize size = editor_image_size(state);
  const CropRect a = video_crop_even_rect(state.crop_rect, size.width, size.height);
  const CropRect b = video_crop_even_rect(whole(size), size.width, size.height);
  // A NaN compares unequal, so it is no full frame.
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool crop_changes_frame(const EditorState& state) {
  if (!is_crop_window(state) || !state.preview || state.saving) return false;
  return !crop_is_full_frame(state);
}

// The branches work on a copy of the rectangle, and the shared tail stores it. Each false return
// comes before the first write to the state, so a refused message leaves nothing half applied.
bool crop_update_state(EditorState& state, const Message& message) {
  if (state.video_redact || !state.video_crop || state.saving || !state.preview) return false;
  const ImageSize size = editor_image_size(state);
  CropRect rect = state.crop_rect;
  if (const auto* aspect = as<msg::AspectPresetChosen>(message)) {
    state.aspect_preset = aspect->preset;
    const auto ratio = aspect_preset_ratio(aspect->preset, size);
    rect = crop_rect_constrain(rect, ratio.has_value(), size.width, size.height, rect.width, rect.height,
                               ratio.value_or(1));
  } else if (const auto* key = as<msg::KeyWithFocus>(message)) {
    const Named n = key->key.named;
    if (key->field || (n != Named::ArrowLeft && n != Named::ArrowRight && n != Named::ArrowUp && n != Named::ArrowDown)) {
      return false;
    }
    // Both steps are even, which suits the snap below: from x = 40 a plain arrow goes to 42 and
    // one with Shift to 50.
    const double step = (key->modifiers & ui::kShift) != 0 ? 10 : 2;
    const double dx = n == Named::ArrowLeft ? -step : n == Named::ArrowRight ? step : 0;
    const double dy = n == Named::ArrowUp ? -step : n == Named::ArrowDown ? step : 0;
    rect = crop_rect_offset(rect, dx, dy, size.width, size.height);
  } else if (as<msg::Reset>(message)) {
    state.aspect_preset = 0;
    state.view_transform.reset();
    rect = whole(size);
  } else if (const auto* changed = as<msg::CropRectChanged>(message)) {
    rect = changed->rect;
  } else {
    return false;
  }
  // The accepted branches meet here, so a dragged rectangle with fractions is snapped like a
  // nudged one. The clamp takes the whole state and therefore has to follow this assignment.
  state.crop_rect = video_crop_even_rect(rect, size.width, size.height);
  crop_clamp_to_image(state);
  state.status_text.reset();
  return true;
}

// An empty result means the host goes on with the message; EditorTask::none() means it is dealt
// with and starts no work.
std::optional<EditorTask> crop_offer(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !is_crop_window(it->second)) return std::nullopt;
  EditorState& state = it->second;
  if (as<msg::Save>(message) && !state.video_crop && state.preview && !state.saving && crop_is_full_frame(state)) {
    state.status_text = std::string(kFullFrameText);
    return EditorTask::none();
  }
  if (crop_update_state(state, message)) return EditorTask::none();
  // The host resets a picture's rectangle and aspect; the view fits again too.
  if (as<msg::Reset>(message) && !state.saving) state.view_transform.reset();
  return std::nullopt;
}

// The order of the push calls is the Tab order. The canvas comes first and is listed in every
// state.
std::vector<FocusRecord> crop_focus_order(const EditorState& state) {
  const auto record = editor_focus_record;
  std::vector<FocusRecord> order;
  order.push_back(record("crop-canvas", std::nullopt));
  const bool loaded = state.preview.has_value();
  if (state.video_crop && !state.saving && (loaded || state.video_crop->media_info)) {
    const double step = video_frame_step_size(*state.video_crop);
    order.push_back(record("frame-previous", video_frame_message({StepFrame{-step}})));
    order.push_back(record("frame-next", video_frame_message({StepFrame{step}})));
  }
  if (loaded && !state.saving) {
    for (std::size_t i = 0; i < std::size(kAspectLabels); ++i) {
      // The label's index is cast to the preset, so kAspectLabels has to keep the order of the
      // preset values.
      order.push_back(record(fmt::format("aspect-{}", kAspectLabels[i]),
                             Message(msg::AspectPresetChosen{static_cast<AspectPreset>(i)})));
    }
    if (!state.video_crop) {
      order.push_back(record(crop_size_field_id(state, true), std::nullopt));
      order.push_back(record(crop_size_field_id(state, false), std::nullopt));
      for (std::string_view word : kFormatWords) {
        order.push_back(record(fmt::format("format-{}", word), Message(msg::OutputFormatChosen{word})));
      }
    }
    order.push_back(record("reset", Message(msg::Reset{})));
    // A picture keeps its save entry at full frame, because crop_offer answers it with a hint. A
    // video loses the entry at full frame and while a frame request is pending.
    if (!state.video_crop || (!state.video_crop->frame_request_pending && !crop_is_full_frame(state))) {
      order.push_back(record("save", Message(msg::Save{})));
    }
    order.push_back(record("zoom-out", Message(msg::ZoomBy{0.8})));
    order.push_back(record("fit", Message(msg::ResetView{})));
    order.push_back(record("zoom-in", Message(msg::ZoomBy{1.25})));
  }
  if (!state.saving && state.inputs.size() > 1) {
    order.push_back(record("skip", Message(msg::NextInput{})));
  } else if (!loaded && state.status_text) {
    order.push_back(record("close", Message(msg::Close{})));
  }
  return order;
}

HandleKind crop_drag_kind_at(const CropRect& rect, ImageSize image, const ViewTransform& view, float x, float y) {
  const HandleKind hit = canvas_handle_hit(rect, view, x, y);
  // A rectangle of the picture's full size has nowhere to move, so a press inside it begins a new
  // selection; its handles still resize. The tolerance absorbs rounding in the doubles.
  const bool covers = std::abs(rect.width - image.width) <= 1e-6 && std::abs(rect.height - image.height) <= 1e-6;
  if (hit == HandleKind::None || (hit == HandleKind::Move && covers)) return kNewSelection;
  return hit;
}

// Each call starts from the rectangle and view saved at the press, not from the last result, so
// rounding does not add up over a long drag.
std::optional<CropRect> crop_drag_rect(const CropDrag& drag, bool lock, bool symmetric, ImageSize image, double x,
                                       double y, double ratio) {
  if (drag.kind == kPanDrag) return std::nullopt;
  if (std::hypot(x - drag.start.x, y - drag.start.y) < 3) return drag.start_rect;
  const ViewTransform& v = drag.start_view;
  const double scale = v.scale > 0 ? v.scale : 1;
  const double w = image.width, h = image.height;
  if (drag.kind == kNewSelection) {
    // Canvas pixels become picture pixels and are kept inside the picture: with offset 50 and
    // scale 0.5, a press at 150 lies at (150 - 50) / 0.5 = 200.
    const double ax = std::clamp((drag.start.x - v.offset_x) / scale, 0.0, w);
    const double ay = std::clamp((drag.start.y - v.offset_y) / scale, 0.0, h);
    const double cx = std::clamp((x - v.offset_x) / scale, 0.0, w);
    const double cy = std::clamp((y - v.offset_y) / scale, 0.0, h);
    // The new rectangle begins empty at the press point and is pulled by the corner that faces the
    // cursor. On the right or bottom border there is no room to grow outward, so the opposite side
    // is chosen: in an 800 × 600 picture, a press at (800, 100) dragged to (800, 300) pulls
    // BottomLeft.
    HandleKind corner = HandleKind::TopLeft;
    if (cx >= ax && cy >= ay) {
      corner = w > ax && h > ay ? HandleKind::BottomRight
               : w > ax         ? HandleKind::TopRight
               : h > ay         ? HandleKind::BottomLeft
                                : HandleKind::TopLeft;
    } else if (cx >= ax) {
      corner = w > ax ? HandleKind::TopRight : HandleKind::TopLeft;
    } else if (cy >= ay) {
      corner = h > ay ? HandleKind::BottomLeft : HandleKind::TopLeft;
    }
    return crop_rect_drag(CropRect{ax, ay, 0, 0}, corner, lock, symmetric, image.width, image.height, cx - ax,
                          cy - ay, ratio);
  }
  const double dx = (x - drag.start.x) / scale, dy = (y - drag.start.y) / scale;
  if (drag.kind == HandleKind::Move) return crop_rect_offset(drag.start_rect, dx, dy, image.width, image.height);
  return crop_rect_drag(drag.start_rect, drag.kind, lock, symmetric, image.width, image.height, dx, dy, ratio);
}

// The exponential makes equal turns up and down cancel out. One line or 40 pixels gives e^0.12,
// about 1.13, and the clamp keeps one event between about 0.14 and 7.4.
double crop_wheel_factor(double delta, bool in_lines) {
  const double f = std::clamp(delta * (in_lines ? 0.12 : 0.003), -2.0, 2.0);
  return std::exp(f);
}

std::string crop_size_label(const CropRect& rect, ImageSize image) {
  const CropSizeTexts texts = crop_rect_size_texts(rect, image);
  return fmt::format("{} × {} px", texts.width, texts.height);
}

}  // namespace quorvanta::desktop::editor::crop

namespace quorvanta::desktop::editor::crop {

void crop_plug_seams(EditorSeams& seams) {
  seams.crop_frame_tasks = video_frame_offer;
  seams.crop_update = crop_offer;
  seams.crop_focus_order = crop_focus_order;
  // The seam also passes the video crop state, which the snap does not take, so this wrapper drops
  // it.
  seams.video_crop_even_rect = [](const CropRect& rect, std::uint32_t width, std::uint32_t height,
                                  const VideoCropState&) { return video_crop_even_rect(rect, width, height); };
  seams.crop_view = crop_view;
}

}  // namespace quorvanta::desktop::editor::crop
