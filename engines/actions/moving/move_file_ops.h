// MoveFileOps: every file-system step of the verified move goes through this
// interface, so tests can answer any step with any failure. The Linux
// implementation forwards to the identity-checked routes of platform/files.
//
// The Linux object keeps no state and may be shared by jobs on any thread.
// Steps that only other platforms need are left out, except the two
// per-chunk hooks of the copy loop, which serve as a test seam.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/entry_identity.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::actions {

class MoveFileOps {
 public:
  virtual ~MoveFileOps() = default;

  // Renames `from` to `to` without replacing, after reading `from`'s identity.
  virtual platform::IoResult<void> rename_noreplace(const platform::EntryRoute& from,
                                                    const platform::EntryRoute& to);
  virtual platform::IoResult<platform::EntryIdentity> entry_identity(const platform::EntryRoute& entry);
  virtual platform::IoResult<void> rename_noreplace_checked(const platform::EntryRoute& from,
                                                            const platform::EntryRoute& to,
                                                            const platform::EntryIdentity& identity);
  // Syncs answer whether a standard sync stood in for a full one (never on
  // Linux). The label names what is synced, for diagnostics.
  virtual platform::IoResult<bool> sync_entry(const platform::EntryRoute& entry, std::string_view label);
  virtual platform::IoResult<bool> sync_folder(const platform::DirectoryRoute& folder, std::string_view label);
  // Removes exactly the object `expected` describes; `rename_keeps_identity`
  // allows the guarded removal through a private name.
  virtual platform::IoResult<void> remove_entry(const platform::EntryRoute& entry,
                                                const platform::EntryMetadata& expected,
                                                bool rename_keeps_identity);
  // Run after each chunk a copy reads and writes; nothing on Linux.
  virtual platform::IoResult<void> copy_chunk_read(const platform::EntryRoute& source);
  virtual platform::IoResult<void> copy_chunk_written(const platform::EntryRoute& copy);
  virtual std::chrono::system_clock::time_point now();
  virtual platform::IoResult<bool> same_volume(const platform::EntryRoute& entry,
                                               const platform::DirectoryRoute& folder);
  virtual platform::IoResult<bool> sync_open_file(int fd);
  virtual platform::IoResult<void> apply_metadata(const platform::EntryRoute& source,
                                                  const platform::EntryRoute& target,
                                                  const platform::EntryMetadata& source_metadata);
  // Carries (or, with `verify`, only compares) the extended attributes; the
  // answer names the attributes a destination without support dropped.
  virtual platform::IoResult<std::vector<std::string>> carry_extended_attributes(
      const platform::EntryRoute& source, const platform::EntryRoute& target,
      const platform::EntryMetadata& source_metadata, bool verify);
  virtual platform::IoResult<platform::EntryMetadata> entry_metadata(const platform::EntryRoute& entry);
  virtual platform::IoResult<platform::EntryIdentity> descriptor_identity(int fd);
};

std::shared_ptr<MoveFileOps> new_linux_move_file_ops();

}  // namespace quorvanta::engines::actions
