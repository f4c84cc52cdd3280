// Decoding one LZMA2 stream on several threads.
//
// 7-Zip's encoder starts a new dictionary every few dozen MiB of a block, so
// the stream falls into segments that decode on their own. The chunk headers
// give every chunk's packed and unpacked size, and a chunk that resets the
// dictionary starts a segment, so the segments are found without decoding.
//
// Lzma2SegmentReader reads the packed bytes of the next segments on the
// caller's thread (every read guarded and counted by the EncodedInputReader)
// and decodes them on helpers into memory while the caller takes the current
// one. The caller gets the decoded bytes framed again as LZMA2 stored chunks:
// a chain decoder that ends in LZMA2 reads them unchanged, so the filters in
// front of LZMA2 (x86 and the others) still run over the whole block, in
// order, through liblzma. Stored chunks need no history, so that decoder
// gets by with the smallest dictionary.
//
// The current segment is handed out as its helper makes it, and the helper
// stays at most a few MiB ahead of the caller; the segments after it are
// decoded whole ahead. Memory a segment holds is committed as it is decoded
// and given back as the caller takes it.
//
// A segment whose decode fails, or makes other than the size its headers
// declare, ends the reader with "damaged 7Z block data" within that segment.
// Dropping the reader stops the helpers within a MiB of output.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/format/byte_reader.h"
#include "engines/archive/guarded_readers.h"

namespace quorvanta::engines::archive {

struct Lzma2Segment {
  std::uint64_t packed_offset = 0;  // of its first chunk header, in the file
  std::uint64_t packed_size = 0;    // its chunks, headers included
  std::uint64_t unpacked_size = 0;
};

// The segments of the LZMA2 stream of `packed_size` bytes at `offset` in
// `file`, read from the chunk headers alone. None when the headers do not
// walk cleanly to the end mark inside the stream, or do not add up to
// `unpacked_size`: the ordinary decoder then meets the fault and names it.
std::optional<std::vector<Lzma2Segment>> lzma2_segments(EncodedInputReader& file, std::uint64_t offset,
                                                        std::uint64_t packed_size, std::uint64_t unpacked_size);

// How many helpers may decode segments at once within `memory_bytes`: the
// caller's segment, each helper's segment and each helper's dictionary are
// held at the same time. 0 when not even one fits or there is one segment.
unsigned lzma2_segment_helpers(const std::vector<Lzma2Segment>& segments, std::uint32_t dictionary_bytes,
                               std::uint64_t memory_bytes, unsigned threads);

class Lzma2SegmentReader final : public core::ByteReader {
 public:
  // `properties` is the LZMA2 coder's one property byte (its dictionary size).
  Lzma2SegmentReader(EncodedInputReader& file, std::vector<Lzma2Segment> segments, std::uint8_t properties,
                     unsigned helpers, const std::filesystem::path& path);
  ~Lzma2SegmentReader() override;
  Lzma2SegmentReader(const Lzma2SegmentReader&) = delete;
  Lzma2SegmentReader& operator=(const Lzma2SegmentReader&) = delete;

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override;

 private:
  // Anonymous memory whose pages are committed as they are written and can
  // be given back a range at a time.
  class SegmentBytes {
   public:
    explicit SegmentBytes(std::size_t size);  // std::bad_alloc when it cannot be mapped
    ~SegmentBytes();
    SegmentBytes(const SegmentBytes&) = delete;
    SegmentBytes& operator=(const SegmentBytes&) = delete;
    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() const { return {bytes_, size_}; }
    // Gives back the pages from the one holding `from` to the last whole one
    // before `to`: no byte before `to` is read again.
    void release(std::size_t from, std::size_t to);

   private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
  };

  struct Job {
    explicit Job(std::size_t size) : decoded(size) {}
    std::vector<std::uint8_t> packed;
    SegmentBytes decoded;
    // Under lock_: bytes decoded so far, and the caller's place as last told.
    std::size_t made = 0;
    std::size_t taken = 0;
    bool done = false;
    bool failed = false;
  };

  // Reads the next segment's packed bytes and hands it to the helpers.
  std::expected<void, core::IoError> queue_next();
  // Queues the first segments and starts the helpers.
  std::expected<void, core::IoError> start();
  // A helper's loop.
  void work();
  // A helper's word that `job` has `made` bytes; a helper of the front
  // segment waits here while it is far enough ahead of the caller.
  void made_so_far(Job& job, std::size_t made);
  // Under `guard`, the front segment; a reader without helpers decodes it
  // here first.
  std::shared_ptr<Job> front(std::unique_lock<std::mutex>& guard);
  // The front segment's decoded bytes not yet handed out, waiting for some
  // when `wait`; its failure as the error.
  std::expected<std::size_t, core::IoError> front_ready(bool wait);
  // Whether the front segment, handed out whole, was decoded whole and
  // ended where its headers say, waiting for its helper's last word when
  // `wait`; its failure as the error.
  std::expected<bool, core::IoError> front_checked(bool wait);
  // Tells the front segment's helper how far the caller is, and gives back
  // the memory of what it has taken.
  void taken_so_far();

  EncodedInputReader& file_;
  std::vector<Lzma2Segment> segments_;
  std::uint8_t properties_;
  const std::filesystem::path& path_;
  unsigned helpers_;
  std::size_t queued_ = 0;  // segments handed to the helpers so far

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> jobs_;     // in segment order; the front is read
  std::deque<std::shared_ptr<Job>> waiting_;  // not yet taken by a helper
  bool stopping_ = false;
  std::atomic<bool> stop_flag_ = false;  // the same, for decodes under way
  std::vector<std::thread> threads_;
  bool started_ = false;

  // The caller's place in the front segment's stored chunks.
  std::size_t at_ = 0;              // decoded bytes of the front segment handed out
  std::size_t told_ = 0;            // of those, what its helper was told and was given back
  std::size_t chunk_left_ = 0;      // bytes of the current stored chunk still to hand out
  std::uint8_t header_[3] = {};     // the current stored chunk's header
  std::size_t header_at_ = 3;       // its bytes handed out
  bool first_chunk_ = true;         // the first stored chunk resets the dictionary
  bool ended_ = false;              // the end mark was handed out
};

}  // namespace quorvanta::engines::archive
