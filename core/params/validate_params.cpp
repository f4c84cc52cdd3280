/*
 * Turns the parameter map of a request into a checked and completed one, or returns the first
 * error met. The map is taken by value and passes through fixed stages: exclusive keys, each given
 * value, defaults, tool rules, metadata edits. Only the defaults and metadata stages change it,
 * and each stage relies on the ones before, so their order is part of the contract.
 */
#include "core/params/validate_params.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/params/date_taken.h"
#include "core/params/metadata_edits.h"
#include "core/params/metadata_fields.h"
#include "core/params/param_error.h"
#include "core/params/param_kind_rules.h"
#include "core/params/tool_rules.h"
#include "core/params/watermark_rules.h"

namespace quorvanta::core {

namespace {

const ParamSpec* find_spec(std::span<const ParamSpec> specs, std::string_view key) {
  const auto it = std::find_if(specs.begin(), specs.end(),
                               [&](const ParamSpec& spec) { return spec.key == key; });
  // The pointer refers into the caller's spec table and is valid as long as that table is.
  return it == specs.end() ? nullptr : &*it;
}

Result<void> check_given_values(std::string_view operation_id, std::span<const ParamSpec> specs,
                                const ParamMap& params) {
  // The map iterates in bytewise key order, so of several bad parameters the smallest key is
  // reported: "fit" before "width".
  for (const auto& [key, value] : params) {
    const ParamSpec* spec = find_spec(specs, key);
    if (spec == nullptr) return std::unexpected(param_error(key, "unknown parameter"));
    // Kind and range come first, so the watermark check receives a value that already matches its
    // declaration.
    QV_TRY(check_param_value(operation_id, *spec, value));
    QV_TRY(check_watermark_param(operation_id, key, value));
  }
  return {};
}

void insert_defaults(std::span<const ParamSpec> specs, ParamMap& params) {
  for (const ParamSpec& spec : specs) {
    // A given value wins over the default. Defaults are added after the per-value check and do not
    // pass through it, so a declaration must carry a default within its own bounds. The tool rules
    // do see them: an empty default for a text "suffix" would be refused.
    if (params.contains(spec.key)) continue;
    // A parameter without a default stays absent, so later lookups must expect null.
    if (std::optional<ParamValue> value = param_default_value(spec)) {
      params.emplace(std::string(spec.key), std::move(*value));
    }
  }
}

// Checks the edits of a metadata tool and writes "set" and "remove" back in
// their normalised JSON form.
Result<void> normalise_metadata_edits(std::string_view operation_id, ParamMap& params) {
  const std::span<const std::string_view> fields = metadata_fields_for(operation_id);
  // An operation without metadata fields leaves the map as it is.
  if (fields.empty()) return {};
  const MetadataEdits edits = QV_TRY(validate_metadata_edits(params, fields, {}));
  if (operation_id == "tool.image.edit_metadata") {
    if (auto date = edits.set.find("date_taken"); date != edits.set.end()) {
      QV_TRY(validate_date_taken(date->second));
    }
  }
  if (operation_id == "tool.video.edit_metadata" && edits.set.contains("location")) {
    return std::unexpected(param_error(
        "set",
        fmt::format("location can only be removed. Supported names: {}", fmt::join(fields, ", "))));
  }
  // Both texts are written before either is stored, so a writer failure leaves the map unchanged.
  auto set = write_metadata_set_json(edits.set);
  if (!set) return std::unexpected(json_param_error("set", set.error()));
  auto remove = write_metadata_remove_json(edits.remove);
  if (!remove) return std::unexpected(json_param_error("remove", remove.error()));
  // The keys may already be present, given or defaulted; insert_or_assign replaces them, where
  // emplace would keep the old text.
  params.insert_or_assign("set", ParamValue::of_text(std::move(*set)));
  params.insert_or_assign("remove", ParamValue::of_text(std::move(*remove)));
  return {};
}

}  // namespace

// Bool, Color and Text always yield a value, falling back to false, black and empty text when the
// spec sets none. Int, Float and Choice yield one only if declared, and the seven remaining kinds
// never do.
std::optional<ParamValue> param_default_value(const ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::Int:
      if (spec.int_bounds.default_value) return ParamValue::of_int(*spec.int_bounds.default_value);
      return std::nullopt;
    case ParamKind::Float:
      if (spec.float_bounds.default_value) {
        return ParamValue::of_float(*spec.float_bounds.default_value);
      }
      return std::nullopt;
    case ParamKind::Bool:
      return ParamValue::of_bool(spec.bool_default);
    case ParamKind::Choice:
      // The spec holds a view; the copy makes the value own its text.
      if (spec.choice_default) return ParamValue::of_choice(std::string(*spec.choice_default));
      return std::nullopt;
    case ParamKind::Color:
      return ParamValue::of_color(spec.color_default);
    case ParamKind::Text:
      return ParamValue::of_text(std::string(spec.text_default));
    default:
      return std::nullopt;
  }
}

Result<ParamMap> validate_tool_params(std::string_view operation_id,
                                      std::span<const ParamSpec> specs, ParamMap params) {
  // Must precede insert_defaults: if one key of a pair had a default, giving only the other would
  // otherwise be refused as giving both.
  QV_TRY(check_exclusive_params(operation_id, params));
  QV_TRY(check_given_values(operation_id, specs, params));
  insert_defaults(specs, params);
  QV_TRY(check_tool_rules(operation_id, specs, params));
  QV_TRY(normalise_metadata_edits(operation_id, params));
  return params;
}

}  // namespace quorvanta::core
