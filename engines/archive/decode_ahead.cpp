/*
 * Runs a decoder on a helper thread and hands its output to the reading thread in blocks that
 * circulate between two queues. The helper takes a block from `free_`, fills it with decoded
 * pieces and appends it to `filled_`; `read` copies the pieces out and the emptied block goes
 * back. One mutex and one condition variable cover both queues, while decoding and copying happen
 * outside the lock. The two functions at the end choose between this and direct reading, and fall
 * back to the decoder untouched when no thread starts.
 */
#include "engines/archive/decode_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::size_t kAheadBlocks = 4;
constexpr std::size_t kLargestBlock = 262144;
constexpr std::uint64_t kMemberAheadBytes = 1 << 20;

// The queue takes at most a 64th of the working memory, from 128 KiB to 1 MiB.
std::size_t ahead_block_bytes(const ArchiveBudget& budget) {
  // With 20 MiB of working memory, 20 MiB / 256 is 81,920 bytes, rounded down to two 32 KiB
  // chunks: 65,536 bytes a block, 256 KiB for the four.
  return std::clamp<std::size_t>(
      static_cast<std::size_t>(std::min<std::uint64_t>(budget.memory_budget_bytes / 256, kLargestBlock)) /
          kMemberChunkBytes * kMemberChunkBytes,
      kMemberChunkBytes, kLargestBlock);
}

// Reads a borrowed decoder, for the helper of a member.
class BorrowedReader final : public core::ByteReader {
 public:
  // DecodedAheadReader owns its decoder; this wrapper gives it something to own while the caller
  // keeps the real one, which must outlive it.
  explicit BorrowedReader(core::ByteReader& inner) : inner_(inner) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    return inner_.read(buffer);
  }

 private:
  core::ByteReader& inner_;
};

// Reads a decoder directly, its count following each read.
class CountFollowingReader final : public core::ByteReader {
 public:
  // Both counters are dereferenced on each read, so neither may be null here.
  CountFollowingReader(core::ByteReader& inner, SharedCounter encoded, SharedCounter delivered)
      : inner_(inner), encoded_(std::move(encoded)), delivered_(std::move(delivered)) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    auto got = inner_.read(buffer);
    *delivered_ = *encoded_;
    return got;
  }

 private:
  core::ByteReader& inner_;
  SharedCounter encoded_;
  SharedCounter delivered_;
};

}  // namespace

DecodedAheadReader::DecodedAheadReader(std::unique_ptr<core::ByteReader> decoder,
                                       SharedCounter decoder_counter,
                                       SharedCounter delivered_counter, std::size_t block_bytes,
                                       std::size_t blocks)
    : decoder_(std::move(decoder)),
      decoder_counter_(std::move(decoder_counter)),
      delivered_counter_(std::move(delivered_counter)),
      block_bytes_(std::max(block_bytes, kMemberChunkBytes)) {
  // With two blocks the helper can fill one while the other is being read.
  free_.resize(std::max<std::size_t>(blocks, 2));
  for (Block& block : free_) block.bytes.resize(block_bytes_);
}

DecodedAheadReader::~DecodedAheadReader() {
  if (helper_.joinable()) {
    helper_.request_stop();
    changed_.notify_all();
  }
}

