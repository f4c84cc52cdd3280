// The recipes the user has starred: an ordered list of recipe ids without
// repeats, each naming a recipe of the built-in catalog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/recipes/recipe.h"

namespace quorvanta::core {

using RecipeStars = std::vector<std::string>;

// The ids of the recipes the catalog marks starred, in catalog order; empty
// when the catalog cannot be loaded.
RecipeStars default_recipe_stars();

// The stored list's elements that are ids of catalog recipes, first
// occurrences only, in order; empty when the catalog cannot be loaded.
RecipeStars read_recipe_stars(const nlohmann::json& array);

// Removes a starred id; otherwise appends it when it names a catalog recipe.
void toggle_recipe_star(RecipeStars& stars, std::string_view id);

// The catalog recipe with the selected id, or null.
const Recipe* lookup_selected_recipe(const std::optional<std::string>& selected);

}  // namespace quorvanta::core
