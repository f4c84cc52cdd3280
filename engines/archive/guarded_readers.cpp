/*
 * Wraps the byte sources of a decode in readers that refuse once a deadline, a byte limit or a
 * decoded-to-encoded ratio is broken. Encoded bytes enter through a file reader that adds each
 * delivery to a shared counter; guards placed over a decoder compare decoded totals with that
 * counter. Order matters within a read: the deadline, then the inner read, which may move the
 * encoded counter, then the counting and the checks. When a count is refused, the bytes are
 * already in the caller's buffer and in the totals.
 */
#include "engines/archive/guarded_readers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::size_t kEncodedReadCap = 256;
constexpr std::size_t kDecodedReadCap = 32768;
constexpr std::size_t kFileBufferBytes = 65536;
constexpr std::uint64_t kMemberEncodedAllowance = 256;

// How much a reader with a byte limit may ask for: at most `cap`, the
// caller's buffer, and one byte past the limit.
std::size_t read_size(std::size_t buffer, std::size_t cap, std::uint64_t limit,
                      std::uint64_t delivered) {
  // With limit 10 and delivered 10 the room is 1: a stream that still yields a byte makes
  // delivered 11 and is refused, while one that ends there returns 0 and passes. The room is at
  // least 1, so the result is 0 only for an empty buffer.
  const std::uint64_t room = sat_add(sat_sub(limit, delivered), 1);
  return static_cast<std::size_t>(std::min<std::uint64_t>({buffer, cap, room}));
}

std::unexpected<core::IoError> refuse(core::Error error) {
  return std::unexpected(carried(std::move(error)));
}

}  // namespace

SharedCounter new_shared_counter() { return std::make_shared<std::uint64_t>(0); }

EncodedInputReader::EncodedInputReader(int fd, ArchiveBudget budget,
                                       std::filesystem::path display_path, std::uint64_t limit,
                                       bool progress, SharedCounter encoded)
    : fd_(fd),
      budget_(std::move(budget)),
      path_(std::move(display_path)),
      limit_(limit),
      progress_(progress),
      encoded_(std::move(encoded)),
      buffer_(kFileBufferBytes) {}

std::expected<std::size_t, core::IoError> EncodedInputReader::read(std::span<char> buffer) {
  if (auto checked = check_archive_deadline(budget_, path_); !checked) {
    return refuse(std::move(checked).error());
  }
  const std::size_t want = read_size(buffer.size(), kEncodedReadCap, limit_, delivered_);
  if (want == 0) return 0;
  // buffer_ mirrors buffer_length_ file bytes from buffer_start_ on. A seek leaves this window
  // alone, so a position still inside it needs no system call; the length starts at 0, which
  // forces the first fill.
  if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_length_) {
    ssize_t got;
    do {
      got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(position_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(core::IoError::from_errno(errno));
    buffer_start_ = position_;
    buffer_length_ = static_cast<std::size_t>(got);
    if (got == 0) return 0;
  }
  const auto offset = static_cast<std::size_t>(position_ - buffer_start_);
  const std::size_t n = std::min(want, buffer_length_ - offset);
  std::memcpy(buffer.data(), buffer_.data() + offset, n);
  position_ += n;
  // Counted before the bytes reach the decoder, so a guard that compares after its inner read
  // finds the counter current. Bytes read again after a seek back are counted again.
  if (encoded_) *encoded_ = sat_add(*encoded_, n);
  if (progress_) report_bytes(budget_, n);
  delivered_ = sat_add(delivered_, n);
  if (delivered_ > limit_) return refuse(expansion_error(path_));
  return n;
}

std::expected<std::uint64_t, core::IoError> EncodedInputReader::seek(std::int64_t offset,
                                                                     SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) {
    base = static_cast<std::int64_t>(position_);
  } else if (origin == SeekOrigin::End) {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return std::unexpected(core::IoError::from_errno(errno));
    base = static_cast<std::int64_t>(status.st_size);
  }
  std::int64_t target = 0;
  // A wrapped or negative sum is refused before the cast to unsigned, which would turn -1 into a
  // huge position.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    return std::unexpected(
        core::IoError(core::IoErrorKind::InvalidInput, "invalid seek to a negative or overflowing position"));
  }
  // Bounds the position, not the bytes delivered. Landing exactly on the limit is allowed, and so
  // is a place past the end of the file, where the next read returns 0.
  if (static_cast<std::uint64_t>(target) > budget_.encoded_byte_limit) {
    return refuse(archive_error(core::ErrorKind::LimitsExceeded, path_,
                                "decoder seek exceeds encoded byte limit"));
  }
  position_ = static_cast<std::uint64_t>(target);
  return position_;
}

