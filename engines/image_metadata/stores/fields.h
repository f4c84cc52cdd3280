// The eight fields of an image's descriptive metadata, the merged read of all
// stores, and the value rules every store's reader and rewriter share.
// Constant tables and pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/params/metadata_edits.h"
#include "core/params/metadata_fields.h"

namespace quorvanta::engines::image_metadata {

using core::Error;
using core::ErrorKind;
using core::Result;

inline constexpr std::string_view kEditMetadataOperation = "edit image metadata";
inline constexpr std::string_view kProcessImageToolOperation = "process image tool";

struct MetadataFieldRow {
  std::string_view key;
  std::string_view label;
  bool can_set = true;
  bool can_remove = true;
};

// One row per key of core::kImageMetadataFields, in that order.
extern const std::array<MetadataFieldRow, core::kImageMetadataFields.size()> kMetadataFieldTable;

// The row of `key`, or none for a key outside the table.
const MetadataFieldRow* metadata_field_row(std::string_view key);

struct MetadataField {
  std::string key;
  std::string label;
  std::optional<std::string> value;  // present only for a non-empty merged value
  bool editable = true;
  bool operator==(const MetadataField&) const = default;
};

// The merged read of all stores of one image.
struct MetadataFieldSet {
  std::map<std::string, std::string> values;  // field key -> first non-empty value
  std::uint64_t other_entries = 0;
  bool maker_notes = false;
  bool iptc_present = false;
  bool location_elsewhere = false;
  bool operator==(const MetadataFieldSet&) const = default;
};

// Keeps `into`'s value for a key it already has, takes `from`'s non-empty
// values for the others, adds the counts and ors the flags. Stores are merged
// in the order XMP packets, EXIF, PNG text, IPTC.
void merge_metadata_field_set(MetadataFieldSet& into, const MetadataFieldSet& from);

// Sets `values[key]` to `value` unless a non-empty value is stored or `value`
// is empty: the first non-empty value of a field wins.
void keep_first_value(std::map<std::string, std::string>& values, const std::string& key,
                      std::string_view value);

// The eight fields in table order with the values found in `values`.
std::vector<MetadataField> image_metadata_fields(const std::map<std::string, std::string>& values);

// True when `edits` sets `key` or removes it.
bool edits_touch_field(const core::MetadataEdits& edits, std::string_view key);

// The canonical text of a date_taken value (see core/params/date_taken.h), or
// InvalidOptions, "edit image metadata", `path`.
Result<std::string> parse_date_taken(std::string_view value, const std::filesystem::path& path);

// The number written by the ASCII digits value[begin, end), or the date_taken
// error of parse_date_taken.
Result<unsigned> parse_date_digits(std::string_view value, std::size_t begin, std::size_t end,
                                   const std::filesystem::path& path);

// The text a store receives for `value` of field `key`: dates canonical,
// keywords split at commas, trimmed, emptied pieces dropped and joined with
// ", "; any other value unchanged.
Result<std::string> normalize_metadata_value(std::string_view key, std::string_view value,
                                             const std::filesystem::path& path);

}  // namespace quorvanta::engines::image_metadata
