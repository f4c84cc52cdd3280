// Digest of one file reached through a route, holding it to the size the
// caller recorded: the hashing primitive of the verified move (copies are
// hashed with it, and originals again before they are removed).
//
// Stateless; safe to call from any thread. Reads go through the file layer's
// system-call table, so tests can change the file between two reads.
#pragma once

#include <cstdint>
#include <functional>

#include "core/error/result.h"
#include "core/hash/sha256.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"

namespace quorvanta::core {

// Called before every read (the job's deadline and cancellation check).
using HashStepCheck = std::function<Result<void>()>;
// Called after every chunk with the entry being hashed.
using HashChunkHook = std::function<platform::IoResult<void>(const platform::EntryRoute&)>;

// Opens `entry` read-only without following a link and hashes it in reads of
// at most 64 KiB. The file must end exactly at `expected_size`: growing past
// it fails at once ("file grew during verification"), ending short fails at
// the end ("file size differs during verification"). Empty callables are
// skipped.
Result<Sha256Digest> sha256_file_exact(const platform::EntryRoute& entry, std::uint64_t expected_size,
                                       const HashStepCheck& check = {}, const HashChunkHook& hook = {});

}  // namespace quorvanta::core
