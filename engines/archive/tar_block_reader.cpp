/*
 * Walks a TAR stream forward, header by header, without seeking. next() skips whatever is left of
 * the previous payload and its padding, then reads and checks one header and sets the bounds of
 * its payload. PayloadReader, read_extension_block() and the skip all advance the same position_,
 * so an entry's extension blocks must be read before its payload, and its payload before the
 * following next(). Once ended_ is set, next() keeps returning no entry.
 */
#include "engines/archive/tar_block_reader.h"

#include <algorithm>
#include <array>

#include "engines/archive/archive_errors.h"
#include "engines/archive/tar_numbers.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::size_t kSkipChunk = 32768;

std::unexpected<core::IoError> failure(std::string text) {
  return std::unexpected(core::IoError(core::IoErrorKind::Other, std::move(text)));
}

}  // namespace

std::expected<std::size_t, core::IoError> ReadAheadReader::read(std::span<char> buffer) {
  if (start_ == end_) {
    // A large request may bypass the buffer only when nothing is held in it, or bytes would come
    // out of order. With 30 bytes left, a request for 50 gets just those 30.
    if (buffer.size() >= buffer_.size()) return inner_.read(buffer);
    auto got = inner_.read(buffer_);
    if (!got) return got;
    start_ = 0;
    end_ = *got;
  }
  const std::size_t n = std::min(buffer.size(), end_ - start_);
  std::copy_n(buffer_.data() + start_, n, buffer.data());
  start_ += n;
  return n;
}

std::uint64_t tar_header_checksum(std::string_view block) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    // The checksum field itself counts as eight spaces, and bytes are added as unsigned values: an
    // all-zero block sums to 8 * 32 = 256.
    sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(block[i]);
  }
  return sum;
}

std::expected<void, core::IoError> TarBlockReader::skip_to_next_header() {
  if (!pending_size_) return {};
  const std::uint64_t size = *pending_size_;
  std::uint64_t next = 0;
  // Rounds up to whole blocks: 700 + 511 = 1211 is masked to 1024, so a payload at 512 puts the
  // next header at 1536; a size of 1024 stays 1024. Counting from payload_start_ gives the same
  // result however much of the payload was read.
  if (__builtin_add_overflow(size, std::uint64_t{511}, &next) ||
      __builtin_add_overflow(payload_start_, next & ~std::uint64_t{511}, &next)) {
    return failure(sentence_case(entry_) + " declares a size too large to read.");
  }
  pending_size_.reset();
  std::array<char, kSkipChunk> scratch;
  while (position_ < next) {
    // Never asks for bytes beyond next: they belong to the following header and could not be put
    // back.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), next - position_));
    auto got = inner_.read(std::span<char>(scratch.data(), want));
    if (!got) {
      if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return failure("The archive ends inside the data of " + entry_ + ".");
    position_ += *got;
  }
  return {};
}

std::expected<std::optional<TarHeaderBlock>, core::IoError> TarBlockReader::next() {
  if (ended_) return std::nullopt;
  if (auto skipped = skip_to_next_header(); !skipped) return std::unexpected(skipped.error());
  TarHeaderBlock header;
  auto got = core::read_up_to(inner_, header.bytes);
  if (!got) return std::unexpected(got.error());
  position_ += *got;
  if (*got == 0) {
    ended_ = true;
    return std::nullopt;
  }
  if (*got < kTarBlockBytes) return failure("The archive ends inside the header of " + next_ + ".");
  const auto zero = [](std::span<const char> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
  };
  if (zero(header.bytes)) {
    // Archives joined one after another (cat a.tar b.tar) go on after the
    // first one's end blocks, as GNU tar's --ignore-zeros reads them;
    // anything else after the end is left unread.
    for (;;) {
      got = core::read_up_to(inner_, header.bytes);
      if (!got) return std::unexpected(got.error());
      position_ += *got;
      const std::span<const char> read(header.bytes.data(), *got);
      // An empty read also passes as zero, so input that stops right after a zero block is a
      // normal end.
      if (zero(read)) {
        if (*got == kTarBlockBytes) continue;
        ended_ = true;
        return std::nullopt;
      }
      const std::string_view block(header.bytes.data(), header.bytes.size());
      const auto stored = tar_numeric_field(header.field(148, 8), "checksum");
      // Only a full block with a matching checksum goes on as a header, through the same checks
      // below as any other. A mismatch here ends the archive quietly, while one in a header that
      // follows a payload is an error.
      if (*got < kTarBlockBytes || !stored || *stored != tar_header_checksum(block)) {
        trailing_data_ = true;
        ended_ = true;
        return std::nullopt;
      }
      break;
    }
  }
  const std::string_view block(header.bytes.data(), header.bytes.size());
  const auto damaged = [&](std::string_view what) {
    return failure("The header of " + next_ + " is damaged: " + std::string(what) + ".");
  };
  auto stored = tar_numeric_field(header.field(148, 8), "checksum");
  if (!stored) return damaged(stored.error());
  if (*stored != tar_header_checksum(block)) return damaged("its checksum does not match");
  auto size = tar_numeric_field(header.field(124, 12), "size");
  if (!size) return damaged(size.error());
  header.size = *size;
  header.payload_position = position_;
  payload_start_ = position_;
  pending_size_ = *size;
  // The end may lie beyond 2^64; the payload reader then simply never ends
  // early, and the caller refuses the size before reading it.
  payload_end_ = position_ + std::min(*size, UINT64_MAX - position_);
  return header;
}

void TarBlockReader::drop_payload() {
  // Has an effect only before any payload is read. The bytes at payload_start_ are then taken as
  // the next header instead of being skipped.
  if (!pending_size_ || position_ != payload_start_) return;
  pending_size_ = 0;
  payload_end_ = payload_start_;
}

std::expected<void, core::IoError> TarBlockReader::read_extension_block(
    std::array<char, kTarBlockBytes>& block) {
  const std::string cut = "The archive ends inside the sparse map of " + entry_ + ".";
  if (!pending_size_ || position_ != payload_start_) return failure(cut);
  auto got = core::read_up_to(inner_, block);
  if (!got) return std::unexpected(got.error());
  position_ += *got;
  if (*got < kTarBlockBytes) return failure(cut);
  // The entry's size does not count this block, so the payload moves while pending_size_ stays:
  // start 1024 and size 700 become start 1536 and end 2236, with the next header at 2560.
  // position_ equals payload_start_ again, so another extension block can follow.
  payload_start_ = position_;
  payload_end_ = position_ + std::min(*pending_size_, UINT64_MAX - position_);
  return {};
}

std::expected<std::size_t, core::IoError> TarBlockReader::PayloadReader::read(std::span<char> buffer) {
  TarBlockReader& owner = owner_;
  // The payload ends at its declared size; the padding after it is left to skip_to_next_header().
  // A failed read leaves position_ unchanged.
  if (!owner.pending_size_ || owner.position_ >= owner.payload_end_) return 0;
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer.size(), owner.payload_end_ - owner.position_));
  auto got = owner.inner_.read(buffer.first(want));
  if (got) owner.position_ += *got;
  return got;
}

}  // namespace quorvanta::engines::archive
