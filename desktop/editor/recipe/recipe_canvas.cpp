/*
 * Draws the recipe editor's canvas as two layers and turns pointer, wheel and key events into
 * messages. The lower layer paints the backdrop and the picture; the upper one paints the frame
 * and guide and handles the events. Both hold a shared constant state and derive the same view
 * transform from it, so picture, frame and hit tests line up. Gesture memory lives in the
 * overlay's own canvas state. Handling an event changes that memory alone; a new view or focal
 * point is published as a message.
 */
#include "desktop/editor/recipe/recipe_canvas.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "desktop/editor/recipe/recipe_params.h"

namespace quorvanta::desktop::editor::recipe {
namespace {

using Type = ui::CanvasEvent::Type;

// Alpha runs from 0 to 1 and is rounded to Qt's 0 to 255, so 0.5 becomes 128.
QColor qcolor(int r, int g, int b, double alpha = 1.0) { return QColor(r, g, b, static_cast<int>(std::lround(alpha * 255))); }
QColor background(bool dark) { return dark ? QColor(42, 48, 59) : QColor(242, 244, 248); }
QColor dimming(bool dark, double alpha) { return dark ? qcolor(23, 26, 32, alpha) : qcolor(247, 248, 250, alpha); }
QColor frame_border(bool dark) { return dark ? QColor(46, 52, 64) : QColor(227, 231, 238); }
QColor guide_colour(bool dark) { return dark ? QColor(144, 176, 255) : QColor(36, 87, 214); }

// The image the layer shows: the photo in fill mode, else the render of
// the current generation.
std::optional<jobs::ImageHandle> shown_image(const EditorState& state) {
  if (!state.recipe || state.current_index >= state.recipe->photos.size()) return std::nullopt;
  const RecipeState& r = *state.recipe;
  const RecipePhoto& photo = r.photos[state.current_index];
  // Fill mode shows the whole photo, because the user drags the crop across it. The other modes
  // show the finished output.
  if (r.fit == "fill") {
    if (photo.photo) return photo.photo->image;
    return std::nullopt;
  }
  // A render can be present and still hold no image, hence the two tests. One made for generation
  // 5 is not shown once the recipe is at 6.
  if (photo.rendered && *photo.rendered && photo.rendered_generation == r.generation) return **photo.rendered;
  return std::nullopt;
}

// Neither side is ever below 1, because the focal point is computed by dividing by them. An
// unknown size counts as 1 by 1.
std::pair<double, double> photo_sides(const RecipePhoto& photo) {
  if (!photo.full_size) return {1, 1};
  return {std::max<double>(photo.full_size->first, 1), std::max<double>(photo.full_size->second, 1)};
}

// Pairs the frame in canvas coordinates, used for drawing and hit tests, with the geometry it came
// from, which a drag needs for its starting crop.
struct Frame {
  CanvasRect rect;
  engines::imagetools::FitGeometry geometry;
};

// The frame on the canvas: the crop in fill mode, else the output.
std::optional<Frame> frame_of(const EditorState& state, const ViewTransform& view) {
  if (!state.recipe) return std::nullopt;
  const RecipeState& r = *state.recipe;
  const Geometry geometry = recipe_step_output_size(r, state.current_index);
  if (!geometry) return std::nullopt;
  // In fill mode the picture on the canvas is the photo, so the frame is the crop's place within
  // it. Otherwise the picture is the output itself and the frame starts at 0, 0.
  if (r.fit == "fill") {
    return Frame{recipe_canvas_map_rect(geometry->crop_x, geometry->crop_y, geometry->crop_width,
                                        geometry->crop_height, view),
                 *geometry};
  }
  return Frame{recipe_canvas_map_rect(0, 0, geometry->canvas_width, geometry->canvas_height, view), *geometry};
}

// The left and top edges belong to the area, the right and bottom ones do not: with x 0 and width
// 100, 99.5 is inside and 100 is outside.
bool inside(const ui::Rect& bounds, const ui::Point& p) {
  return p.x >= bounds.x && p.y >= bounds.y && p.x < bounds.x + bounds.width && p.y < bounds.y + bounds.height;
}

ui::CanvasReply<Message> publish(Message m, ui::CanvasRequest::Capture capture = ui::CanvasRequest::Capture::Keep) {
  ui::CanvasReply<Message> reply;
  reply.message = std::move(m);
  reply.request.capture = capture;
  return reply;
}

// Leaves `space_held` alone, so with Space still down the next left press pans again.
void end_gestures(OverlayState& o) {
  o.dragging = false;
  o.panning = false;
}

// Only draws. It keeps no gesture state and handles no events; those belong to the overlay.
class ImageLayer final : public ui::CanvasProgram<Message> {
 public:
  ImageLayer(std::shared_ptr<const EditorState> state, bool dark) : state_(std::move(state)), dark_(dark) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    recipe_image_layer_draw(painter, *state_, bounds, dark_);
  }

