/*
 * Keeps the starred list tied to the loaded catalog: ids enter it from the catalog itself or after
 * being found there. The catalog is fetched again on each call, and without one no id is added.
 */
#include "core/recipes/recipe_stars.h"

#include <algorithm>

namespace quorvanta::core {

namespace {

const RecipeCatalog* loaded_catalog() {
  const auto catalog = recipe_catalog();
  return catalog ? *catalog : nullptr;
}

}  // namespace

RecipeStars default_recipe_stars() {
  RecipeStars stars;
  if (const RecipeCatalog* catalog = loaded_catalog()) {
    for (const Recipe& recipe : catalog->recipes) {
      if (recipe.starred) stars.push_back(recipe.id);
    }
  }
  return stars;
}

RecipeStars read_recipe_stars(const nlohmann::json& array) {
  RecipeStars stars;
  const RecipeCatalog* catalog = loaded_catalog();
  if (catalog == nullptr || !array.is_array()) return stars;
  for (const nlohmann::json& element : array) {
    if (!element.is_string()) continue;
    const auto& id = element.get_ref<const std::string&>();
    // The search of the list so far keeps the first of repeated ids: "a", "b", "a" gives a, b when
    // the catalog has both.
    if (catalog->find(id) != nullptr && std::find(stars.begin(), stars.end(), id) == stars.end()) {
      stars.push_back(id);
    }
  }
  return stars;
}

void toggle_recipe_star(RecipeStars& stars, std::string_view id) {
  // Removal comes before the catalog is consulted, so an id the catalog does not hold can still be
  // unstarred.
  const auto found = std::find(stars.begin(), stars.end(), id);
  if (found != stars.end()) {
    stars.erase(found);
    return;
  }
  const RecipeCatalog* catalog = loaded_catalog();
  if (catalog != nullptr && catalog->find(id) != nullptr) stars.emplace_back(id);
}

const Recipe* lookup_selected_recipe(const std::optional<std::string>& selected) {
  const RecipeCatalog* catalog = loaded_catalog();
  if (!selected || catalog == nullptr) return nullptr;
  return catalog->find(*selected);
}

}  // namespace quorvanta::core
