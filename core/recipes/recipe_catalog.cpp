/*
 * Turns the embedded recipes text into a checked catalog in two passes. The first parses the JSON
 * and reads the whole document into raw structs, testing keys and JSON types; the second checks
 * each raw recipe against the operation catalog, converts its parameters and tests its guide
 * against the canvas. The first failure ends the load, so a partial catalog is never returned. The
 * shared catalog is built on first request, and callers then get a pointer to it.
 */
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/json/json_tree.h"
#include "core/json/strict_object.h"
#include "core/params/validate_params.h"
#include "core/recipes/recipe.h"
#include "core/error/utf8.h"

extern "C" const unsigned char qv_recipes_json[];
extern "C" const unsigned long qv_recipes_json_size;

namespace quorvanta::core {

namespace {

constexpr std::string_view kOperation = "load recipes";
constexpr std::string_view kFitOperation = "tool.image.fit";

// The order must match the enum: read_variant turns an index into the enum value and
// recipe_group_name turns it back. "covers" is at index 3, the value of RecipeGroup::Covers.
constexpr std::string_view kGroupNames[] = {"feeds",      "stories",    "profiles", "covers",
                                            "thumbnails", "portfolios", "business"};
// Same rule as for the groups: "smartphone" at index 3 is RecipeShape::Smartphone. A new shape
// needs its name at the same position here.
constexpr std::string_view kShapeNames[] = {"square",     "rectangle-vertical",
                                            "rectangle-horizontal", "smartphone",
                                            "circle-user-round",    "image"};

// Errors built here name the shipped document, also when load_recipes is given some other text or
// canvas_dimension is called from elsewhere.
Error load_error(std::string detail) {
  return error_new(ErrorKind::InvalidOptions, kOperation, std::string(kRecipesDocumentName),
                   std::move(detail));
}

Error reader_error(const JsonReadError& error) { return load_error(error.text()); }

// The structural reading of the document: strict keys and JSON types.
struct RawStep {
  std::string operation;
  // Borrowed from the parsed tree, so the tree must live until check_recipe has read the
  // parameters; load_recipes holds it that long.
  const JsonValue* params = nullptr;
};

struct RawRecipe {
  std::string id;
  std::string name;
  RecipeGroup group = RecipeGroup::Feeds;
  RecipeShape shape = RecipeShape::Square;
  std::vector<std::string> made_for;
  bool starred = false;
  RecipeGuide guide;
  std::vector<RawStep> steps;
};

struct RawRecipes {
  std::uint32_t schema = 0;
  std::string checked;
  std::string review_by;
  std::vector<RawRecipe> recipes;
};

using Read = std::expected<void, JsonReadError>;

std::expected<std::string, JsonReadError> read_string(const JsonValue& v) {
  if (v.type != JsonValue::Type::String) return std::unexpected(json_type_error(v, "a string"));
  return v.text;
}

std::expected<bool, JsonReadError> read_bool(const JsonValue& v) {
  if (v.type != JsonValue::Type::Bool) return std::unexpected(json_type_error(v, "a boolean"));
  return v.boolean;
}

// Takes only the Integer type within 0 to 4294967295, so -1 and 4294967296 give none, and a value
// of type Float or Unsigned is refused whatever its size.
std::optional<std::uint32_t> as_u32(const JsonValue& v) {
  if (v.type == JsonValue::Type::Integer && v.integer >= 0 &&
      v.integer <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v.integer);
  }
  return std::nullopt;
}

std::expected<std::uint32_t, JsonReadError> read_u32(const JsonValue& v) {
  if (auto value = as_u32(v)) return *value;
  if (v.is_integer()) {
    return std::unexpected(
        JsonReadError{fmt::format("invalid value: {}, expected u32", v.describe()), v.position});
  }
  return std::unexpected(json_type_error(v, "u32"));
}

// Matches names exactly, case included, and casts the index to Enum, so names must list the
// enumerators from 0 in order. The error text lists all the names in backquotes.
template <class Enum, std::size_t N>
std::expected<Enum, JsonReadError> read_variant(const JsonValue& v,
                                                const std::string_view (&names)[N]) {
  if (v.type != JsonValue::Type::String) return std::unexpected(json_type_error(v, "a string"));
  for (std::size_t i = 0; i < N; ++i) {
    if (v.text == names[i]) return static_cast<Enum>(i);
  }
  std::string expected;
  for (const auto name : names) {
    expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name);
  }
  return std::unexpected(JsonReadError{
      fmt::format("unknown variant `{}`, expected one of {}", v.text, expected), v.position});
}

