// A host over its own editor map, input registry and engines, with small
// picture files made in a private folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "desktop/editor/editor_host.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::editor::testing {

class HostTest : public ::testing::Test {
 protected:
  std::map<ui::WindowId, EditorState> editors;
  inputs::InputRegistryHandle registry = std::make_shared<inputs::InputRegistry>();
  std::shared_ptr<const core::EngineRegistry> engines =
      std::make_shared<const core::EngineRegistry>(core::empty_engine_registry());
  EditorSeams seams;
  std::vector<jobs::PlanSubmitted> tracked;
  EditorHost host{editors, registry, engines,
                  [this](const jobs::PlanSubmitted& s, const std::optional<EditorOrigin>&) { tracked.push_back(s); },
                  nullptr, seams};
  quorvanta::testing::TempDir dir;

  std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  EditorState& only_state() {
    EXPECT_EQ(editors.size(), 1u);
    return editors.begin()->second;
  }
};

// The state of a generic editor with a loaded picture of the given size
// and format.
inline EditorState loaded_state(std::uint32_t width, std::uint32_t height, std::string format = "png",
                                std::filesystem::path path = "/photos/IMG_1.png") {
  EditorState state = editor_state_new({path}, {}, std::nullopt);
  LoadedSource source;
  source.record.id = 7;
  source.record.path = path;
  source.format = std::move(format);
  source.width = width;
  source.height = height;
  state.preview = std::move(source);
  state.crop_rect = CropRect{0, 0, static_cast<double>(width), static_cast<double>(height)};
  crop_clamp_to_image(state);
  return state;
}

}  // namespace quorvanta::desktop::editor::testing
