// Pieces the archive readers and writers share: the archive file as a
// seekable file with a read buffer (for the ZIP reader), and a ZIP member's
// data stream as a byte reader whose failures carry their Error. Both
// belong to one thread.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_member.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

inline constexpr std::size_t kFileBufferBytes = 65536;

// The archive file with a read buffer, seekable, for the ZIP reader. A
// reader of one small member asks for a buffer no larger than it needs.
class BufferedFdFile final : public core::DetectionFile {
 public:
  explicit BufferedFdFile(int fd, std::size_t buffer_bytes = kFileBufferBytes)
      : fd_(fd), buffer_(buffer_bytes) {}
  core::IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override {
    position_ = offset;
    return position_;
  }
  core::IoExpected<std::uint64_t> seek_end() override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::unexpected(core::IoError::from_errno(errno));
    position_ = static_cast<std::uint64_t>(end);
    return position_;
  }
  core::IoExpected<std::size_t> read(std::span<char> out) override {
    if (position_ < start_ || position_ >= start_ + length_) {
      ssize_t got;
      do {
        got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(position_));
      } while (got < 0 && errno == EINTR);
      if (got < 0) return std::unexpected(core::IoError::from_errno(errno));
      start_ = position_;
      length_ = static_cast<std::size_t>(got);
      if (got == 0) return 0;
    }
    const auto offset = static_cast<std::size_t>(position_ - start_);
    const std::size_t n = std::min(out.size(), length_ - offset);
    std::memcpy(out.data(), buffer_.data() + offset, n);
    position_ += n;
    return n;
  }

 private:
  int fd_;
  std::vector<char> buffer_;
  std::uint64_t position_ = 0;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// A ZIP member's data stream as a byte reader; its failures travel as
// carried errors.
class ZipDataReader final : public core::ByteReader {
 public:
  explicit ZipDataReader(core::ZipMemberStream& stream) : stream_(stream) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    auto got = stream_.read(out);
    if (!got) return std::unexpected(carried(std::move(got).error()));
    return *got;
  }

 private:
  core::ZipMemberStream& stream_;
};

}  // namespace quorvanta::engines::archive
