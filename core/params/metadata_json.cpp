/*
 * Converts between the JSON texts of metadata edits and plain containers. Both readers have
 * read_json_tree build a tree, check the type of its root and move the strings out, failing at the
 * first unfit element. Both writers go through dump_compact, which turns the JSON library's
 * exceptions into returned errors. Field names pass through unchecked in both directions;
 * check_metadata_edits judges them.
 */
#include "core/params/metadata_json.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/strict_object.h"

namespace quorvanta::core {

namespace {

using Json = nlohmann::json;

// The container and its text values; anything nested deeper is refused by
// the reader before it is built.
constexpr std::size_t kMaxDepth = 2;

// nlohmann's writer message without its "[json.exception.<name>] " tag.
std::string writer_message(const Json::exception& ex) {
  std::string_view what = ex.what();
  if (what.starts_with("[json.exception.")) {
    // The tag ends at the first "] ", and the 2 skips both of its characters. Without that end
    // mark the text is kept whole.
    const std::size_t tag_end = what.find("] ");
    if (tag_end != std::string_view::npos) what.remove_prefix(tag_end + 2);
  }
  return std::string(what);
}

// The writer refuses text that is not valid UTF-8.
template <class Value>
std::expected<std::string, JsonReadError> dump_compact(const Value& value) {
  // Only the library's own exceptions become errors; others, such as std::bad_alloc, go on to the
  // caller.
  try {
    return Json(value).dump();
  } catch (const Json::exception& ex) {
    return std::unexpected(JsonReadError{writer_message(ex), {}});
  }
}

}  // namespace

std::expected<MetadataMembers, JsonReadError> read_metadata_set_json(std::string_view text) {
  auto tree = read_json_tree(text, kMaxDepth);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (tree->type != JsonValue::Type::Object) {
    return std::unexpected(json_type_error(*tree, "a map"));
  }
  MetadataMembers members;
  for (JsonMember& member : tree->members) {
    // Tested before adding, so 32 members pass and the 33rd is refused at its key, whatever the
    // type of its value.
    if (members.size() == kMaxMetadataFields) {
      return std::unexpected(
          JsonReadError{fmt::format("at most {} metadata fields are allowed", kMaxMetadataFields),
                        member.key_position});
    }
    if (member.value.type != JsonValue::Type::String) {
      return std::unexpected(json_type_error(member.value, "a string"));
    }
    members.emplace_back(std::move(member.key), std::move(member.value.text));
  }
  return members;
}

std::expected<std::vector<std::string>, JsonReadError> read_metadata_remove_json(
    std::string_view text) {
  auto tree = read_json_tree(text, kMaxDepth);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (tree->type != JsonValue::Type::Array) {
    return std::unexpected(json_type_error(*tree, "a sequence"));
  }
  std::vector<std::string> names;
  // No count limit applies here; check_metadata_edits limits set and remove together.
  for (JsonValue& item : tree->items) {
    if (item.type != JsonValue::Type::String) {
      return std::unexpected(json_type_error(item, "a string"));
    }
    names.push_back(std::move(item.text));
  }
  return names;
}

std::expected<std::string, JsonReadError> write_metadata_set_json(
    const std::map<std::string, std::string>& set) {
  // Naming object_t makes an empty map come out as {}, in the form the reader accepts.
  return dump_compact(Json::object_t(set.begin(), set.end()));
}

std::expected<std::string, JsonReadError> write_metadata_remove_json(
    const std::set<std::string>& names) {
  // Likewise, array_t makes an empty set come out as [].
  return dump_compact(Json::array_t(names.begin(), names.end()));
}

}  // namespace quorvanta::core
