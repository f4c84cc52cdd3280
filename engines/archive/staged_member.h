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
#include "engines/archive/member_copy.h"
#include "engines/archive/member_registry.h"
#include "engines/archive/member_validator.h"
#include "engines/archive/staged_metadata.h"
#include "engines/archive/zip_directory_check.h"
#include "platform/files/unique_fd.h"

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
  bool case_rules_known = false;  // the registry's case rule is the staging folder's
  std::size_t name_max = 255;     // the staging folder's longest name, in bytes
  bool checksum_payloads = false;
  // A ZIP's directory summary, when the index already read it from this
  // open file.
  const ZipDirectorySummary* zip_directory = nullptr;
  // The folders this pass creates members in, made on the first member.
  std::optional<StagedFolderChain> folders;
  // Told of each member once it is staged and recorded (may be empty).
  std::function<void(const StagedMember&)> member_staged;
  // Starts the writeback of each finished file while the next are staged;
  // made on the first file. Declared last: its helper stops first.
  std::unique_ptr<core::StagedWriteback> writeback;
};

// Stages one member whose decoded payload `payload` yields. `kind` is the
// reader's kind text; only "file" and "directory" are extracted.
//
// It runs the three steps below in turn. A pass that stages members on
// several threads runs the first and last on the pass's thread, in member
// order, and only write_member_data elsewhere.
core::Result<void> stage_archive_member(ExtractionContext& context, std::string_view raw_name,
                                        std::string_view kind, std::uint64_t declared_size,
                                        std::uint32_t mode, std::int64_t mtime_seconds,
                                        std::uint32_t mtime_nanos, core::ByteReader& payload);

// What staging does with one member once its name is accepted.
struct MemberPlan {
  enum class Kind : std::uint8_t { File, Directory, Skipped, Drained };
  Kind kind = Kind::File;
  std::string name;  // as registered
  bool is_directory = false;
  std::uint64_t declared_size = 0;
  std::uint32_t mode = 0;  // the safe mode
  std::int64_t mtime_seconds = 0;
  std::uint32_t mtime_nanos = 0;
  bool checksum = false;  // Drained: whether the bytes are checksummed
  // File: its folder (borrowed from the pass, or owned_folder), its name
  // there, its full staged path and the cell of its content check.
  int folder_fd = -1;
  platform::UniqueFd owned_folder;
  std::string leaf;
  std::filesystem::path full;
  std::shared_ptr<ChecksumCell> cell;
};

// The name checked, normalised and registered; a skipped member reported;
// a folder made, or a file's folder made and its name entered in the
// staging manifest. Nothing of the data is read.
core::Result<MemberPlan> plan_archive_member(ExtractionContext& context, std::string_view raw_name,
                                            std::string_view kind, std::uint64_t declared_size,
                                            std::uint32_t mode, std::int64_t mtime_seconds,
                                            std::uint32_t mtime_nanos);

// The member's data read from `guarded` to its end: a file created and
// written with its mode and time (and handed to `writeback` when given),
// other members' data read and dropped. Touches only the plan, the file and
// the budget's shared parts, so it may run on any thread.
core::Result<CopiedData> write_member_data(const MemberPlan& plan, core::ByteReader& guarded,
                                           const std::filesystem::path& display,
                                           const ArchiveBudget& member_budget,
                                           std::unique_ptr<core::StagedWriteback>* writeback);

// A File plan's file created empty, and once its data is written, its mode
// and time set and its checksum kept for the content check. Either may run
// on any thread.
core::Result<platform::UniqueFd> create_member_file(const MemberPlan& plan);
core::Result<void> seal_member_file(const MemberPlan& plan, int fd, const CopiedData& copied);

// The length checks of the data written, then the member recorded.
core::Result<void> finish_archive_member(ExtractionContext& context, const MemberPlan& plan,
                                         const CopiedData& copied);

void record_staged_member(ExtractionContext& context, StagedMember member);

}  // namespace quorvanta::engines::archive
