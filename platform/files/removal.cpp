/*
 * Deletes one entry through a descriptor of its directory that is pinned first. Without the guard,
 * route_remove_entry goes straight to route_unlink_checked. With it, the entry is renamed to a
 * private name and then checked and unlinked there; a failure at that point leads to a rename back
 * and, if that fails too, to a recovery name. Failures before the first rename leave the entry
 * under its own name.
 */
#include "platform/files/removal.h"

#include <memory>

#include <fmt/format.h>

#include "platform/files/private_name.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::platform {

using core::IoError;
using core::IoErrorKind;

namespace {

// Limits both the search for a hidden name and the search for a recovery name.
constexpr int kNameAttempts = 128;

std::unexpected<IoError> removal_failure(IoErrorKind kind, std::string message) {
  return io_failure(kind, std::move(message));
}

}  // namespace

std::string RemovalRecovery::describe() const {
  return fmt::format("remove {}: {}; could not restore its name ({}); the entry was kept at {}",
                     original.native(), reason.message(), restore_error.message(),
                     recovery.native());
}

bool rename_unsupported(const IoError& error) {
  if (error.kind() == IoErrorKind::Unsupported) {
    return true;
  }
  const int errnum = os_error_number(error);
  return errnum == EINVAL || errnum == ENOSYS || errnum == EOPNOTSUPP;
}

IoResult<void> route_unlink_checked(const EntryRoute& entry, const EntryMetadata& expected) {
  const ReopenedEntry at = QV_TRY(route_reopen_mutable_entry(entry));
  struct stat status {};
  // AT_SYMLINK_NOFOLLOW makes a link be compared as the link itself, not as its target.
  if (syscalls().fstatat(at.directory.get(), at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_os_error();
  }
  if (identity_from_stat(status) != expected.identity ||
      entry_kind_from_mode(status.st_mode) != expected.kind) {
    return io_other("entry changed before removal");
  }
  // unlinkat refuses a directory without AT_REMOVEDIR, and with it refuses one that is not empty;
  // that error is what triggers the rollback in a guarded removal.
  const int flags = expected.kind == EntryKind::Directory ? AT_REMOVEDIR : 0;
  if (syscalls().unlinkat(at.directory.get(), at.name.c_str(), flags) != 0) {
    return last_os_error();
  }
  return {};
}

IoResult<void> route_remove_entry(const EntryRoute& entry, const EntryMetadata& expected) {
  if (entry.is_directory_itself()) {
    return io_other(std::string(kNoEntryToMutate));
  }
  // Every step works through one pinned descriptor of the directory, so a
  // rename of the directory or of a folder above cannot redirect the removal.
  const EntryRoute working = QV_TRY(route_pin_entry(entry));
  const std::string shown = route_display_path(working).native();

  if (!working.guarded_removal()) {
    auto removed = route_unlink_checked(working, expected);
    if (!removed) {
      return removal_failure(removed.error().kind(),
                             fmt::format("remove {}: {}", shown, removed.error().message()));
    }
    return {};
  }

  auto current = route_entry_metadata(working);
  if (!current) {
    return removal_failure(current.error().kind(),
                           fmt::format("remove {}: {}", shown, current.error().message()));
  }
  // An early test, so that an entry which is plainly another object is not moved at all. The kind
  // is compared later, in route_unlink_checked.
  if (current->identity != expected.identity) {
    return removal_failure(IoErrorKind::Other,
                           fmt::format("remove {}: entry identity changed", shown));
  }

  // Hide the entry under a fresh removal name.
  std::optional<EntryRoute> hidden;
  // Only a name already in use leads to another attempt; any other rename error ends the removal
  // with the entry still in place.
  for (int attempt = 0; attempt < kNameAttempts && !hidden; ++attempt) {
    EntryRoute candidate = QV_TRY(route_private_name_entry(working, false));
    auto moved = route_rename_entries(working, candidate);
    if (moved) {
      hidden = std::move(candidate);
    } else if (moved.error().kind() != IoErrorKind::AlreadyExists) {
      if (rename_unsupported(moved.error())) {
        return removal_failure(
            IoErrorKind::Unsupported,
            fmt::format("cannot remove {} safely: this drive does not support safe renaming; the "
                        "entry was kept",
                        shown));
      }
      return removal_failure(moved.error().kind(), fmt::format("prepare removal of {}: {}", shown,
                                                               moved.error().message()));
    }
  }
  if (!hidden) {
    return removal_failure(
        IoErrorKind::Other,
        fmt::format("prepare removal of {}: private name candidates exhausted", shown));
  }

  // The check is repeated on the hidden name because the object could have been swapped between
  // the metadata read and the rename; what counts is the object that was actually moved.
  auto removed = route_unlink_checked(*hidden, expected);
  if (removed) {
    return {};
  }
  const IoError reason = removed.error();

  // Tried for each failure of the unlink step, a changed identity included, so an object moved by
  // mistake also gets its name back.
  auto restored = route_rename_entries(*hidden, working);
  if (restored) {
    return removal_failure(
        IoErrorKind::Other,
        fmt::format("remove {}: {}; the entry was restored and kept", shown, reason.message()));
  }
  const IoError restore_error = restored.error();

  // The name is lost: move the entry to a visible recovery name.
  const EntryRoute* present = &*hidden;
  // Declared outside the loop because `present` points into it after the loop has ended.
  std::optional<EntryRoute> recovered;
  // Giving up here loses nothing: `present` still points to the hidden name, and that is then the
  // place reported.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto candidate = route_private_name_entry(working, true);
    if (!candidate) {
      break;
    }
    auto moved = route_rename_entries(*hidden, *candidate);
    if (moved) {
      recovered = std::move(*candidate);
      present = &*recovered;
      break;
    }
    if (moved.error().kind() != IoErrorKind::AlreadyExists) {
      break;
    }
  }
  std::filesystem::path where;
  // The display path is text recorded when the route was made, so it serves only as a fallback for
  // telling the user where the entry is.
  if (auto directory_now = route_current_path(working.directory())) {
    where = *directory_now / *present->name();
  } else {
    where = route_display_path(*present);
  }
  return std::unexpected(IoError::with_payload(
      IoErrorKind::Other,
      std::make_shared<RemovalRecovery>(shown, reason, restore_error, std::move(where))));
}

}  // namespace quorvanta::platform
