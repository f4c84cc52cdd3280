// ByteReader: the smallest reading interface the sniffers need, so that they
// run over a descriptor, a decoder's stream or bytes in memory alike.
// An instance is used by one thread at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "core/error/io_error.h"

namespace quorvanta::core {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads at most buffer.size() bytes; 0 means the end of the data.
  virtual std::expected<std::size_t, IoError> read(std::span<char> buffer) = 0;
};

// Bytes in memory.
class MemoryByteReader final : public ByteReader {
 public:
  explicit MemoryByteReader(std::string_view data) : data_(data) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override;

 private:
  std::string_view data_;
};

// A descriptor read from its current position; the caller keeps it open.
class FdByteReader final : public ByteReader {
 public:
  explicit FdByteReader(int fd) : fd_(fd) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override;

 private:
  int fd_;
};

// Reads until `buffer` is full or the data ends, retrying interrupted reads;
// answers the number of bytes read.
std::expected<std::size_t, IoError> read_up_to(ByteReader& reader, std::span<char> buffer);

}  // namespace quorvanta::core
