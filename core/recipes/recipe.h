// Framing recipes: ready-made runs of the image fit tool for the places where
// people post pictures (a square feed post, a story, a channel banner).
//
// The recipes ship as one JSON document compiled into the program; it is
// checked strictly the first time anything asks for it, and the result (the
// catalog or the error that stopped it) is kept for the life of the process
// and shared read-only by all threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/error/result.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

enum class RecipeGroup : std::uint8_t {
  Feeds,
  Stories,
  Profiles,
  Covers,
  Thumbnails,
  Portfolios,
  Business,
};

// Each shape is also the name of an icon of the interface's icon font.
enum class RecipeShape : std::uint8_t {
  Square,
  RectangleVertical,
  RectangleHorizontal,
  Smartphone,
  CircleUserRound,
  Image,
};

std::string_view recipe_group_name(RecipeGroup group);
std::string_view recipe_shape_name(RecipeShape shape);

// The safe rectangle of a framing guide, in canvas pixels.
struct SafeGuide {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SafeGuide&) const = default;
};

// A round guide (square canvases only).
struct CircleGuide {
  bool flag = true;
  bool operator==(const CircleGuide&) const = default;
};

struct NoGuide {
  bool operator==(const NoGuide&) const = default;
};

using RecipeGuide = std::variant<NoGuide, SafeGuide, CircleGuide>;

struct Recipe {
  std::string id;  // exactly as written
  std::string name;
  RecipeGroup group = RecipeGroup::Feeds;
  RecipeShape shape = RecipeShape::Square;
  std::vector<std::string> made_for;
  bool starred = false;
  RecipeGuide guide;
  const OperationRecord* operation = nullptr;  // the tool.image.fit row
  ParamMap params;                             // validated; only the keys the document gives
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct RecipeCatalog {
  std::string checked;
  std::string review_by;
  std::vector<Recipe> recipes;  // document order

  // The first recipe with this id, or null.
  const Recipe* find(std::string_view id) const;
};

// Name of the embedded document in error messages.
inline constexpr std::string_view kRecipesDocumentName = "data/recipes.json";

// Parses and checks a whole recipes document: all recipes, or the error.
Result<RecipeCatalog> load_recipes(std::string_view document);

// The catalog of the embedded document, loaded on first use. After a failed
// load every call returns a copy of the same error.
Result<const RecipeCatalog*> recipe_catalog();

// The canvas side stored under `key` of a validated parameter map.
Result<std::uint32_t> canvas_dimension(const ParamMap& params, std::string_view key);

// The embedded document itself.
std::string_view embedded_recipes_document();

}  // namespace quorvanta::core
