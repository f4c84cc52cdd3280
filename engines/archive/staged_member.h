// Staging of extracted members: every member any archive reader decodes goes
// through stage_archive_member, which checks and registers its name, skips
// links and special files (reading their data to the end), writes files and
// folders into the job's staging folder with safe modes and exact times, and
// attaches the content check the framework runs before publication. Without
// a staging folder (verification, listing) nothing is written and only the
// member list is kept.
//
// An ExtractionContext belongs to the one thread of its pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "core/output/staged_output.h"
#include "core/output/staged_writeback.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/guarded_readers.h"
#include "engines/archive/member_registry.h"
#include "engines/archive/staged_metadata.h"

namespace quorvanta::engines::archive {

// One member as extracted, verified or listed for compression.
struct StagedMember {
  std::string name;  // relative, "/"-separated, no leading or trailing slash
  std::int64_t mtime_seconds = 0;
  std::uint32_t mtime_nanos = 0;
  std::uint64_t size = 0;  // payload bytes, 0 for a folder
  std::uint32_t crc32 = 0;  // 0 when not computed
  std::uint32_t mode = 0;
  bool is_directory = false;

  bool operator==(const StagedMember&) const = default;
};

// A member that was not extracted, and why ("symlink", "fifo", ...).
struct SkippedMember {
  std::string name;
  std::string kind;
};

using SkippedMemberReporter =
    std::function<void(const std::filesystem::path& display_path, const SkippedMember& member)>;

struct ExtractionContext {
  std::vector<StagedMember> members;
  std::filesystem::path display_path;
  ArchiveBudget budget;
  SkippedMemberReporter skipped_reporter;  // may be empty
  core::StagedOutputs* staging_root = nullptr;  // null: nothing is written
  MemberRegistry registry;
  DirectoryMap directories;
  SharedCounter encoded_counter;  // may be null
  SharedCounter decoded_total;    // may be null
  bool rename_on_collision = false;
  bool checksum_payloads = false;
  // The folders this pass creates members in, made on the first member.
  std::optional<StagedFolderChain> folders;
  // Starts the writeback of each finished file while the next are staged;
  // made on the first file. Declared last: its helper stops first.
  std::unique_ptr<core::StagedWriteback> writeback;
};

// Stages one member whose decoded payload `payload` yields. `kind` is the
// reader's kind text; only "file" and "directory" are extracted.
core::Result<void> stage_archive_member(ExtractionContext& context, std::string_view raw_name,
                                        std::string_view kind, std::uint64_t declared_size,
                                        std::uint32_t mode, std::int64_t mtime_seconds,
                                        std::uint32_t mtime_nanos, core::ByteReader& payload);

void record_staged_member(ExtractionContext& context, StagedMember member);

}  // namespace quorvanta::engines::archive
