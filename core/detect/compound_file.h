// A bounded reader of compound files (the OLE2 structured storage of DOC, XLS
// and PPT files), just far enough to tell which streams the root storage
// holds, and the record layouts (header, directory entry) that every walk of
// a compound file reads through.
//
// Every byte it reads counts against a read budget; chains and directory trees
// that loop are refused, never followed forever. Stateless; safe on any
// thread (each call reads its own file).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/detect/detection_file.h"

namespace quorvanta::core {

inline constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
inline constexpr std::size_t kCompoundHeaderBytes = 512;
inline constexpr std::size_t kCompoundHeaderDifatSlots = 109;
inline constexpr std::size_t kCompoundDirectoryEntryBytes = 128;
inline constexpr std::uint32_t kCompoundEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kCompoundNoStream = 0xFFFFFFFF;
inline constexpr std::uint8_t kCompoundTypeStream = 2;
inline constexpr std::uint8_t kCompoundTypeRoot = 5;

// The header fields (little-endian, at their fixed offsets). The signature is
// not checked here.
struct CompoundHeader {
  std::uint16_t major_version = 0;      // 26
  std::uint16_t byte_order = 0;         // 28
  std::uint16_t sector_shift = 0;       // 30
  std::uint32_t directory_sectors = 0;  // 40
  std::uint32_t fat_sectors = 0;        // 44
  std::uint32_t first_directory_sector = 0;  // 48
  std::uint32_t first_mini_fat_sector = 0;   // 60
  std::uint32_t mini_fat_sectors = 0;        // 64
  std::uint32_t first_difat_sector = 0;      // 68
  std::uint32_t difat_sectors = 0;           // 72
  std::array<std::uint32_t, kCompoundHeaderDifatSlots> difat{};  // 76
};

// `header` holds at least 512 bytes.
CompoundHeader parse_compound_header(std::string_view header);

// One 128-byte directory entry.
struct CompoundDirectoryEntry {
  std::string_view name;        // the 64 name bytes, UTF-16LE
  std::uint16_t name_bytes = 0;  // terminator included
  std::uint8_t type = 0;         // 0 unallocated, 1 storage, 2 stream, 5 root
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t child = 0;
  std::uint32_t start_sector = 0;
  std::uint64_t stream_size = 0;
};

// `entry` holds at least 128 bytes; the answer points into it.
CompoundDirectoryEntry parse_compound_directory_entry(std::string_view entry);

enum class CompoundLookup : std::uint8_t {
  Found,           // the root storage holds a stream of that name
  Missing,         // the file parses and holds no such stream
  NotParsed,       // not a well-formed compound file
  BudgetExceeded,  // answering would read more than the budget allows
};

// Whether the root storage of the compound file of `file_size` bytes holds a
// stream named `stream_name` (compared without regard to ASCII case, as
// compound files compare names). Read failures count as NotParsed.
CompoundLookup compound_root_has_stream(DetectionFile& file, std::uint64_t file_size,
                                        std::string_view stream_name,
                                        std::uint64_t read_budget);

}  // namespace quorvanta::core
