/*
 * Moves an item by copying it, checking the copy and only then removing the original. A scan lists
 * the tree with parents ahead of children, and later steps walk that manifest by index, so the
 * staged, copied and published lists must keep its order. For another volume the copy is first
 * built in a private staging folder inside the destination, then renamed to its final name;
 * otherwise it is written straight under that name. Trackers record created entries so that a
 * failed attempt can be undone, and give them up once the copy is published.
 */
#include "engines/actions/moving/move_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/hash/sha256.h"
#include "core/hash/sha256_exact.h"
#include "engines/actions/moving/move_driver.h"
#include "engines/actions/moving/move_naming.h"
#include "engines/actions/moving/move_publication.h"
#include "engines/actions/moving/source_removal.h"
#include "platform/files/removal.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"
#include "platform/files/write_all.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;
using platform::EntryKind;
using platform::EntryMetadata;
using platform::EntryRoute;

namespace {

constexpr std::string_view kMoveItem = "move selected item";

core::Error invalid(const fs::path& path, std::string detail) {
  return core::error_new(core::ErrorKind::InvalidOptions, kMoveItem, path, std::move(detail));
}

// `writing` is true where the failed step concerned the copy, the staging or the destination, and
// false where it inspected or read what is being copied.
std::unexpected<core::Error> io_failure(std::string_view operation, const fs::path& path, const core::IoError& error,
                                        bool writing) {
  return std::unexpected(core::error_from_io(operation, path, error, writing));
}

// The first test keeps the sum from wrapping before it is compared. On refusal the total stays as
// it was: with total 90, amount 20 and limit 100 the call returns false and leaves 90. Reaching
// the limit exactly is allowed.
bool add_within(std::uint64_t& total, std::uint64_t amount, std::uint64_t limit) {
  if (total > UINT64_MAX - amount || total + amount > limit) return false;
  total += amount;
  return true;
}

// Counts path components: an empty path, as the scanned root has, gives 0, and a/b/c gives 3.
std::size_t depth_of(const fs::path& relative) {
  return static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
}

// Equal strings settle the common case cheaply. The component comparison also accepts spellings
// that differ only in repeated separators, such as a//b and a/b.
bool same_components(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Stores the open descriptor's identity in the newest record of `entry`.
platform::IoResult<void> refresh_created_identity(JobCreatedEntries& tracker, const EntryRoute& entry, int fd) {
  // Asks the descriptor rather than the path, so the answer belongs to the file being written even
  // if its name now leads elsewhere. Finding no matching record is not an error; nothing is
  // updated then.
  const platform::EntryIdentity identity = QV_TRY(tracker.ops->descriptor_identity(fd));
  const fs::path shown = platform::route_display_path(entry);
  for (auto it = tracker.records.rbegin(); it != tracker.records.rend(); ++it) {
    if (same_components(platform::route_display_path(it->route), shown)) {
      it->metadata.identity = identity;
      break;
    }
  }
  return {};
}

// The callback checks the job's deadline while the file is being hashed, so a large file does not
// have to be read to its end before the job can stop.
core::Result<core::Sha256Digest> hash_exact(const EntryRoute& entry, std::uint64_t size, core::JobContext& context) {
  return core::sha256_file_exact(entry, size, [&context] { return core::check_job_deadline(context); });
}

// The loop and checks of one file copy, with the copy open in the tracker.
core::Result<EntryMetadata> copy_file_body(MoveManifestEntry& entry, const EntryRoute& from, int source_fd,
                                           const EntryMetadata* staged_identity, const EntryRoute& here, int copy_fd,
                                           core::JobContext& context, MoveFileOps& ops, JobCreatedEntries& tracker) {
  const fs::path from_shown = platform::route_display_path(from);
  const fs::path here_shown = platform::route_display_path(here);
  const std::uint64_t size = entry.metadata.size;
  std::vector<std::uint8_t> buffer(kCopyBufferSize);
  core::Sha256 streamed;
  const auto changed = [&](std::string_view detail) {
    return std::unexpected(core::error_new(core::ErrorKind::SourceChanged, "copy move source", from_shown,
                                           std::string(detail)));
  };
  // The source's holes stay holes: only its data is read and written, each
  // stretch at its own offset, and a hole counts in the digest as the zeros
  // it reads as.
  std::uint64_t position = 0;
  std::uint64_t written_end = 0;  // where the copy's last data ends
  // Each turn hashes one hole and copies the data stretch after it. Take size 12288 with data only
  // in the first 4096 bytes: turn one copies 0 to 4096, turn two finds no more data, hashes 8192
  // zeros and leaves the loop with written_end at 4096.
  while (position < size) {
    QV_TRY(core::check_job_deadline(context));
    // ENXIO means no data lies at or after the position. data_start then keeps its preset value,
    // the file size, and the whole remainder is treated as a hole. Other errors end the copy.
    const off_t data = ::lseek(source_fd, static_cast<off_t>(position), SEEK_DATA);
    std::uint64_t data_start = size;
    if (data >= 0) {
      data_start = std::min(static_cast<std::uint64_t>(data), size);
    } else if (errno != ENXIO) {
      return io_failure("read move source", from_shown, core::IoError::from_errno(errno), false);
    }
    while (position < data_start) {
      QV_TRY(core::check_job_deadline(context));
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBufferSize, data_start - position));
      std::fill_n(buffer.begin(), count, std::uint8_t{0});
      streamed.update(std::span<const std::uint8_t>(buffer.data(), count));
      position += count;
    }
    if (position >= size) break;
    // If the hole cannot be found, or is not past the position, everything up to the size is taken
    // as data. That may write zeros where the source had a hole, but the content stays the same.
    const off_t hole = ::lseek(source_fd, static_cast<off_t>(position), SEEK_HOLE);
    const std::uint64_t data_end =
        hole > static_cast<off_t>(position) ? std::min(static_cast<std::uint64_t>(hole), size) : size;
    // The two searches above moved the source's offset, and the copy's offset still stands where
    // its last write ended. Both must be set to the same position, or data after a hole would land
    // too early in the copy.
    if (::lseek(source_fd, static_cast<off_t>(position), SEEK_SET) < 0 ||
        ::lseek(copy_fd, static_cast<off_t>(position), SEEK_SET) < 0) {
      return io_failure("read move source", from_shown, core::IoError::from_errno(errno), false);
    }
    while (position < data_end) {
      QV_TRY(core::check_job_deadline(context));
      // An interrupted read ends the copy: a retry could not tell whether the
      // source changed meanwhile.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBufferSize, data_end - position));
      const ssize_t got = platform::syscalls().read(source_fd, buffer.data(), want);
      if (got < 0) return io_failure("read move source", from_shown, core::IoError::from_errno(errno), false);
      // The stretch ends at or before the scanned size, so an early end of file means that the
      // source was shortened after the scan.
      if (got == 0) return changed("source size changed during copy");
      const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
      if (auto written = platform::write_all(copy_fd, bytes); !written) {
        return io_failure("write copied file", here_shown, written.error(), true);
      }
      // Repeated after each write so that the tracker's record describes the file as it now
      // stands. The record is what cleanup has to go by if the copy stops here.
      if (auto refreshed = refresh_created_identity(tracker, here, copy_fd); !refreshed) {
        return io_failure("refresh writing identity", here_shown, refreshed.error(), true);
      }
      streamed.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      position += static_cast<std::uint64_t>(got);
      written_end = position;
      if (auto hooked = ops.copy_chunk_read(from); !hooked) {
        return io_failure("read move source", from_shown, hooked.error(), false);
      }
      if (auto hooked = ops.copy_chunk_written(here); !hooked) {
        return io_failure("write copied file", here_shown, hooked.error(), true);
      }
      // The larger of the two values is reported, so progress does not fall back when a later file
      // starts.
      core::job_report_fraction(context, core::JobStage::Encode, std::max(context.last_fraction, 0.5F));
    }
  }
  // A hole at the end: the copy takes its size from one zero byte at the
  // last offset rather than from a truncate, which some drives (FUSE FAT)
  // refuse; the rest of the hole stays one.
  if (written_end < size) {
    if (::lseek(copy_fd, static_cast<off_t>(size - 1), SEEK_SET) < 0) {
      return io_failure("write copied file", here_shown, core::IoError::from_errno(errno), true);
    }
    if (auto written = platform::write_all(copy_fd, std::string_view("\0", 1)); !written) {
      return io_failure("write copied file", here_shown, written.error(), true);
    }
    if (auto refreshed = refresh_created_identity(tracker, here, copy_fd); !refreshed) {
      return io_failure("refresh writing identity", here_shown, refreshed.error(), true);
    }
  }
  // The loop does not read past the scanned size, so data appended meanwhile would go unnoticed
  // without this look at the open source.
  struct stat read_to {};
  if (platform::syscalls().fstat(source_fd, &read_to) != 0) {
    return io_failure("read move source", from_shown, core::IoError::from_errno(errno), false);
  }
  const auto now_size = static_cast<std::uint64_t>(read_to.st_size);
  if (now_size > size) return changed("source grew during copy");
  if (now_size < size) return changed("source size changed during copy");
  auto synced = ops.sync_open_file(copy_fd);
  if (!synced) return io_failure("sync copied file", here_shown, synced.error(), true);
  tracker.state->standard_sync_used |= *synced;
  const core::Sha256Digest source_digest = streamed.finish();

