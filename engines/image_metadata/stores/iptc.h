// IPTC IIM datasets and the Photoshop image resources that carry them. One
// parser reads a block and, given edits, also rewrites it without the datasets
// of every edited or removed field; IPTC is never written. Pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engines/image_metadata/stores/fields.h"

namespace quorvanta::engines::image_metadata {

inline constexpr std::size_t kIptcBlockLimit = 16 * 1024 * 1024;

struct IptcBlock {
  std::string bytes;  // the rewritten block; the input's content when nothing was dropped
  std::map<std::string, std::string> values;
  std::uint64_t other_entries = 0;
  bool iptc_present = false;
  bool location_elsewhere = false;
  std::set<std::string> group_copies;  // as in MetadataFieldSet
  bool operator==(const IptcBlock&) const = default;
};

// Reads an IPTC IIM block; with `edits`, also leaves out every dataset of a
// field the edits touch, and the places and digital creation times when the
// edits remove the location or the date taken. Errors: EncodeFailed,
// "process image tool", `path`.
Result<IptcBlock> parse_iptc(std::string_view block, const core::MetadataEdits* edits,
                             const std::filesystem::path& path);

// parse_iptc without edits, as a field set (values, other entries, presence).
Result<MetadataFieldSet> read_iptc_block(std::string_view block,
                                         const std::filesystem::path& path);

// parse_iptc with edits: only the new block.
Result<std::string> rewrite_iptc_block(std::string_view block, const core::MetadataEdits& edits,
                                       const std::filesystem::path& path);

// Reads a Photoshop image-resource block (with or without the
// "Photoshop 3.0" header); with `edits`, rewrites its IPTC resource and drops
// the IPTC digest, and drops its copies of the EXIF and XMP blocks when the
// edits remove a key of kGroupFields. `bytes` of the result is the new
// resource block.
Result<IptcBlock> parse_photoshop_resources(std::string_view block,
                                            const core::MetadataEdits* edits,
                                            const std::filesystem::path& path);

}  // namespace quorvanta::engines::image_metadata
