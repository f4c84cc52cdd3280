// Pages documents through the document helper. Reading: the document (one
// file, or a package folder) is copied under budgets and identity checks into
// a private folder, and the helper turns the copy into Markdown; the helper
// never sees the user's file itself.
//
// Everything runs on the job's worker; the helper is a child process waited
// for with the job's remaining time and cancellation flag. The private folder
// is removed before the call returns, whatever the outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/engine/engine.h"
#include "platform/files/route.h"

namespace quorvanta::engines::documents {

inline constexpr std::uint64_t kPagesSnapshotCap = 536870912;  // 512 MiB
inline constexpr std::uint64_t kPagesEntryLimit = 10000;
inline constexpr unsigned kPagesDepthLimit = 8;

struct PagesMarkdown {
  std::string markdown;
  core::dochelper::Omissions omissions;
};

// What one package copy may still take.
struct PackageSnapshotBudget {
  std::uint64_t bytes_left = 0;
  std::uint64_t entries_left = kPagesEntryLimit;
};

// The Markdown of the job's Pages source, at most `text_limit` bytes; the
// helper's warnings, but "Pictures were not included", become notes.
core::Result<PagesMarkdown> read_pages_via_helper(const std::filesystem::path& helper, const core::PlannedJob& job,
                                                  core::JobContext& context, std::uint64_t text_limit);

// Copies an open file into the new file `target` in 64 KiB blocks, taking
// its size off `bytes_left`.
core::Result<void> copy_pages_file(int source, const std::filesystem::path& target, std::uint64_t& bytes_left,
                                   const std::filesystem::path& path, const core::JobContext& context);

// Copies the folder `route` (at `depth` below the package) into the existing
// folder `target`, entry by entry, under `budget`. Links are not followed.
core::Result<void> snapshot_pages_package(const platform::DirectoryRoute& route, const std::filesystem::path& target,
                                          unsigned depth, PackageSnapshotBudget& budget,
                                          const std::filesystem::path& path, const core::JobContext& context);

}  // namespace quorvanta::engines::documents
