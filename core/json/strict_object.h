// Strict reading of JSON objects with a fixed set of fields.
//
// Refuses unknown and repeated fields and reports missing ones, with the
// position of the offending key (or of the object's end for a missing field).
#pragma once

#include <expected>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_tree.h"

namespace quorvanta::core {

class StrictObject {
 public:
  // Checks that `value` is an object whose keys are all in `fields`, each at
  // most once. `expected` names the object for a type error ("struct Recipe").
  static std::expected<StrictObject, JsonReadError> open(
      const JsonValue& value, std::initializer_list<std::string_view> fields,
      std::string_view expected);

  // The member's value, or null when the object has none.
  const JsonValue* find(std::string_view key) const;

  // The member's value, or "missing field `key`".
  std::expected<const JsonValue*, JsonReadError> require(std::string_view key) const;

 private:
  explicit StrictObject(const JsonValue& value) : value_(&value) {}
  const JsonValue* value_;
};

// "invalid type: <what it is>, expected <expected>" at the value's position.
JsonReadError json_type_error(const JsonValue& value, std::string_view expected);

// "unknown variant `x`, expected one of `a`, `b`" at the value's position.
JsonReadError json_variant_error(const JsonValue& value,
                                 std::initializer_list<std::string_view> variants);

// Typed member values for strict readers. An integer above `max` (or below
// 0) is "invalid value: <it>, expected <expected>"; any other type is the
// type error. Numbers for a float may be written as integers.
std::expected<std::uint64_t, JsonReadError> json_unsigned_value(const JsonValue& value, std::uint64_t max,
                                                                std::string_view expected);
std::expected<double, JsonReadError> json_float_value(const JsonValue& value, std::string_view expected);
std::expected<std::string, JsonReadError> json_string_value(const JsonValue& value);
std::expected<bool, JsonReadError> json_bool_value(const JsonValue& value);

}  // namespace quorvanta::core