 private:
  std::shared_ptr<const EditorState> state_;
  bool dark_;
};

class FrameOverlay final : public ui::CanvasProgram<Message> {
 public:
  FrameOverlay(std::shared_ptr<const EditorState> state, bool dark) : state_(std::move(state)), dark_(dark) {}
  ui::CanvasState initial_state() const override {
    OverlayState o;
    // Starting on the current photo keeps the first event from being taken for a change of photo.
    o.shown_index = state_->current_index;
    return o;
  }
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>, const ui::CanvasState&) const override {
    recipe_canvas_draw(painter, *state_, bounds, dark_);
  }
  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override {
    // The pointer form of the cast gives null instead of throwing when the state is empty or of
    // another type. A fresh state is then put in place, so the second cast succeeds.
    auto* overlay = std::any_cast<OverlayState>(&state);
    if (overlay == nullptr) {
      state = initial_state();
      overlay = std::any_cast<OverlayState>(&state);
    }
    return recipe_canvas_update(*state_, *overlay, event, bounds);
  }

 private:
  std::shared_ptr<const EditorState> state_;
  bool dark_;
};

}  // namespace

// Drawing and event handling both get their transform here. A second way of computing it would let
// clicks miss the frame on screen.
ViewTransform recipe_view_transform(const EditorState& state, const ui::Rect& bounds) {
  return editor_fit_transform(state, static_cast<float>(bounds.width), static_cast<float>(bounds.height));
}

void recipe_image_layer_draw(QPainter& painter, const EditorState& state, const ui::Rect& bounds, bool dark) {
  // Painted before the image is looked up, so the canvas is filled even when there is no picture
  // to show.
  painter.fillRect(QRectF(bounds.x, bounds.y, bounds.width, bounds.height), background(dark));
  const auto image = shown_image(state);
  if (!image) return;
  const QImage picture = ui::ImageCache::shared().get(ui::image_data(*image));
  if (picture.isNull()) return;
  const ViewTransform view = recipe_view_transform(state, bounds);
  const ImageSize size = editor_preview_size(state);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The preview size times the scale gives the drawn size: 400 by 300 at 0.5 covers 200 by 150
  // from the view's offset.
  painter.drawImage(QRectF(view.offset_x, view.offset_y, std::max(size.width * view.scale, 0.0),
                           std::max(size.height * view.scale, 0.0)),
                    picture);
}

