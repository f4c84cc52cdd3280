/*
 * Finishes a copied item at its destination and checks it before its original may be removed.
 * Metadata is restored first, then the copy is read back, compared with the manifest and synced,
 * and the checks of the source and of the extended attributes come after that. The manifest and
 * the published routes are parallel lists: the same index means the same entry in both. The first
 * failure reported ends the work with an error, and success tells the caller how the original can
 * be removed.
 */
#include "engines/actions/moving/move_publication.h"

#include <string>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/hash/sha256_exact.h"
#include "engines/actions/moving/move_driver.h"
#include "engines/actions/moving/source_removal.h"
#include "platform/files/route_io.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;
using platform::EntryKind;
using platform::EntryMetadata;
using platform::EntryRoute;

namespace {

core::Result<void> sync_into_state(platform::IoResult<bool> synced, MoveJobState& state, std::string_view operation,
                                   const fs::path& path) {
  if (!synced) return std::unexpected(core::error_from_io(operation, path, synced.error(), true));
  // The flag is only ever switched on here, so one standard sync marks the whole job.
  state.standard_sync_used |= *synced;
  return {};
}

// Trailing NUL bytes are cut off before the names are joined, so they do not end up in the note
// shown to the user.
std::string attribute_names(const std::vector<std::string>& names) {
  std::string joined;
  for (std::string name : names) {
    while (!name.empty() && name.back() == '\0') name.pop_back();
    if (!joined.empty()) joined += ", ";
    joined += core::utf8_lossy(name);
  }
  return joined;
}

// Targets that differ just in repeated slashes count as equal, such as "dir//x" and "dir/x".
bool same_link_target(const std::string& now, const std::string& recorded) {
  if (now == recorded) return true;
  const fs::path a(now), b(recorded);
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

core::Result<void> reverify_copied_tree(const std::vector<MoveManifestEntry>& manifest,
                                        const std::vector<EntryRoute>& copied, core::JobContext& context) {
  // Pairs are formed by index and the shorter list sets the end, so surplus entries go unchecked
  // here. finalize_published_copy rules out unequal lengths beforehand.
  const std::size_t count = std::min(manifest.size(), copied.size());
  for (std::size_t i = 0; i < count; ++i) {
    QV_TRY(core::check_job_deadline(context));
    const MoveManifestEntry& entry = manifest[i];
    const fs::path shown = platform::route_display_path(copied[i]);
    auto metadata = platform::route_entry_metadata(copied[i]);
    if (!metadata) return std::unexpected(core::error_from_io("inspect copied entry", shown, metadata.error(), true));
    if (metadata->kind != entry.metadata.kind) {
      return std::unexpected(
          core::error_new(core::ErrorKind::ValidationFailed, "verify copied type", shown, "entry type differs"));
    }
    if (metadata->kind == EntryKind::Symlink) {
      auto target = platform::route_read_link(copied[i]);
      // A target that cannot be read, or that the scan did not record, counts as different.
      if (!target || !entry.link_target || !same_link_target(*target, *entry.link_target)) {
        return std::unexpected(
            core::error_new(core::ErrorKind::ValidationFailed, "verify copied link", shown, "link target differs"));
      }
    } else if (metadata->kind == EntryKind::RegularFile && entry.sha256) {
      // The size from the scan is passed along with the copy, and the callback lets the deadline
      // stop the hashing of a large file partway. Folders, and files without a recorded digest,
      // are compared by type alone.
      const core::Sha256Digest digest = QV_TRY(core::sha256_file_exact(
          copied[i], entry.metadata.size, [&context] { return core::check_job_deadline(context); }));
      if (digest != *entry.sha256) {
        return std::unexpected(core::error_new(core::ErrorKind::ValidationFailed, "verify copied SHA-256", shown,
                                               "source or copy checksum differs"));
      }
    }
  }
  return {};
}

core::Result<void> apply_original_metadata(const std::vector<MoveManifestEntry>& manifest,
                                           const std::vector<EntryRoute>& copied, core::JobContext& context,
                                           MoveFileOps& ops) {
  // The manifest lists a folder before its contents, so going backwards finishes the contents
  // before their folder. The test compares before it decrements: three entries give 2, 1, 0, and
  // an empty list gives no pass.
  for (std::size_t i = std::min(manifest.size(), copied.size()); i-- > 0;) {
    QV_TRY(core::check_job_deadline(context));
    if (auto applied = ops.apply_metadata(manifest[i].source, copied[i], manifest[i].metadata); !applied) {
      core::Error error = core::error_from_io("restore published metadata", platform::route_display_path(copied[i]),
                                              applied.error(), true);
      error.detail = "could not restore published times and attributes: " + applied.error().message();
      return std::unexpected(std::move(error));
    }
  }
  return {};
}

// The manifest needs at least one entry, because its first one is taken as the item itself. On
// success published_manifest holds one record per published entry in manifest order, and the
// answer says whether a rename in the source's folder keeps a file's identity. After an error
// published_manifest may be incomplete and must not be relied on.
core::Result<bool> finalize_published_copy(const PublishedCopy& copy, core::JobContext& context,
                                           const std::shared_ptr<MoveFileOps>& ops,
                                           const std::shared_ptr<MoveJobState>& state,
                                           std::vector<EntryMetadata>& published_manifest) {
  const auto& entries = copy.manifest.entries;
  if (entries.size() != copy.published.size()) {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, "move selected item",
                                           platform::route_display_path(copy.source),
                                           "published entries do not match the manifest"));
  }
  const fs::path source_shown = platform::route_display_path(copy.source);
  const fs::path root_shown = platform::route_display_path(copy.published_root);

