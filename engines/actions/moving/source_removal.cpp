/*
 * Takes away the originals of an item that was moved by copying, with the scan's manifest as the
 * reference for what each entry must still look like. The preflight walks the whole tree and stops
 * at the first problem with an error, so it belongs before the removal, which goes on past
 * failures and reports them as job notes. The removal repeats the checks per entry, since time
 * passes between the two. Rehashing is shared by both, while the recheck compares metadata alone.
 * The functions pass no state to each other except through the manifest and the job context.
 */
#include "engines/actions/moving/source_removal.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/hash/sha256_exact.h"
#include "engines/actions/moving/move_driver.h"
#include "platform/files/removal.h"
#include "platform/files/route_checks.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;
using platform::EntryKind;
using platform::EntryMetadata;

namespace {

constexpr std::string_view kMoveItem = "move selected item";

core::Error invalid(const fs::path& path, std::string detail) {
  return core::error_new(core::ErrorKind::InvalidOptions, kMoveItem, path, std::move(detail));
}

core::Error changed(const fs::path& path, std::string detail) {
  return core::error_new(core::ErrorKind::SourceChanged, kMoveItem, path, std::move(detail));
}

// Seconds and nanoseconds are added before the cast, so the fraction survives as far as the system
// clock's own resolution allows.
std::chrono::system_clock::time_point modified_time(const EntryMetadata& metadata) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(metadata.modified.seconds) + std::chrono::nanoseconds(metadata.modified.nanoseconds)));
}

std::string name_of(const fs::path& path) { return core::utf8_lossy(path.filename().native()); }

}  // namespace

// Cancellation gets a fixed phrase that fits into the note's sentence; other errors give their
// detail without path or operation.
std::string kept_original_reason(const core::Error& error) {
  if (error.kind == core::ErrorKind::Cancelled) return "the move was cancelled";
  return error.detail;
}

core::Result<bool> rehash_matches(const MoveManifestEntry& entry, core::JobContext& context) {
  if (entry.metadata.kind != EntryKind::RegularFile || !entry.sha256 || !entry.digest_time) return true;
  // The distance is taken in either direction, because the modification time may also lie after
  // the digest time. A file modified at 99.0 s and hashed at 100.5 s is 1.5 s apart and is read
  // again; hashed at 103.0 s it is 4 s apart and passes unread. Exactly 2 s still rehashes.
  const auto apart = *entry.digest_time > modified_time(entry.metadata) ? *entry.digest_time - modified_time(entry.metadata)
                                                                        : modified_time(entry.metadata) - *entry.digest_time;
  if (apart > std::chrono::seconds(2)) return true;
  const core::Sha256Digest digest = QV_TRY(core::sha256_file_exact(
      entry.source, entry.metadata.size, [&context] { return core::check_job_deadline(context); }));
  return digest == *entry.sha256;
}

