// EntryIdentity: which file-system object something is (inode and device).
//
// Plain value, freely copied between threads.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/files/io_result.h"

namespace quorvanta::platform {

// The inode number zero-extended to 128 bits (the upper half is 0 on Linux).
__extension__ typedef unsigned __int128 FileId;

struct EntryIdentity {
  FileId file_id = 0;
  std::uint64_t device = 0;

  bool operator==(const EntryIdentity&) const = default;
};

EntryIdentity identity_from_stat(const struct stat& status);

// The identity of an open descriptor: statx with AT_EMPTY_PATH, or fstat where
// the kernel has no statx.
IoResult<EntryIdentity> fd_identity(int fd);

}  // namespace quorvanta::platform