  auto copied = ops.entry_metadata(here);
  if (!copied) return io_failure("inspect copied type", here_shown, copied.error(), true);
  if (copied->kind != EntryKind::RegularFile) {
    return std::unexpected(
        core::error_new(core::ErrorKind::ValidationFailed, "verify copied type", here_shown, "entry type differs"));
  }
  // The copy is read back through its route after the sync, so this digest covers what the file
  // system returns and not the buffer that was written.
  const core::Sha256Digest copy_digest = QV_TRY(hash_exact(here, size, context));
  core::Sha256Digest second_digest{};
  if (entry.sha256) {
    // Copied from a staged copy: the digest proven then stands in for a
    // second pass over the original.
    second_digest = *entry.sha256;
  } else {
    entry.digest_time = ops.now();
    second_digest = QV_TRY(hash_exact(from, size, context));
  }
  // Three digests must agree: the bytes as they streamed through, the copy read back, and either a
  // second reading of the source or the digest proven when the staged copy was made.
  if (copy_digest != source_digest || second_digest != source_digest) {
    return std::unexpected(core::error_new(core::ErrorKind::ValidationFailed, "verify copied SHA-256", here_shown,
                                           "source or copy checksum differs"));
  }
  // Ties the name to the descriptor that was written. If another file had taken the name
  // meanwhile, the digest above would have been that file's, and the move must not rely on it.
  auto writer = ops.descriptor_identity(copy_fd);
  if (!writer) return io_failure("inspect verified writer", here_shown, writer.error(), true);
  if (auto same = platform::route_check_identity(here, *writer); !same) {
    return io_failure("verify written copy identity", here_shown, same.error(), true);
  }
  auto now = ops.entry_metadata(from);
  if (!now) return io_failure("reinspect copy source", from_shown, now.error(), false);
  // An original must be exactly as scanned; a staged copy must still be the
  // file that was staged.
  const bool unchanged = staged_identity != nullptr ? now->identity == staged_identity->identity
                                                    : same_change_signature(*now, entry.metadata);
  if (!unchanged) {
    return std::unexpected(
        core::error_new(core::ErrorKind::SourceChanged, kMoveItem, from_shown, "source changed during move"));
  }
  // Set only after all checks above have passed, because a later copy out of staging accepts this
  // digest in place of a second reading.
  entry.sha256 = source_digest;
  // Size, kind and the rest come from the metadata read through the route, while the identity is
  // the later one confirmed on the writing descriptor.
  EntryMetadata identity = *copied;
  identity.identity = *writer;
  return identity;
}