core::Result<void> preflight_source_deletion(const MoveManifest& manifest, core::JobContext& context,
                                             MoveFileOps& ops) {
  // The first entry is the reference for device and mount below, so an empty manifest has to be
  // refused before it is read.
  if (manifest.entries.empty()) return std::unexpected(invalid({}, "empty deletion manifest"));
  const EntryMetadata& first = manifest.entries.front().metadata;
  for (const MoveManifestEntry& entry : manifest.entries) {
    QV_TRY(core::check_job_deadline(context));
    const fs::path& shown = entry.display_path;
    if (!QV_TRY(rehash_matches(entry, context))) {
      return std::unexpected(changed(shown, "source changed: checksum differs before deletion"));
    }
    // Read after the rehash, so that a change made while the file was being hashed still shows in
    // the signature.
    auto now = ops.entry_metadata(entry.source);
    if (!now) return std::unexpected(core::error_from_io("check deletion flags", shown, now.error(), false));
    if (!same_change_signature(*now, entry.metadata)) return std::unexpected(changed(shown, "source changed during move"));
    if (now->immutable) return std::unexpected(invalid(shown, "an entry is immutable or append-only"));
    auto parent_mount = platform::route_mount_id(entry.source.directory());
    if (!parent_mount) {
      return std::unexpected(core::error_from_io("inspect parent mount", shown, parent_mount.error(), false));
    }
    // The device number alone does not reveal a bind mount of the same file system. When the entry
    // has a mount id, its parent and the first entry must therefore carry that id too, and a
    // missing id on either side counts as a mismatch. With equal devices, a parent on mount 30 and
    // an entry on mount 31 are refused.
    bool same_mount = now->identity.device == first.identity.device;
    if (now->mount_id) {
      same_mount = same_mount && *parent_mount && first.mount_id && **parent_mount == *now->mount_id &&
                   *first.mount_id == *now->mount_id;
    }
    if (!same_mount) return std::unexpected(invalid(shown, "a mount point is present in the source"));
    // The first entry's device was compared with itself above, so without mount ids only its
    // parent can show that the item is a mount point.
    if (now->kind == EntryKind::Directory && !entry.source.is_directory_itself()) {
      auto parent = platform::route_identity(entry.source.directory());
      if (!parent) return std::unexpected(core::error_from_io("inspect mount parent", shown, parent.error(), false));
      if (parent->device != now->identity.device) {
        return std::unexpected(invalid(shown, "a mount point is present in the source"));
      }
    }
    if (auto removable = platform::route_check_removable(entry.source); !removable) {
      return std::unexpected(core::error_from_io("preflight source deletion", shown, removable.error(), false));
    }
  }
  return {};
}

