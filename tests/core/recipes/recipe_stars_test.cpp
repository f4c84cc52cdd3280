/*
 * Checks the list of starred recipe IDs: its default, reading it from JSON of unknown quality,
 * toggling, and the lookup of a selected recipe. Each test builds its own list, so none depends on
 * another. IDs are checked against the recipe catalog, so the ones used here must stay in it.
 */
#include "core/recipes/recipe_stars.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

TEST(RecipeStars, DefaultsAreTheCatalogsStarredRecipes) {
  EXPECT_EQ(default_recipe_stars(),
            (RecipeStars{"square-photo", "portrait-feed", "story", "profile-photo", "x-header",
                         "linkedin-banner", "youtube-thumbnail"}));
}

TEST(RecipeStars, ReadingKeepsFirstValidIdsOnly) {
  // The second "story" is a duplicate and 3 and null are not text, so one of five entries
  // survives.
  EXPECT_EQ(read_recipe_stars(nlohmann::json{"story", "story", "no-such-recipe", 3, nullptr}),
            RecipeStars{"story"});
  EXPECT_TRUE(read_recipe_stars(nlohmann::json::array()).empty());
  // A bare string is not treated as a one-entry list.
  EXPECT_TRUE(read_recipe_stars(nlohmann::json("story")).empty());
}

TEST(RecipeStars, ToggleRemovesOrAppends) {
  RecipeStars stars{"story", "x-header"};
  toggle_recipe_star(stars, "story");
  EXPECT_EQ(stars, RecipeStars{"x-header"});
  toggle_recipe_star(stars, "story");
  EXPECT_EQ(stars, (RecipeStars{"x-header", "story"}));
  toggle_recipe_star(stars, "no-such-recipe");
  EXPECT_EQ(stars, (RecipeStars{"x-header", "story"}));
  // Toggling a starred id twice leaves it starred, now at the end.
  toggle_recipe_star(stars, "x-header");
  toggle_recipe_star(stars, "x-header");
  EXPECT_EQ(stars, (RecipeStars{"story", "x-header"}));
}

TEST(RecipeStars, LookupOfTheSelectedRecipe) {
  EXPECT_EQ(lookup_selected_recipe(std::nullopt), nullptr);
  EXPECT_EQ(lookup_selected_recipe(std::string("nope")), nullptr);
  ASSERT_NE(lookup_selected_recipe(std::string("story")), nullptr);
  EXPECT_EQ(lookup_selected_recipe(std::string("story"))->name, "Story");
}

}  // namespace
}  // namespace quorvanta::core
