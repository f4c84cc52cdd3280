/*
 * Hands the child's output to the consumer from one chunk at a time, fetching the next from the
 * channel once the current one is used up. A disconnect without the end-of-file marker is an
 * error, so cut-off output does not pass for complete output.
 */
#include "core/subprocess/stdout_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quorvanta::core {

namespace {

IoError stopped() { return IoError(IoErrorKind::Other, "subprocess stopped"); }

}  // namespace

std::expected<std::size_t, IoError> StdoutStream::read(std::span<char> dest) {
  // Tested before the stop flag, so a stream that reached its end keeps returning 0 after the run
  // is decided.
  if (dest.empty() || eof_) return 0;
  if (stop_->load()) return std::unexpected(stopped());
  for (;;) {
    if (position_ < current_.size()) {
      // A chunk of 32768 bytes read into a 20000-byte buffer gives 20000, then 12768.
      const std::size_t n = std::min(dest.size(), current_.size() - position_);
      std::memcpy(dest.data(), current_.data() + position_, n);
      position_ += n;
      return n;
    }
    std::optional<StreamChunk> chunk;
    switch (chunks_.recv_for(std::chrono::milliseconds(5), chunk)) {
      case RecvStatus::Value:
        if (chunk->error) return std::unexpected(std::move(*chunk->error));
        if (chunk->bytes.empty()) {
          eof_ = true;
          return 0;
        }
        current_ = std::move(chunk->bytes);
        position_ = 0;
        if (stop_->load()) return std::unexpected(stopped());
        break;
      case RecvStatus::Disconnected:
        return std::unexpected(IoError(IoErrorKind::Other, "stdout reader stopped without EOF"));
      case RecvStatus::Timeout:
        if (stop_->load()) return std::unexpected(stopped());
        break;
    }
  }
}

}  // namespace quorvanta::core
