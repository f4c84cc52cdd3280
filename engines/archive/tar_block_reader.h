// TarBlockReader: walks the 512-byte header blocks of a TAR stream in raw
// mode. It returns every header as it is, GNU long names and PAX extension
// headers included, verifies each header's checksum and hands out a reader
// of the header's payload; it folds nothing and applies no PAX value.
//
// Before each header it skips what was not read of the previous payload and
// the filler up to the next block boundary. Zero blocks followed by the end
// of the stream, or the end of the stream exactly at a boundary, end the
// walk; a header after zero blocks starts the next of concatenated archives,
// and other data there ends the walk too, with trailing_data() set (as
// bsdtar reads such archives, some writers leave their buffers there).
// Failures are I/O errors whose text is a sentence naming the entry it is
// about, by the names the walk gives it. Used by one thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/io_error.h"
#include "core/format/byte_reader.h"

namespace quorvanta::engines::archive {

inline constexpr std::size_t kTarBlockBytes = 512;

struct TarHeaderBlock {
  std::array<char, kTarBlockBytes> bytes{};
  std::uint64_t size = 0;              // declared payload size
  std::uint64_t payload_position = 0;  // stream offset just after the header

  std::string_view field(std::size_t offset, std::size_t length) const {
    return std::string_view(bytes.data() + offset, length);
  }
  char typeflag() const { return bytes[156]; }
};

// The sum of the block's bytes as unsigned values with the eight checksum
// bytes counted as spaces.
std::uint64_t tar_header_checksum(std::string_view block);

// Serves small reads (headers, small payloads, filler) from one read-ahead
// buffer of 32 KiB; reads of a whole buffer or more go straight through.
class ReadAheadReader final : public core::ByteReader {
 public:
  explicit ReadAheadReader(core::ByteReader& inner) : inner_(inner), buffer_(kBufferBytes) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override;

 private:
  static constexpr std::size_t kBufferBytes = 32768;
  core::ByteReader& inner_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

class TarBlockReader {
 public:
  explicit TarBlockReader(core::ByteReader& inner) : inner_(inner), payload_(*this) {}
  TarBlockReader(const TarBlockReader&) = delete;
  TarBlockReader& operator=(const TarBlockReader&) = delete;

  // The next header, or nothing once the walk has ended.
  std::expected<std::optional<TarHeaderBlock>, core::IoError> next();

  // Reads one block that follows the header `next` returned last and comes
  // before its payload (an old GNU sparse extension block).
  std::expected<void, core::IoError> read_extension_block(std::array<char, kTarBlockBytes>& block);

  // Yields the payload of the header `next` returned last, then ends.
  core::ByteReader& payload() { return payload_; }

  // Takes the header `next` returned last as one without a payload, whatever
  // its size field says: the next header follows it at once.
  void drop_payload();

  // Whether the walk ended at data after zero blocks that starts no archive.
  bool trailing_data() const { return trailing_data_; }

  // How refusals name the entries: `entry` the one whose payload is read
  // now, `next` the one whose header comes next (phrases such as
  // member_phrase and member_after_phrase give).
  void name_entries(std::string entry, std::string next) {
    entry_ = std::move(entry);
    next_ = std::move(next);
  }

 private:
  class PayloadReader final : public core::ByteReader {
   public:
    explicit PayloadReader(TarBlockReader& owner) : owner_(owner) {}
    std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override;

   private:
    TarBlockReader& owner_;
  };

  std::expected<void, core::IoError> skip_to_next_header();

  core::ByteReader& inner_;
  PayloadReader payload_;
  bool trailing_data_ = false;
  std::uint64_t position_ = 0;      // bytes taken from the inner stream
  std::uint64_t payload_start_ = 0;  // start of the current payload
  std::uint64_t payload_end_ = 0;    // its end, at most 2^64 - 1
  std::optional<std::uint64_t> pending_size_;  // size of the current header
  bool ended_ = false;
  std::string entry_ = "the first archive member";
  std::string next_ = "the first archive member";
};

}  // namespace quorvanta::engines::archive
