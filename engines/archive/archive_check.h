// The checks every archive the engine writes passes before publication: the
// staged archive is read back with the engine's own readers (no staging
// folder) and its member list compared with the list it was written from.
// - compressed-archive check (7Z, TAR.GZ/XZ/ZST of creation): both lists
//   sorted by name; names, kinds and sizes, CRC-32s with the full check, and
//   for 7Z also safe modes and exact times;
// - conversion check (ZIP, TAR, TAR.GZ): in order, every field exactly;
// - ZIP check of creation: validate_compressed_zip.
// A check holds a budget copy and the shared member list and runs once, on
// the thread the framework validates on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/output/output_validator.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/staged_member.h"

namespace quorvanta::engines::archive {

enum class ArchiveCheckKind : std::uint8_t { Conversion, CompressedArchive, Zip };

inline constexpr std::string_view kCompressedMismatchText =
    "archive entry list, sizes or CRCs differ";
inline constexpr std::string_view kRepackedMismatchText =
    "output archive names, types, sizes, CRC-32, modes or modification times differ from input";

// The decoded size a TAR of `members` is expected to have, for progress.
std::uint64_t tar_size_estimate(const std::vector<StagedMember>& members, bool pax_times);

core::Result<void> verify_compressed_archive(int fd, std::string_view format,
                                             const std::filesystem::path& display_path,
                                             const std::vector<StagedMember>& expected,
                                             const ArchiveBudget& budget, bool full_check);

core::Result<void> verify_repacked_archive(int fd, std::string_view format,
                                           const std::filesystem::path& display_path,
                                           const std::vector<StagedMember>& expected,
                                           const ArchiveBudget& budget);

// The check as the framework runs it: a fresh progress tracker over the
// callback, the check proper, then exactly 1.0.
core::CustomWithProgressValidator attach_archive_check(
    ArchiveCheckKind kind, const ArchiveBudget& budget, std::string format,
    std::shared_ptr<const std::vector<StagedMember>> members, std::uint64_t byte_total,
    bool full_check);

}  // namespace quorvanta::engines::archive