// Opens the source without following links, creates the copy exclusively and has it recorded
// before any data is written. `staged_identity` is null when copying from the original; otherwise
// it is the identity the staged file must still have at the end.
core::Result<EntryMetadata> copy_file(MoveManifestEntry& entry, const EntryRoute& from,
                                      const EntryMetadata* staged_identity, const EntryRoute& here,
                                      core::JobContext& context, MoveFileOps& ops, JobCreatedEntries& tracker) {
  const fs::path from_shown = platform::route_display_path(from);
  const fs::path here_shown = platform::route_display_path(here);
  auto source = platform::route_open_file(from, false);
  if (!source) return io_failure("open move source without following links", from_shown, source.error(), false);
  struct stat status {};
  if (platform::syscalls().fstat(source->get(), &status) != 0) {
    return io_failure("inspect opened copy source", from_shown, core::IoError::from_errno(errno), false);
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(invalid(from_shown, "expected regular copy source"));
  auto created = platform::route_create_new_file(here);
  if (!created) return io_failure("create exclusive copy", here_shown, created.error(), true);
  // Recording comes directly after creation, before a further step can fail, and the refresh below
  // needs an existing record to update. From here the tracker also owns the descriptor, so copy_fd
  // is valid only as long as held_open is set.
  if (auto recorded = record_created_entry(tracker, here); !recorded) {
    return io_failure("record open copy identity", here_shown, recorded.error(), true);
  }
  const int copy_fd = created->get();
  tracker.held_open.emplace(here, std::move(*created));
  if (auto refreshed = refresh_created_identity(tracker, here, copy_fd); !refreshed) {
    return io_failure("record open copy identity", here_shown, refreshed.error(), true);
  }
  core::Result<EntryMetadata> outcome =
      copy_file_body(entry, from, source->get(), staged_identity, here, copy_fd, context, ops, tracker);
  // Runs after a failed copy too, since a partly written file must be recorded as it now stands
  // for cleanup. If the refresh itself fails, its error is returned in place of the outcome and
  // the descriptor stays held.
  if (auto refreshed = refresh_created_identity(tracker, here, copy_fd); !refreshed) {
    return io_failure("refresh written copy identity", here_shown, refreshed.error(), true);
  }
  // A finished copy stays recorded without its descriptor; a failed one keeps
  // it, so that releasing the tracker removes exactly that file.
  if (outcome) tracker.held_open.reset();
  return outcome;
}

// Keeps the order of the tree, so route i still belongs to manifest entry i.
std::vector<EntryRoute> routes_of(const CopiedTree& tree) {
  std::vector<EntryRoute> routes;
  routes.reserve(tree.size());
  for (const CopiedEntry& entry : tree) routes.push_back(entry.route);
  return routes;
}

}  // namespace

