// Opens, listings, creation, renames and syncs through routes.
//
// Each operation reopens its directory chain (identity-checked), names the
// entry relative to that descriptor, never follows a link in the last
// component, and closes every descriptor it opened except the one it returns.
// Every descriptor is close-on-exec. New files are created exclusively with
// mode 0600 and new folders with mode 0700 (less the umask); renames never
// replace an existing name. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::platform {

// The entries of a directory in the file system's order ("." and ".." left
// out); more than `limit` fails with "directory entry limit exceeded".
IoResult<std::vector<EntryRoute>> route_list_directory(const DirectoryRoute& directory,
                                                       std::size_t limit);

// The target of a symbolic link, as bytes.
IoResult<std::string> route_read_link(const EntryRoute& entry);

// Opens an existing entry (read-only, or read-write when `writable`) with
// O_NONBLOCK and O_NOFOLLOW: no creation, no truncation, no type check.
IoResult<UniqueFd> route_open_file(const EntryRoute& entry, bool writable);

IoResult<UniqueFd> route_open_directory_readonly(const DirectoryRoute& directory);

// Flushes the directory itself to disk (after entries were created, renamed
// or removed in it).
IoResult<void> route_open_directory_for_sync(const DirectoryRoute& directory);

// Creates a new file exclusively (mode 0600) and returns it open read-write.
// Any existing entry, a dangling link included, fails with AlreadyExists.
IoResult<UniqueFd> route_create_new_file(const EntryRoute& entry);

// Creates a new directory with mode 0700.
IoResult<void> route_create_private_directory(const EntryRoute& entry);

IoResult<void> route_create_symlink(const EntryRoute& entry, std::string_view target);

// Renames `from` (which must still be the object `identity` names) to `to`,
// never replacing an existing `to`. A file system that cannot rename without
// replacing fails with kind Unsupported; a rename across file systems with
// kind CrossesDevices.
IoResult<void> route_rename_noreplace(const EntryRoute& from, const EntryRoute& to,
                                      const EntryIdentity& identity);

// The same rename without the identity check (used by the removal).
IoResult<void> route_rename_entries(const EntryRoute& from, const EntryRoute& to);

// Flushes an entry to disk (a link's directory, since a link cannot be opened).
IoResult<void> route_sync_entry(const EntryRoute& entry);

}  // namespace quorvanta::platform
