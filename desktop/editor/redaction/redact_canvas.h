// The redaction stage: the preview layer that paints the picture (the
// source, or the rendered preview with Pixelate and Blur baked in) and the
// canvas over it that draws suggestions, Solid regions, strokes, the
// selection and the focus ring and turns pointer, wheel, touch and key
// input into messages. Both redaction editors use them.
//
// Both programs read a scene copied from the editor state when the view is
// built; the canvas changes only its own RedactCanvasState. Geometry is pure
// functions; drawing is QPainter. Interface thread.
#pragma once

#include <QPainter>
#include <QPainterPath>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/editor/editor_host.h"
#include "desktop/editor/redaction/redact.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::editor::redact {

inline constexpr std::string_view kRedactCanvasId = "redact-canvas";
inline constexpr float kClickSlop = 3.0f;  // px a brush press moves before it draws
inline constexpr double kWheelLineZoom = 0.12, kWheelPixelZoom = 0.003, kWheelZoomClamp = 2.0;

// What both programs read of the editor, copied when the view is built
// (the history is left out).
struct RedactScene {
  bool has_redact = false;
  bool video = false;
  bool saving = false;
  bool cleaning_all = false;
  std::uint64_t generation = 0;
  std::pair<float, float> viewport{600, 480};
  bool canvas_focused = false;
  std::optional<ViewTransform> view;
  ImageSize image;    // the picture's pixels (editor_image_size)
  ImageSize display;  // what the canvas fits (editor_display_size)
  std::optional<jobs::ImageHandle> source_preview;
  RedactState model;  // without undo and redo
  // The video editor: per region, whether the current frame shows it.
  std::vector<bool> shown_now;
};

RedactScene redact_scene(const EditorState& state);

// The transform of the picture in a canvas of this size.
ViewTransform redact_scene_transform(const RedactScene& scene, float width, float height);

struct RedactTouch {
  int id = 0;
  ui::Point position;
};

struct RedactGesture {
  std::optional<std::size_t> press_region;
  ui::Point press_position;
  ViewTransform press_transform;
  bool pending_click = false;
  bool panning = false;
};

struct RedactCanvasState {
  std::optional<RedactGesture> gesture;
  std::vector<RedactTouch> touches;
  std::uint64_t seen_generation = 0;
  bool space_held = false;
};

struct RedactCanvasAction {
  std::optional<Message> message;
  bool captured = false;
};

std::optional<RedactCanvasAction> redact_canvas_update(const RedactScene& scene, RedactCanvasState& state,
                                                       const ui::CanvasEvent& event, const ui::Rect& bounds);
ui::CursorShape redact_canvas_cursor(const RedactScene& scene, const RedactCanvasState& state,
                                     const ui::Rect& bounds, std::optional<ui::Point> pointer);

// The handle of region `index` under the pointer: None for a stroke region
// or an index past the last region.
std::pair<std::size_t, HandleKind> redact_handle_hit(const RedactState& state, std::size_t index,
                                                     const ViewTransform& view, float x, float y);

// The open path of a stroke in canvas pixels.
QPainterPath redact_brush_path(const RedactStroke& stroke, const ViewTransform& view);

// The label a suggestion is shown with on the canvas.
std::string_view redact_suggestion_label(RedactSuggestionKind kind);

void redact_canvas_draw(QPainter& painter, const RedactScene& scene, bool dark, const ui::Rect& bounds);
void redact_preview_draw(QPainter& painter, const RedactScene& scene, bool dark, const ui::Rect& bounds);
// The picture the preview layer shows: the rendered preview or the source.
std::optional<jobs::ImageHandle> redact_preview_picture(const RedactScene& scene);

// The two programs, as the view stacks them.
std::shared_ptr<const ui::CanvasProgram<Message>> redact_canvas_program(std::shared_ptr<const RedactScene> scene,
                                                                        bool dark);
std::shared_ptr<const ui::CanvasProgram<Message>> redact_preview_program(std::shared_ptr<const RedactScene> scene,
                                                                         bool dark);

}  // namespace quorvanta::desktop::editor::redact