// Adds the entry, then its children depth first, so a parent's index is smaller than those of its
// descendants. A root with folder a, file a/x and file b gets indexes 0, 1, 2 and 3, with parents
// none, 0, 1 and 0. copy_move_tree depends on this to have a folder open before filling it. The
// root is called with an empty relative path and no parent.
core::Result<void> scan_move_source(const EntryRoute& entry, const fs::path& relative,
                                    std::optional<std::size_t> parent, MoveManifest& manifest, MoveFileOps& ops,
                                    core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, std::max(context.last_fraction, 0.05F));
  const fs::path shown = platform::route_display_path(entry);
  const core::EngineLimits& limits = context.engine_limits;
  const auto over_limit = [&](std::string detail) {
    return std::unexpected(core::error_new(core::ErrorKind::LimitsExceeded, "scan move source", shown, std::move(detail)));
  };
  // Counted before the kind is known, so skipped special entries use up the limit too and
  // entry_count can be larger than the entries list. With a limit of 3, the fourth entry fails.
  ++manifest.entry_count;
  if (manifest.entry_count > limits.max_output_entries || depth_of(relative) > limits.max_output_depth) {
    return over_limit("entry or depth limit exceeded");
  }
  auto metadata = ops.entry_metadata(entry);
  if (!metadata) return io_failure("inspect copy entry", shown, metadata.error(), false);

  MoveManifestEntry record{entry, shown, relative, parent, *metadata, std::nullopt, std::nullopt, std::nullopt};
  std::vector<EntryRoute> children;
  switch (metadata->kind) {
    case EntryKind::Symlink: {
      auto target = platform::route_read_link(entry);
      if (!target) return io_failure("read symbolic link", shown, target.error(), false);
      record.link_target = std::move(*target);
      break;
    }
    case EntryKind::RegularFile:
      if (!add_within(manifest.byte_total, metadata->size, limits.max_output_bytes)) {
        return over_limit("copy byte limit exceeded");
      }
      break;
    case EntryKind::Special:
      // A special entry is noted and left out while the scan goes on. If the root itself is
      // special, the list stays empty and copy_selected_items refuses the item.
      manifest.skipped_entries = true;
      context.job_notes.push_back({core::ReportNoteCode::EntriesSkipped,
                                   fmt::format("Skipped a special file [{}]", core::utf8_lossy(relative.native()))});
      return {};
    case EntryKind::Directory: {
      auto opened = platform::route_enter_directory(entry);
      if (!opened) return io_failure("open source directory", shown, opened.error(), false);
      auto identity = platform::route_identity(*opened);
      if (!identity) return io_failure("inspect opened directory", shown, identity.error(), false);
      // The metadata was read before the folder was opened. Equal identities show that the folder
      // about to be listed is the one that was inspected, and not another put in its place.
      if (*identity != metadata->identity) return std::unexpected(invalid(shown, "source directory changed during scan"));
      // Limits the listing to the entries still allowed: a limit of 1000 with 400 counted leaves
      // 600. The comparison keeps the unsigned subtraction from wrapping.
      const std::uint64_t room =
          limits.max_output_entries > manifest.entry_count ? limits.max_output_entries - manifest.entry_count : 0;
      auto listed = platform::route_list_directory(*opened, static_cast<std::size_t>(room));
      if (!listed) return io_failure("read source directory", shown, listed.error(), false);
      children = std::move(*listed);
      break;
    }
  }
  manifest.entries.push_back(std::move(record));
  // Children receive an index and not a reference, because the recursion appends to the same
  // vector and may move its elements.
  const std::size_t index = manifest.entries.size() - 1;
  for (const EntryRoute& child : children) {
    const fs::path child_relative = relative.empty() ? fs::path(*child.name()) : relative / *child.name();
    QV_TRY(scan_move_source(child, child_relative, index, manifest, ops, context));
  }
  return {};
}

