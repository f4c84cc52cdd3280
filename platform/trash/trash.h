// The user's Trash: moving single regular files into it the way a file
// manager does (a `files` folder for the items, an `info` folder with one
// .trashinfo text per item), a receipt that puts the item back, and a check
// beforehand whether a path could go to the Trash at all.
//
// Everything runs synchronously on the caller's thread and takes no locks:
// races with other programs are met by exclusive creation, renames that never
// replace, and identity checks before, during and after the move.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/error/io_error.h"
#include "platform/files/entry_identity.h"

namespace quorvanta::platform {

// What a successful move returns; putting back takes it.
struct TrashReceipt {
  EntryIdentity metadata_identity;                     // of the .trashinfo file
  std::optional<std::filesystem::path> metadata_path;  // none: put back touches no metadata
  EntryIdentity source_identity;                       // as the caller knew the source
  std::uint64_t source_size = 0;                       // read when the move began
  std::filesystem::path origin_path;                   // as handed in
  std::filesystem::path trashed_path;                  // the item inside `files`
};

// The failure of every Trash operation.
struct TrashError {
  enum class Kind { SourceChanged, Refused, Io, LeftInTrash };
  Kind kind = Kind::Refused;
  std::filesystem::path path;           // SourceChanged, Refused, Io
  std::string message;                  // Refused, LeftInTrash
  std::string step;                     // Io
  std::optional<core::IoError> io;      // Io
  std::optional<TrashReceipt> receipt;  // LeftInTrash
};

// The text the user reads for a failure.
std::string trash_error_text(const TrashError& error);

enum class PutBackOutcome : std::uint8_t {
  PutBack = 0,
  Occupied = 1,
  MissingFromTrash = 2,
  FolderGone = 3,
  RestoreManually = 4,
};

std::string_view put_back_outcome_text(PutBackOutcome outcome);

// Moves the regular file at the absolute `path`, which must still be the
// object `source_identity` names, into the Trash of its volume.
std::expected<TrashReceipt, TrashError> move_to_trash(const std::filesystem::path& path,
                                                      const EntryIdentity& source_identity);

// One file for move_to_trash_all: its absolute path and the identity the
// caller recorded for it.
struct TrashRequest {
  std::filesystem::path path;
  EntryIdentity source_identity;
};

// Moves several files, answering for each, in order, what move_to_trash
// would. Each source folder's Trash is chosen and prepared once per call, and
// the .trashinfo files of a batch (up to 512 items, fewer where the process
// may open few descriptors) are written, then flushed at once (each by its
// own fsync), before the first of those items is renamed into `files`: no
// item is ever in `files` before its .trashinfo is on disk. Right before its
// rename each item's .trashinfo is checked to be still there and ours (a
// Trash emptied meanwhile takes it along); if not, that item is moved again
// on its own. Runs on the caller's thread.
std::vector<std::expected<TrashReceipt, TrashError>> move_to_trash_all(
    std::span<const TrashRequest> requests);

// Nothing when `path` could be moved to the Trash now, else why not. Creates
// nothing.
std::optional<std::string> trash_locate_home(const std::filesystem::path& path);

// Puts an item back at its origin path, never replacing anything there.
std::expected<PutBackOutcome, TrashError> trash_put_back(const TrashReceipt& receipt);

}  // namespace quorvanta::platform
