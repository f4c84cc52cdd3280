// Services the duplicates window uses after a scan: a fresh intake snapshot
// of a file about to be moved, and putting one moved photo back under its
// former name after checking that it is still the very file that was moved
// and that the old place is free. Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/intake/intake_record.h"

namespace quorvanta::duplicates {

// The window's record of one moved photo.
struct MovedPhoto {
  std::filesystem::path former_path;
  std::filesystem::path current_path;
  std::uint64_t device = 0;
  std::string inode;  // hexadecimal
  std::uint64_t size = 0;
};

// 0 put back; 1 something else stands at the former path; 2 the moved copy
// is gone or is another file now; 3 the former folder is gone; 4 moving back
// is not supported there.
enum class PutBackStatus : std::uint8_t { PutBack = 0, FormerPathTaken = 1, CopyChanged = 2, FolderGone = 3,
                                          Unsupported = 4 };

std::expected<core::IntakeRecord, std::string> duplicates_inspect_move_source(const std::filesystem::path& path);

std::expected<PutBackStatus, std::string> duplicates_revalidate_entry(const MovedPhoto& moved);

// Hexadecimal digits (either case) after an optional "+", at most 128 bits.
std::optional<platform::FileId> parse_inode_text(std::string_view text);

}  // namespace quorvanta::duplicates
