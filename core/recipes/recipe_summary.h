// The texts the recipe list and editor show for a recipe, and the parameters
// of one use of a recipe with the user's framing choices in place.
#pragma once

#include <optional>
#include <string>

#include "core/error/result.h"
#include "core/params/param_spec.h"
#include "core/recipes/recipe.h"

namespace quorvanta::core {

// Framing choices that may replace a recipe's own values for one use.
struct RecipeOverrides {
  std::optional<double> focal_x;
  std::optional<double> focal_y;
  std::optional<std::string> fit;
  std::optional<std::string> pad;
  std::optional<ParamColor> color;
  std::optional<bool> enlarge;
};

// "Made for Instagram, Facebook and LinkedIn".
std::string recipe_made_for_text(const Recipe& recipe);

// "1080 × 1080 px · JPEG · under 1.9 MB".
std::string recipe_step_summary(const Recipe& recipe);

// The recipe's parameters with the set overrides put in, validated again.
Result<ParamMap> recipe_params_with_overrides(const Recipe& recipe,
                                              const RecipeOverrides& overrides);

}  // namespace quorvanta::core
