// Decoding ahead: the decoder of a compressed stream runs on a helper thread
// while the job's thread reads TAR headers and writes members, joined by a
// short queue of decoded blocks.
//
// The job's thread gets exactly what the decoder gives, in order: the same
// chunks (the helper asks for the 32 KiB the stream guard asks for), then
// the decoder's end or its failure, unchanged. With each chunk comes the
// encoded count the decoder had reached when it made the chunk, so the
// expansion rules see the same counts as when the job's thread decodes.
// The decoder's own reads still check the deadline and cancellation on the
// helper; the job's readers check them as before. An exception the decoder
// throws is thrown again on the job's thread where its chunk would be.
//
// Dropping the reader stops the helper after its current decoder read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/compressed_stream.h"
#include "engines/archive/guarded_readers.h"

namespace quorvanta::engines::archive {

class DecodedAheadReader final : public core::ByteReader {
 public:
  // `decoder_counter` is the count the decoder keeps (may be null);
  // `delivered_counter` is set to it as of each chunk read here. Blocks hold
  // `block_bytes` (at least 32 KiB); `blocks` of them (at least 2) exist.
  DecodedAheadReader(std::unique_ptr<core::ByteReader> decoder, SharedCounter decoder_counter,
                     SharedCounter delivered_counter, std::size_t block_bytes, std::size_t blocks);
  ~DecodedAheadReader() override;
  DecodedAheadReader(const DecodedAheadReader&) = delete;
  DecodedAheadReader& operator=(const DecodedAheadReader&) = delete;

  // Starts the helper; false when no thread could be started.
  bool start();
  // The decoder back, for a reader whose helper never started.
  std::unique_ptr<core::ByteReader> release_decoder() { return std::move(decoder_); }

  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override;

 private:
  struct Piece {
    std::size_t size = 0;
    std::uint64_t encoded = 0;  // the decoder's count once it made these bytes
  };
  struct Block {
    std::vector<char> bytes;
    std::vector<Piece> pieces;
    // Set on the last block: the decoder ended, failed or threw.
    bool ended = false;
    std::optional<core::IoError> failure;
    std::exception_ptr thrown;
    std::uint64_t encoded_at_end = 0;
  };

  void decode(const std::stop_token& stop);
  bool next_block();

  std::unique_ptr<core::ByteReader> decoder_;
  SharedCounter decoder_counter_;
  SharedCounter delivered_counter_;
  std::size_t block_bytes_;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Block> free_;   // emptied blocks for the helper
  std::deque<Block> filled_;  // decoded blocks for the job's thread

  // The job's thread only.
  Block current_;
  std::size_t piece_ = 0;        // index in current_.pieces
  std::size_t piece_taken_ = 0;  // bytes of that piece already read
  std::size_t offset_ = 0;       // start of that piece in current_.bytes
  bool have_current_ = false;

  std::jthread helper_;  // last: stopped and joined before the rest goes
};

// The data of one archive member for stage_archive_member, read from
// `data` (a member decoder the caller keeps) so that `delivered` shows the
// decoder's `encoded` count as of the bytes read so far. A member of 1 MiB
// or more is decoded ahead on a helper thread as above, unless the budget
// reads an injected clock or no thread can be started; other members are
// read directly. Drop the result before `data`.
std::unique_ptr<core::ByteReader> member_data_reader(core::ByteReader& data, SharedCounter encoded,
                                                     SharedCounter delivered,
                                                     std::uint64_t declared_size,
                                                     const ArchiveBudget& budget);

// Moves the decoding of `stream` to a helper thread. The stream's reader and
// encoded counter are replaced by the reader above and its delivered count.
// Left as it is when the budget reads an injected clock (test clocks belong
// to one thread) or no thread can be started.
void decode_ahead(CompressedStream& stream, const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
