/*
 * Collects the caller's bytes into blocks, lets worker threads deflate them, and writes the
 * results in input order from the caller's thread. hand_over queues a raw pointer in waiting_ for
 * the workers and keeps the owning pointer in in_flight_; a worker marks the block done, and
 * write_oldest then writes it and merges its CRC-32 and size. Only finish hands over the block
 * that ends the stream and carries the trailer, so it has to follow the last write. The first
 * failure met while writing out a block is kept and returned by later calls.
 */
#include "engines/archive/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvanta::engines::archive {

namespace {

constexpr int kGzipLevel = 6;
// This is the farthest a DEFLATE back-reference can reach, so a longer dictionary would gain
// nothing.
constexpr std::size_t kWindowBytes = 32768;
constexpr unsigned kMostGzipWorkers = 8;
constexpr std::size_t kBlocksPerWorker = 2;

// What zlib writes before the data for an empty gzip header: no flags, time
// 0, extra flags 0 (level 6) and operating system 3 (Unix).
constexpr char kGzipHeader[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};

std::unexpected<core::IoError> gzip_failure(std::string_view text) {
  return std::unexpected(core::IoError(core::IoErrorKind::Other, std::string(text)));
}

// Pushes the lowest byte first, the order the gzip trailer needs: 0x01020304 becomes 04 03 02 01.
void put_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

struct Block {
  std::string input;
  std::string window;  // the up to 32 KiB of input before this block
  std::string output;
  std::uint32_t crc = 0;
  bool first = false;  // output starts with the gzip header
  bool last = false;   // ends the DEFLATE stream
  bool done = false;    // guarded by the encoder's mutex
  bool failed = false;  // guarded by the encoder's mutex
};

// Deflates `block` into its output; the stream is reset first, so a worker
// keeps one z_stream for all its blocks.
bool deflate_block(z_stream& zs, Block& block) {
  // The reset keeps the level and the allocated memory but forgets the previous block's history,
  // so the dictionary has to be set after it.
  if (deflateReset(&zs) != Z_OK) return false;
  if (!block.window.empty() &&
      deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(block.window.data()),
                           static_cast<uInt>(block.window.size())) != Z_OK) {
    return false;
  }
  block.crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(block.input.data()), block.input.size()));
  block.output.clear();
  if (block.first) block.output.assign(kGzipHeader, sizeof kGzipHeader);
  zs.next_in = reinterpret_cast<Bytef*>(block.input.data());
  zs.avail_in = static_cast<uInt>(block.input.size());
  const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    const std::size_t had = block.output.size();
    // The bound covers the compressed data and the extra 64 bytes leave space for the flush
    // marker. Should the output still fill up, the loop adds more room and calls deflate again.
    const std::size_t room = deflateBound(&zs, zs.avail_in) + 64;
    block.output.resize(had + room);
    zs.next_out = reinterpret_cast<Bytef*>(block.output.data() + had);
    zs.avail_out = static_cast<uInt>(room);
    const int status = deflate(&zs, flush);
    // Cuts the string back to the bytes really produced; the next pass appends after them.
    block.output.resize(had + room - zs.avail_out);
    if (status != Z_OK && status != Z_STREAM_END) return false;
    // For a block in the middle, used-up input is not enough: a full output buffer may mean that
    // zlib still holds flushed bytes, so spare room is required too. The last block is complete
    // only at Z_STREAM_END.
    if (block.last ? status == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) return true;
  }
}