// Creates each manifest entry below the target in manifest order and returns one result per entry,
// in that order. Without `staged` it reads the originals. With it, it reads the staged entries and
// removes each staged file or link once its copy is complete, so such a run uses up the staging.
core::Result<CopiedTree> copy_move_tree(std::vector<MoveManifestEntry>& manifest, const CopiedTree* staged,
                                        const EntryRoute& target, core::JobContext& context,
                                        const std::shared_ptr<MoveFileOps>& ops, JobCreatedEntries& tracker) {
  const fs::path target_shown = platform::route_display_path(target);
  CopiedTree copied;
  copied.reserve(manifest.size());
  // Open folders by manifest index, filled only for directories. A child whose parent is absent or
  // is not a folder finds an empty slot and is refused, so entries are addressed through folders
  // this call created.
  std::vector<std::optional<platform::DirectoryRoute>> folders(manifest.size());
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    MoveManifestEntry& entry = manifest[i];
    EntryRoute here = target;
    if (!entry.relative_path.empty()) {
      if (!entry.parent_index) return std::unexpected(invalid(target_shown, "missing parent index"));
      const std::size_t parent = *entry.parent_index;
      if (parent >= folders.size() || !folders[parent]) {
        return std::unexpected(invalid(target_shown, "copy parent missing from manifest"));
      }
      const fs::path name = entry.relative_path.filename();
      // Only a plain name may be added below the parent; "." and ".." would address the parent
      // itself or the folder above it.
      if (name.empty() || name == "." || name == "..") {
        return std::unexpected(invalid(target_shown, "copy filename missing"));
      }
      auto child = platform::route_child_entry(*folders[parent], name.native());
      if (!child) return io_failure("address copied entry", target_shown, child.error(), true);
      here = std::move(*child);
    }
    const fs::path here_shown = platform::route_display_path(here);
    EntryRoute from = entry.source;
    const CopiedEntry* staged_entry = nullptr;
    if (staged != nullptr) {
      if (i >= staged->size()) return std::unexpected(invalid(here_shown, "missing staging identity"));
      staged_entry = &(*staged)[i];
      from = staged_entry->route;
      // Checked before the staged entry is read or later removed, so that an entry swapped in
      // under the same name is neither published nor deleted.
      if (auto same = platform::route_check_identity(from, staged_entry->identity.identity); !same) {
        return io_failure("check consumed staging identity", platform::route_display_path(from), same.error(), true);
      }
    }

    EntryMetadata identity;
    switch (entry.metadata.kind) {
      case EntryKind::Directory: {
        if (auto made = platform::route_create_private_directory(here); !made) {
          return io_failure("exclusively create copied directory", here_shown, made.error(), true);
        }
        if (auto recorded = record_created_entry(tracker, here); !recorded) {
          return io_failure("record copied directory", here_shown, recorded.error(), true);
        }
        auto opened = platform::route_enter_directory(here);
        if (!opened) return io_failure("open copied directory", here_shown, opened.error(), true);
        folders[i] = std::move(*opened);
        // The newest record is the folder recorded a few steps above; nothing else may be recorded
        // in between, or this would pick up another entry's metadata. The link case below relies
        // on the same.
        identity = tracker.records.back().metadata;
        break;
      }
      case EntryKind::Symlink: {
        if (!entry.link_target) return std::unexpected(invalid(here_shown, "missing link target"));
        if (auto made = platform::route_create_symlink(here, *entry.link_target); !made) {
          return io_failure("exclusively copy symbolic link", here_shown, made.error(), true);
        }
        if (auto recorded = record_created_entry(tracker, here); !recorded) {
          return io_failure("record copied link", here_shown, recorded.error(), true);
        }
        if (staged != nullptr) {
          auto read_back = platform::route_read_link(here);
          if (!read_back || *read_back != *entry.link_target) {
            return std::unexpected(invalid(here_shown, "published link target differs"));
          }
        }
        identity = tracker.records.back().metadata;
        break;
      }
      case EntryKind::RegularFile:
        identity = QV_TRY(copy_file(entry, from, staged_entry != nullptr ? &staged_entry->identity : nullptr, here,
                                    context, *ops, tracker));
        break;
      case EntryKind::Special:
        return std::unexpected(invalid(here_shown, "special entry in copy manifest"));
    }
    // Folders stay, because their children come later in the manifest and still have to be read
    // from them. The probe tells remove_entry whether a rename in that folder keeps an entry's
    // identity. The originals are not touched here.
    if (staged_entry != nullptr && entry.metadata.kind != EntryKind::Directory) {
      const fs::path from_shown = platform::route_display_path(from);
      auto probe = probe_safe_publication(from.directory(), ops, tracker.state);
      if (!probe) return io_failure("probe staging removal", from_shown, probe.error(), true);
      if (auto removed = ops->remove_entry(from, staged_entry->identity, probe->rename_keeps_identity); !removed) {
        return io_failure(entry.metadata.kind == EntryKind::RegularFile ? "remove consumed staging file"
                                                                         : "remove consumed staging link",
                          from_shown, removed.error(), true);
      }
    }
    copied.push_back({std::move(here), identity});
  }
  return copied;
}

