/*
 * Builds a JsonValue tree from JSON text through nlohmann's SAX interface, adding a line and
 * column to values and keys. read_json_tree owns a byte counter that the input iterator advances
 * as the parser reads, and the builder's callbacks turn that counter into positions. Scalars are
 * placed by add(); containers are placed by open() and stay on a stack until close(). A callback
 * that returns false stops the parse, and finish() hands out either the tree or the stored error.
 */
#include "core/json/json_tree.h"

#include <iterator>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvanta::core {

namespace {

// A character iterator that counts how far the parser has read, so that the
// SAX callbacks can tell where in the text they are.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (consumed_ != nullptr) ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    // Goes through the prefix form so that the step is counted exactly once.
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.at_ == b.at_;
  }

 private:
  const char* at_ = nullptr;
  // Points to one counter shared by all copies, so the count holds even when the parser copies the
  // iterator. Null in the end iterator, which serves only for comparison.
  std::size_t* consumed_ = nullptr;
};

JsonPosition position_at(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  JsonPosition position{1, 0};
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const std::size_t* consumed, std::size_t max_depth)
      : text_(text), consumed_(consumed), max_depth_(max_depth) {}

  bool null() { return add(JsonValue{}); }
  bool boolean(bool v) {
    JsonValue value;
    value.type = JsonValue::Type::Bool;
    value.boolean = v;
    return add(std::move(value));
  }
  bool number_integer(std::int64_t v) {
    JsonValue value;
    value.type = JsonValue::Type::Integer;
    value.integer = v;
    return add(std::move(value));
  }
  bool number_unsigned(std::uint64_t v) {
    JsonValue value;
    // nlohmann reports non-negative integers here, so 5 is stored as Integer like a negative
    // number would be. Only values from 9223372036854775808 up become Unsigned, which lets readers
    // take that type to mean "does not fit int64".
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) {
      value.type = JsonValue::Type::Integer;
      value.integer = static_cast<std::int64_t>(v);
    } else {
      value.type = JsonValue::Type::Unsigned;
      value.unsigned_integer = v;
    }
    return add(std::move(value));
  }
  bool number_float(double v, const std::string&) {
    JsonValue value;
    value.type = JsonValue::Type::Float;
    value.number = v;
    return add(std::move(value));
  }
  bool string(std::string& v) {
    JsonValue value;
    value.type = JsonValue::Type::String;
    value.text = std::move(v);
    return add(std::move(value));
  }
  // The SAX interface demands this callback, though JSON text has no binary values.
  bool binary(nlohmann::json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(JsonValue::Type::Object); }
  bool key(std::string& k) {
    // Held until the value arrives. One slot is enough, because open() moves the key into the
    // parent before any key of the nested object is read.
    pending_key_ = std::move(k);
    pending_key_position_ = here();
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::Type::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // nlohmann's message starts with "[json.exception.parse_error.101] parse
    // error at line 1, column 2: " — keep only the reason after that prefix.
    std::string message = ex.what();
    if (const auto colon = message.find(": "); colon != std::string::npos) {
      message = message.substr(colon + 2);
    }
    // The parser's position includes the last character read, so one is taken off to point before
    // it: position 5 becomes offset 4. The check for 0 keeps the subtraction from wrapping.
    error_ = JsonReadError{std::move(message), position_at(text_, position > 0 ? position - 1 : 0)};
    return false;
  }

  std::expected<JsonValue, JsonReadError> finish(bool ok) {
    if (!ok || error_) {
      return std::unexpected(error_.value_or(JsonReadError{"invalid JSON", {}}));
    }
    return std::move(root_);
  }

 private:
  JsonPosition here() const { return position_at(text_, *consumed_); }

  bool fail(std::string message) {
    error_ = JsonReadError{std::move(message), here()};
    return false;
  }

  // Places a finished value into its parent (or as the root).
  bool add(JsonValue value) {
    // Containers get their position in close(), when the closing bracket has been read.
    if (value.type != JsonValue::Type::Object && value.type != JsonValue::Type::Array) {
      value.position = here();
    }
    // No open container means the whole document is a single scalar.
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    JsonValue& parent = *stack_.back();
    if (parent.type == JsonValue::Type::Object) {
      parent.members.push_back(
          JsonMember{std::move(pending_key_), pending_key_position_, std::move(value)});
    } else {
      parent.items.push_back(std::move(value));
    }
    return true;
  }

  bool open(JsonValue::Type type) {
    // Counts open containers only: with a maximum of 128, the 128th nested container is accepted
    // and the 129th refused, while scalars inside the 128th are still fine.
    if (stack_.size() >= max_depth_) {
      return fail(fmt::format("nesting limit exceeded (maximum {})", max_depth_));
    }
    JsonValue container;
    container.type = type;
    if (stack_.empty()) {
      root_ = std::move(container);
      stack_.push_back(&root_);
      return true;
    }
    JsonValue& parent = *stack_.back();
    if (parent.type == JsonValue::Type::Object) {
      parent.members.push_back(
          JsonMember{std::move(pending_key_), pending_key_position_, std::move(container)});
      // The address is taken after the append, since push_back may move the elements to new
      // storage.
      stack_.push_back(&parent.members.back().value);
    } else {
      parent.items.push_back(std::move(container));
      stack_.push_back(&parent.items.back());
    }
    return true;
  }

  bool close() {
    stack_.back()->position = here();
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  std::size_t max_depth_;
  // stack_ holds the address of this member, so the builder must not be moved or copied while a
  // parse is running.
  JsonValue root_;
  // Pointers into root_: children are only appended to the innermost open
  // container, so pointers to the outer ones stay valid.
  std::vector<JsonValue*> stack_;
  std::string pending_key_;
  JsonPosition pending_key_position_;
  std::optional<JsonReadError> error_;
};

}  // namespace

std::string JsonValue::describe() const {
  switch (type) {
    case Type::Null: return "null";
    case Type::Bool: return fmt::format("boolean `{}`", boolean);
    case Type::Integer: return fmt::format("integer `{}`", integer);
    case Type::Unsigned: return fmt::format("integer `{}`", unsigned_integer);
    case Type::Float: return fmt::format("floating point `{}`", number);
    case Type::String: return fmt::format("string \"{}\"", text);
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

std::string JsonReadError::text() const {
  if (position.line == 0) return message;
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

std::expected<JsonValue, JsonReadError> read_json_tree(std::string_view text,
                                                       std::size_t max_depth) {
  // Advanced through `first` and its copies and read by the builder, so it has to outlive both.
  std::size_t consumed = 0;
  TreeBuilder builder(text, &consumed, max_depth);
  const CountingIterator first(text.data(), &consumed);
  const CountingIterator last(text.data() + text.size(), nullptr);
  const bool ok = nlohmann::json::sax_parse(first, last, &builder);
  return builder.finish(ok);
}

}  // namespace quorvanta::core
