/*
 * Drains one pipe of a child in reads of up to 4096 bytes. Each chunk goes first into the shared
 * tail, under its mutex, and then through a line splitter whose finished lines leave as one batch
 * per read. The pipe and the sender are held by value, so both are released when reading ends.
 */
#include "core/subprocess/pipe_reader.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "core/error/io_error.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kReadChunk = 4096;

}  // namespace

CaptureSnapshot snapshot_capture(const CaptureTail& tail) {
  std::lock_guard lock(tail.mutex);
  return CaptureSnapshot{tail.kept.contents(), tail.kept.truncated()};
}

void read_pipe(platform::UniqueFd pipe, int stream, Sender<PipeEvent> sender,
               std::shared_ptr<CaptureTail> tail, std::uint64_t line_limit) {
  ByteRing line(static_cast<std::size_t>(line_limit));
  std::array<char, kReadChunk> buffer;
  const auto send_lines = [&](std::vector<std::string> lines) {
    // A failed send means the runner has gone; reading goes on regardless.
    if (!lines.empty())
      sender.send(PipeEvent{PipeEvent::Type::Lines, stream, std::move(lines), {}});
  };
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      sender.send(
          PipeEvent{PipeEvent::Type::ReadError, stream, {}, IoError::from_errno(errno).message()});
      break;
    }
    if (n == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    {
      std::lock_guard lock(tail->mutex);
      tail->kept.push(chunk);
    }
    std::vector<std::string> lines;
    while (!chunk.empty()) {
      const std::size_t end = chunk.find_first_of("\r\n");
      if (end == std::string_view::npos) {
        line.push(chunk);
        break;
      }
      line.push(chunk.substr(0, end));
      lines.push_back(line.contents());
      line.clear();
      // CR and LF each end a line by themselves: "a\r\nb" gives "a", then an empty line, and "b"
      // stays in `line` for the next read.
      chunk.remove_prefix(end + 1);
    }
    send_lines(std::move(lines));
  }
  // This also runs after a read error, so a partial line can follow the ReadError event.
  if (line.size() > 0) send_lines({line.contents()});
}

}  // namespace quorvanta::core
