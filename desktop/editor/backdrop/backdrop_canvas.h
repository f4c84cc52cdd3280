// The add-background editor's canvas: shows the latest composed preview at
// the window's view, a busy indicator while a render takes longer than
// 150 ms, and a focus ring; turns presses, drags and the wheel into focus,
// pan and zoom, and reports its size. The program holds a copy of what it
// reads of the window's state, made when the view is built. Interface
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

using BackdropClock = std::function<std::chrono::steady_clock::time_point()>;

// What the canvas reads of the window.
struct BackdropCanvasModel {
  bool has_backdrop = false;
  bool loaded = false;  // the editor's picture
  bool saving = false;
  bool focused = false;
  bool dark = false;
  std::uint64_t generation = 0;
  std::pair<float, float> viewport{0, 0};
  std::optional<ViewTransform> view;
  std::pair<std::uint32_t, std::uint32_t> canvas_pixels{1, 1};
  std::optional<jobs::ImageHandle> preview;
  std::optional<std::chrono::steady_clock::time_point> preview_started;
};

BackdropCanvasModel backdrop_canvas_model(const EditorState& state, bool dark);

// The canvas program's own state, kept by the canvas widget.
struct BackdropCanvasState {
  bool dragging = false;
  ui::Point press_point;
  ViewTransform press_view;
  std::uint64_t seen_generation = 0;
  std::uint8_t spinner_frame = 0;
};

// Where the preview is drawn for canvas bounds W × H: the user's view, or
// the composed canvas fitted with a 48 px margin.
ui::Rect backdrop_preview_rect(const BackdropCanvasModel& model, double width, double height);

class BackdropCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit BackdropCanvas(BackdropCanvasModel model, BackdropClock now = {});

  ui::CanvasState initial_state() const override;
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point> cursor,
             const ui::CanvasState& state) const override;
  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override;

  // The same for a known state (tests and the widget share it).
  void draw_with(QPainter& painter, const ui::Rect& bounds, const BackdropCanvasState& state) const;
  ui::CanvasReply<Message> update(BackdropCanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const;

 private:
  std::chrono::steady_clock::time_point now() const;

  BackdropCanvasModel model_;
  BackdropClock now_;
};

}  // namespace quorvanta::desktop::editor
