// A parsed JSON document that remembers where each value and key ended, for
// strict readers of our own documents that report errors with a line and a
// column.
//
// Objects keep every member in document order, repeated keys included, so
// that each reader decides whether a repeat is an error or the last one wins.
// Numbers keep the form they were written in: an integer that fits int64 or
// uint64, or a float (anything with a fraction or an exponent, and integers
// too large for 64 bits). Plain values; thread-compatible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::core {

struct JsonPosition {
  std::size_t line = 0;  // 1-based; 0 when unknown
  std::size_t column = 0;
};

struct JsonMember;

struct JsonValue {
  enum class Type { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;       // Type::Integer (negative, or any that fits)
  std::uint64_t unsigned_integer = 0;  // Type::Unsigned (above INT64_MAX)
  double number = 0;              // Type::Float
  std::string text;               // Type::String
  std::vector<JsonValue> items;   // Type::Array
  std::vector<JsonMember> members;  // Type::Object, document order
  JsonPosition position;          // just after the value (after the closing bracket)

  bool is_integer() const { return type == Type::Integer || type == Type::Unsigned; }
  bool is_number() const { return is_integer() || type == Type::Float; }
  // A short description for error messages: `string "abc"`, `integer 5`, `map`...
  std::string describe() const;
};

struct JsonMember {
  std::string key;
  JsonPosition key_position;  // just after the key
  JsonValue value;
};

struct JsonReadError {
  std::string message;
  JsonPosition position;

  // The message, followed by " at line L column C" when the position is known.
  std::string text() const;
};

// Parses `text` completely (only white space may follow the value). Nesting
// deeper than `max_depth` is refused.
std::expected<JsonValue, JsonReadError> read_json_tree(std::string_view text,
                                                       std::size_t max_depth = 128);

}  // namespace quorvanta::core
