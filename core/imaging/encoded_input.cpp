/*
 * Serves encoded bytes through one read and seek interface, from either a stream or a block of
 * memory. A non-null source_ receives the calls; otherwise memory_ is read at the cursor at_. The
 * bulk readers are built on read, where a count of zero means the end of the input. Stream
 * failures stay IoErrors until input_read_error turns them into an Error with operation and path.
 */
#include "core/imaging/encoded_input.h"

#include <algorithm>
#include <cstring>

namespace quorvanta::core {

IoResult<std::size_t> EncodedInput::read(std::span<std::uint8_t> dest) {
  if (source_ != nullptr) return source_->read(dest);
  // A seek may leave at_ past the end, so the subtraction is guarded. With 10 bytes and at_ at 8,
  // a 4-byte request yields 2.
  const std::uint64_t left = at_ >= memory_.size() ? 0 : memory_.size() - at_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(dest.size(), left));
  if (n > 0) std::memcpy(dest.data(), memory_.data() + at_, n);
  at_ += n;
  return n;
}

// Repeats short reads until dest is full. A smaller count means the input ended and is not an
// error.
IoResult<std::size_t> EncodedInput::read_full(std::span<std::uint8_t> dest) {
  std::size_t done = 0;
  while (done < dest.size()) {
    auto got = read(dest.subspan(done));
    if (!got) return std::unexpected(std::move(got).error());
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

IoResult<std::uint64_t> EncodedInput::seek(SeekFrom whence, std::int64_t offset) {
  if (source_ != nullptr) return source_->seek(whence, offset);
  const std::int64_t base = whence == SeekFrom::Start ? 0
                            : whence == SeekFrom::End ? static_cast<std::int64_t>(memory_.size())
                                                      : static_cast<std::int64_t>(at_);
  std::int64_t target = 0;
  // Overflow and negative targets are refused with at_ unchanged, while targets past the end are
  // accepted. In 100 bytes, End with -8 gives 92.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "seek exceeds bounded input"));
  }
  at_ = static_cast<std::uint64_t>(target);
  return at_;
}

std::uint64_t EncodedInput::position() const { return source_ != nullptr ? source_->stream_position() : at_; }

// A stream is measured by seeking to its end and back, so a failed return seek is reported instead
// of the length.
IoResult<std::uint64_t> EncodedInput::length() {
  if (source_ == nullptr) return memory_.size();
  const std::uint64_t here = source_->stream_position();
  auto end = source_->seek(SeekFrom::End, 0);
  if (!end) return end;
  auto back = source_->seek(SeekFrom::Start, static_cast<std::int64_t>(here));
  if (!back) return back;
  return *end;
}

Result<void> EncodedInput::check_deadline() const {
  if (source_ == nullptr) return {};
  return source_->source().check_deadline();
}

Result<std::vector<std::uint8_t>> EncodedInput::read_rest(std::string_view operation,
                                                          const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  if (source_ == nullptr) {
    // Clamped so that a cursor past the end gives an empty result, not an invalid iterator.
    const std::uint64_t from = std::min<std::uint64_t>(at_, memory_.size());
    bytes.assign(memory_.begin() + static_cast<std::ptrdiff_t>(from), memory_.end());
    at_ = memory_.size();
    return bytes;
  }
  // Sized from the length up front: no growth copies of a large file.
  auto end = length();
  if (!end) return std::unexpected(input_read_error(end.error(), operation, path));
  const std::uint64_t here = position();
  // Only a capacity hint: the loop below reads until zero, whatever length was reported.
  if (*end > here) bytes.reserve(static_cast<std::size_t>(*end - here));
  std::uint8_t chunk[65536];
  for (;;) {
    auto got = read(chunk);
    if (!got) return std::unexpected(input_read_error(got.error(), operation, path));
    if (*got == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + *got);
  }
}

Error input_read_error(const IoError& io, std::string_view operation, const std::filesystem::path& path) {
  // An Error already carried inside the IoError is returned as it is, without being wrapped again.
  if (auto carried = error_in_io_error(io)) return std::move(*carried);
  return error_from_io(operation, path, io, false);
}

}  // namespace quorvanta::core
