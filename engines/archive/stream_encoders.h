// The compressors of the engine's compressed TAR outputs, each a byte writer
// over another byte writer: gzip (DEFLATE level 6, an empty header with time
// 0, deflated in blocks side by side: parallel_deflate.h), XZ (one LZMA2
// filter with preset 6, CRC-64) and Zstandard (level 10, up to four worker
// threads).
// finish() ends the stream; nothing may be written after it. Each is used
// by one thread, which also makes every write to the writer below.
#pragma once

#include <memory>
#include <string_view>

#include "core/error/result.h"
#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive {

class StreamEncoder : public ByteWriter {
 public:
  // Flushes what the encoder holds and writes the end of the stream.
  virtual std::expected<void, core::IoError> finish() = 0;
};

enum class StreamCodec : std::uint8_t { Gzip, Xz, Zstd };

// An encoder over `out` (borrowed); the library's refusal to start is an
// I/O error with its text.
std::expected<std::unique_ptr<StreamEncoder>, core::IoError> make_stream_encoder(
    StreamCodec codec, ByteWriter& out);

}  // namespace quorvanta::engines::archive
