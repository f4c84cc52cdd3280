// The JSON texts of the metadata tools' "set" and "remove" parameters.
//
// "set" is a JSON object whose members map a field name to a text; its
// members are kept as written, in order and with duplicates, so that the
// edit checks can report a repeated field. "remove" is a JSON array of texts.
// Reader errors carry the line and column of the offending value; writer
// errors carry none. Pure functions.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_tree.h"

namespace quorvanta::core {

inline constexpr std::size_t kMaxMetadataFields = 32;

using MetadataMembers = std::vector<std::pair<std::string, std::string>>;

// Reads an object of text values; a member beyond the 32nd is refused with
// "at most 32 metadata fields are allowed".
std::expected<MetadataMembers, JsonReadError> read_metadata_set_json(std::string_view text);

// Reads an array of texts.
std::expected<std::vector<std::string>, JsonReadError> read_metadata_remove_json(
    std::string_view text);

// Compact JSON: {"artist":"A","title":"T"} with members in bytewise key order.
std::expected<std::string, JsonReadError> write_metadata_set_json(
    const std::map<std::string, std::string>& set);

// Compact JSON array in ascending bytewise order: ["album","title"].
std::expected<std::string, JsonReadError> write_metadata_remove_json(
    const std::set<std::string>& names);

}  // namespace quorvanta::core
