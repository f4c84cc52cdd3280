#include "core/params/metadata_json.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvanta::core {

namespace {

using Json = nlohmann::json;

// A character iterator that records how far the parser has read, so that
// errors raised by the handler can name their position.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* base, const char* at, std::size_t* consumed)
      : base_(base), at_(at), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* base_;
  const char* at_;
  std::size_t* consumed_;
};

JsonError error_at(std::string_view text, std::size_t offset, std::string message) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column =
      line_start == std::string_view::npos ? offset : offset - line_start - 1;
  return JsonError{std::move(message), line, column};
}

// The library's message without its "[json.exception.<name>] " tag and, for
// parse errors, without "parse error at line L, column C: "; the position is
// added again in our own form.
std::string library_message(const nlohmann::detail::exception& ex) {
  std::string_view what = ex.what();
  if (what.starts_with("[json.exception.")) {
    const std::size_t tag_end = what.find("] ");
    if (tag_end != std::string_view::npos) what.remove_prefix(tag_end + 2);
  }
  if (what.starts_with("parse error")) {
    const std::size_t colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

enum class Shape { ObjectOfTexts, ArrayOfTexts };

// Accepts exactly one object (or array) whose values are all texts.
class TextCollector {
 public:
  TextCollector(std::string_view text, Shape shape, const std::size_t* consumed)
      : text_(text), shape_(shape), consumed_(consumed) {}

  bool null() { return unexpected("null"); }
  bool boolean(bool value) { return unexpected(fmt::format("boolean `{}`", value)); }
  bool number_integer(Json::number_integer_t value) {
    return unexpected_number(fmt::format("integer `{}`", value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return unexpected_number(fmt::format("integer `{}`", value));
  }
  bool number_float(Json::number_float_t, const Json::string_t& written) {
    return unexpected_number(fmt::format("floating point `{}`", written));
  }
  bool binary(Json::binary_t&) { return unexpected("bytes"); }
  bool string(Json::string_t& value) {
    if (depth_ == 0) return unexpected(fmt::format("string {}", Json(value).dump()));
    if (shape_ == Shape::ObjectOfTexts) {
      members_.back().second = std::move(value);
    } else {
      names_.push_back(std::move(value));
    }
    return true;
  }
  bool start_object(std::size_t) {
    if (depth_ > 0 || shape_ != Shape::ObjectOfTexts) return unexpected("map");
    ++depth_;
    return true;
  }
  bool key(Json::string_t& name) {
    if (members_.size() == kMaxMetadataFields) {
      return fail(fmt::format("at most {} metadata fields are allowed", kMaxMetadataFields));
    }
    members_.emplace_back(std::move(name), std::string());
    return true;
  }
  bool end_object() { return true; }
  bool start_array(std::size_t) {
    if (depth_ > 0 || shape_ != Shape::ArrayOfTexts) return unexpected("sequence");
    ++depth_;
    return true;
  }
  bool end_array() { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    error_ = error_at(text_, position, library_message(ex));
    return false;
  }

  MetadataMembers& members() { return members_; }
  std::vector<std::string>& names() { return names_; }
  const std::optional<JsonError>& error() const { return error_; }

 private:
  bool fail(std::string message, std::size_t offset) {
    error_ = error_at(text_, offset, std::move(message));
    return false;
  }
  bool fail(std::string message) { return fail(std::move(message), *consumed_); }

  std::string expected_text() const {
    if (depth_ > 0) return "a string";
    return shape_ == Shape::ObjectOfTexts ? "a map" : "a sequence";
  }
  bool unexpected(std::string what) {
    return fail(fmt::format("invalid type: {}, expected {}", what, expected_text()));
  }
  // The parser has read one character past a number unless the text ended.
  bool unexpected_number(std::string what) {
    std::size_t offset = *consumed_;
    if (offset > 0 && offset <= text_.size() &&
        std::string_view("0123456789+-.eE").find(text_[offset - 1]) == std::string_view::npos) {
      --offset;
    }
    return fail(fmt::format("invalid type: {}, expected {}", what, expected_text()), offset);
  }

  std::string_view text_;
  Shape shape_;
  const std::size_t* consumed_;
  int depth_ = 0;
  MetadataMembers members_;
  std::vector<std::string> names_;
  std::optional<JsonError> error_;
};

std::optional<JsonError> collect(std::string_view text, TextCollector& collector,
                                 std::size_t* counter) {
  const CountingIterator first(text.data(), text.data(), counter);
  const CountingIterator last(text.data(), text.data() + text.size(), counter);
  const bool ok = Json::sax_parse(first, last, &collector);
  if (ok) return std::nullopt;
  return collector.error().value_or(JsonError{"invalid JSON", std::nullopt, std::nullopt});
}

// nlohmann's writer throws on text that is not valid UTF-8.
template <class Value>
std::expected<std::string, JsonError> dump_compact(const Value& value) {
  try {
    return Json(value).dump();
  } catch (const Json::exception& ex) {
    return std::unexpected(JsonError{library_message(ex), std::nullopt, std::nullopt});
  }
}

}  // namespace

std::expected<MetadataMembers, JsonError> read_metadata_set_json(std::string_view text) {
  std::size_t consumed = 0;
  TextCollector collector(text, Shape::ObjectOfTexts, &consumed);
  if (auto error = collect(text, collector, &consumed)) {
    return std::unexpected(std::move(*error));
  }
  return std::move(collector.members());
}

std::expected<std::vector<std::string>, JsonError> read_metadata_remove_json(
    std::string_view text) {
  std::size_t consumed = 0;
  TextCollector collector(text, Shape::ArrayOfTexts, &consumed);
  if (auto error = collect(text, collector, &consumed)) {
    return std::unexpected(std::move(*error));
  }
  return std::move(collector.names());
}

std::expected<std::string, JsonError> write_metadata_set_json(
    const std::map<std::string, std::string>& set) {
  return dump_compact(Json::object_t(set.begin(), set.end()));
}

std::expected<std::string, JsonError> write_metadata_remove_json(
    const std::set<std::string>& names) {
  return dump_compact(Json::array_t(names.begin(), names.end()));
}

}  // namespace quorvanta::core
