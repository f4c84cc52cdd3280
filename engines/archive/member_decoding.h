// Member decoding: a ZIP, 7Z or plain TAR archive, or one already decoded
// file, turned member by member into staged members through
// stage_archive_member. Extraction passes a staging root; verification
// passes none and keeps only the member list. Also the ZIP and 7Z rules for
// a member's kind, mode and time.
//
// A pass runs on the calling thread, except that a conversion's ZIP members
// (staged into a working copy, with the steady clock) are decoded and
// written by up to four workers while the calling thread checks and
// registers them in order, and a TAR archive's files are written as
// tar_stream.h says; both use the workers and in-order queue of
// staging_pool.h. Nothing of a pass outlives the call but the member list
// (and, on failure, what was already staged, which the framework removes
// with the staging folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/zip_entry_reader.h"
#include "core/error/result.h"
#include "core/output/staged_output.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/staged_member.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;

struct MemberKindMode {
  std::string kind;  // "file", "directory", "symlink", "fifo", "device", ...
  std::uint32_t mode = 0;
  bool operator==(const MemberKindMode&) const = default;
};

struct MemberTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const MemberTime&) const = default;
};

// Kind and mode of a ZIP entry from its external attributes, its host
// system and its name.
MemberKindMode zip_member_kind_mode(std::uint32_t external_attributes, std::uint8_t host,
                                    std::string_view name);

// Kind and mode of a 7Z entry from its Windows attributes (if any).
MemberKindMode seven_zip_member_kind_mode(std::optional<std::uint32_t> attributes, bool anti,
                                          bool directory);

// A FILETIME as Unix time; times before 1970 become the epoch and set the
// budget's clamped-time flag.
MemberTime filetime_to_unix(std::uint64_t filetime, const ArchiveBudget& budget);

// A ZIP entry's modification time: the NTFS time, the extended timestamp,
// or the MS-DOS date and time read as UTC.
MemberTime zip_member_time(const core::ZipEntryInfo& entry, const ArchiveBudget& budget);

// The member name of a single compressed file: the display path's file name
// without its last extension; none when the path ends in no file name.
std::optional<std::string> single_member_name(const std::filesystem::path& display_path);

// Decodes the archive open on `fd` of kind "zip", "7z", "7z_structure",
// "tar" or "single" (then `fd` holds the one decoded member, which gets
// `single_time` as its time). Positions `fd` itself. `member_staged`, when
// given, is told of each member in order once it is staged.
core::Result<std::vector<StagedMember>> decode_archive_members(
    int fd, std::string_view kind, const std::filesystem::path& display_path,
    std::int64_t single_time, const ArchiveBudget& budget, core::StagedOutputs* staging_root,
    SkippedMemberReporter skipped_reporter,
    std::function<void(const StagedMember&)> member_staged = {},
    const ZipDirectorySummary* zip_directory = nullptr);

}  // namespace quorvanta::engines::archive