// The caller's thread alone uses filling_, window_, in_flight_, spare_, crc_, size_ and failure_,
// so these need no lock. A block's buffers pass to a worker through waiting_ and come back when
// done is seen under the mutex.
class ParallelGzipEncoder final : public StreamEncoder {
 public:
  ParallelGzipEncoder(ByteWriter& out, const GzipBlockOptions& options)
      : out_(out),
        block_bytes_(std::max<std::size_t>(options.block_bytes, 1)),
        most_workers_(options.most_workers != 0
                          ? options.most_workers
                          : std::clamp(std::thread::hardware_concurrency(), 1U, kMostGzipWorkers)) {
    filling_.reserve(block_bytes_);
    workers_.reserve(most_workers_);
  }
  ParallelGzipEncoder(const ParallelGzipEncoder&) = delete;
  ParallelGzipEncoder& operator=(const ParallelGzipEncoder&) = delete;
  // Workers finish the block they are on and leave queued ones undone; nothing more is written.
  // Each stream is released only after its thread has been joined, because the thread uses it
  // until then.
  ~ParallelGzipEncoder() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (const std::unique_ptr<Worker>& worker : workers_) {
      if (worker->thread.joinable()) worker->thread.join();
      deflateEnd(&worker->zs);
    }
  }

  // One worker from the start, so a zlib or thread refusal shows here.
  bool start() { return add_worker(); }

  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    if (failure_) return std::unexpected(*failure_);
    while (!bytes.empty()) {
      // A full block waits for more input, so the last block is never empty
      // unless the whole input is.
      if (filling_.size() == block_bytes_) QV_TRY(hand_over(false));
      // With 4-byte blocks, a write of 10 bytes hands over 4 and 4 and keeps 2; a write of 8 hands
      // over 4 and keeps a full block of 4 for finish to mark as last.
      const std::size_t take = std::min(bytes.size(), block_bytes_ - filling_.size());
      filling_.append(bytes.data(), take);
      bytes = bytes.subspan(take);
    }
    return {};
  }

  std::expected<void, core::IoError> finish() override {
    if (failure_) return std::unexpected(*failure_);
    // Runs even when filling_ is empty, so empty input still gives a header, an empty final block
    // and a trailer. Call finish once, since each call hands over a block marked last.
    QV_TRY(hand_over(true));
    while (!in_flight_.empty()) QV_TRY(write_oldest());
    return {};
  }

 private:
  // Held by unique_ptr so that its address never changes: the thread keeps a pointer to zs, and
  // zlib's internal state points back to it as well.
  struct Worker {
    z_stream zs{};
    std::thread thread;
  };

  bool add_worker() {
    auto worker = std::make_unique<Worker>();
    // Negative window bits select raw DEFLATE without a wrapper, because the gzip header and
    // trailer are added here, once for the whole stream.
    if (deflateInit2(&worker->zs, kGzipLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return false;
    }
    try {
      worker->thread = std::thread([this, zs = &worker->zs] { work(*zs); });
    } catch (const std::system_error&) {
      // The worker is not in workers_ yet, so the destructor would not release this stream.
      deflateEnd(&worker->zs);
      return false;
    }
    workers_.push_back(std::move(worker));
    return true;
  }

  std::expected<void, core::IoError> hand_over(bool last) {
    std::unique_ptr<Block> block = spare_block();
    // The swap passes the full buffer to the block and gives filling_ the block's empty one, with
    // its capacity kept.
    block->input.swap(filling_);
    // Copied before remember_window runs, so the block gets the input before it and not its own.
    block->window = window_;
    block->first = !header_placed_;
    block->last = last;
    block->done = false;
    block->failed = false;
    header_placed_ = true;
    remember_window(block->input);

    bool start_another = false;
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(block.get());
      // Compares queued blocks with waiting workers: one block and one idle worker start nothing,
      // while one block and no idle worker start another thread, up to the limit.
      start_another = waiting_.size() > idle_ && workers_.size() < most_workers_;
    }
    queued_.notify_one();
    in_flight_.push_back(std::move(block));
    // Another worker when every one is busy; without one the others go on.
    if (start_another) (void)add_worker();

    // Writes whatever is ready at the front and waits only above the limit: with 8 workers, a 17th
    // block in flight blocks the caller until the oldest is written. A finished block behind an
    // unfinished one stays queued, which keeps the output in order.
    while (!in_flight_.empty() &&
           (in_flight_.size() > kBlocksPerWorker * most_workers_ || oldest_done())) {
      QV_TRY(write_oldest());
    }
    return {};
  }

  std::unique_ptr<Block> spare_block() {
    if (spare_.empty()) {
      auto block = std::make_unique<Block>();
      block->input.reserve(block_bytes_);
      return block;
    }
    std::unique_ptr<Block> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  // The dictionary of the next block: the last 32 KiB of all input so far.
  void remember_window(const std::string& input) {
    if (input.size() >= kWindowBytes) {
      window_.assign(input, input.size() - kWindowBytes, kWindowBytes);
      return;
    }
    // Small blocks build the window up together: 32768 bytes kept plus 10000 new ones make 42768,
    // and the oldest 10000 are dropped.
    window_.append(input);
    if (window_.size() > kWindowBytes) window_.erase(0, window_.size() - kWindowBytes);
  }

  bool oldest_done() {
    const std::lock_guard lock(mutex_);
    return in_flight_.front()->done;
  }

  std::expected<void, core::IoError> write_oldest() {
    std::unique_ptr<Block> block = std::move(in_flight_.front());
    in_flight_.pop_front();
    {
      std::unique_lock lock(mutex_);
      // Until done is set the worker may still be using the block's buffers, so nothing in it is
      // touched before this wait ends.
      finished_.wait(lock, [&] { return block->done; });
    }
    if (block->failed) return fail(core::IoError(core::IoErrorKind::Other, "gzip encoding failed"));
    // Joins two checksums without rereading data; it needs the length of the second piece, so
    // input is cleared only later. The starting value 0 is the CRC-32 of no bytes.
    crc_ = static_cast<std::uint32_t>(
        crc32_combine(crc_, block->crc, static_cast<z_off_t>(block->input.size())));
    size_ += block->input.size();
    if (block->last) {
      put_le32(block->output, crc_);
      // The trailer holds the input size modulo 2^32, so 4294967301 bytes are recorded as 5.
      put_le32(block->output, static_cast<std::uint32_t>(size_));
    }
    if (auto written = out_.write_all(std::span<const char>(block->output.data(), block->output.size()));
        !written) {
      return fail(written.error());
    }
    block->input.clear();
    block->output.clear();
    spare_.push_back(std::move(block));
    return {};
  }

  std::unexpected<core::IoError> fail(core::IoError error) {
    failure_ = error;
    return std::unexpected(std::move(error));
  }

  void work(z_stream& zs) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      --idle_;
      // Checked before the queue, so stopping wins over blocks that still wait.
      if (stopping_) return;
      Block* block = waiting_.front();
      waiting_.pop_front();
      // Deflating without the lock is what lets workers run side by side and the caller queue more
      // blocks.
      lock.unlock();
      const bool deflated = deflate_block(zs, *block);
      lock.lock();
      block->done = true;
      block->failed = !deflated;
      // One wake-up is enough because only the caller's thread waits here, and it checks its own
      // block's flag again.
      finished_.notify_one();
    }
  }

  ByteWriter& out_;
  const std::size_t block_bytes_;
  const std::size_t most_workers_;
  std::string filling_;
  std::string window_;
  bool header_placed_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::optional<core::IoError> failure_;
  std::deque<std::unique_ptr<Block>> in_flight_;  // handed over, not yet written, in order
  std::vector<std::unique_ptr<Block>> spare_;     // written, their buffers kept

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Block*> waiting_;  // guarded by mutex_
  std::size_t idle_ = 0;        // guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  std::vector<std::unique_ptr<Worker>> workers_;  // last, so they stop before the blocks go
};

}  // namespace

std::expected<std::unique_ptr<StreamEncoder>, core::IoError> make_parallel_gzip_encoder(
    ByteWriter& out, const GzipBlockOptions& options) {
  auto encoder = std::make_unique<ParallelGzipEncoder>(out, options);
  if (!encoder->start()) return gzip_failure("cannot start the gzip encoder");
  return encoder;
}

}  // namespace quorvanta::engines::archive
