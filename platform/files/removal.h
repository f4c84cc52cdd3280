// Removal of one entry with rollback.
//
// route_remove_entry removes exactly the object the caller saw (identity and
// kind are compared immediately before the unlink) and never leaves an entry
// gone from its name without saying where it is: a guarded removal first
// moves the entry to a hidden private name in the same directory, removes it
// there, and on failure moves it back, or, when even that fails, to a visible
// recovery name that the error (a RemovalRecovery payload) reports. Only
// files, links, special files and empty directories are removed.
// No locks; safe to call from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "core/error/io_error.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::platform {

// Payload of the I/O error (kind Other) of a removal that failed and whose
// entry could not get its name back.
class RemovalRecovery final : public core::IoPayload {
 public:
  RemovalRecovery(std::filesystem::path original, core::IoError reason, core::IoError restore_error,
                  std::filesystem::path recovery)
      : original(std::move(original)),
        reason(std::move(reason)),
        restore_error(std::move(restore_error)),
        recovery(std::move(recovery)) {}

  // "remove <original>: <reason>; could not restore its name (<restore
  // error>); the entry was kept at <recovery>"
  std::string describe() const override;
  // The failure that caused this one.
  const core::IoError& source() const { return reason; }

  std::filesystem::path original;
  core::IoError reason;
  core::IoError restore_error;
  std::filesystem::path recovery;
};

// Removes `entry`, which must still be the object `expected` describes.
IoResult<void> route_remove_entry(const EntryRoute& entry, const EntryMetadata& expected);

// Unlinks the entry after a last check of device, file id and kind
// ("entry changed before removal"); a directory only when it is empty.
IoResult<void> route_unlink_checked(const EntryRoute& entry, const EntryMetadata& expected);

// Whether a rename failure means the file system cannot rename without
// replacing.
bool rename_unsupported(const core::IoError& error);

}  // namespace quorvanta::platform
