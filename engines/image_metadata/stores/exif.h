// EXIF blocks and whole TIFF files as a metadata store: the eight fields read
// out of the directories the strict parser (core/imaging/exif_block.h) gives,
// and an append-only rewrite that leaves every kept value and directory at its
// offset, then zeroes the bytes that only superseded values and directories
// used. A removed group also takes the entries that hold copies of its data
// (the maker note among them), in the thumbnail's directory too. Pure
// functions over bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/imaging/exif_block.h"
#include "engines/image_metadata/stores/fields.h"

namespace quorvanta::engines::image_metadata {

using core::ExifBlock;
using core::ExifEntry;

// A little-endian header whose IFD0 at offset 8 has no entries: the block a
// container without EXIF receives before its rewrite.
inline constexpr std::string_view EMPTY_EXIF_BLOCK{"II\x2A\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                                                   14};

inline constexpr std::size_t kExifValueLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kExifBlockLimit = 16 * 1024 * 1024;

// The field key an EXIF tag carries, or empty for a tag that is no field tag.
std::string_view exif_field_of_tag(std::uint16_t tag);

// The eight fields, the count of other entries and the maker-note flag.
Result<MetadataFieldSet> read_exif_fields(const ExifBlock& block);

// The block (with `tiff_mode`: the whole TIFF file) with `edits` applied.
// Errors: EncodeFailed, "process image tool"; XP characters above U+FFFF:
// InvalidOptions, "edit image metadata".
Result<std::string> rewrite_exif_block(const ExifBlock& block, const core::MetadataEdits& edits,
                                       bool tiff_mode);

// The IPTC block IFD0's first tag 33723 holds, in byte-stream order, or none.
Result<std::optional<std::string>> read_tiff_iptc_block(const ExifBlock& block);

// `offset` as a 32-bit block offset, or "TIFF exceeds offset range".
Result<std::uint32_t> checked_exif_offset(std::uint64_t offset, const std::filesystem::path& path);

// Appends `value` (at an even offset; inline when at most 4 bytes) and
// returns the entry that refers to it.
Result<ExifEntry> append_exif_value(std::string& out, const ExifBlock& block, std::uint16_t tag,
                                    std::uint16_t type, std::string_view value);

// Writes `entries` sorted by tag as a directory at the next even offset of
// `out` and returns its offset.
Result<std::uint32_t> write_exif_directory(std::string& out, const ExifBlock& block,
                                           std::vector<ExifEntry> entries, std::uint32_t next);

// One strip or tile of a TIFF file.
struct ImageSegment {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  bool operator==(const ImageSegment&) const = default;
};

// IFD0's strips, then its tiles, each checked to lie inside the file.
Result<std::vector<ImageSegment>> collect_tiff_image_segments(const ExifBlock& block);

}  // namespace quorvanta::engines::image_metadata
