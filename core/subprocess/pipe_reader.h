// Reading one output pipe of a child: the kept tail of the stream and the
// lines sent to the runner.
//
// A CaptureTail is shared by its reader thread and the runner; its mutex is
// taken once per chunk read and once per snapshot. read_pipe runs on its own
// thread and talks to the runner only through the tail and the channel.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/subprocess/bounded_channel.h"
#include "core/subprocess/byte_ring.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

inline constexpr std::size_t kPipeEventCapacity = 64;

struct CaptureTail {
  explicit CaptureTail(std::uint64_t limit) : kept(static_cast<std::size_t>(limit)) {}
  mutable std::mutex mutex;
  ByteRing kept;  // the last `limit` bytes; truncated once any byte was dropped
};

struct CaptureSnapshot {
  std::string bytes;  // oldest first
  bool truncated = false;
};

CaptureSnapshot snapshot_capture(const CaptureTail& tail);

// Lines travel in batches: one event carries the lines completed by one read
// of at most 4096 bytes, so a chatty child costs one hand-over per read, not
// one per line. The memory bound of a full channel stays that of 64 lines of
// `line_limit` bytes plus 64 reads.
struct PipeEvent {
  enum class Type : std::uint8_t { Lines, ReadError };
  Type type = Type::Lines;
  int stream = 0;                  // 0 standard output, 1 standard error
  std::vector<std::string> lines;  // each without its CR or LF, in order
  std::string error;               // the read error's text
};

// Reads the pipe to its end: every byte goes into the tail, every line (ended
// by CR or by LF, at most `line_limit` bytes kept, the newest) goes to the
// channel, a read error ends reading with a ReadError event. A last partial
// line is sent at the end. If the receiver is gone, reading goes on to the end
// of the pipe so that the writer is never blocked.
void read_pipe(platform::UniqueFd pipe, int stream, Sender<PipeEvent> sender,
               std::shared_ptr<CaptureTail> tail, std::uint64_t line_limit);

}  // namespace quorvanta::core