  QV_TRY(apply_original_metadata(entries, copy.published, context, *ops));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    const MoveManifestEntry& entry = entries[i];
    auto carried = ops->carry_extended_attributes(entry.source, copy.published[i], entry.metadata, false);
    if (!carried) {
      return std::unexpected(
          core::error_from_io("carry metadata before removing original", entry.display_path, carried.error(), false));
    }
    if (!carried->empty()) {
      // Attributes the destination cannot hold are reported as a note, and the move goes on.
      context.job_notes.push_back(
          {core::ReportNoteCode::MetadataDropped,
           fmt::format("Destination has no extended attribute support; dropped {} from {}.", attribute_names(*carried),
                       core::utf8_lossy(entry.display_path.native()))});
    }
    // Files are synced once their times and attributes are set, so that the sync covers these too.
    // Folders wait for the loop further down.
    if (entry.metadata.kind == EntryKind::RegularFile) {
      QV_TRY(sync_into_state(ops->sync_entry(copy.published[i], "metadata"), *state, "sync copied metadata",
                             platform::route_display_path(copy.published[i])));
    }
  }
  // The records are taken after all metadata has been written. Taken earlier, they would hold an
  // old status-change time, and the final comparison would see the move's own work as a foreign
  // change.
  published_manifest.clear();
  std::optional<core::IoError> read_back_error;
  for (const EntryRoute& entry : copy.published) {
    auto metadata = platform::route_entry_metadata(entry);
    if (!metadata) {
      // The error is kept back so that a failed content check or sync is reported first. The list
      // is then shorter than the manifest, which is why the error has to be returned before the
      // last loop indexes it.
      read_back_error = metadata.error();
      break;
    }
    published_manifest.push_back(*metadata);
  }
  QV_TRY(reverify_copied_tree(entries, copy.published, context));
  // Staging folders that could not be synced earlier fail the move here, after the contents were
  // compared.
  if (!copy.failed_staging_syncs.empty()) {
    std::string listed;
    for (const fs::path& folder : copy.failed_staging_syncs) {
      if (!listed.empty()) listed += ", ";
      listed += core::utf8_lossy(folder.native());
    }
    core::Error error = core::error_new(core::ErrorKind::Io, "sync staging directories", source_shown,
                                        "could not sync staging folders: " + listed);
    return std::unexpected(std::move(error));
  }
  // Backwards again, so that inner folders are synced before the folders that contain them.
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].metadata.kind != EntryKind::Directory) continue;
    QV_TRY(sync_into_state(ops->sync_entry(copy.published[i], "published_directory"), *state,
                           "sync published directory", platform::route_display_path(copy.published[i])));
  }
  if (entries.front().metadata.kind == EntryKind::Directory) {
    QV_TRY(sync_into_state(ops->sync_entry(copy.published_root, "published"), *state, "sync published move",
                           root_shown));
  }
  QV_TRY(sync_into_state(ops->sync_folder(copy.destination, "destination"), *state, "sync published move", root_shown));
  // Skipped entries exist in the source alone, so a copy without them must not lead to the removal
  // of the original.
  if (copy.manifest.skipped_entries) {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, "move selected item", source_shown,
                                           "special or driver-managed entries were skipped"));
  }
  QV_TRY(preflight_source_deletion(copy.manifest, context, *ops));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MoveManifestEntry& entry = entries[i];
    // With true, the same call as above now compares the source's attributes with those of the
    // copy, after the syncs and checks in between.
    if (auto verified = ops->carry_extended_attributes(entry.source, copy.published[i], entry.metadata, true);
        !verified) {
      return std::unexpected(
          core::error_from_io("verify metadata before removing original", entry.display_path, verified.error(), false));
    }
  }
  if (read_back_error) {
    return std::unexpected(core::error_from_io("inspect published manifest", root_shown, *read_back_error, true));
  }
  // Each published entry must still match the record taken above, which catches a change made
  // during the hashing and syncing.
  for (std::size_t i = 0; i < entries.size(); ++i) QV_TRY(check_move_entry(*ops, copy.published[i], published_manifest[i]));
  // The probe looks at the source's folder and not the destination, because that is where the
  // original would be removed. The two may lie on different volumes with different results.
  auto probe = probe_safe_publication(copy.source.directory(), ops, state);
  if (!probe) return std::unexpected(core::error_from_io("probe source removal", source_shown, probe.error(), false));
  QV_TRY(core::check_job_deadline(context));
  return probe->rename_keeps_identity;
}

}  // namespace quorvanta::engines::actions
