// The IWA chunk stream: the compressed form of every `.iwa` entry of a package.
//
// A stream is zero or more chunks back to back: a type byte 0, the body length
// as three bytes little-endian, and one Snappy raw block (its preamble varint,
// then its elements). No block decompresses to more than 65536 bytes, and the
// declared length is checked before any memory for the block is taken, so the
// output is bounded by the input. Failures are plain texts (the callers wrap
// them as IworkError::Invalid); the reader gives no partial output. Pure
// functions; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pages-codec/iwa/iwork_error.h"

namespace quorvanta::pages_codec {

inline constexpr std::size_t kIwaBlockSize = 65536;

// The decompressed bytes of an `.iwa` entry: the blocks of its chunks, in order.
IwaResult<std::string> iwa_decompress_stream(std::string_view entry);

// Decompresses the chunk at `offset` (below entry.size()) onto the end of
// `out` and moves `offset` past it; on failure `out` keeps what it had, with
// the same texts as iwa_decompress_stream. For readers that consume the
// stream as it comes instead of holding all of it.
IwaResult<void> iwa_decompress_chunk(std::string_view entry, std::size_t& offset,
                                     std::string& out);

// What the chunk at `offset` declares it decompresses to, when it is well
// framed and within the block size; 0 otherwise.
// Decompressing a chunk onto a string with that much spare capacity never
// moves the string's bytes, whether it succeeds or fails.
std::size_t iwa_chunk_output_size(std::string_view entry, std::size_t offset);

// What the well-framed chunks at the start of `entry` declare, each counted
// no higher than its body could really expand to: room for its decompressed
// bytes taken once.
std::size_t iwa_declared_stream_size(std::string_view entry);

// The `.iwa` entry of `bytes`: one chunk per 65536-byte block, each compressed
// with a fresh encoder. Empty input gives an empty entry.
std::string iwa_compress_stream(std::string_view bytes);

// For writers that compress a stream block by block as they make it: the
// capacity the entry of a `bytes`-byte stream may need at most, and one block
// (at most kIwaBlockSize bytes) compressed onto the end of `out` as one chunk.
// `out` must have the room already (reserve iwa_compressed_capacity).
std::size_t iwa_compressed_capacity(std::size_t bytes);
void iwa_append_compressed_block(std::string& out, std::string_view block);

}  // namespace quorvanta::pages_codec
