/*
 * Builds the fixed table of metadata fields and supplies the merge, edit and normalising rules
 * that the store code calls. The table is assembled from the shared key list and a parallel list
 * of labels, and image_metadata_fields walks it to turn a sparse map of merged values into a full,
 * ordered list. Merging rests on keep_first_value, so the order in which stores are merged decides
 * which value is kept. Date checks go to the core date functions, and both date helpers turn a
 * failure into the same error.
 */
#include "engines/image_metadata/stores/fields.h"

#include <algorithm>

#include "core/error/utf8.h"
#include "core/params/date_taken.h"

namespace quorvanta::engines::image_metadata {

namespace {

constexpr std::string_view kDateTakenDetail =
    "date_taken: use YYYY-MM-DD HH:MM[:SS] with an optional ±HH:MM offset";

// Paired with core::kImageMetadataFields by position, so a reordering there needs the same
// reordering here; the array size alone does not catch a swapped label.
constexpr std::array<std::string_view, core::kImageMetadataFields.size()> kLabels = {
    "Title", "Description", "Artist", "Copyright", "Keywords", "Date taken", "Camera", "Location"};

constexpr std::array<MetadataFieldRow, core::kImageMetadataFields.size()> make_table() {
  std::array<MetadataFieldRow, core::kImageMetadataFields.size()> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view key = core::kImageMetadataFields[i];
    // Camera and location can be removed but not set; the other fields allow both.
    rows[i] = {key, kLabels[i], key != "camera" && key != "location", true};
  }
  return rows;
}

Error date_taken_error(const std::filesystem::path& path) {
  return core::error_with_detail(ErrorKind::InvalidOptions, kEditMetadataOperation, path,
                                 kDateTakenDetail);
}

}  // namespace

const std::array<MetadataFieldRow, core::kImageMetadataFields.size()> kMetadataFieldTable =
    make_table();

const MetadataFieldRow* metadata_field_row(std::string_view key) {
  const auto it = std::ranges::find(kMetadataFieldTable, key, &MetadataFieldRow::key);
  // The pointer refers into the static table, so callers may keep it without owning it.
  return it == kMetadataFieldTable.end() ? nullptr : &*it;
}

void keep_first_value(std::map<std::string, std::string>& values, const std::string& key,
                      std::string_view value) {
  if (value.empty()) return;
  auto [it, inserted] = values.try_emplace(key, value);
  // try_emplace leaves an existing entry alone, so a key stored with an empty value has to be
  // filled here.
  if (!inserted && it->second.empty()) it->second = value;
}

void merge_metadata_field_set(MetadataFieldSet& into, const MetadataFieldSet& from) {
  for (const auto& [key, value] : from.values) keep_first_value(into.values, key, value);
  into.other_entries += from.other_entries;
  into.maker_notes = into.maker_notes || from.maker_notes;
  into.iptc_present = into.iptc_present || from.iptc_present;
  into.location_elsewhere = into.location_elsewhere || from.location_elsewhere;
  into.group_copies.insert(from.group_copies.begin(), from.group_copies.end());
  into.vendor_data = into.vendor_data || from.vendor_data;
  into.data_after_image = into.data_after_image || from.data_after_image;
}

std::vector<MetadataField> image_metadata_fields(const std::map<std::string, std::string>& values) {
  std::vector<MetadataField> fields;
  fields.reserve(kMetadataFieldTable.size());
  for (const MetadataFieldRow& row : kMetadataFieldTable) {
    MetadataField field{std::string(row.key), std::string(row.label), std::nullopt, row.can_set};
    // A missing key and an empty value both leave the field without a value, yet its row is still
    // returned.
    if (const auto it = values.find(field.key); it != values.end() && !it->second.empty()) {
      field.value = it->second;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

bool edits_touch_field(const core::MetadataEdits& edits, std::string_view key) {
  return edits.set.contains(std::string(key)) || edits.remove.contains(std::string(key));
}

bool edits_remove_field(const core::MetadataEdits& edits, std::string_view key) {
  const auto set = edits.set.find(std::string(key));
  // Setting a field to the empty string counts as removing it, so group copies are dropped in that
  // case too.
  return edits.remove.contains(std::string(key)) || (set != edits.set.end() && set->second.empty());
}

bool edits_remove_vendor_data(const core::MetadataEdits& edits) {
  return std::ranges::any_of(kGroupFields, [&](std::string_view key) { return edits_remove_field(edits, key); });
}

Result<std::string> parse_date_taken(std::string_view value, const std::filesystem::path& path) {
  auto canonical = core::canonical_date_taken(value);
  if (!canonical) return std::unexpected(date_taken_error(path));
  return std::move(*canonical);
}

Result<unsigned> parse_date_digits(std::string_view value, std::size_t begin, std::size_t end,
                                   const std::filesystem::path& path) {
  const auto number = core::date_taken_digits(value, begin, end);
  if (!number) return std::unexpected(date_taken_error(path));
  return *number;
}

Result<std::string> normalize_metadata_value(std::string_view key, std::string_view value,
                                             const std::filesystem::path& path) {
  if (key == "date_taken") return parse_date_taken(value, path);
  if (key != "keywords") return std::string(value);
  std::string joined;
  std::size_t start = 0;
  // The bound is inclusive because start may equal the size after a trailing comma; min turns npos
  // into the size, so the last piece sets start to size + 1 and ends the loop. For "a, ,b" the
  // pieces are "a", "" and "b", and the result is "a, b".
  while (start <= value.size()) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view piece =
        core::trim_unicode_white_space(value.substr(start, comma - start));
    if (!piece.empty()) {
      if (!joined.empty()) joined += ", ";
      joined += piece;
    }
    start = comma + 1;
  }
  return joined;
}

}  // namespace quorvanta::engines::image_metadata