// After the rename the staged routes no longer lead to the entries, so new routes are built from
// the published root downwards. Each must still have the identity it had in staging, which shows
// that the tree now under the final name is the one that was verified.
core::Result<std::vector<EntryRoute>> reopen_published_tree(const MoveManifest& manifest, const CopiedTree& staged,
                                                            const EntryRoute& published_root) {
  const auto& entries = manifest.entries;
  std::vector<EntryRoute> published;
  published.reserve(entries.size());
  std::vector<std::optional<platform::DirectoryRoute>> folders(entries.size());
  for (std::size_t i = 0; i < entries.size() && i < staged.size(); ++i) {
    EntryRoute here = published_root;
    if (!entries[i].relative_path.empty()) {
      // A missing parent becomes entries.size(), which is out of range for the folders list and so
      // fails the test below like any other bad parent.
      const std::size_t parent = entries[i].parent_index.value_or(entries.size());
      if (parent >= folders.size() || !folders[parent]) {
        return std::unexpected(invalid(platform::route_display_path(published_root), "copy parent missing from manifest"));
      }
      auto child = platform::route_child_entry(*folders[parent], entries[i].relative_path.filename().native());
      if (!child) {
        return io_failure("check published identity", platform::route_display_path(published_root), child.error(), true);
      }
      here = std::move(*child);
    }
    const fs::path shown = platform::route_display_path(here);
    if (auto same = platform::route_check_identity(here, staged[i].identity.identity); !same) {
      return io_failure("check published identity", shown, same.error(), true);
    }
    if (entries[i].metadata.kind == EntryKind::Directory) {
      auto opened = platform::route_enter_directory(here);
      if (!opened) return io_failure("reopen published directory", shown, opened.error(), true);
      folders[i] = std::move(*opened);
    }
    published.push_back(std::move(here));
  }
  return published;
}

platform::IoResult<void> sync_staged_tree(const MoveManifest& manifest, const CopiedTree& staged,
                                          const platform::DirectoryRoute& staging, MoveFileOps& ops,
                                          MoveJobState& state) {
  // Walks backwards so that folders are synced before the folders that hold them, with the staging
  // folder last. Three entries are visited as 2, 1, 0, and none for an empty list. Regular files
  // are passed over because copy_file_body has synced each one already.
  for (std::size_t i = std::min(manifest.entries.size(), staged.size()); i-- > 0;) {
    if (manifest.entries[i].metadata.kind != EntryKind::Directory) continue;
    state.standard_sync_used |= QV_TRY(ops.sync_entry(staged[i].route, "staging"));
  }
  state.standard_sync_used |= QV_TRY(ops.sync_folder(staging, "staging"));
  return {};
}

