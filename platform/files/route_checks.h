// Whether this process may remove an entry: parent permissions, immutable
// and append-only flags, and the sticky-folder rule.
//
// Stateless; safe to call from any thread. The answers describe the moment
// of the check; the removal itself still checks identities before it acts.
#pragma once

#include "platform/files/io_result.h"
#include "platform/files/route.h"

namespace quorvanta::platform {

// Succeeds when entries of the directory may be removed by this process.
IoResult<void> route_check_parent_writable(const DirectoryRoute& directory);

// Succeeds when the entry may be removed by this process.
IoResult<void> route_check_removable(const EntryRoute& entry);

}  // namespace quorvanta::platform
