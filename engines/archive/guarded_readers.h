// The guarded readers that stop decompression bombs: every read checks the
// job's deadline, and each guard counts what passes through it against its
// rule. Their refusals travel through decoders as I/O errors of kind Other
// that carry the engine's Error; error_from_reader_io takes it back out.
//
// - EncodedInputReader: the archive file behind a read buffer; at most 256
//   bytes a read, so the encoded counter never runs far ahead of a decoder.
// - StreamOutputGuard: a decompressed stream; the whole archive may decode to
//   at most max(1000 x encoded bytes, 1 GiB).
// - MemberOutputGuard: one member's decoded bytes; a member may decode to at
//   most max(1000 x (its encoded bytes - 256), 256 MiB).
// - BoundedEntryReader: any stream with a plain byte limit.
// A guard with a byte limit never asks for more than limit - delivered + 1
// bytes, so a stream that is too long fails on its first surplus byte.
//
// A reader and its counter belong to one thread: the archive pass's, or a
// decoder's helper thread when it is decoded ahead (decode_ahead.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

// A single-threaded counter shared by the readers of one decoding pass.
using SharedCounter = std::shared_ptr<std::uint64_t>;
SharedCounter new_shared_counter();

enum class SeekOrigin : std::uint8_t { Start, Current, End };

class EncodedInputReader final : public core::ByteReader {
 public:
  // `fd` is borrowed and read with pread from position 0; `encoded` (may be
  // null) receives every byte delivered.
  EncodedInputReader(int fd, ArchiveBudget budget, std::filesystem::path display_path,
                     std::uint64_t limit, bool progress, SharedCounter encoded);

  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override;
  // Moves the read position; a position beyond the budget's encoded byte
  // limit is refused.
  std::expected<std::uint64_t, core::IoError> seek(std::int64_t offset, SeekOrigin origin);
  std::uint64_t position() const { return position_; }

 private:
  int fd_;
  ArchiveBudget budget_;
  std::filesystem::path path_;
  std::uint64_t limit_;
  bool progress_;
  SharedCounter encoded_;
  std::uint64_t delivered_ = 0;
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;
  std::uint64_t buffer_start_ = 0;  // file position of buffer_[0]
  std::size_t buffer_length_ = 0;
};

class MemberOutputGuard final : public core::ByteReader {
 public:
  // Both counters may be null. With `encoded`, the member rule applies from
  // the counter's value now; with `decoded_total` as well, the archive rule.
  MemberOutputGuard(core::ByteReader& inner, ArchiveBudget budget,
                    std::filesystem::path display_path, SharedCounter encoded,
                    SharedCounter decoded_total);
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override;
  std::uint64_t member_bytes() const { return member_bytes_; }

 private:
  core::ByteReader& inner_;
  ArchiveBudget budget_;
  std::filesystem::path path_;
  SharedCounter encoded_;
  SharedCounter decoded_total_;
  std::uint64_t encoded_at_start_ = 0;
  std::uint64_t member_bytes_ = 0;
};

// A stream with a plain byte limit; the base of the stream guard.
class BoundedEntryReader : public core::ByteReader {
 public:
  BoundedEntryReader(core::ByteReader& inner, ArchiveBudget budget,
                     std::filesystem::path display_path, std::uint64_t limit, bool progress);
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override;
  std::uint64_t delivered() const { return delivered_; }

 protected:
  // The deadline, then one read of the inner stream within the limit's room;
  // counts what was delivered.
  std::expected<std::size_t, core::IoError> read_within_limit(std::span<char> buffer);
  // Progress for `n` delivered bytes, then the byte limit.
  std::expected<std::size_t, core::IoError> finish_read(std::size_t n);

  const ArchiveBudget& budget() const { return budget_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  core::ByteReader& inner_;
  ArchiveBudget budget_;
  std::filesystem::path path_;
  std::uint64_t limit_;
  bool progress_;
  std::uint64_t delivered_ = 0;
};

class StreamOutputGuard final : public BoundedEntryReader {
 public:
  // `encoded` may be null: then only the byte limit applies.
  StreamOutputGuard(core::ByteReader& inner, ArchiveBudget budget,
                    std::filesystem::path display_path, std::uint64_t limit, bool progress,
                    SharedCounter encoded);
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override;

 private:
  SharedCounter encoded_;
};

}  // namespace quorvanta::engines::archive