// Scans, optionally stages, then tries names until the copy stands under one. Errors before
// publication are returned and leave the original in place. After it, failures go through `kept`,
// which reports success with a note, because a usable copy exists. The originals are removed only
// as the last step.
core::Result<MovedItem> copy_selected_items(const core::IntakeRecord& item, const EntryRoute& source,
                                            const platform::DirectoryRoute& destination, CopyReason reason,
                                            core::CollisionStyle style, core::JobContext& context,
                                            const std::shared_ptr<MoveFileOps>& ops, JobCreatedEntries& tracker) {
  const fs::path shown = platform::route_display_path(source);
  const std::shared_ptr<MoveJobState>& state = tracker.state;
  auto same_volume = ops->same_volume(source, destination);
  if (!same_volume) return io_failure("compare move volumes", shown, same_volume.error(), false);

  MoveManifest manifest;
  QV_TRY(scan_move_source(source, {}, std::nullopt, manifest, *ops, context));
  if (manifest.entries.empty()) return std::unexpected(invalid(shown, "special entry in copy manifest"));
  const bool root_is_folder = manifest.entries.front().metadata.kind == EntryKind::Directory;

  const core::EngineLimits& limits = context.engine_limits;
  // These totals are added to the job state and not reset here, so they limit the items together
  // and not one by one. With a limit of 100 entries and 70 already counted, an item of 40 is
  // refused before anything is created.
  if (!add_within(state->copied_bytes, manifest.byte_total, limits.max_output_bytes)) {
    return std::unexpected(core::error_new(core::ErrorKind::LimitsExceeded, "copy selected items", shown,
                                           "aggregate copy byte limit exceeded"));
  }
  if (!add_within(state->copied_entries, manifest.entry_count, limits.max_output_entries)) {
    return std::unexpected(core::error_new(core::ErrorKind::LimitsExceeded, "copy selected items", shown,
                                           "aggregate copy entry limit exceeded"));
  }

  // Released last: the staging folder and whatever of the staged copy is
  // still recorded in it.
  JobCreatedEntries staging_tracker(ops, state, false);
  std::optional<CopiedTree> staged;
  std::optional<EntryRoute> staged_item;
  std::vector<fs::path> failed_staging_syncs;
  // Staging lies inside the destination folder, so the data crosses volumes while it still has a
  // private name, and publishing it is a rename within the destination.
  if (reason == CopyReason::AnotherVolume) {
    auto staging_entry = create_move_temporary(destination, true, staging_tracker);
    if (!staging_entry) return io_failure("create private move staging", destination.display_path(), staging_entry.error(), true);
    auto staging = platform::route_enter_directory(*staging_entry);
    if (!staging) {
      return io_failure("open move staging", platform::route_display_path(*staging_entry), staging.error(), true);
    }
    auto addressed = platform::route_child_entry(*staging, "item");
    if (!addressed) return io_failure("address staged item", staging->display_path(), addressed.error(), true);
    staged_item = *addressed;
    staged = QV_TRY(copy_move_tree(manifest.entries, nullptr, *staged_item, context, ops, staging_tracker));
    // The originals are checked again and the staged copy verified before its metadata is set. The
    // sync comes last so that it follows all of these changes. A failed sync does not stop the
    // move; the path is handed on to finalize_published_copy.
    QV_TRY(recheck_move_sources(manifest, context, *ops));
    QV_TRY(reverify_copied_tree(manifest.entries, routes_of(*staged), context));
    // The copy is whole before it takes its final name: should the job stop
    // right after, what stands there has the original's mode and times.
    QV_TRY(apply_original_metadata(manifest.entries, routes_of(*staged), context, *ops));
    if (auto synced = sync_staged_tree(manifest, *staged, *staging, *ops, *state); !synced) {
      failed_staging_syncs.push_back(staging->display_path());
    }
  }

  // Kept outside the loop: once the destination has refused this kind of rename, later names go
  // straight to copying as well.
  bool rename_mode = staged.has_value();
  bool copied_straight = false;
  // A fixed name gets a single attempt, so an occupied name ends in an error and not in a numbered
  // alternative.
  const std::uint64_t attempts = tracker.fixed_name ? 1 : kMoveNameAttempts;
  for (std::uint64_t attempt = 1; attempt <= attempts; ++attempt) {
    QV_TRY(core::check_job_deadline(context));
    const std::string name = QV_TRY(name_moved_item(item.path, root_is_folder, style, attempt, tracker.fixed_name));
    auto named = platform::route_child_entry(destination, name);
    if (!named) return io_failure("name copied output", shown, named.error(), true);
    const EntryRoute candidate = std::move(*named);
    const fs::path candidate_shown = platform::route_display_path(candidate);
    // One tracker per attempt, released when the attempt ends, so that leftovers of a failed copy
    // are cleared without touching the staged copy or entries of other items.
    JobCreatedEntries attempt_tracker(ops, state, false);
    std::vector<EntryRoute> published;
    bool by_rename = false;
    // Once the copy stands under its name, whatever stops the move keeps the
    // original and reports the copy as the item's output.
    const auto kept = [&](const core::Error& error) {
      context.job_notes.push_back(
          {core::ReportNoteCode::ItemFailed,
           fmt::format("Copied to {}; the original was kept because {}. [{}]", core::utf8_lossy(name),
                       kept_original_reason(error), core::utf8_lossy(item.path.filename().native()))});
      if (copied_straight) tracker.moved_by_copying = true;
      return MovedItem{candidate_shown, attempt >= 2};
    };
    if (rename_mode) {
      // Time has passed since staging was verified, so each entry's identity is compared again
      // right before the tree gets its final name.
      for (const CopiedEntry& entry : *staged) {
        if (auto same = platform::route_check_identity(entry.route, entry.identity.identity); !same) {
          return io_failure("inspect staged publication", platform::route_display_path(entry.route), same.error(),
                            true);
        }
      }
      auto renamed = ops->rename_noreplace_checked(*staged_item, candidate, staged->front().identity.identity);
      if (renamed) {
        by_rename = true;
      } else if (renamed.error().kind() == core::IoErrorKind::AlreadyExists && !tracker.fixed_name) {
        continue;
      } else if (platform::rename_unsupported(renamed.error())) {
        // No `continue` here: the same attempt goes on with the same name and copies out of
        // staging instead.
        rename_mode = false;
      } else {
        return io_failure("publish verified move", candidate_shown, renamed.error(), true);
      }
    }
    if (by_rename) {
      // The staged entries are the published item now; only the emptied
      // staging folder is left to remove.
      if (staging_tracker.records.size() > 1) {
        staging_tracker.records.erase(staging_tracker.records.begin() + 1, staging_tracker.records.end());
      }
      auto reopened = reopen_published_tree(manifest, *staged, candidate);
      if (!reopened) return kept(reopened.error());
      published = std::move(*reopened);
      if (auto verified = reverify_copied_tree(manifest.entries, published, context); !verified) {
        return kept(verified.error());
      }
    } else {
      auto copied = copy_move_tree(manifest.entries, staged ? &*staged : nullptr, candidate, context, ops,
                                   attempt_tracker);
      if (!copied) {
        const core::Error& error = copied.error();
        // The next name is tried only if this attempt created nothing, meaning that the root name
        // itself was taken. The same error deeper in the tree is no name collision and ends the
        // move. As the root comes first, no staged entry has been used up when a retry happens.
        if (error.io_kind == core::IoErrorKind::AlreadyExists && attempt_tracker.records.empty() &&
            !attempt_tracker.held_open && !tracker.fixed_name) {
          continue;
        }
        return std::unexpected(error);
      }
      published = routes_of(*copied);
      // Failures here are returned and not passed to `kept`: the attempt tracker still holds its
      // records, so the unproven copy is withdrawn and the original stays.
      QV_TRY(recheck_move_sources(manifest, context, *ops));
      QV_TRY(reverify_copied_tree(manifest.entries, published, context));
      // True only for a copy made because a rename within the same volume was unsafe, not for one
      // that went through staging.
      copied_straight = !staged && reason == CopyReason::RenameUnsafe && *same_volume;
    }
    for (const EntryRoute& entry : published) {
      if (auto read = platform::route_entry_metadata(entry); !read) {
        core::Error error = core::error_from_io("inspect metadata copy identities", candidate_shown, read.error(), true);
        if (by_rename) return kept(error);
        return std::unexpected(std::move(error));
      }
    }
    // From here the copy belongs to the user and cleanup must leave it alone. This has to come
    // after the last check that returns an error and before finalizing, where a failure keeps the
    // copy.
    attempt_tracker.records.clear();

    const PublishedCopy copy{manifest, published, failed_staging_syncs, source, candidate, destination};
    std::vector<EntryMetadata> published_manifest;
    auto finalized = finalize_published_copy(copy, context, ops, state, published_manifest);
    if (!finalized) return kept(finalized.error());
    // A false result is not a failure. It marks the volume in the job state as one with unstable
    // identities, and the removal below is told about it as well.
    if (!*finalized) state->identity_unstable_volume = true;
    remove_moved_sources(manifest, candidate, published, published_manifest, context, *ops, *finalized);
    if (copied_straight) tracker.moved_by_copying = true;
    // The second value tells whether the first name was passed over: false for attempt 1, true
    // from attempt 2 on.
    return MovedItem{candidate_shown, attempt >= 2};
  }
  // Reached only when each attempt found its name taken. A fixed name does not get here, because
  // its single attempt either returns a result or an error.
  return std::unexpected(invalid(destination.display_path(), "all output candidates occupied"));
}

}  // namespace quorvanta::engines::actions