// Looks a required field up and reads it with `reader`.
template <class Reader>
auto read_field(const StrictObject& object, std::string_view key, Reader&& reader)
    -> decltype(reader(std::declval<const JsonValue&>())) {
  // In **found the first star opens the expected and the second follows the pointer to the field's
  // value; reader does not run when the key is missing.
  const auto found = object.require(key);
  if (!found) return std::unexpected(found.error());
  return reader(**found);
}

// Accepts null, {"safe": [x, y, width, height]} or {"circle": true or false}, with no second key.
// Whether the guide suits the canvas is left to guide_fits, because the canvas size is known only
// after the parameters are converted; a false circle passes here and fails there.
std::expected<RecipeGuide, JsonReadError> read_guide(const JsonValue& v) {
  if (v.type == JsonValue::Type::Null) return NoGuide{};
  if (v.type == JsonValue::Type::Object && v.members.size() == 1) {
    const JsonMember& only = v.members.front();
    if (only.key == "safe" && only.value.type == JsonValue::Type::Array &&
        only.value.items.size() == 4) {
      std::uint32_t numbers[4];
      bool all = true;
      for (std::size_t i = 0; i < 4; ++i) {
        const auto n = as_u32(only.value.items[i]);
        // The 0 only fills the array; one bad number clears all, and control then falls through to
        // the common error at the end.
        all = all && n.has_value();
        numbers[i] = n.value_or(0);
      }
      if (all) return SafeGuide{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    if (only.key == "circle" && only.value.type == JsonValue::Type::Bool) {
      return CircleGuide{only.value.boolean};
    }
  }
  return std::unexpected(
      JsonReadError{"data did not match any variant of untagged enum Guide", v.position});
}

std::expected<RawStep, JsonReadError> read_step(const JsonValue& v) {
  const auto object = StrictObject::open(v, {"operation", "params"}, "struct RawStep");
  if (!object) return std::unexpected(object.error());
  RawStep step;
  const auto operation = object->require("operation");
  if (!operation) return std::unexpected(operation.error());
  auto text = read_string(**operation);
  if (!text) return std::unexpected(text.error());
  step.operation = std::move(*text);
  const auto params = object->require("params");
  if (!params) return std::unexpected(params.error());
  // Only the object type is tested here. The values need the kinds declared by the operation's
  // row, which check_recipe looks up.
  if ((*params)->type != JsonValue::Type::Object) {
    return std::unexpected(json_type_error(**params, "a map"));
  }
  step.params = *params;
  return step;
}

std::expected<RawRecipe, JsonReadError> read_recipe(const JsonValue& v) {
  const auto object = StrictObject::open(
      v, {"id", "name", "group", "shape", "made_for", "starred", "guide", "steps"},
      "struct RawRecipe");
  if (!object) return std::unexpected(object.error());
  RawRecipe recipe;
  // Fields are read in declaration order so that the first problem reported
  // is the first field's.
  const auto field = [&](std::string_view key) { return object->require(key); };
  auto id = read_field(*object, "id", [](const JsonValue& x) { return read_string(x); });
  if (!id) return std::unexpected(id.error());
  recipe.id = std::move(*id);
  auto name = read_field(*object, "name", [](const JsonValue& x) { return read_string(x); });
  if (!name) return std::unexpected(name.error());
  recipe.name = std::move(*name);
  auto group = read_field(*object, "group", [](const JsonValue& x) { return read_variant<RecipeGroup>(x, kGroupNames); });
  if (!group) return std::unexpected(group.error());
  recipe.group = *group;
  auto shape = read_field(*object, "shape", [](const JsonValue& x) { return read_variant<RecipeShape>(x, kShapeNames); });
  if (!shape) return std::unexpected(shape.error());
  recipe.shape = *shape;
  // An empty list passes this reading; check_recipe refuses it, along with blank names.
  auto made_for = field("made_for");
  if (!made_for) return std::unexpected(made_for.error());
  if ((*made_for)->type != JsonValue::Type::Array) {
    return std::unexpected(json_type_error(**made_for, "a sequence"));
  }
  for (const JsonValue& item : (*made_for)->items) {
    auto text = read_string(item);
    if (!text) return std::unexpected(text.error());
    recipe.made_for.push_back(std::move(*text));
  }
  auto starred = read_field(*object, "starred", [](const JsonValue& x) { return read_bool(x); });
  if (!starred) return std::unexpected(starred.error());
  recipe.starred = *starred;
  // find instead of require makes guide the one optional field; without it the variant keeps its
  // first alternative, NoGuide, the same as for null.
  if (const JsonValue* guide = object->find("guide")) {
    auto read = read_guide(*guide);
    if (!read) return std::unexpected(read.error());
    recipe.guide = *read;
  }
  auto steps = field("steps");
  if (!steps) return std::unexpected(steps.error());
  if ((*steps)->type != JsonValue::Type::Array) {
    return std::unexpected(json_type_error(**steps, "a sequence"));
  }
  for (const JsonValue& item : (*steps)->items) {
    auto step = read_step(item);
    if (!step) return std::unexpected(step.error());
    recipe.steps.push_back(std::move(*step));
  }
  return recipe;
}

// Reads every recipe before any is checked, so a wrong JSON type in the last recipe is reported
// ahead of a duplicate id near the start. The schema number is compared only afterwards too, so a
// document of another schema with a different structure fails on that structure first.
std::expected<RawRecipes, JsonReadError> read_document(const JsonValue& root) {
  const auto object =
      StrictObject::open(root, {"schema", "checked", "review_by", "recipes"}, "struct RawRecipes");
  if (!object) return std::unexpected(object.error());
  RawRecipes raw;
  auto schema = read_field(*object, "schema", [](const JsonValue& x) { return read_u32(x); });
  if (!schema) return std::unexpected(schema.error());
  raw.schema = *schema;
  auto checked =
      read_field(*object, "checked", [](const JsonValue& x) { return read_string(x); });
  if (!checked) return std::unexpected(checked.error());
  raw.checked = std::move(*checked);
  auto review_by =
      read_field(*object, "review_by", [](const JsonValue& x) { return read_string(x); });
  if (!review_by) return std::unexpected(review_by.error());
  raw.review_by = std::move(*review_by);
  auto recipes = object->require("recipes");
  if (!recipes) return std::unexpected(recipes.error());
  if ((*recipes)->type != JsonValue::Type::Array) {
    return std::unexpected(json_type_error(**recipes, "a sequence"));
  }
  for (const JsonValue& item : (*recipes)->items) {
    auto recipe = read_recipe(item);
    if (!recipe) return std::unexpected(recipe.error());
    raw.recipes.push_back(std::move(*recipe));
  }
  return raw;
}

// A recipe parameter's JSON value as the value of its declared kind.
std::optional<ParamValue> convert_param(const ParamSpec& spec, const JsonValue& v) {
  // An empty result means the JSON type does not fit the declared kind, and check_recipe turns it
  // into an error. Only Float widens: 2 and 2.5 both fit it, while an Int parameter refuses 2.5,
  // and a string is never parsed as a number. Ranges and choice lists are not looked at here.
  switch (spec.kind) {
    case ParamKind::Int:
      if (v.type == JsonValue::Type::Integer) return ParamValue::of_int(v.integer);
      return std::nullopt;
    case ParamKind::Float:
      if (v.type == JsonValue::Type::Integer) return ParamValue::of_float(static_cast<double>(v.integer));
      if (v.type == JsonValue::Type::Unsigned) {
        return ParamValue::of_float(static_cast<double>(v.unsigned_integer));
      }
      if (v.type == JsonValue::Type::Float) return ParamValue::of_float(v.number);
      return std::nullopt;
    case ParamKind::Bool:
      if (v.type == JsonValue::Type::Bool) return ParamValue::of_bool(v.boolean);
      return std::nullopt;
    case ParamKind::Choice:
      if (v.type == JsonValue::Type::String) return ParamValue::of_choice(v.text);
      return std::nullopt;
    case ParamKind::Text:
      if (v.type == JsonValue::Type::String) return ParamValue::of_text(v.text);
      return std::nullopt;
    case ParamKind::Color: {
      // A colour is exactly three integers from 0 to 255, such as [255, 128, 0]. The range test
      // has to come before the cast, which would wrap 256 to 0.
      if (v.type != JsonValue::Type::Array || v.items.size() != 3) return std::nullopt;
      std::uint8_t channels[3];
      for (std::size_t i = 0; i < 3; ++i) {
        const JsonValue& c = v.items[i];
        if (c.type != JsonValue::Type::Integer || c.integer < 0 || c.integer > 255) {
          return std::nullopt;
        }
        channels[i] = static_cast<std::uint8_t>(c.integer);
      }
      return ParamValue::of_color(ParamColor{channels[0], channels[1], channels[2]});
    }
    default:
      return std::nullopt;
  }
}

// A circle needs its flag set and a square canvas, such as 1080 by 1080. A safe rectangle needs an
// area and must end within the canvas; touching the edge is allowed. For [0, 250, 1080, 1420] on
// 1080 by 1920, right is 1080 and bottom is 1670, so it fits.
bool guide_fits(const RecipeGuide& guide, std::uint32_t width, std::uint32_t height) {
  if (const auto* circle = std::get_if<CircleGuide>(&guide)) {
    return circle->flag && width == height;
  }
  if (const auto* safe = std::get_if<SafeGuide>(&guide)) {
    // Added in 64 bits: x = 4294967295 with width 2 would wrap to 1 in 32 bits and look as if it
    // were inside the canvas.
    const std::uint64_t right = std::uint64_t{safe->x} + safe->width;
    const std::uint64_t bottom = std::uint64_t{safe->y} + safe->height;
    // A sum past 32 bits counts as outside.
    return safe->width > 0 && safe->height > 0 && right <= std::numeric_limits<std::uint32_t>::max() &&
           bottom <= std::numeric_limits<std::uint32_t>::max() && right <= width && bottom <= height;
  }
  return true;
}

Result<Recipe> check_recipe(RawRecipe raw, std::map<std::string, bool, std::less<>>& seen) {
  // A reference into raw, used in the messages below; raw.id may be moved only after the last
  // check, so the moves stand at the end.
  const std::string& id = raw.id;
  // Trimming serves the blank test only. Ids are compared and stored as written, so "a" and "a "
  // are two different ids.
  if (trim_unicode_white_space(id).empty() || seen.contains(id)) {
    return std::unexpected(load_error(fmt::format("empty or duplicate recipe ID '{}'", id)));
  }
  seen.emplace(id, true);
  if (raw.steps.size() != 1) {
    return std::unexpected(load_error(fmt::format("{}: expected exactly one step", id)));
  }
  const RawStep& step = raw.steps.front();
  const OperationRecord* row = find_operation(step.operation);
  if (row == nullptr) {
    return std::unexpected(
        load_error(fmt::format("{}: unknown operation '{}'", id, step.operation)));
  }
  if (row->id != kFitOperation) {
    return std::unexpected(load_error(fmt::format("{}: recipes v1 require tool.image.fit", id)));
  }
  // Repeated keys: the last value wins; keys are handled in byte order.
  std::map<std::string_view, const JsonValue*> entries;
  for (const JsonMember& member : step.params->members) entries[member.key] = &member.value;
  ParamMap params;
  // Because of the byte order, with bad values for both "width" and "height" the error names
  // "height", whatever their order in the document.
  for (const auto& [key, value] : entries) {
    const ParamSpec* spec = row->param(key);
    if (spec == nullptr) {
      return std::unexpected(load_error(fmt::format("{}: unknown parameter '{}'", id, key)));
    }
    auto converted = convert_param(*spec, *value);
    if (!converted) {
      return std::unexpected(load_error(fmt::format("{}: invalid value for '{}'", id, key)));
    }
    params.emplace(std::string(key), std::move(*converted));
  }
  Recipe recipe;
  // Only the validated map is kept. The canvas sides are read from it, and both must be known
  // before guide_fits runs below.
  recipe.params = QV_TRY(validate_tool_params(row->id, row->params, std::move(params)));
  recipe.width = QV_TRY(canvas_dimension(recipe.params, "width"));
  recipe.height = QV_TRY(canvas_dimension(recipe.params, "height"));
  if (raw.made_for.empty()) {
    return std::unexpected(load_error(fmt::format("{}: made_for must contain names", id)));
  }
  for (const std::string& name : raw.made_for) {
    if (trim_unicode_white_space(name).empty()) {
      return std::unexpected(load_error(fmt::format("{}: made_for must contain names", id)));
    }
  }
  if (!guide_fits(raw.guide, recipe.width, recipe.height)) {
    return std::unexpected(load_error(fmt::format("{}: guide is outside canvas or invalid", id)));
  }
  recipe.id = std::move(raw.id);
  recipe.name = std::move(raw.name);
  recipe.group = raw.group;
  recipe.shape = raw.shape;
  recipe.made_for = std::move(raw.made_for);
  recipe.starred = raw.starred;
  recipe.guide = raw.guide;
  recipe.operation = row;
  return recipe;
}

}  // namespace

// The index is not range-checked, so the argument must be a declared enumerator.
std::string_view recipe_group_name(RecipeGroup group) {
  return kGroupNames[static_cast<std::size_t>(group)];
}

std::string_view recipe_shape_name(RecipeShape shape) {
  return kShapeNames[static_cast<std::size_t>(shape)];
}

// Compares whole ids, byte for byte, in a linear walk. The pointer refers into recipes, so it ends
// with the catalog or with a change that moves the vector's elements.
const Recipe* RecipeCatalog::find(std::string_view id) const {
  for (const Recipe& recipe : recipes) {
    if (recipe.id == id) return &recipe;
  }
  return nullptr;
}

Result<RecipeCatalog> load_recipes(std::string_view document) {
  const auto tree = read_json_tree(document);
  if (!tree) return std::unexpected(reader_error(tree.error()));
  auto raw = read_document(*tree);
  if (!raw) return std::unexpected(reader_error(raw.error()));
  if (raw->schema != 1) return std::unexpected(load_error("expected recipe schema 1"));
  RecipeCatalog catalog;
  catalog.checked = std::move(raw->checked);
  catalog.review_by = std::move(raw->review_by);
  // Shared by all recipes of the document, so a repeated id is found however far apart the two
  // stand.
  std::map<std::string, bool, std::less<>> seen;
  for (RawRecipe& entry : raw->recipes) {
    catalog.recipes.push_back(QV_TRY(check_recipe(std::move(entry), seen)));
  }
  return catalog;
}

// The length comes from the size symbol, so the bytes need no terminating zero.
std::string_view embedded_recipes_document() {
  return std::string_view(reinterpret_cast<const char*>(qv_recipes_json), qv_recipes_json_size);
}

// C++ initialises a local static once, and threads arriving meanwhile wait for it, so no lock is
// needed here. The pointer stays valid because loaded is const and static.
Result<const RecipeCatalog*> recipe_catalog() {
  static const Result<RecipeCatalog> loaded = load_recipes(embedded_recipes_document());
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

Result<std::uint32_t> canvas_dimension(const ParamMap& params, std::string_view key) {
  const ParamValue* value = params_lookup(params, key);
  // A missing key and a value that is not an integer both end in the first error; the second is
  // for integers below 0 or above 4294967295. 1080 is returned as it is, and 0 passes too.
  const auto number = value != nullptr ? value->as_int() : std::nullopt;
  if (!number) return std::unexpected(load_error("missing canvas dimension"));
  if (*number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(load_error("invalid canvas dimension"));
  }
  return static_cast<std::uint32_t>(*number);
}

}  // namespace quorvanta::core
