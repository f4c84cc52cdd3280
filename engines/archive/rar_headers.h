// The RAR header walk: every block header of a RAR 1.5-4.x or RAR 5.0
// archive is read and its CRC-32 checked, encrypted and multi-part archives
// are refused, and the members the archive declares are listed, all within
// the job's budget. Data areas are passed over, never read; RAR data is never
// decoded here. Pure functions over a borrowed descriptor; one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

inline constexpr std::string_view kRarEncryptedText = "Encrypted RAR archives aren't supported";
inline constexpr std::string_view kRarMultiPartText = "Multi-part RAR archives aren't supported";

// One member a file header declares, in archive order.
struct RarMember {
  std::uint32_t crc_present = 0;  // 0 or 1
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // unpacked
  bool is_dir = false;
  bool is_special = false;  // link, device, FIFO or redirection: never extracted

  bool operator==(const RarMember&) const = default;
};

// The first `count` characters of a UTF-8 text (never cut inside a sequence).
std::string_view first_characters(std::string_view text, std::size_t count);

// DecodeFailed "Couldn't read this RAR archive: " and the first line of
// `text` (without a trailing carriage return), cut to 200 characters.
core::Error rar_error(const std::filesystem::path& path, std::string_view text);

// Walks every header of the RAR archive open on `fd` (from offset 0) and
// answers the members it declares. The descriptor's offset is not used.
core::Result<std::vector<RarMember>> read_rar_headers(int fd, const std::filesystem::path& path,
                                                      const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
