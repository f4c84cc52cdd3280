// StdoutStream: the child's standard output as a readable byte stream, fed
// in chunks by the "quorvanta-stream-stdout" thread of the streaming runner.
//
// Belongs to the consumer's thread. At most two chunks wait in the channel,
// so a slow reader holds the child back instead of filling memory. Once the
// runner has decided the run (the stop flag), every read fails with
// "subprocess stopped".
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error/io_error.h"
#include "core/subprocess/bounded_channel.h"

namespace quorvanta::core {

inline constexpr std::size_t kStreamChunkBytes = 32 * 1024;
inline constexpr std::size_t kStreamChunkCapacity = 2;

// A chunk of bytes; no bytes and no error is the end-of-file marker.
struct StreamChunk {
  std::string bytes;
  std::optional<IoError> error;
};

class StdoutStream {
 public:
  StdoutStream(Receiver<StreamChunk> chunks, std::shared_ptr<const std::atomic<bool>> stop)
      : chunks_(std::move(chunks)), stop_(std::move(stop)) {}

  // Up to dest.size() bytes; 0 at end of file. Waits while the child writes
  // nothing, looking at the stop flag every 5 ms.
  std::expected<std::size_t, IoError> read(std::span<char> dest);

  bool at_eof() const { return eof_; }

 private:
  Receiver<StreamChunk> chunks_;
  std::shared_ptr<const std::atomic<bool>> stop_;
  std::string current_;
  std::size_t position_ = 0;
  bool eof_ = false;
};

}  // namespace quorvanta::core
