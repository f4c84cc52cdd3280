// The eight fields of an image's descriptive metadata, the merged read of all
// stores, and the value rules every store's reader and rewriter share.
// Constant tables and pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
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

// The fields whose data also lives outside their own entries: a camera
// writes its maker notes and vendor segments, the place goes into IPTC and
// into XMP properties of many namespaces, the capture time into EXIF's other
// dates. Removing one of them removes those copies too.
inline constexpr std::array<std::string_view, 3> kGroupFields = {"camera", "location", "date_taken"};

// The merged read of all stores of one image.
struct MetadataFieldSet {
  std::map<std::string, std::string> values;  // field key -> first non-empty value
  std::uint64_t other_entries = 0;
  bool maker_notes = false;
  bool iptc_present = false;
  bool location_elsewhere = false;
  // Keys of kGroupFields whose data a store holds outside the field's own
  // entries.
  std::set<std::string> group_copies;
  // An EXIF maker note or a vendor's segment: proprietary data that is
  // removed whole with any of kGroupFields.
  bool vendor_data = false;
  // Data stored after a JPEG's picture (further pictures of a multi-picture
  // file, a vendor's trailer, a motion photo's video), copied as it is, with
  // whatever metadata of its own it holds.
  bool data_after_image = false;
  bool operator==(const MetadataFieldSet&) const = default;
};

// Keeps `into`'s value for a key it already has, takes `from`'s non-empty
// values for the others, adds the counts, ors the flags and joins the group
// copies. Stores are merged in the order XMP packets, EXIF, PNG text, IPTC.
void merge_metadata_field_set(MetadataFieldSet& into, const MetadataFieldSet& from);

// Sets `values[key]` to `value` unless a non-empty value is stored or `value`
// is empty: the first non-empty value of a field wins.
void keep_first_value(std::map<std::string, std::string>& values, const std::string& key,
                      std::string_view value);

// The eight fields in table order with the values found in `values`.
std::vector<MetadataField> image_metadata_fields(const std::map<std::string, std::string>& values);

// True when `edits` sets `key` or removes it.
bool edits_touch_field(const core::MetadataEdits& edits, std::string_view key);

// True when `edits` removes `key` or sets it empty.
bool edits_remove_field(const core::MetadataEdits& edits, std::string_view key);

// True when `edits` removes a key of kGroupFields: maker notes and vendor
// segments go with any of them.
bool edits_remove_vendor_data(const core::MetadataEdits& edits);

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
