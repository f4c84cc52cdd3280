// An add-background window in a host of its own, with a fake dialog and,
// unless a test asks for the real one, a composer that only counts its
// calls; helpers to send messages and to run the tasks they answer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

#include "desktop/editor/backdrop/backdrop.h"
#include "desktop/editor/editor_update.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::testing {

namespace bm = backdrop_msg;
using A = ui::Action<Message>;

// A decoded picture of the size, every pixel the same colour.
inline std::shared_ptr<const core::PreviewImage> solid_picture(std::uint32_t width, std::uint32_t height,
                                                               std::array<std::uint8_t, 4> rgba = {90, 140, 200, 255}) {
  auto picture = std::make_shared<core::PreviewImage>();
  picture->width = width;
  picture->height = height;
  picture->rgba.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < picture->rgba.size(); i += 4) std::copy(rgba.begin(), rgba.end(), picture->rgba.begin() + i);
  return picture;
}

class BackdropHost : public HostTest {
 protected:
  ui::WindowId window = ui::WindowId::unique();
  std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
  std::optional<std::filesystem::path> dialog_answer;
  std::shared_ptr<std::vector<dialogs::DialogRequest>> dialog_requests =
      std::make_shared<std::vector<dialogs::DialogRequest>>();
  bool real_composer = false;

  void plug() {
    BackdropServices services;
    services.dialogs = [this](const dialogs::DialogRequest& request) -> std::optional<std::vector<std::filesystem::path>> {
      dialog_requests->push_back(request);
      if (!dialog_answer) return std::nullopt;
      return std::vector<std::filesystem::path>{*dialog_answer};
    };
    if (!real_composer) {
      services.render = [counter = renders](const BackdropPreviewRequest& request, const core::CancelFlag&) {
        ++*counter;
        return jobs::ImageResult(jobs::ImageHandle{request.revision, 1, 1, nullptr});
      };
    }
    seams = EditorSeams{};
    backdrop_plug_seams(seams, std::move(services));
  }

  // A backdrop window whose picture of W × H has loaded (a small decoded
  // copy stands for it).
  EditorState& open(std::uint32_t width, std::uint32_t height, std::size_t inputs = 1) {
    plug();
    EditorState state = loaded_state(width, height);
    state.inputs.assign(inputs, std::filesystem::path("/photos/IMG_1.png"));
    state.backdrop = BackdropState{};
    state.preview->picture = solid_picture(std::min(width, 64u), std::min(height, 64u));
    backdrop_image_loaded(state);
    editors.insert_or_assign(window, std::move(state));
    return editors.at(window);
  }
  EditorState& state() { return editors.at(window); }
  BackdropState& backdrop() { return *editors.at(window).backdrop; }
  EditorTask send(BackdropMessage m) { return editor_update(host, window, msg::Backdrop{std::move(m)}); }
  EditorTask send_host(Message m) { return editor_update(host, window, std::move(m)); }

  // Runs every background task of `task` and hands each answer back,
  // until no task is left; answers `limit` rounds at most.
  void run(EditorTask task, int limit = 64) {
    std::vector<EditorTask> queue;
    queue.push_back(std::move(task));
    while (!queue.empty() && limit-- > 0) {
      EditorTask next = std::move(queue.back());
      queue.pop_back();
      for (const auto& action : next.actions()) {
        if (const auto* perform = std::get_if<A::Perform>(&action.value)) {
          queue.push_back(editor_update(host, window, perform->work()));
        } else if (const auto* emitted = std::get_if<A::Emit>(&action.value)) {
          queue.push_back(editor_update(host, window, emitted->message));
        }
      }
    }
  }
};

}  // namespace quorvanta::desktop::editor::testing
