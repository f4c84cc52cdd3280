/*
 * Draws an editor's loaded picture or current video frame at the editor's own view. The canvas
 * element holds a shared copy of the state; on each draw that state is turned into an image
 * handle, then into image data, which goes to the shared layer drawing together with the view. Ids
 * for loaded pictures come from a table that outlives the calls, so redraws of one picture carry
 * one id.
 */
#include "desktop/editor/video_crop/video_crop_picture.h"

#include <QPainter>

#include <map>

#include "desktop/editor/canvas/picture_layer.h"
#include "desktop/ui/image_cache.h"

namespace quorvanta::desktop::editor {
namespace {

// The image ids given to loaded pictures, dropped once a picture is gone.
struct PictureIds {
  std::map<const core::PreviewImage*, std::pair<std::weak_ptr<const core::PreviewImage>, std::uint64_t>> ids;

  // A freed picture's address can be handed out again, so the raw pointer alone does not identify
  // a picture. Expired entries go first, and an entry keeps its id only while its weak_ptr still
  // locks to this very picture.
  std::uint64_t of(const std::shared_ptr<const core::PreviewImage>& picture) {
    for (auto it = ids.begin(); it != ids.end();) {
      it = it->second.first.expired() ? ids.erase(it) : std::next(it);
    }
    auto [it, added] = ids.try_emplace(picture.get());
    if (added || it->second.first.lock() != picture) it->second = {picture, jobs::next_image_handle_id()};
    return it->second.second;
  }
};

class PictureLayer final : public ui::CanvasProgram<Message> {
 public:
  PictureLayer(std::shared_ptr<const EditorState> state, bool dark) : state_(std::move(state)), dark_(dark) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    editor_picture_layer_draw(painter, *state_, bounds, dark_);
  }

 private:
  std::shared_ptr<const EditorState> state_;
  bool dark_;
};

}  // namespace

std::optional<jobs::ImageHandle> editor_picture_handle(const EditorState& state) {
  // A video frame wins over the loaded picture and brings its own handle.
  if (state.frame_image) return state.frame_image;
  if (!state.preview || !state.preview->picture) return std::nullopt;
  static PictureIds ids;
  const std::shared_ptr<const core::PreviewImage>& picture = state.preview->picture;
  // The pixels stay owned by the picture; the handle only shares them.
  return jobs::ImageHandle{ids.of(picture), picture->width, picture->height,
                           std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->rgba)};
}

void editor_picture_layer_draw(QPainter& painter, const EditorState& state, const ui::Rect& bounds, bool dark) {
  const auto handle = editor_picture_handle(state);
  const std::optional<ui::ImageData> picture = handle ? std::optional(ui::image_data(*handle)) : std::nullopt;
  const ViewTransform view =
      editor_fit_transform(state, static_cast<float>(bounds.width), static_cast<float>(bounds.height));
  // The pointer is null while nothing is loaded; the layer is drawn all the same.
  editor_picture_layer_draw(painter, bounds, dark, picture ? &*picture : nullptr, view, editor_image_size(state));
}

EditorElement editor_picture_layer(std::shared_ptr<const EditorState> state, bool dark, std::string id) {
  return ui::canvas<Message>(std::make_shared<PictureLayer>(std::move(state), dark), ui::Length::fill(),
                             ui::Length::fill())
      .id(std::move(id));
}

}  // namespace quorvanta::desktop::editor
