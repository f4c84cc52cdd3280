// The last steps before a copied item's original may go: every published
// entry gets its original's metadata and extended attributes, everything is
// made durable, the copy is checked once more and the originals are checked
// for removal. Changes nothing at the source.
//
// Runs on the job's pool worker.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "engines/actions/moving/move_file_ops.h"
#include "engines/actions/moving/move_job_state.h"
#include "engines/actions/moving/move_manifest.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::actions {

// One copied item after its publication.
struct PublishedCopy {
  const MoveManifest& manifest;
  // One published entry per manifest entry, in the same order.
  const std::vector<platform::EntryRoute>& published;
  // Staging folders whose sync failed during the copy.
  std::vector<std::filesystem::path> failed_staging_syncs;
  platform::EntryRoute source;
  platform::EntryRoute published_root;
  platform::DirectoryRoute destination;
};

// On success, whether renames keep identity on the source's volume (the
// removal of the originals needs it). `published_manifest` receives the
// published entries' metadata as read back.
core::Result<bool> finalize_published_copy(const PublishedCopy& copy, core::JobContext& context,
                                           const std::shared_ptr<MoveFileOps>& ops,
                                           const std::shared_ptr<MoveJobState>& state,
                                           std::vector<platform::EntryMetadata>& published_manifest);

// Gives every entry of `copied` (one per manifest entry, in its order) its
// original's mode, owner and times, folders last so that filling them does
// not disturb their restored times.
core::Result<void> apply_original_metadata(const std::vector<MoveManifestEntry>& manifest,
                                           const std::vector<platform::EntryRoute>& copied, core::JobContext& context,
                                           MoveFileOps& ops);

// Checks a finished copy against the scan: kinds, link targets and the
// digests of regular files.
core::Result<void> reverify_copied_tree(const std::vector<MoveManifestEntry>& manifest,
                                        const std::vector<platform::EntryRoute>& copied, core::JobContext& context);

}  // namespace quorvanta::engines::actions
