/*
 * Implements the two building steps of a JSON value, each of which first makes sure the value is
 * of the right kind.
 */
#include "cli/present/json_value.h"

namespace quorvanta::cli {

JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
  // A value of another kind is discarded: null becomes an object here, but an array would lose its
  // elements.
  if (!std::holds_alternative<JsonObject>(value_)) value_ = JsonObject{};
  auto& members = std::get<JsonObject>(value_);
  if (auto it = members.find(key); it != members.end()) {
    it->second = std::move(value);
  } else {
    members.emplace(std::string(key), std::move(value));
  }
  return *this;
}

JsonValue& JsonValue::push(JsonValue value) {
  if (!std::holds_alternative<JsonArray>(value_)) value_ = JsonArray{};
  std::get<JsonArray>(value_).push_back(std::move(value));
  return *this;
}

}  // namespace quorvanta::cli
