// DetectionFile: the seekable, readable file that container detection walks.
//
// The descriptor form moves the descriptor's file position (detection seeks
// the file it is given); the memory form serves tests and fuzzing. An
// instance is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/error/io_error.h"
#include "core/format/byte_reader.h"

namespace quorvanta::core {

template <class T>
using IoExpected = std::expected<T, IoError>;

class DetectionFile : public ByteReader {
 public:
  // Moves to `offset` from the start; answers the new position.
  virtual IoExpected<std::uint64_t> seek_to(std::uint64_t offset) = 0;
  // Moves to the end; answers the file size.
  virtual IoExpected<std::uint64_t> seek_end() = 0;
};

// A descriptor the caller keeps open and owns.
class FdDetectionFile final : public DetectionFile {
 public:
  explicit FdDetectionFile(int fd) : fd_(fd) {}
  IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override;
  IoExpected<std::uint64_t> seek_end() override;
  IoExpected<std::size_t> read(std::span<char> buffer) override;

 private:
  int fd_;
};

class MemoryDetectionFile final : public DetectionFile {
 public:
  explicit MemoryDetectionFile(std::string_view data) : data_(data) {}
  IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override;
  IoExpected<std::uint64_t> seek_end() override;
  IoExpected<std::size_t> read(std::span<char> buffer) override;

 private:
  std::string_view data_;
  std::uint64_t position_ = 0;
};

// Reads exactly buffer.size() bytes (see read_up_to); an early end is an UnexpectedEof error.
IoExpected<void> read_exact(DetectionFile& file, std::span<char> buffer);

}  // namespace quorvanta::core
