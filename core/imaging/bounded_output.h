// BoundedOutput: the only way imaging writes an encoded image.
//
// Every write, seek and flush first checks the job's cancellation and the
// encoder deadline, and no write may take the file past the output byte limit
// (nothing of such a write is written). A failed check reaches the codec as an
// IoError carrying the Error, so the encoder's failure gives the same Error
// back. BufferedOutput is the 8192-byte write buffer every encoder writes to.
// A file output starts the write-back of what it wrote every few megabytes
// (sync_file_range), so that the fsync before publication finds most of the
// file on its way to the disk already; durability still comes from that fsync.
//
// Thread-safety: an output belongs to the one thread that encodes with it. The
// descriptor is borrowed from the staged output that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/imaging/bounded_io.h"
#include "core/imaging/file_growth.h"
#include "core/output/staged_writeback.h"

namespace quorvanta::core {

class BoundedOutput {
 public:
  BoundedOutput(std::filesystem::path path, int fd, std::uint64_t byte_limit, CancelFlag cancel,
                MonotonicInstant deadline, MonotonicClock clock = {});
  // The same checks over a memory target: writes land in `sink` (which must
  // outlive the output) at the current position; `path` names the image in
  // errors only.
  static BoundedOutput to_memory(std::filesystem::path path, std::vector<std::uint8_t>& sink,
                                 std::uint64_t byte_limit, CancelFlag cancel, MonotonicInstant deadline,
                                 MonotonicClock clock = {});

  // Cancellation (the token's error), then the deadline: LimitsExceeded,
  // "check image resources", "image encoder deadline exceeded".
  Result<void> check_deadline() const;
  IoResult<std::size_t> write(std::span<const std::uint8_t> bytes);
  IoResult<void> write_all(std::span<const std::uint8_t> bytes);
  IoResult<std::uint64_t> seek(SeekFrom whence, std::int64_t offset);

  // A further check before every write, given the position and the size of
  // the request (PDF jobs charge their one running count for all page files
  // through it); its failure fails the write and nothing is written.
  using WriteCheck = std::function<IoResult<void>(std::uint64_t position, std::size_t request)>;
  void set_write_check(WriteCheck check) { write_check_ = std::move(check); }
  // Publishes every written extent to `growth` (which must outlive the
  // output) for a reader that follows the file; a seek abandons it.
  void publish_growth(FileGrowth* growth) { growth_ = growth; }
  std::uint64_t position() const { return position_; }
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  IoResult<void> step_check() const;
  IoResult<void> limit_check(std::size_t n) const;
  IoResult<std::size_t> raw_write(std::span<const std::uint8_t> bytes);

  std::filesystem::path path_;
  std::uint64_t position_ = 0;
  WritebackPacer writeback_;
  std::uint64_t byte_limit_;
  int fd_;
  std::vector<std::uint8_t>* memory_ = nullptr;
  CancelFlag cancel_;
  MonotonicInstant deadline_;
  MonotonicClock clock_;
  WriteCheck write_check_;
  FileGrowth* growth_ = nullptr;
};

class BufferedOutput {
 public:
  BufferedOutput(std::size_t capacity, BoundedOutput output);

  IoResult<void> write_all(std::span<const std::uint8_t> bytes);
  // Writes out the buffer first.
  IoResult<std::uint64_t> seek(SeekFrom whence, std::int64_t offset);
  // Writes out the buffer, then checks the deadline once more so that an encode
  // whose last buffered writes ran past the deadline still fails.
  IoResult<void> flush();
  // The position the encoder sees (written bytes plus buffered ones).
  std::uint64_t stream_position() const { return output_.position() + buffer_.size(); }

  BoundedOutput& output() { return output_; }

 private:
  IoResult<void> flush_buffer();

  std::vector<std::uint8_t> buffer_;
  std::size_t capacity_;
  BoundedOutput output_;
};

}  // namespace quorvanta::core
