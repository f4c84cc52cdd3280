// The duplicates list in CSV form: one row per path of every group member,
// with what happened to each file. Every field is quoted; fields a
// spreadsheet would evaluate get an apostrophe in front; rows end in CR LF.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "duplicates/duplicate_types.h"

namespace quorvanta::duplicates {

enum class OutcomeKind : std::uint8_t {
  MovedToTrash,
  MovedToFolder,
  Moved,
  SkippedChanged,
  SkippedKeeperChanged,
  SkippedNoTrash,
  SkippedCanceled,
  SkippedOther,
  PutBack,
};

struct FileOutcome {
  std::filesystem::path path;  // as scanned
  OutcomeKind kind = OutcomeKind::Moved;
  std::filesystem::path new_path;  // MovedToFolder
  std::string text;                // SkippedOther
};

// The twelve column names, in order.
inline constexpr std::array<std::string_view, 12> kCsvColumns = {
    "group", "kind", "keeper", "path", "size", "dimensions", "format", "date_taken", "sha256", "similarity",
    "action", "outcome"};

std::string duplicates_report_csv(std::span<const DuplicateGroup> exact_groups,
                                  std::span<const DuplicateGroup> similar_groups,
                                  std::span<const FileOutcome> outcomes);

// One field as written: quoted, quotes doubled, formula starts guarded.
std::string csv_field(std::string_view text);

// The path's bytes with each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

}  // namespace quorvanta::duplicates