void remove_moved_sources(const MoveManifest& manifest, const platform::EntryRoute& published_root,
                          const std::vector<platform::EntryRoute>& published,
                          const std::vector<EntryMetadata>& published_manifest, core::JobContext& context,
                          MoveFileOps& ops, bool rename_keeps_identity) {
  if (manifest.entries.empty()) return;
  const std::string published_name = name_of(platform::route_display_path(published_root));
  const std::string item_name = name_of(manifest.entries.front().display_path);
  // Files of which one name has already been removed. Unlinking a name changes the link count and
  // change time that the remaining hard links share, so those can no longer match their full
  // scanned signature.
  std::set<std::pair<platform::FileId, std::uint64_t>> removed_identities;
  std::size_t removed = 0;
  std::optional<std::string> first_failure;

  // Counting down lets a folder's contents go before the folder when the manifest lists parents
  // first. The test precedes the decrement, so three entries give 2, 1, 0 without wrapping the
  // unsigned index.
  for (std::size_t i = manifest.entries.size(); i-- > 0;) {
    const MoveManifestEntry& entry = manifest.entries[i];
    const EntryMetadata& scanned = entry.metadata;
    auto before = ops.entry_metadata(entry.source);
    // An original that is already gone counts neither as removed nor as failed.
    if (!before && before.error().kind() == core::IoErrorKind::NotFound) continue;

    // The failure of this entry, as its text and the removal's error (which
    // may say where a rolled-back entry was kept).
    std::optional<core::IoError> failure;
    const auto fail = [&](std::string text) { failure = core::IoError(core::IoErrorKind::Other, std::move(text)); };
    // An entry without a published counterpart fails like a changed one, and the size tests keep
    // both index accesses in range. The original goes only while its copy still matches what was
    // read back after publication.
    if (i >= published.size() || i >= published_manifest.size()) {
      fail("published entry changed before source removal");
    } else if (auto copy = platform::route_entry_metadata(published[i]);
               !copy || !same_change_signature(*copy, published_manifest[i])) {
      fail("published entry changed before source removal");
    }
    std::optional<EntryMetadata> now;
    if (!failure) {
      auto read = ops.entry_metadata(entry.source);
      if (!read) {
        failure = read.error();
      } else {
        now = *read;
      }
    }
    if (!failure) {
      auto matches = rehash_matches(entry, context);
      if (!matches) {
        failure = core::IoError(core::IoErrorKind::Other, kept_original_reason(matches.error()));
      } else if (!*matches) {
        fail("source checksum changed before removal");
      }
    }
    if (!failure) {
      const auto key = std::make_pair(now->identity.file_id, now->identity.device);
      // A folder is compared by identity alone, because removing its contents has changed its
      // times. Other entries need the full signature, or kind, size and modification time once
      // another name of the same file was removed.
      bool same = now->identity == scanned.identity;
      if (same && now->kind != EntryKind::Directory) {
        if (removed_identities.contains(key)) {
          same = now->kind == scanned.kind && now->size == scanned.size && now->modified == scanned.modified;
        } else {
          same = same_change_signature(*now, scanned);
        }
      }
      if (!same) fail("source changed before removal");
    }
    if (!failure) {
      if (auto gone = ops.remove_entry(entry.source, scanned, rename_keeps_identity); gone) {
        removed_identities.insert(std::make_pair(scanned.identity.file_id, scanned.identity.device));
        ++removed;
        continue;
      } else {
        failure = gone.error();
      }
    }
    // The summary at the end carries only the first failure's text. A later failure that holds
    // recovery details gets its own note here, or they would be lost.
    if (first_failure && failure->payload<platform::RemovalRecovery>() != nullptr) {
      context.job_notes.push_back({core::ReportNoteCode::ItemFailed,
                                   fmt::format("Copied to {}; {}. [{}]", published_name, failure->message(), item_name)});
      continue;
    }
    // Not-found may concern something other than the entry itself, so it is excused only when a
    // fresh read confirms that the entry is gone.
    if (failure->kind() == core::IoErrorKind::NotFound) {
      auto again = ops.entry_metadata(entry.source);
      if (!again && again.error().kind() == core::IoErrorKind::NotFound) continue;
    }
    if (!first_failure) first_failure = failure->message();
  }
  if (!first_failure) return;
  // With nothing removed the note says the original was kept; otherwise it has to name what is
  // left.
  if (removed == 0) {
    context.job_notes.push_back(
        {core::ReportNoteCode::ItemFailed,
         fmt::format("Copied to {}; the original was kept because {}. [{}]", published_name, *first_failure, item_name)});
    return;
  }
  std::vector<std::string> remaining;
  // Counts the entries other than folders that are still there; one that cannot be read for
  // another reason than not-found counts as remaining. Only the first three are named, so five
  // leftovers give a count of 5 and three names.
  std::size_t count = 0;
  for (const MoveManifestEntry& entry : manifest.entries) {
    if (entry.metadata.kind == EntryKind::Directory) continue;
    auto read = ops.entry_metadata(entry.source);
    if (!read && read.error().kind() == core::IoErrorKind::NotFound) continue;
    ++count;
    if (remaining.size() < 3) {
      fs::path shown = fs::path(item_name);
      // Appending an empty relative path would leave a trailing separator on the item's name.
      if (!entry.relative_path.empty()) shown /= entry.relative_path;
      remaining.push_back(core::utf8_lossy(shown.native()));
    }
  }
  std::string names;
  for (const std::string& name : remaining) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  // No names were collected when only folders are left, so the item's own name stands in.
  if (names.empty()) names = item_name;
  context.job_notes.push_back(
      {core::ReportNoteCode::ItemFailed,
       fmt::format("Moved {}, but {} items of the original could not be removed ({}) and remain in {}. [{}]",
                   published_name, count, *first_failure, names, item_name)});
}

// Stops at the first entry that differs or cannot be read. It hashes nothing, which keeps it cheap
// enough to repeat, but content is judged by the signature alone.
core::Result<void> recheck_move_sources(const MoveManifest& manifest, core::JobContext& context, MoveFileOps& ops) {
  for (const MoveManifestEntry& entry : manifest.entries) {
    QV_TRY(core::check_job_deadline(context));
    auto now = ops.entry_metadata(entry.source);
    if (!now) return std::unexpected(core::error_from_io("reinspect move source", entry.display_path, now.error(), false));
    if (!same_change_signature(*now, entry.metadata)) {
      return std::unexpected(changed(entry.display_path, "source changed during move"));
    }
  }
  return {};
}

}  // namespace quorvanta::engines::actions