void recipe_canvas_draw(QPainter& painter, const EditorState& state, const ui::Rect& bounds, bool dark) {
  if (!state.recipe) return;
  const RecipeState& r = *state.recipe;
  const ViewTransform view = recipe_view_transform(state, bounds);
  const auto frame = frame_of(state, view);
  if (!frame) return;
  const QRectF box(frame->rect.x, frame->rect.y, frame->rect.width, frame->rect.height);
  painter.setRenderHint(QPainter::Antialiasing);
  if (r.fit == "fill") {
    const auto [pw, ph] = photo_sides(r.photos[state.current_index]);
    QPainterPath veil;
    // With the odd-even rule the crop, lying inside the photo, is enclosed twice and stays clear.
    // Only the part of the photo that will be cut off is dimmed.
    veil.setFillRule(Qt::OddEvenFill);
    veil.addRect(QRectF(view.offset_x, view.offset_y, pw * view.scale, ph * view.scale));
    veil.addRect(box);
    painter.fillPath(veil, dimming(dark, 0.5));
  }
  QPen border(frame_border(dark));
  border.setWidthF(1);
  painter.setPen(border);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(box);
  if (!r.show_guide || r.recipe == nullptr) return;
  const double fw = frame->rect.width, fh = frame->rect.height;
  if (const auto* safe = std::get_if<core::SafeGuide>(&r.recipe->guide)) {
    // The guide is given in the recipe's own pixels and scaled to the frame. With a recipe 1080
    // wide and a frame 540 wide, a guide at x 108 starts 54 from the frame's left edge. The
    // minimum of 1 prevents a division by zero.
    const double W = std::max(r.recipe->width, 1u), H = std::max(r.recipe->height, 1u);
    const QRectF guide(frame->rect.x + safe->x * fw / W, frame->rect.y + safe->y * fh / H, safe->width * fw / W,
                       safe->height * fh / H);
    QPen dashed(guide_colour(dark));
    dashed.setWidthF(1);
    // Qt measures dashes in pen widths; at width 1 that is 5 pixels drawn and 4 left open.
    dashed.setDashPattern({5, 4});
    painter.setPen(dashed);
    painter.drawRect(guide);
    QFont font("Inter");
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(guide_colour(dark));
    const QFontMetricsF metrics(font);
    // Qt places this text by its baseline. The label sits 4 pixels in from the guide's corner,
    // centred in a line of 11 * 1.2 = 13.2 pixels, and the ascent leads from the top of the text
    // down to the baseline.
    painter.drawText(QPointF(guide.x() + 4, guide.y() + 4 + (11 * 1.2 - metrics.height()) / 2 + metrics.ascent()),
                     QStringLiteral("Safe zone"));
  } else if (std::holds_alternative<core::CircleGuide>(r.recipe->guide)) {
    // The circle's diameter is the frame's shorter side: a frame of 540 by 300 gets a radius of
    // 150. The odd-even rule leaves the circle clear and dims the rest of the frame.
    QPainterPath corners;
    corners.setFillRule(Qt::OddEvenFill);
    corners.addRect(box);
    const double radius = std::min(fw, fh) / 2;
    corners.addEllipse(box.center(), radius, radius);
    painter.fillPath(corners, dimming(dark, 0.3));
  }
}

