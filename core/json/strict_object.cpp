/*
 * Gives strict readers checked access to a parsed JSON tree. StrictObject::open() vets an object's
 * keys once, after which find() and require() look members up without checking for repeats; the
 * json_*_value functions then convert single members. Failures come back as a JsonReadError
 * carrying a position from the tree, so the caller can pass them on unchanged.
 */
#include "core/json/strict_object.h"

#include <algorithm>

#include <fmt/format.h>

namespace quorvanta::core {

namespace {

std::string backquoted_list(std::initializer_list<std::string_view> names) {
  std::string out;
  for (const auto name : names) {
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", name);
  }
  return out;
}

}  // namespace

std::expected<StrictObject, JsonReadError> StrictObject::open(
    const JsonValue& value, std::initializer_list<std::string_view> fields,
    std::string_view expected) {
  if (value.type != JsonValue::Type::Object) {
    return std::unexpected(json_type_error(value, expected));
  }
  for (std::size_t i = 0; i < value.members.size(); ++i) {
    const JsonMember& member = value.members[i];
    // Members are checked in document order, so the first offending key is the one reported.
    if (std::find(fields.begin(), fields.end(), member.key) == fields.end()) {
      return std::unexpected(JsonReadError{
          fmt::format("unknown field `{}`, expected one of {}", member.key, backquoted_list(fields)),
          member.key_position});
    }
    // The later of two equal keys is reported: in {"a":1,"b":2,"a":3} the error points at the
    // second "a".
    for (std::size_t j = 0; j < i; ++j) {
      if (value.members[j].key == member.key) {
        return std::unexpected(
            JsonReadError{fmt::format("duplicate field `{}`", member.key), member.key_position});
      }
    }
  }
  // The result keeps a pointer to `value`, which must outlive it, as must the pointers find() and
  // require() return.
  return StrictObject(value);
}

const JsonValue* StrictObject::find(std::string_view key) const {
  for (const JsonMember& member : value_->members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::expected<const JsonValue*, JsonReadError> StrictObject::require(std::string_view key) const {
  if (const JsonValue* found = find(key)) return found;
  return std::unexpected(
      JsonReadError{fmt::format("missing field `{}`", key), value_->position});
}

JsonReadError json_type_error(const JsonValue& value, std::string_view expected) {
  return JsonReadError{fmt::format("invalid type: {}, expected {}", value.describe(), expected),
                       value.position};
}

JsonReadError json_variant_error(const JsonValue& value,
                                 std::initializer_list<std::string_view> variants) {
  // Meant for string values: the tree reader fills `text` for no other type, so the quoted name
  // would be empty.
  return JsonReadError{fmt::format("unknown variant `{}`, expected one of {}", value.text,
                                   backquoted_list(variants)),
                       value.position};
}

std::expected<std::uint64_t, JsonReadError> json_unsigned_value(const JsonValue& value, std::uint64_t max,
                                                                std::string_view expected) {
  const auto invalid = [&] {
    return JsonReadError{fmt::format("invalid value: {}, expected {}", value.describe(), expected), value.position};
  };
  if (value.type == JsonValue::Type::Unsigned) {
    if (value.unsigned_integer > max) return std::unexpected(invalid());
    return value.unsigned_integer;
  }
  // Floats are refused even when whole: 5.0 is a type error, not 5.
  if (value.type != JsonValue::Type::Integer) return std::unexpected(json_type_error(value, expected));
  // The sign is tested before the cast, because -1 would turn into 18446744073709551615 and pass
  // when `max` is the largest uint64.
  if (value.integer < 0 || static_cast<std::uint64_t>(value.integer) > max) return std::unexpected(invalid());
  return static_cast<std::uint64_t>(value.integer);
}

std::expected<double, JsonReadError> json_float_value(const JsonValue& value, std::string_view expected) {
  switch (value.type) {
    case JsonValue::Type::Float: return value.number;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case JsonValue::Type::Integer: return static_cast<double>(value.integer);
    case JsonValue::Type::Unsigned: return static_cast<double>(value.unsigned_integer);
    default: return std::unexpected(json_type_error(value, expected));
  }
}

std::expected<std::string, JsonReadError> json_string_value(const JsonValue& value) {
  if (value.type != JsonValue::Type::String) return std::unexpected(json_type_error(value, "a string"));
  return value.text;
}

std::expected<bool, JsonReadError> json_bool_value(const JsonValue& value) {
  if (value.type != JsonValue::Type::Bool) return std::unexpected(json_type_error(value, "a boolean"));
  return value.boolean;
}

}  // namespace quorvanta::core
