// recipes.
#include <fmt/format.h>

#include "cli/present/display_text.h"
#include "cli/present/json_writer.h"
#include "cli/present/listings.h"
#include "core/recipes/recipe.h"
#include "core/recipes/recipe_summary.h"

namespace quorvanta::cli {
namespace {

// Writes the guide as an object whose single key tells its kind, safe or circle. A guide that is
// neither becomes null.
JsonValue guide_json(const core::RecipeGuide& guide) {
  if (const auto* safe = std::get_if<core::SafeGuide>(&guide)) {
    JsonValue area = JsonValue::array();
    // The array carries no names, so readers depend on the order x, y, width, height.
    area.push(safe->x);
    area.push(safe->y);
    area.push(safe->width);
    area.push(safe->height);
    JsonValue object = JsonValue::object();
    object.set("safe", std::move(area));
    return object;
  }
  if (const auto* circle = std::get_if<core::CircleGuide>(&guide)) {
    JsonValue object = JsonValue::object();
    object.set("circle", circle->flag);
    return object;
  }
  return nullptr;
}

// Gives the made_for entries both as an array and as one ready line of text. The order of the set
// calls does not affect the output, since objects sort their keys.
JsonValue recipe_json(const core::Recipe& recipe) {
  JsonValue object = JsonValue::object();
  JsonValue canvas = JsonValue::object();
  canvas.set("height", recipe.height);
  canvas.set("width", recipe.width);
  object.set("canvas", std::move(canvas));
  object.set("group", core::recipe_group_name(recipe.group));
  object.set("guide", guide_json(recipe.guide));
  object.set("id", recipe.id);
  JsonValue made_for = JsonValue::array();
  for (const std::string& entry : recipe.made_for) made_for.push(entry);
  object.set("made_for", std::move(made_for));
  object.set("made_for_line", core::recipe_made_for_text(recipe));
  object.set("name", recipe.name);
  object.set("shape", core::recipe_shape_name(recipe.shape));
  object.set("spec_line", core::recipe_step_summary(recipe));
  object.set("starred", recipe.starred);
  return object;
}

}  // namespace

CliResult<void> list_recipes(bool json, CliConsole& console) {
  auto catalog = core::recipe_catalog();
  // A catalog that cannot be loaded ends the command before anything is printed.
  if (!catalog) return cli_fail(cli_failure_from_error(catalog.error(), CliFailureKind::Failed));
  // The first dereference opens the result and the second reaches the catalog behind it. The
  // reference is used to the end of the function, so the catalog variable has to stay in scope.
  const core::RecipeCatalog& recipes = **catalog;
  if (json) {
    JsonValue list = JsonValue::array();
    for (const core::Recipe& recipe : recipes.recipes) list.push(recipe_json(recipe));
    JsonValue document = JsonValue::object();
    // The checked and review_by values appear only in the JSON document, not in the text lines.
    document.set("checked", recipes.checked);
    document.set("recipes", std::move(list));
    document.set("review_by", recipes.review_by);
    return print_json(document, console);
  }
  for (const core::Recipe& recipe : recipes.recipes) {
    // Each recipe is one print call holding three lines: id and name separated by a tab, then the
    // step summary and the made-for text, each indented by two spaces. The line feeds sit in the
    // format string, outside the texts passed through display_text.
    const std::string entry =
        fmt::format("{}\t{}\n  {}\n  {}", display_text(recipe.id), display_text(recipe.name),
                    core::recipe_step_summary(recipe), display_text(core::recipe_made_for_text(recipe)));
    if (auto printed = print_line(console, entry); !printed) return printed;
  }
  return {};
}

}  // namespace quorvanta::cli
