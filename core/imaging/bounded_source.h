// BoundedSource: the only way imaging reads an image file.
//
// Every read, seek and rewind first checks the job's cancellation and the
// decoder deadline, and never lets the codec see past the byte limit: at the
// limit the codec sees the end of the file. A failed check travels to the codec
// as an IoError carrying the Error, so the codec's failure gives the same Error
// back (error_in_io_error). BufferedSource is the 8192-byte read buffer every
// codec reads through.
//
// Thread-safety: a source belongs to the one thread that decodes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/imaging/bounded_io.h"
#include "core/imaging/file_growth.h"

namespace quorvanta::core {

class BoundedSource {
 public:
  BoundedSource(std::filesystem::path path, platform::UniqueFd fd, MonotonicInstant deadline,
                CancelFlag cancel, std::uint64_t byte_limit, MonotonicClock clock = {});

  // Cancellation (the token's error), then the deadline: LimitsExceeded,
  // "read image source", "image decoder deadline exceeded".
  Result<void> check_deadline() const;
  // Up to dest.size() bytes; 0 at the byte limit or at end of file.
  IoResult<std::size_t> read(std::span<std::uint8_t> dest);
  IoResult<std::uint64_t> seek(SeekFrom whence, std::int64_t offset);

  // Reads follow `growth` (which must outlive the source): only written bytes
  // are read, and at the written extent a read waits for the writer.
  void follow(const FileGrowth* growth) { growth_ = growth; }

  std::uint64_t position() const { return position_; }
  std::uint64_t byte_limit() const { return byte_limit_; }
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  IoResult<void> step_check() const;

  std::filesystem::path path_;
  MonotonicInstant deadline_;
  CancelFlag cancel_;
  std::uint64_t position_ = 0;
  std::uint64_t byte_limit_;
  platform::UniqueFd fd_;
  MonotonicClock clock_;
  const FileGrowth* growth_ = nullptr;
};

class BufferedSource {
 public:
  BufferedSource(std::size_t capacity, BoundedSource source);

  IoResult<std::size_t> read(std::span<std::uint8_t> dest);
  // Reads until dest is full; UnexpectedEof when the file (or limit) ends first.
  IoResult<void> read_exact(std::span<std::uint8_t> dest);
  // The buffered bytes are given up; the position is that of the codec's view.
  IoResult<std::uint64_t> seek(SeekFrom whence, std::int64_t offset);
  IoResult<void> rewind();
  // The position the codec sees (the source's position less unread buffered bytes).
  std::uint64_t stream_position() const;

  BoundedSource& source() { return source_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t read_index_ = 0;
  std::size_t filled_ = 0;
  BoundedSource source_;
};

// A source with the usual 8192-byte buffer.
BufferedSource new_buffered_source(std::size_t capacity, BoundedSource source);

}  // namespace quorvanta::core
