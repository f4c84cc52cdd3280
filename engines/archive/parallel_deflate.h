// The gzip encoder of the engine's outputs, deflated side by side: one gzip
// member (the empty header with time 0 that zlib writes at level 6) holding
// one DEFLATE stream at level 6.
//
// The input is cut into blocks of a fixed size. Each block is deflated on a
// worker thread with the 32 KiB of input before it as preset dictionary and
// ends with a sync flush, which leaves the stream at a byte boundary; the
// last block ends the stream. The pieces, written one after another, are one
// DEFLATE stream whose back-references reach across block edges as they
// would in a single run. CRC-32s are taken per block and combined. The bytes
// depend only on the input and the block size: not on the number of workers
// nor on how the caller splits its writes.
//
// The caller's thread makes every write to the writer below, in order. At
// most two blocks per worker are in flight, so memory stays bounded; workers
// are started as the blocks queue up, up to the processor count (at most 8).
#pragma once

#include <cstddef>
#include <expected>
#include <memory>

#include "core/error/io_error.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/stream_encoders.h"

namespace quorvanta::engines::archive {

inline constexpr std::size_t kGzipBlockBytes = 128 << 10;

struct GzipBlockOptions {
  std::size_t block_bytes = kGzipBlockBytes;  // at least 1
  unsigned most_workers = 0;                  // 0: the processor count, at most 8
};

// An encoder over `out` (borrowed); zlib's refusal to start, or no worker
// thread, is an I/O error.
std::expected<std::unique_ptr<StreamEncoder>, core::IoError> make_parallel_gzip_encoder(
    ByteWriter& out, const GzipBlockOptions& options = {});

}  // namespace quorvanta::engines::archive