// encoded_at_start_ is taken from the member encoded_, because the parameter has been moved from
// by then; this relies on encoded_ being declared first.
MemberOutputGuard::MemberOutputGuard(core::ByteReader& inner, ArchiveBudget budget,
                                     std::filesystem::path display_path, SharedCounter encoded,
                                     SharedCounter decoded_total)
    : inner_(inner),
      budget_(std::move(budget)),
      path_(std::move(display_path)),
      encoded_(std::move(encoded)),
      decoded_total_(std::move(decoded_total)),
      encoded_at_start_(encoded_ ? *encoded_ : 0) {}

std::expected<std::size_t, core::IoError> MemberOutputGuard::read(std::span<char> buffer) {
  if (auto checked = check_archive_deadline(budget_, path_); !checked) {
    return refuse(std::move(checked).error());
  }
  auto got = inner_.read(buffer);
  if (!got) return got;
  member_bytes_ = sat_add(member_bytes_, *got);
  if (decoded_total_) {
    *decoded_total_ = sat_add(*decoded_total_, *got);
    if (encoded_ &&
        *decoded_total_ > std::max(sat_mul(1000, *encoded_), budget_.floors.archive)) {
      return refuse(expansion_error(path_));
    }
    if (!encoded_) return got;
  }
  if (encoded_) {
    const std::uint64_t member_encoded = sat_sub(*encoded_, encoded_at_start_);
    // The first 256 encoded bytes earn nothing, so a small member has just the floor. At 300,256
    // encoded bytes the product is 300,000,000, above the 256 MiB floor of 268,435,456, and
    // becomes the allowance.
    const std::uint64_t allowance =
        std::max(sat_mul(1000, sat_sub(member_encoded, kMemberEncodedAllowance)), budget_.floors.member);
    if (member_bytes_ > allowance) return refuse(expansion_error(path_));
  }
  return got;
}

BoundedEntryReader::BoundedEntryReader(core::ByteReader& inner, ArchiveBudget budget,
                                       std::filesystem::path display_path, std::uint64_t limit,
                                       bool progress)
    : inner_(inner),
      budget_(std::move(budget)),
      path_(std::move(display_path)),
      limit_(limit),
      progress_(progress) {}

// Kept apart from finish_read so that a derived guard can put its own check between the two. A
// successful call must be followed by finish_read, which is where the byte limit is enforced.
std::expected<std::size_t, core::IoError> BoundedEntryReader::read_within_limit(
    std::span<char> buffer) {
  if (auto checked = check_archive_deadline(budget_, path_); !checked) {
    return refuse(std::move(checked).error());
  }
  const std::size_t want = read_size(buffer.size(), kDecodedReadCap, limit_, delivered_);
  if (want == 0) return 0;
  auto got = inner_.read(buffer.first(want));
  if (got) delivered_ = sat_add(delivered_, *got);
  return got;
}

std::expected<std::size_t, core::IoError> BoundedEntryReader::finish_read(std::size_t n) {
  if (progress_) report_bytes(budget_, n);
  if (delivered_ > limit_) return refuse(expansion_error(path_));
  return n;
}

std::expected<std::size_t, core::IoError> BoundedEntryReader::read(std::span<char> buffer) {
  auto got = read_within_limit(buffer);
  if (!got) return got;
  return finish_read(*got);
}

StreamOutputGuard::StreamOutputGuard(core::ByteReader& inner, ArchiveBudget budget,
                                     std::filesystem::path display_path, std::uint64_t limit,
                                     bool progress, SharedCounter encoded)
    : BoundedEntryReader(inner, std::move(budget), std::move(display_path), limit, progress),
      encoded_(std::move(encoded)) {}

std::expected<std::size_t, core::IoError> StreamOutputGuard::read(std::span<char> buffer) {
  auto got = read_within_limit(buffer);
  if (!got) return got;
  // At 2,000,000 encoded bytes, 2,000,000,000 decoded bytes pass, since that is above the 1 GiB
  // floor. A refusal here skips finish_read, so these bytes are not reported as progress.
  if (encoded_ && delivered() > std::max(sat_mul(1000, *encoded_), budget().floors.archive)) {
    return refuse(expansion_error(path()));
  }
  return finish_read(*got);
}

}  // namespace quorvanta::engines::archive
