// Recipe editor windows for the tests: the catalog's recipes, photos of
// given sizes (a tiny decoded image each, so the canvas has something to
// show) and a host over them.
#pragma once

#include <fmt/format.h>

#include "core/recipes/recipe.h"
#include "desktop/editor/recipe/recipe_update.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::testing {

// Tests build an EditorState with recipe_window, hand it to RecipeHost::open, then drive it
// through send or key. Both helpers pass the message to recipe_update for the same window id and
// give back the resulting task, while s() and r() read the state left behind. The host's editors
// map owns the state, so open has to come before these calls.
inline const core::Recipe& catalog_recipe(std::string_view id) {
  const core::Recipe* recipe = (*core::recipe_catalog())->find(id);
  EXPECT_NE(recipe, nullptr) << id;
  return *recipe;
}

inline std::shared_ptr<const recipe::DecodedPhoto> decoded(std::uint32_t width, std::uint32_t height) {
  auto photo = std::make_shared<recipe::DecodedPhoto>();
  photo->full_size = {width, height};
  const std::uint32_t w = std::max(1u, std::min(width, 40u)), h = std::max(1u, std::min(height, 30u));
  photo->image = jobs::ImageHandle{jobs::next_image_handle_id(), w, h,
                                   std::make_shared<const std::vector<std::uint8_t>>(std::size_t{w} * h * 4, 200)};
  return photo;
}

// A recipe window's state: one photo per size; a size of 0 × 0 leaves the
// photo unloaded.
inline EditorState recipe_window(std::string_view recipe_id,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  std::vector<EditorInput> inputs;
  for (std::size_t i = 0; i < sizes.size(); ++i) inputs.emplace_back(std::filesystem::path(fmt::format("/photos/p{}.png", i)));
  EditorState state = editor_state_new(inputs, {}, std::nullopt);
  state.recipe = RecipeState{};
  // The state borrows the recipe from the catalog by pointer and does not own it.
  state.recipe->recipe = &catalog_recipe(recipe_id);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    recipe::RecipePhoto photo;
    photo.source.path = fmt::format("/photos/p{}.png", i);
    photo.output_name = fmt::format("p{} square.jpg beside the original", i);
    // The width alone decides; a pair with width 0 keeps its path and output name but no pixels or
    // size.
    if (sizes[i].first > 0) {
      photo.photo = decoded(sizes[i].first, sizes[i].second);
      photo.full_size = sizes[i];
    }
    state.recipe->photos.push_back(std::move(photo));
  }
  // Fitting and both syncs come last because they work from the finished photo list.
  recipe::recipe_fit_params(*state.recipe);
  recipe::recipe_sync_current_item(state);
  recipe::recipe_sync_sizes(state);
  return state;
}

class RecipeHost : public HostTest {
 protected:
  ui::WindowId window = ui::WindowId::unique();

  EditorState& open(EditorState state) {
    // Opening a second time replaces the state under the same window id instead of adding another.
    editors.insert_or_assign(window, std::move(state));
    return editors.at(window);
  }
  EditorState& s() { return editors.at(window); }
  RecipeState& r() { return *editors.at(window).recipe; }
  // An empty answer from recipe_update becomes a task with nothing to do, so callers need no
  // check.
  EditorTask send(Message m) { return recipe::recipe_update(host, window, m).value_or(EditorTask::none()); }
  EditorTask send(recipe::RecipeMessage m) { return send(Message(msg::Recipe{std::move(m), {}})); }
  EditorTask key(ui::Key::Named named, std::uint32_t modifiers = 0) {
    return send(Message(msg::KeyPressed{ui::Key{named, {}}, modifiers}));
  }
};

}  // namespace quorvanta::desktop::editor::testing
