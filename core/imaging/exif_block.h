// The strict EXIF/TIFF block parser: header, image file directories and
// entries, checked so that every directory is reached once, every value lies
// inside the block and no directory repeats a tag. The orientation and
// date-taken readers and the metadata stores all read through it.
// Pure functions over borrowed bytes; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core {

inline constexpr std::string_view kExifProcessOperation = "process image tool";
inline constexpr std::size_t kExifMaxDirectories = 32;
inline constexpr std::size_t kExifMaxEntries = 4096;
inline constexpr std::size_t kExifMaxOffsets = 1'000'000;

inline constexpr std::uint16_t kExifTypeByte = 1;
inline constexpr std::uint16_t kExifTypeAscii = 2;
inline constexpr std::uint16_t kExifTypeShort = 3;
inline constexpr std::uint16_t kExifTypeLong = 4;
inline constexpr std::uint16_t kExifTypeUndefined = 7;
inline constexpr std::uint16_t kExifTypeIfd = 13;

inline constexpr std::uint16_t kTagSubIfds = 330;
inline constexpr std::uint16_t kTagExifPointer = 34665;
inline constexpr std::uint16_t kTagGpsPointer = 34853;
inline constexpr std::uint16_t kTagInteropPointer = 40965;

// One 12-byte directory entry: tag, type and count in native order, the value
// field as its four raw bytes in the block's byte order. `field_offset` is
// where those four bytes stand in the parsed block (0 for a new entry).
struct ExifEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::array<std::uint8_t, 4> value_field{};
  std::uint32_t field_offset = 0;
  bool operator==(const ExifEntry&) const = default;
};

// A parsed block. Borrows `bytes`: it must outlive the block.
struct ExifBlock {
  std::string_view bytes;
  bool little_endian = true;
  std::vector<ExifEntry> ifd0;
  std::vector<ExifEntry> exif;
  std::vector<ExifEntry> gps;
  std::vector<ExifEntry> other;  // every other directory, by ascending offset
  std::uint32_t ifd0_next = 0;
  std::uint32_t exif_next = 0;
  std::uint32_t ifd0_offset = 0;
  std::uint32_t exif_offset = 0;          // 0: no Exif directory
  std::uint32_t gps_offset = 0;           // 0: no GPS directory
  std::vector<std::uint32_t> directories;  // every directory reached, ascending
  std::filesystem::path path;
};

// The unit size of an EXIF type (1..13), 0 for any other type.
std::size_t exif_type_size(std::uint16_t type);

// Parses and validates `bytes`. Errors: EncodeFailed, "process image tool", `path`.
Result<ExifBlock> parse_exif_block(std::string_view bytes, const std::filesystem::path& path);

// The entry's value: inline from the value field or the slice at its offset.
Result<std::string_view> exif_entry_value(const ExifBlock& block, const ExifEntry& entry);

// The value of IFD0's first entry with `tag`, or none.
Result<std::optional<std::string_view>> find_ifd0_value(const ExifBlock& block, std::uint16_t tag);

// The directory offset an entry of type LONG or IFD and count 1 holds.
Result<std::uint32_t> read_exif_pointer(const ExifBlock& block, const ExifEntry& entry);

// The offsets or byte counts a SHORT, LONG or IFD entry holds, widened to 32 bits.
Result<std::vector<std::uint32_t>> read_exif_offsets(const ExifBlock& block, const ExifEntry& entry);

// Numbers in the block's byte order; `at` must leave room for them.
std::uint16_t exif_u16(const ExifBlock& block, std::string_view bytes, std::size_t at);
std::uint32_t exif_u32(const ExifBlock& block, std::string_view bytes, std::size_t at);

// The EXIF orientation (1..8) of a TIFF-structured EXIF block ("II*\0" or
// "MM\0*" first); 1 when absent or when the block does not parse.
std::uint8_t exif_orientation(std::span<const std::uint8_t> tiff_block);

// The first string of DateTimeOriginal (tag 0x9003 of the Exif directory) of
// a TIFF-structured EXIF block, when it is an ASCII value that is valid UTF-8;
// nothing when absent or when the block does not parse.
std::optional<std::string> exif_date_taken(std::span<const std::uint8_t> tiff_block);

}  // namespace quorvanta::core
