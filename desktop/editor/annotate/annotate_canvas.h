// The annotation editor's drawing surface: the items drawn over the picture
// with the picture's outline, the selection and its handles and the focus
// ring; hit testing of items and handles; and the pointer, wheel, touch and
// key input that becomes the editor's messages (press, drag, release, text
// editing, zoom, pan, focus and the viewport size). The canvas never changes
// the model: it reads a snapshot of it taken when the view was built and
// answers messages. Below it, the picture layer paints the source or the
// rendered preview. Drawing and input run on the interface thread; the
// geometry functions are pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QPainterPath>

#include "desktop/editor/annotate/annotate_items.h"
#include "desktop/editor/annotate/annotate_message.h"
#include "desktop/editor/editor_message.h"
#include "desktop/editor/editor_state.h"
#include "desktop/look/palette.h"
#include "desktop/ui/click_tracker.h"
#include "desktop/ui/element.h"

class QPainter;

namespace quorvanta::desktop::editor {

// What the canvas and the picture layer read of the editor, copied when the
// view is built so that a canvas never reaches into a state that moved on.
struct AnnotateCanvasModel {
  bool has_annotate = false;
  bool saving = false;
  bool loaded = false;  // the source picture is loaded
  bool dark = false;
  bool canvas_focused = false;  // the focused control is "annotate-canvas"
  std::optional<ViewTransform> view;
  ImageSize image;  // W × H
  std::pair<float, float> viewport{0, 0};
  std::uint64_t generation = 0;
  std::vector<AnnotationItem> items;
  std::optional<std::size_t> selection;
  AnnotationKind tool = AnnotationKind::Select;
  std::optional<std::size_t> text_edit;
  std::uint64_t revision = 0;
  std::optional<std::uint64_t> shown_preview_revision;
  std::optional<jobs::ImageHandle> preview;  // the rendered preview
  std::shared_ptr<const core::PreviewImage> source;
};

AnnotateCanvasModel annotate_canvas_model(const EditorState& state, const look::Theme& theme);

// The model's items, selection, tool and text edit as the last message left
// them, with a count of refreshes; a canvas built before that message reads
// them from here.
struct AnnotateCanvasCell {
  std::uint64_t refreshes = 0;
  AnnotateCanvasModel model;
};
// Refreshes the editor's cell (making it on first use).
void annotate_refresh_canvas_cell(EditorState& state);
// The model to answer input with: the snapshot, or the cell's items when the
// cell moved on since the snapshot was taken.
AnnotateCanvasModel annotate_current_model(const AnnotateCanvasModel& snapshot, std::uint64_t snapshot_refreshes,
                                           const AnnotateCanvasCell* cell);

// The view in force for a canvas of w × h: the editor's zoom, or the fit.
ViewTransform annotate_transform(const AnnotateCanvasModel& model, double width, double height);
// The picture's rectangle on the canvas.
ui::Rect annotate_picture_rect(const AnnotateCanvasModel& model, const ViewTransform& view);
// The rendered preview is current: it shows every item as it will be saved.
bool annotate_preview_current(const AnnotateCanvasModel& model);
// The index of the text item being typed, when there is one.
std::optional<std::size_t> annotate_edited_text(const AnnotateCanvasModel& model);

// Where the first line's baseline lies in a line box of line height 1.2, as
// a fraction of the font size; measured once per process.
double annotation_baseline_ratio();

QPainterPath annotate_arrow_head_path(QPointF tip, QPointF base, QPointF half_width);
QPainterPath annotate_ellipse_path(const QRectF& rect);

struct AnnotateHandlePoint {
  ui::Point at;
  AnnotationHandle handle = AnnotationHandle::Move;
  std::uint8_t corner = 0;
};
// The handles of an item on the canvas: a segment's two ends, a box's eight
// edge and corner points, a magnifier's rim; none for texts and badges.
std::vector<AnnotateHandlePoint> annotate_item_handles(const AnnotationItem& item, const ViewTransform& view);

struct AnnotateHit {
  std::size_t index = 0;
  std::uint8_t handle = static_cast<std::uint8_t>(AnnotationHandle::None);
  std::uint8_t corner = 0;
  bool operator==(const AnnotateHit&) const = default;
};
// What lies under a canvas point: a handle of the selected item first, then
// the topmost item.
AnnotateHit annotate_hit_test(const std::vector<AnnotationItem>& items, std::optional<std::size_t> selection,
                              ImageSize image, const ViewTransform& view, ui::Point point);

void annotate_canvas_draw(QPainter& painter, const AnnotateCanvasModel& model, const ui::Rect& bounds);
void annotate_image_layer_draw(QPainter& painter, const AnnotateCanvasModel& model, const ui::Rect& bounds);

// The gesture in progress on one canvas widget.
struct AnnotateCanvasState {
  bool dragging = false;
  ViewTransform press_transform;
  bool panning = false;
  ui::Point pan_start;
  ViewTransform pan_transform;
  std::vector<ui::TouchPoint> touches;  // at most two
  std::optional<ui::ClickRecord> last_click;
  std::uint64_t seen_generation = 0;
  bool space_held = false;
  // The index a text placed by the last press gets.
  std::optional<std::size_t> placed_text;
};

// One input event: the message it sends, if any, whether it is captured
// and what the widget should do (cursor, pointer grab, keyboard focus).
struct AnnotateCanvasAnswer {
  std::optional<Message> message;
  bool captured = false;
  ui::CanvasRequest request;
};
AnnotateCanvasAnswer annotate_canvas_update(const AnnotateCanvasModel& model, AnnotateCanvasState& state,
                                            const ui::CanvasEvent& event, const ui::Rect& bounds,
                                            std::chrono::steady_clock::time_point now);

// The mouse cursor for the pointer at `cursor` (none: not over the canvas).
ui::CursorShape annotate_canvas_interaction(const AnnotateCanvasModel& model, const AnnotateCanvasState& state,
                                            const ui::Rect& bounds, std::optional<ui::Point> cursor);

// The canvas program. Double clicks are told by the platform's time of
// each press, or by the clock for events that carry none.
class AnnotateCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit AnnotateCanvas(std::shared_ptr<const AnnotateCanvasModel> model,
                          ui::ClickClock clock = ui::steady_click_clock(),
                          std::shared_ptr<const AnnotateCanvasCell> cell = nullptr);
  ui::CanvasState initial_state() const override;
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point> cursor,
             const ui::CanvasState& state) const override;
  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override;

 private:
  std::shared_ptr<const AnnotateCanvasModel> model_;
  ui::ClickClock clock_;
  std::shared_ptr<const AnnotateCanvasCell> cell_;
  std::uint64_t refreshes_ = 0;  // the cell's count when the snapshot was taken
};

class AnnotateImageLayer final : public ui::CanvasProgram<Message> {
 public:
  explicit AnnotateImageLayer(std::shared_ptr<const AnnotateCanvasModel> model) : model_(std::move(model)) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    annotate_image_layer_draw(painter, *model_, bounds);
  }

 private:
  std::shared_ptr<const AnnotateCanvasModel> model_;
};

}  // namespace quorvanta::desktop::editor
