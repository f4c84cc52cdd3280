// The copy half of the move: an item that cannot be renamed into place is
// scanned, copied with every byte verified, published under a free name,
// finalized and only then removed at its source. Across volumes the copy is
// built in a private staging folder inside the destination and renamed into
// place; where renames cannot be trusted it is built under the free name.
//
// Runs on the job's pool worker with the job's tracker.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "engines/actions/moving/move_file_ops.h"
#include "engines/actions/moving/move_job_state.h"
#include "engines/actions/moving/move_manifest.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::actions {

inline constexpr std::size_t kCopyBufferSize = 65'536;

struct MovedItem {
  std::filesystem::path output;
  bool renamed = false;
};

// One copied entry: where it is and what it was right after it was written.
struct CopiedEntry {
  platform::EntryRoute route;
  platform::EntryMetadata identity;
};

// One element per manifest entry, in manifest order.
using CopiedTree = std::vector<CopiedEntry>;

core::Result<MovedItem> copy_selected_items(const core::IntakeRecord& item, const platform::EntryRoute& source,
                                            const platform::DirectoryRoute& destination, CopyReason reason,
                                            core::CollisionStyle style, core::JobContext& context,
                                            const std::shared_ptr<MoveFileOps>& ops, JobCreatedEntries& tracker);

// Appends `entry` and everything below it to `manifest`, every folder before
// its contents, children in listing order. Special files are left out (with
// a note); the job's entry, depth and byte limits are enforced as it goes.
core::Result<void> scan_move_source(const platform::EntryRoute& entry, const std::filesystem::path& relative,
                                    std::optional<std::size_t> parent, MoveManifest& manifest, MoveFileOps& ops,
                                    core::JobContext& context);

// Copies the scanned tree to `target`, creating everything exclusively and
// recording it in `tracker`. Each file is hashed as it is read, read back,
// and its source hashed again. With `staged`, the entries of that earlier
// copy are read instead of the originals and consumed as they are copied.
core::Result<CopiedTree> copy_move_tree(std::vector<MoveManifestEntry>& manifest, const CopiedTree* staged,
                                        const platform::EntryRoute& target, core::JobContext& context,
                                        const std::shared_ptr<MoveFileOps>& ops, JobCreatedEntries& tracker);

// The published entries of a staged copy renamed to `published_root`, each
// still the object that was staged.
core::Result<std::vector<platform::EntryRoute>> reopen_published_tree(const MoveManifest& manifest,
                                                                      const CopiedTree& staged,
                                                                      const platform::EntryRoute& published_root);

// Syncs the staged folders deepest first, then the staging folder.
platform::IoResult<void> sync_staged_tree(const MoveManifest& manifest, const CopiedTree& staged,
                                          const platform::DirectoryRoute& staging, MoveFileOps& ops,
                                          MoveJobState& state);

}  // namespace quorvanta::engines::actions
