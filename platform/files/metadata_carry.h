// Carrying a source's metadata onto a published copy.
//
// Files, folders and special entries get the source's permission bits and
// modification time (nanoseconds included); a copied symbolic link gets the
// source link's owner, group and times. Every change is made through a
// descriptor or a parent descriptor whose identity was checked, so it lands on
// the published entry and nowhere else. Nothing is undone after a failure.
// No shared state; safe to call from any thread.
#pragma once

#include <sys/stat.h>

#include "platform/files/entry_identity.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::platform {

// A read-only descriptor of the entry for its extended attributes; links are
// refused (they cannot be opened), and the opened object must still have the
// identity in `metadata`.
IoResult<UniqueFd> route_open_for_metadata(const EntryRoute& entry, const EntryMetadata& metadata);

// A read-only descriptor of the directory holding the entry, checked against
// the directory route's identity read separately.
IoResult<UniqueFd> route_open_link_parent(const EntryRoute& entry);

// The status of the entry's name relative to `parent` (not followed); it must
// be a symbolic link with `identity`, and the route must agree.
IoResult<struct stat> route_check_link_identity(int parent, const EntryRoute& entry,
                                                const EntryIdentity& identity);

// Carries the metadata of `source` (described by `source_metadata`) onto
// `destination`, which must still be the object `destination_identity` names.
IoResult<void> apply_entry_metadata(const EntryRoute& source, const EntryRoute& destination,
                                    const EntryMetadata& source_metadata,
                                    const EntryIdentity& destination_identity);

}  // namespace quorvanta::platform
