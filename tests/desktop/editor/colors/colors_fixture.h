// Colours-editor windows over a host whose seams hold only the colours
// editor, with pictures made in memory, and the running of a task's
// background work on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include "desktop/editor/colors/colors.h"
#include "desktop/editor/editor_update.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::testing {

// An RGBA picture filled by `pixel(x, y)` -> {r, g, b, a}.
template <class F>
std::shared_ptr<const core::PreviewImage> picture_of(std::uint32_t width, std::uint32_t height, F pixel) {
  auto picture = std::make_shared<core::PreviewImage>();
  picture->width = width;
  picture->height = height;
  picture->rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 4> p = pixel(x, y);
      std::copy(p.begin(), p.end(), picture->rgba.begin() + (static_cast<std::size_t>(y) * width + x) * 4);
    }
  }
  return picture;
}

// Left half (26, 43, 60), right half white.
inline std::shared_ptr<const core::PreviewImage> two_colour_picture(std::uint32_t width = 40, std::uint32_t height = 20) {
  return picture_of(width, height, [width](std::uint32_t x, std::uint32_t) -> std::array<std::uint8_t, 4> {
    if (x < width / 2) return {26, 43, 60, 255};
    return {255, 255, 255, 255};
  });
}

class ColorsHostTest : public HostTest {
 protected:
  void SetUp() override { seams.colors_update = colors_update; }

  // A colours window over `count` path inputs, none loaded.
  ui::WindowId open_colors(std::size_t count = 1) {
    std::vector<EditorInput> inputs;
    for (std::size_t i = 0; i < count; ++i) inputs.emplace_back(std::filesystem::path(fmt_name(i)));
    EditorState state = editor_state_new(std::move(inputs), {}, std::nullopt);
    state.colors = ColorsState{};
    const ui::WindowId window = ui::WindowId::unique();
    editors.emplace(window, std::move(state));
    return window;
  }

  // Stores a preview of the current input as the host does after a load.
  void load(ui::WindowId window, std::shared_ptr<const core::PreviewImage> picture) {
    EditorState& s = editors.at(window);
    LoadedSource source;
    source.record.id = 7;
    source.record.path = fmt_name(s.current_index);
    source.picture = std::move(picture);
    source.width = source.picture->width;
    source.height = source.picture->height;
    s.preview = std::move(source);
  }

  // A window whose current input shows the colours given.
  ui::WindowId ready_window(std::vector<PaletteColor> colours, std::size_t inputs = 1) {
    const ui::WindowId window = open_colors(inputs);
    load(window, two_colour_picture());
    EditorState& s = editors.at(window);
    s.colors->colors_cache[{s.current_index, s.colors->count}] = ColorsReady{colours};
    s.palette_results[{s.current_index, s.colors->count}] = PaletteResult{true, {}};
    for (const PaletteColor& c : colours) s.palette_results[{s.current_index, s.colors->count}].colors.push_back({c.red, c.green, c.blue});
    s.colors->colors_found[s.current_index] = colours;
    return window;
  }

  std::optional<EditorTask> offer(ui::WindowId window, Message m) { return colors_update(host, window, m); }
  EditorTask send(ui::WindowId window, Message m) { return editor_update(host, window, std::move(m)); }
  EditorState& at(ui::WindowId window) { return editors.at(window); }

  static std::string fmt_name(std::size_t i) { return "/photos/" + std::string(1, static_cast<char>('a' + i)) + ".png"; }
};

// The messages of every background work in the task, run here in order.
inline std::vector<Message> run_work(const EditorTask& task) {
  std::vector<Message> out;
  for (const auto& action : task.actions()) {
    if (const auto* perform = std::get_if<ui::Action<Message>::Perform>(&action.value)) out.push_back(perform->work());
  }
  return out;
}

inline std::size_t work_count(const EditorTask& task) { return task.count<ui::Action<Message>::Perform>(); }

inline Message colors(ColorsMessage m) { return msg::Colors{std::move(m)}; }

}  // namespace quorvanta::desktop::editor::testing
