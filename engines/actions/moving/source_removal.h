// The guards around the one destructive step of a move by copying: checking
// the whole source tree before anything is removed, removing the originals
// deepest first with a last check of each entry and of its published copy,
// and re-reading a scanned tree while it is copied.
//
// Runs on the job's pool worker; keeps no state beyond one call.
#pragma once

#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "engines/actions/moving/move_file_ops.h"
#include "engines/actions/moving/move_manifest.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::actions {

// Why an original was kept behind its published copy, as the note "Copied to
// ...; the original was kept because <reason>." says it.
std::string kept_original_reason(const core::Error& error);

// A regular file whose digest was taken within 2 s of its modification time
// could have changed unnoticed by the time stamp: it is hashed again and
// must still match. Answers whether the file is unchanged (true when the
// rule does not apply).
core::Result<bool> rehash_matches(const MoveManifestEntry& entry, core::JobContext& context);

// Fails when any entry changed, is immutable or append-only, lies on another
// mount, or may not be removed by this process. Removes nothing.
core::Result<void> preflight_source_deletion(const MoveManifest& manifest, core::JobContext& context,
                                             MoveFileOps& ops);

// Removes the originals, last manifest entry first. Every failure becomes a
// note; the item stays moved, its output being the published copy.
void remove_moved_sources(const MoveManifest& manifest, const platform::EntryRoute& published_root,
                          const std::vector<platform::EntryRoute>& published,
                          const std::vector<platform::EntryMetadata>& published_manifest,
                          core::JobContext& context, MoveFileOps& ops, bool rename_keeps_identity);

// Every entry must still be as scanned.
core::Result<void> recheck_move_sources(const MoveManifest& manifest, core::JobContext& context, MoveFileOps& ops);

}  // namespace quorvanta::engines::actions
