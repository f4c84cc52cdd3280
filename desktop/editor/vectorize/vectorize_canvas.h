// The vectorize editor's compare area: one canvas that draws the source
// picture and the rendered trace side by side by the compare mode and the
// divider (the picture layer), then the picture's outline, the divider with
// its handle and the focus ring; and turns pointer and size events into
// editor messages (dragging the divider, panning, wheel zoom, canvas size
// and scale factor). It reads a snapshot of the window's state taken when
// the view was built and changes nothing itself. Interface thread.
#pragma once

#include <optional>
#include <string>

#include "desktop/editor/editor_host.h"

class QPainter;

namespace quorvanta::desktop::editor::vectorize {

// What the canvas reads of the window, copied when the view is built.
struct CompareSnapshot {
  bool vectorize = false;
  std::uint64_t source_generation = 0;
  bool picture = false;  // the host's preview picture is loaded
  bool source = false;   // the preview source is ready
  bool saving = false;
  bool failure = false;  // the host's status text is shown as the failure panel
  CompareMode mode = CompareMode::Split;
  float divider = 0.5f;
  std::optional<std::string> focused;
  std::optional<ViewTransform> user_view;
  ImageSize size;  // the picture's size in source pixels
  std::pair<float, float> viewport{0, 0};
  float scale_factor = 1;
  ui::ImageData source_image;
  std::optional<ui::ImageData> rendered;
  bool dark = false;

  // The picture's place on a canvas of this size.
  ViewTransform view(double width, double height) const;
};
CompareSnapshot vectorize_compare_snapshot(const EditorState& state, bool dark);

enum class CanvasDrag : std::uint8_t { None, Pan, Divider };

// The canvas's own state, kept by the widget between events.
struct VectorizeCanvasState {
  std::uint64_t stamp = 0;  // the source generation seen last
  ui::Point press_at;
  ViewTransform press_view;
  CanvasDrag drag = CanvasDrag::None;
};

// A press this close to the divider (in pixels) grabs it.
inline constexpr double kDividerGrab = 12;

// Background, source and trace, each clipped to its side of the divider.
void vectorize_compare_layer_draw(QPainter& painter, const CompareSnapshot& snap, const ui::Rect& bounds);
// Outline, divider and focus ring; nothing while the failure panel shows or
// no picture is loaded.
void vectorize_canvas_draw(QPainter& painter, const CompareSnapshot& snap, const ui::Rect& bounds);

ui::CanvasReply<Message> vectorize_canvas_update(VectorizeCanvasState& state, const CompareSnapshot& snap,
                                                 const ui::CanvasEvent& event, const ui::Rect& bounds);
ui::CursorShape vectorize_canvas_cursor(const VectorizeCanvasState& state, const CompareSnapshot& snap,
                                        const ui::Rect& bounds, std::optional<ui::Point> cursor);

// The canvas element ("vector-canvas"), filling its space.
EditorElement vectorize_compare_canvas(const EditorState& state, const look::Theme& theme);

}  // namespace quorvanta::desktop::editor::vectorize
