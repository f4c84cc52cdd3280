// The edits of the four metadata tools: which fields to set, which to remove,
// and whether to remove everything, checked against the fields a tool
// supports. The metadata editor and the metadata engines call these with
// their own field list; parameter validation calls them for the four tools.
// Pure functions.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/params/metadata_json.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

inline constexpr std::string_view kValidateMetadataOperation = "validate metadata parameters";

struct MetadataEdits {
  std::map<std::string, std::string> set;  // field name (ASCII lower case) -> value
  std::set<std::string> remove;            // field names (ASCII lower case)
  bool remove_all = false;
  bool operator==(const MetadataEdits&) const = default;
};

// InvalidOptions, "validate metadata parameters", `path`, detail
// "<message>. Supported names: <supported joined with ", ">".
Error metadata_param_error(const std::filesystem::path& path, std::string_view message,
                           std::span<const std::string_view> supported);

// Reads "set" (JSON object text), "remove" (JSON array text) and "remove_all"
// from `params` and checks them. `path` is used only in errors.
Result<MetadataEdits> validate_metadata_edits(const ParamMap& params,
                                              std::span<const std::string_view> supported,
                                              const std::filesystem::path& path);

// Checks parsed edits: `set` members in their JSON order, duplicates included.
Result<MetadataEdits> check_metadata_edits(const MetadataMembers& set,
                                           const std::vector<std::string>& remove, bool remove_all,
                                           std::span<const std::string_view> supported,
                                           const std::filesystem::path& path);

}  // namespace quorvanta::core