// A failed start has not touched the decoder, so `release_decoder` can hand it back.
bool DecodedAheadReader::start() {
  try {
    helper_ = std::jthread([this](const std::stop_token& stop) { decode(stop); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// After a stop request the helper passes any remaining free blocks on unfilled, then returns when
// `free_` is empty.
void DecodedAheadReader::decode(const std::stop_token& stop) {
  for (;;) {
    Block block;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [this] { return !free_.empty(); })) return;
      block = std::move(free_.back());
      free_.pop_back();
    }
    // The end, failure and exception fields need no reset: a block that has one set never returns
    // to `free_`.
    block.pieces.clear();
    std::size_t used = 0;
    // Each request is a full chunk, so a block is closed once less than 32 KiB of room is left. In
    // a 65,536-byte block, two reads of 20,000 bytes leave `used` at 40,000; 40,000 + 32,768 no
    // longer fits, and the tail stays unused.
    while (used + kMemberChunkBytes <= block.bytes.size() && !stop.stop_requested()) {
      try {
        auto got = decoder_->read(std::span<char>(block.bytes.data() + used, kMemberChunkBytes));
        if (!got) {
          block.failure = std::move(got).error();
        } else if (*got == 0) {
          block.ended = true;
        } else {
          // The count travels with its bytes because the helper may be several chunks ahead by the
          // time they are read.
          block.pieces.push_back({*got, decoder_counter_ ? *decoder_counter_ : 0});
          used += *got;
          continue;
        }
      } catch (...) {
        // An exception leaving the thread function would end the process, so it is carried over in
        // the block.
        block.thrown = std::current_exception();
      }
      block.encoded_at_end = decoder_counter_ ? *decoder_counter_ : 0;
      break;
    }
    // Worked out before the block is moved away. A last block can still hold pieces decoded before
    // the end.
    const bool last = block.ended || block.failure || block.thrown;
    {
      std::lock_guard lock(mutex_);
      filled_.push_back(std::move(block));
    }
    changed_.notify_all();
    if (last) return;
  }
}

// Makes the next decoded block current, giving the finished one back to the
// helper; false once the last block is current.
bool DecodedAheadReader::next_block() {
  // The last block stays current, so further reads meet the same end, failure or exception again.
  if (have_current_ && (current_.ended || current_.failure || current_.thrown)) return false;
  std::unique_lock lock(mutex_);
  if (have_current_) {
    free_.push_back(std::move(current_));
    changed_.notify_all();
  }
  // This wait has no stop token: it relies on a started helper, which keeps delivering blocks
  // until a last one.
  changed_.wait(lock, [this] { return !filled_.empty(); });
  current_ = std::move(filled_.front());
  filled_.pop_front();
  have_current_ = true;
  piece_ = 0;
  piece_taken_ = 0;
  offset_ = 0;
  return true;
}

std::expected<std::size_t, core::IoError> DecodedAheadReader::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  // Loops because the last block may hold no pieces, in which case the next pass finds the end.
  while (!have_current_ || piece_ == current_.pieces.size()) {
    if (!next_block()) {
      if (delivered_counter_) *delivered_counter_ = current_.encoded_at_end;
      if (current_.thrown) std::rethrow_exception(current_.thrown);
      if (current_.failure) return std::unexpected(*current_.failure);
      return 0;
    }
  }
  const Piece& piece = current_.pieces[piece_];
  // A read never crosses a piece, so the count stored below fits the bytes returned. A piece of
  // 32,768 bytes read with a 20,000-byte buffer comes out as 20,000 and then 12,768, both with the
  // same count.
  const std::size_t n = std::min(buffer.size(), piece.size - piece_taken_);
  std::memcpy(buffer.data(), current_.bytes.data() + offset_ + piece_taken_, n);
  if (delivered_counter_) *delivered_counter_ = piece.encoded;
  piece_taken_ += n;
  if (piece_taken_ == piece.size) {
    offset_ += piece.size;
    piece_taken_ = 0;
    ++piece_;
  }
  return n;
}

std::unique_ptr<core::ByteReader> member_data_reader(core::ByteReader& data, SharedCounter encoded,
                                                     SharedCounter delivered,
                                                     std::uint64_t declared_size,
                                                     const ArchiveBudget& budget) {
  *delivered = *encoded;
  if (declared_size >= kMemberAheadBytes && !budget.clock) {
    auto ahead = std::make_unique<DecodedAheadReader>(std::make_unique<BorrowedReader>(data), encoded,
                                                      delivered, ahead_block_bytes(budget), kAheadBlocks);
    // On failure the wrapper is dropped and `data` is still unread, so direct reading can begin.
    // The counters were copied above because they are needed again below.
    if (ahead->start()) return ahead;
  }
  return std::make_unique<CountFollowingReader>(data, std::move(encoded), std::move(delivered));
}

void decode_ahead(CompressedStream& stream, const ArchiveBudget& budget) {
  if (budget.clock) return;
  SharedCounter delivered = new_shared_counter();
  // Opening the stream may already have consumed compressed bytes, so the new counter starts from
  // the old one's value.
  if (stream.encoded_counter) *delivered = *stream.encoded_counter;
  auto ahead = std::make_unique<DecodedAheadReader>(std::move(stream.reader), stream.encoded_counter,
                                                    delivered, ahead_block_bytes(budget), kAheadBlocks);
  if (!ahead->start()) {
    // Nothing was decoded: the decoder goes back to the stream as it was.
    stream.reader = ahead->release_decoder();
    return;
  }
  stream.reader = std::move(ahead);
  // Code that copied the earlier counter keeps following the helper's progress, so take the
  // counter after this call.
  stream.encoded_counter = std::move(delivered);
}

}  // namespace quorvanta::engines::archive
