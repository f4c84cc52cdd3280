/*
 * Turns a recipe into short display texts and builds the parameter map for one use of it. The
 * texts look parameters up by key and fall back to a default wording when a key is missing or its
 * value does not fit. The map for one use is a copy of the recipe's own, changed and then
 * validated as a whole.
 */
#include "core/recipes/recipe_summary.h"

#include <fmt/format.h>

#include "core/params/validate_params.h"

namespace quorvanta::core {

namespace {

bool choice_equals(const ParamMap& params, std::string_view key, std::string_view text) {
  const ParamValue* value = params_lookup(params, key);
  const std::string* choice = value != nullptr ? value->as_choice() : nullptr;
  return choice != nullptr && *choice == text;
}

// 95 KB, 1.9 MB, 19 MB: whole kilobytes below a megabyte, one decimal below
// ten megabytes, whole megabytes above.
std::string size_text(std::int64_t bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes < 1'000'000) return fmt::format("{:.0f} KB", value / 1000.0);
  // The unit follows from the exact byte count, before rounding: 9,960,000 bytes stays in this
  // branch and prints as 10.0 MB.
  if (bytes < 10'000'000) return fmt::format("{:.1f} MB", value / 1'000'000.0);
  return fmt::format("{:.0f} MB", value / 1'000'000.0);
}

}  // namespace

std::string recipe_made_for_text(const Recipe& recipe) {
  const auto& names = recipe.made_for;
  std::string joined;
  if (names.size() == 1) {
    joined = names.front();
  } else if (names.size() > 1) {
    // Stops before the last name, which is joined with "and" instead: A, B, C gives "A, B and C",
    // and two names give "A and B".
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += names[i];
    }
    joined += " and " + names.back();
  }
  return "Made for " + joined;
}

std::string recipe_step_summary(const Recipe& recipe) {
  std::string summary = choice_equals(recipe.params, "fit", "inside")
                            ? fmt::format("Up to {} px wide", recipe.width)
                            : fmt::format("{} \u00D7 {} px", recipe.width, recipe.height);
  summary += choice_equals(recipe.params, "format", "png") ? " \u00B7 PNG" : " \u00B7 JPEG";
  const ParamValue* target = params_lookup(recipe.params, "target_bytes");
  if (const auto bytes = target != nullptr ? target->as_int() : std::nullopt) {
    const ParamValue* strict = params_lookup(recipe.params, "strict");
    const auto strict_value = strict != nullptr ? strict->as_bool() : std::nullopt;
    // Only an explicit false softens the wording; a missing or non-boolean value reads as "under".
    const bool aim = strict_value.has_value() && !*strict_value;
    summary += fmt::format(" \u00B7 {} {}", aim ? "aim for" : "under", size_text(*bytes));
  }
  return summary;
}

Result<ParamMap> recipe_params_with_overrides(const Recipe& recipe,
                                              const RecipeOverrides& overrides) {
  // Works on a copy, so the recipe itself keeps its values for the next use.
  ParamMap params = recipe.params;
  const auto put = [&](std::string_view key, ParamValue value) {
    params.insert_or_assign(std::string(key), std::move(value));
  };
  if (overrides.focal_x) put("focal_x", ParamValue::of_float(*overrides.focal_x));
  if (overrides.focal_y) put("focal_y", ParamValue::of_float(*overrides.focal_y));
  if (overrides.fit) put("fit", ParamValue::of_choice(*overrides.fit));
  if (overrides.pad) put("pad", ParamValue::of_choice(*overrides.pad));
  if (overrides.color) put("color", ParamValue::of_color(*overrides.color));
  // Tests presence, not truth: an override of false is put in as well and replaces a recipe's
  // true.
  if (overrides.enlarge) put("enlarge", ParamValue::of_bool(*overrides.enlarge));
  // Validation comes after the last override, so the values are judged together. The recipe's
  // operation must not be null here.
  return validate_tool_params(recipe.operation->id, recipe.operation->params, std::move(params));
}

}  // namespace quorvanta::core
