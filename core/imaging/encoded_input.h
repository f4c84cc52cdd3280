// EncodedInput: what a source decoder reads its encoded bytes from, either the
// bounded file source itself (streamed, no copy of the file) or bytes already
// in memory (previews, tests). Reads and seeks report the bounded source's
// Error unchanged through the IoError they fail with (error_in_io_error).
//
// Thread-safety: one decode per input, on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/bounded_source.h"

namespace quorvanta::core {

class EncodedInput {
 public:
  explicit EncodedInput(std::span<const std::uint8_t> bytes) : memory_(bytes) {}
  explicit EncodedInput(BufferedSource& source) : source_(&source) {}

  // Up to dest.size() bytes; 0 at the end.
  IoResult<std::size_t> read(std::span<std::uint8_t> dest);
  // As many bytes as fit, stopping only at the end: the count read.
  IoResult<std::size_t> read_full(std::span<std::uint8_t> dest);
  IoResult<std::uint64_t> seek(SeekFrom whence, std::int64_t offset);
  std::uint64_t position() const;
  // The length of the input (for a file: min(byte limit, file size)).
  IoResult<std::uint64_t> length();

  // The bytes when the input is in memory, else null.
  const std::span<const std::uint8_t>* memory() const { return source_ == nullptr ? &memory_ : nullptr; }

  // The bounded source's cancellation and deadline check (nothing for bytes
  // in memory); safe to call from several threads at once.
  Result<void> check_deadline() const;

  // Everything from the current position on, read into memory.
  Result<std::vector<std::uint8_t>> read_rest(std::string_view operation, const std::filesystem::path& path);

 private:
  std::span<const std::uint8_t> memory_;
  std::uint64_t at_ = 0;
  BufferedSource* source_ = nullptr;
};

// The Error for a failed read of the input: the bounded source's own Error
// when it carries one, else error_from_io with `operation`.
Error input_read_error(const IoError& io, std::string_view operation, const std::filesystem::path& path);

}  // namespace quorvanta::core
