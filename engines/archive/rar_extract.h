// RAR extraction through the system's bsdtar: the engine's own header walk
// lists what the archive declares, bsdtar re-packs the archive (given on
// its standard input) as a pax stream, the engine's TAR reader stages that
// stream under every TAR rule, and the staged members are compared with the
// declared ones. RAR data is never decoded in this process.
//
// One call runs on the job's worker thread; the consumer of bsdtar's output
// runs inside the streaming runner's call on that same thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/output/staged_output.h"
#include "core/subprocess/stream_runner.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/bsdtar_tool.h"
#include "engines/archive/rar_headers.h"
#include "engines/archive/staged_member.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kBsdtarMemoryLimit = 1ull << 30;
inline constexpr std::string_view kRarTooLongText = "Reading this RAR archive took too long.";
inline constexpr std::string_view kRarMemoryText =
    "Reading this RAR archive needs more memory than Quorvanta allows.";

// Extracts the RAR archive open on `fd` into `staging_root` and answers the
// staged members. The descriptor is read, sought and duplicated.
core::Result<std::vector<StagedMember>> read_rar_via_bsdtar(const BsdtarTool& tool, int fd,
                                                            const std::filesystem::path& display_path,
                                                            const ArchiveBudget& budget,
                                                            core::StagedOutputs* staging_root,
                                                            SkippedMemberReporter skipped_reporter);

// The declared members against the staged ones: special members must be
// exactly the skipped ones, the rest pair up in order by size, folder flag
// and (for files with one) CRC-32.
core::Result<void> compare_rar_members(std::span<const RarMember> expected,
                                       std::span<const StagedMember> staged, std::uint64_t skipped,
                                       const std::filesystem::path& display_path);

// A failed bsdtar run as the engine's Error.
core::Error map_bsdtar_failure(const std::filesystem::path& display_path, core::StreamFailure failure);

}  // namespace quorvanta::engines::archive
