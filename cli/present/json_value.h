// JsonValue: the documents of `--json`, built as values and written by
// print_json. Objects keep their members ordered by key in byte order, so a
// document is always written with sorted keys whatever order it was built in;
// setting a key that exists replaces its value in place. Plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvanta::cli {

class JsonValue;

using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

class JsonValue {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                               std::string, JsonArray, JsonObject>;

  JsonValue() : value_(nullptr) {}
  JsonValue(std::nullptr_t) : value_(nullptr) {}
  JsonValue(bool value) : value_(value) {}
  JsonValue(std::uint64_t value) : value_(value) {}
  JsonValue(std::uint32_t value) : value_(std::uint64_t{value}) {}
  JsonValue(std::int64_t value) : value_(value) {}
  JsonValue(int value) : value_(std::int64_t{value}) {}
  JsonValue(double value) : value_(value) {}
  JsonValue(std::string value) : value_(std::move(value)) {}
  JsonValue(std::string_view value) : value_(std::string(value)) {}
  JsonValue(const char* value) : value_(std::string(value)) {}
  JsonValue(JsonArray value) : value_(std::move(value)) {}
  JsonValue(JsonObject value) : value_(std::move(value)) {}

  // An empty object / array, for building member by member.
  static JsonValue object() { return JsonValue(JsonObject{}); }
  static JsonValue array() { return JsonValue(JsonArray{}); }

  // Sets `key` (replacing an existing member) on an object value.
  JsonValue& set(std::string_view key, JsonValue value);
  // Appends to an array value.
  JsonValue& push(JsonValue value);

  const Storage& storage() const { return value_; }
  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value_); }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&value_); }
  const JsonArray* as_array() const { return std::get_if<JsonArray>(&value_); }

  bool operator==(const JsonValue&) const = default;

 private:
  Storage value_;
};

}  // namespace quorvanta::cli