// Takes one event, updates the gesture memory and returns at most one message. The editor state is
// constant here, so a drag shows on screen only after its message has been applied.
ui::CanvasReply<Message> recipe_canvas_update(const EditorState& state, OverlayState& o, const ui::CanvasEvent& event,
                                              const ui::Rect& bounds) {
  ui::CanvasReply<Message> none;
  if (!state.recipe) return none;
  const RecipeState& r = *state.recipe;
  // A gesture's starting values belong to the photo it began on. Carried over to another photo,
  // they would move the wrong crop.
  if (state.current_index != o.shown_index || state.saving) {
    end_gestures(o);
    o.shown_index = state.current_index;
  }
  // Handled before the saving test, so the viewport size is still reported during a save.
  if (event.type == Type::Resized || event.type == Type::RedrawRequested) {
    const std::pair<float, float> size{static_cast<float>(bounds.width), static_cast<float>(bounds.height)};
    // `published_size` remembers what was last sent. Without it each redraw would send the size
    // again until the state had caught up.
    if (size != state.viewport_size && o.published_size != size) {
      o.published_size = size;
      return publish(msg::ViewportResized{size});
    }
    return none;
  }
  if (state.saving) return none;
  switch (event.type) {
    case Type::KeyPressed:
      if (event.key.named == ui::Key::Named::Space) o.space_held = true;
      return none;
    case Type::KeyReleased:
      if (event.key.named == ui::Key::Named::Space) o.space_held = false;
      return none;
    case Type::FocusLost:
      // The release of a button or of Space may go elsewhere once focus is lost, so nothing is
      // left held.
      end_gestures(o);
      o.space_held = false;
      return none;
    case Type::Pressed: {
      if (!inside(bounds, event.position)) return none;
      const ViewTransform view = recipe_view_transform(state, bounds);
      // Tested before the crop drag, so Space with the left button pans even when the pointer is
      // on the crop.
      if (event.button == ui::MouseButton::Middle || (event.button == ui::MouseButton::Left && o.space_held)) {
        o.panning = true;
        o.pan_cursor = event.position;
        // Keeps the view as it was at the press; later moves are measured from it.
        o.pan_view = view;
        return publish(msg::FocusCanvas{}, ui::CanvasRequest::Capture::Grab);
      }
      if (event.button != ui::MouseButton::Left) return none;
      if (r.fit == "fill") {
        if (const auto frame = frame_of(state, view)) {
          const CanvasRect& f = frame->rect;
          if (event.position.x >= f.x && event.position.x < f.x + f.width && event.position.y >= f.y &&
              event.position.y < f.y + f.height) {
            o.dragging = true;
            // The starting crop is kept in photo pixels, while the cursor is kept in canvas
            // coordinates.
            o.drag_x = frame->geometry.crop_x;
            o.drag_y = frame->geometry.crop_y;
            o.drag_width = frame->geometry.crop_width;
            o.drag_height = frame->geometry.crop_height;
            o.drag_cursor = event.position;
            o.drag_view = view;
          }
        }
      }
      // A left press outside the crop, or in another mode, still focuses the canvas and captures
      // the pointer but starts no gesture.
      return publish(msg::FocusCanvas{}, ui::CanvasRequest::Capture::Grab);
    }
    case Type::Released: {
      // Letting go of any button ends both gestures.
      end_gestures(o);
      ui::CanvasReply<Message> reply;
      reply.request.capture = ui::CanvasRequest::Capture::Release;
      return reply;
    }
    case Type::Moved: {
      if (o.panning) {
        // Adds the whole travel since the press to the view of that moment, so skipped or merged
        // move events cause no drift. The scale stays as it was.
        const ViewTransform moved{o.pan_view.scale, o.pan_view.offset_x + (event.position.x - o.pan_cursor.x),
                                  o.pan_view.offset_y + (event.position.y - o.pan_cursor.y)};
        return publish(msg::ViewChanged{moved, {static_cast<float>(bounds.width), static_cast<float>(bounds.height)}});
      }
      // The mode and the index are tested again because the state may have changed since the
      // press.
      if (o.dragging && r.fit == "fill" && state.current_index < r.photos.size()) {
        const auto [pw, ph] = photo_sides(r.photos[state.current_index]);
        const double scale = o.drag_view.scale > 0 ? o.drag_view.scale : 1;
        // Canvas travel is divided by the scale to get photo pixels, and the crop is kept within
        // the photo. At scale 0.5 a move of 30 is 60 photo pixels; a crop 400 wide starting at 580
        // in a photo 1000 wide would reach 640 and is held at 600. The inner maximum keeps the
        // upper limit from falling below zero, which `std::clamp` does not allow.
        const double x = std::clamp(o.drag_x + (event.position.x - o.drag_cursor.x) / scale, 0.0,
                                    std::max(pw - o.drag_width, 0.0));
        const double y = std::clamp(o.drag_y + (event.position.y - o.drag_cursor.y) / scale, 0.0,
                                    std::max(ph - o.drag_height, 0.0));
        // Sends the crop's centre as a fraction of the photo: a left edge at 600 with width 400
        // gives (600 + 200) / 1000 = 0.8.
        return publish(msg::Recipe{m::SetFocalPoint{(x + o.drag_width / 2) / pw, (y + o.drag_height / 2) / ph}, {}});
      }
      return none;
    }
    case Type::Wheel: {
      if (!inside(bounds, event.position)) return none;
      // Pixel deltas are preferred when the device reports them; otherwise a wheel line counts as
      // 40 pixels.
      const double delta = event.wheel_pixels.y != 0 ? event.wheel_pixels.y : event.wheel_lines.y * 40;
      if (delta == 0) return none;
      // The exponential makes opposite turns cancel: 40 zooms by about 1.083 and -40 by about
      // 0.923, whose product is 1.
      const double factor = std::exp(delta * 0.002);
      const ImageSize content = editor_display_size(state);
      const double fit = canvas_fit_zoom(content.width, content.height, static_cast<float>(bounds.width),
                                         static_cast<float>(bounds.height))
                             .scale;
      // Zooms about the pointer, starting from the view now on screen.
      const ViewTransform next =
          canvas_zoom_at(recipe_view_transform(state, bounds), factor, static_cast<float>(event.position.x),
                         static_cast<float>(event.position.y), fit);
      return publish(msg::ViewChanged{next, {static_cast<float>(bounds.width), static_cast<float>(bounds.height)}});
    }
    default: return none;
  }
}

EditorElement recipe_image_layer(std::shared_ptr<const EditorState> state, bool dark) {
  return ui::canvas<Message>(std::make_shared<ImageLayer>(std::move(state), dark), ui::Length::fill(),
                             ui::Length::fill())
      .id("recipe-image");
}

// Focusable, unlike the image layer, because panning with Space depends on receiving key events.
EditorElement recipe_frame_overlay(std::shared_ptr<const EditorState> state, bool dark) {
  return ui::canvas<Message>(std::make_shared<FrameOverlay>(std::move(state), dark), ui::Length::fill(),
                             ui::Length::fill())
      .id("recipe-canvas")
      .focusable(true);
}

}  // namespace quorvanta::desktop::editor::recipe
