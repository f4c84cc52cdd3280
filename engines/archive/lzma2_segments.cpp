/*
 * Splits an LZMA2 stream at its dictionary resets, decodes the pieces on helper threads and hands
 * the result back as one LZMA2 stream of stored chunks. A walk over the chunk headers finds the
 * segments, and the number of helpers is fitted to memory. The reader then makes one job per
 * segment: the caller's thread does the file reading and consumes jobs_ in order, while helpers
 * take jobs from waiting_ and publish their progress in made. lock_ guards changes to both queues
 * and to a job's progress, and one condition variable carries the wake-ups, so every wait tests
 * its own condition.
 */
#include "engines/archive/lzma2_segments.h"

#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::size_t kStoredChunkBytes = 65536;    // the largest LZMA2 stored chunk
constexpr std::size_t kDecodeStepBytes = 1 << 20;   // output between looks at the stop flag
// The current segment's helper runs at most this far ahead of the caller,
// who tells it where it is, and gives back what it has taken, in steps of
// the smaller size.
constexpr std::size_t kAheadBytes = std::size_t{16} << 20;
constexpr std::size_t kTellStepBytes = std::size_t{4} << 20;
static_assert(kTellStepBytes < kAheadBytes, "a helper must hear of the caller before the caller waits for it");
constexpr std::uint8_t kStoredWithReset = 0x01;
constexpr std::uint8_t kStoredKeepDictionary = 0x02;

// Reads exactly `out.size()` bytes at `offset`; a short read is a
// truncated block.
std::expected<void, core::IoError> read_exact(EncodedInputReader& file, std::uint64_t offset, std::span<char> out,
                                              const std::filesystem::path& path) {
  if (auto at = file.seek(static_cast<std::int64_t>(offset), SeekOrigin::Start); !at) {
    return std::unexpected(at.error());
  }
  std::size_t filled = 0;
  while (filled < out.size()) {
    const std::size_t got = QV_TRY(file.read(out.subspan(filled)));
    if (got == 0) return std::unexpected(carried(archive_decode_error(path, "truncated 7Z block data")));
    filled += got;
  }
  return {};
}

// A dictionary reset starts a segment: a stored chunk with reset, or an
// LZMA chunk that resets the dictionary and sets new properties.
bool resets_dictionary(std::uint8_t control) { return control == kStoredWithReset || control >= 0xE0; }

// The helper's decode of one segment, its packed bytes ending in the end
// mark: true when it makes exactly the declared bytes and ends there.
// `step` hears of the bytes made after every step.
template <typename Step>
bool decode_segment(std::span<const std::uint8_t> packed, std::span<std::uint8_t> decoded, std::uint8_t properties,
                    const std::atomic<bool>& stopping, Step&& step) {
  lzma_filter filters[2] = {};
  filters[0].id = LZMA_FILTER_LZMA2;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, &properties, 1) != LZMA_OK) return false;
  lzma_stream stream = LZMA_STREAM_INIT;
  const bool started = lzma_raw_decoder(&stream, filters) == LZMA_OK;
  // The options were allocated with malloc, as no allocator was given, and the decoder does not
  // need them after its start, so they are freed on both outcomes.
  std::free(filters[0].options);
  if (!started) return false;
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  stream.next_out = decoded.data();
  lzma_ret status = LZMA_OK;
  std::size_t made = 0;
  while (status == LZMA_OK && !stopping.load(std::memory_order_relaxed)) {
    std::uint8_t spare = 0;
    if (made < decoded.size()) {
      stream.next_out = decoded.data() + made;
      stream.avail_out = std::min(kDecodeStepBytes, decoded.size() - made);
      status = lzma_code(&stream, LZMA_FINISH);
      made = static_cast<std::size_t>(stream.next_out - decoded.data());
      step(made);
    } else {
      // Everything declared is made: the end mark must come next, no byte more.
      stream.next_out = &spare;
      // The single spare byte makes a surplus visible: if the decoder writes it, avail_out falls
      // to 0 and the segment is rejected.
      stream.avail_out = 1;
      status = lzma_code(&stream, LZMA_FINISH);
      if (stream.avail_out == 0) status = LZMA_DATA_ERROR;
    }
  }
  // A stop leaves status at LZMA_OK, so it counts as not whole. Input left after the end mark
  // means that the headers and the decoder disagree about where the segment ends.
  const bool whole = status == LZMA_STREAM_END && made == decoded.size() && stream.avail_in == 0;
  lzma_end(&stream);
  return whole;
}

}  // namespace

std::optional<std::vector<Lzma2Segment>> lzma2_segments(EncodedInputReader& file, std::uint64_t offset,
                                                        std::uint64_t packed_size, std::uint64_t unpacked_size) {
  std::vector<Lzma2Segment> segments;
  std::uint64_t at = 0;
  std::uint64_t total = 0;
  for (;;) {
    if (at >= packed_size) return std::nullopt;
    std::array<char, 6> header{};
    const std::uint64_t left = packed_size - at;
    const auto control_read = std::min<std::uint64_t>(left, header.size());
    if (!read_exact(file, offset + at, std::span<char>(header.data(), static_cast<std::size_t>(control_read)), {})) {
      return std::nullopt;
    }
    const auto control = static_cast<std::uint8_t>(header[0]);
    if (control == 0x00) {
      // The end mark closes the stream; padding after it is not ours to judge.
      if (segments.empty() || total != unpacked_size) return std::nullopt;
      // The last segment stops short of the end mark; queue_next appends one to every segment it
      // reads.
      segments.back().packed_size = offset + at - segments.back().packed_offset;
      return segments;
    }
    std::uint64_t chunk_packed = 0;
    std::uint64_t chunk_unpacked = 0;
    std::uint64_t header_bytes = 0;
    const auto u16 = [&](std::size_t i) {
      return (static_cast<std::uint64_t>(static_cast<std::uint8_t>(header[i])) << 8) |
             static_cast<std::uint8_t>(header[i + 1]);
    };
    if (control == kStoredWithReset || control == kStoredKeepDictionary) {
      header_bytes = 3;
      if (control_read < header_bytes) return std::nullopt;
      // Sizes are stored high byte first and less one: bytes 0x01 0xFF give 511 + 1 = 512, and the
      // walk moves on by 3 + 512 = 515.
      chunk_unpacked = u16(1) + 1;
      chunk_packed = chunk_unpacked;
    } else if (control >= 0x80) {
      header_bytes = control >= 0xC0 ? 6 : 5;
      if (control_read < header_bytes) return std::nullopt;
      // The low five control bits extend the 16-bit size: control 0xE1 with bytes 0x00 0x0F gives
      // 65536 + 15 + 1 = 65552. From 0xC0 on, the header carries a property byte as well and is
      // six bytes long.
      chunk_unpacked = ((static_cast<std::uint64_t>(control) & 0x1F) << 16) + u16(1) + 1;
      chunk_packed = u16(3) + 1;
    } else {
      return std::nullopt;
    }
    if (resets_dictionary(control)) {
      if (!segments.empty()) segments.back().packed_size = offset + at - segments.back().packed_offset;
      segments.push_back(Lzma2Segment{offset + at, 0, 0});
    } else if (segments.empty()) {
      return std::nullopt;  // the first chunk must reset the dictionary
    }
    if (chunk_packed + header_bytes > left) return std::nullopt;
    at += header_bytes + chunk_packed;
    segments.back().unpacked_size += chunk_unpacked;
    total += chunk_unpacked;
    if (total > unpacked_size) return std::nullopt;
  }
}

unsigned lzma2_segment_helpers(const std::vector<Lzma2Segment>& segments, std::uint32_t dictionary_bytes,
                               std::uint64_t memory_bytes, unsigned threads) {
  if (segments.size() < 2 || threads < 2) return 0;
  std::uint64_t largest = 0;
  for (const Lzma2Segment& segment : segments) {
    largest = std::max(largest, segment.unpacked_size + segment.packed_size + 1);
  }
  const auto most = static_cast<unsigned>(std::min<std::size_t>(segments.size(), threads - 1));
  for (unsigned helpers = most; helpers > 0; --helpers) {
    // Every segment is costed as the largest. With six segments of up to 64 MiB, packed and
    // unpacked together, a 16 MiB dictionary, 200 MiB of memory and 4 threads, 3 helpers need 304
    // MiB, 2 need 224 and 1 needs 144, so the answer is 1.
    const std::uint64_t held = (helpers + 1) * largest + helpers * static_cast<std::uint64_t>(dictionary_bytes);
    if (held <= memory_bytes) return helpers;
  }
  return 0;
}

Lzma2SegmentReader::SegmentBytes::SegmentBytes(std::size_t size) : size_(size) {
  // mmap refuses a length of 0, so an empty buffer has no mapping and bytes_ stays null.
  if (size == 0) return;
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<std::uint8_t*>(at);
}

Lzma2SegmentReader::SegmentBytes::~SegmentBytes() {
  if (bytes_ != nullptr) ::munmap(bytes_, size_);
}

void Lzma2SegmentReader::SegmentBytes::release(std::size_t from, std::size_t to) {
  // Both ends are rounded down to whole pages: with 4096-byte pages, 5000 to 13000 drops 4096 to
  // 12288. The partial last page goes with the next call, which starts from this `to`. On Linux,
  // dropped pages read back as zeros.
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t first = from / page * page;
  const std::size_t end = std::min(to, size_) / page * page;
  if (bytes_ == nullptr || end <= first) return;
  (void)::madvise(bytes_ + first, end - first, MADV_DONTNEED);  // advice only: the bytes stay readable
}

// `file` and `path` are held by reference and must outlive the reader. Nothing is read and no
// thread runs until the first read.
Lzma2SegmentReader::Lzma2SegmentReader(EncodedInputReader& file, std::vector<Lzma2Segment> segments,
                                       std::uint8_t properties, unsigned helpers, const std::filesystem::path& path)
    : file_(file), segments_(std::move(segments)), properties_(properties), path_(path), helpers_(helpers) {}

Lzma2SegmentReader::~Lzma2SegmentReader() {
  {
    // Set under the lock so that a helper between testing its condition and falling asleep cannot
    // miss it. The joins must finish before the queues and the lock that the helpers use are
    // destroyed.
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  stop_flag_.store(true, std::memory_order_relaxed);
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::expected<void, core::IoError> Lzma2SegmentReader::queue_next() {
  if (queued_ == segments_.size()) return {};
  const Lzma2Segment& segment = segments_[queued_];
  auto job = std::make_shared<Job>(static_cast<std::size_t>(segment.unpacked_size));
  job->packed.resize(static_cast<std::size_t>(segment.packed_size) + 1);
  const std::span<char> bytes(reinterpret_cast<char*>(job->packed.data()), static_cast<std::size_t>(segment.packed_size));
  // Done without the lock, since only the caller's thread touches file_ and queued_; helpers go on
  // decoding and publishing meanwhile.
  if (auto read = read_exact(file_, segment.packed_offset, bytes, path_); !read) return read;
  job->packed.back() = 0x00;  // the end mark, so the segment decodes as a stream of its own
  ++queued_;
  {
    std::lock_guard guard(lock_);
    jobs_.push_back(job);
    waiting_.push_back(std::move(job));
  }
  changed_.notify_all();
  return {};
}

void Lzma2SegmentReader::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    const bool whole = decode_segment(job->packed, job->decoded.span(), properties_, stop_flag_,
                                      [&](std::size_t made) { made_so_far(*job, made); });
    {
      std::lock_guard guard(lock_);
      job->packed = {};
      job->failed = !whole;
      job->done = true;
    }
    changed_.notify_all();
  }
}

std::expected<void, core::IoError> Lzma2SegmentReader::start() {
  started_ = true;
  // One segment for the caller and one for each helper. After this, read queues another only when
  // it has popped one, which keeps to the helpers + 1 segments that lzma2_segment_helpers counted.
  for (unsigned i = 0; i <= helpers_ && queued_ < segments_.size(); ++i) {
    if (auto queued = queue_next(); !queued) return queued;
  }
  for (unsigned i = 0; i < helpers_; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the front segment is then decoded by the reader's own thread
    }
  }
  return {};
}

void Lzma2SegmentReader::made_so_far(Job& job, std::size_t made) {
  std::unique_lock guard(lock_);
  job.made = made;
  changed_.notify_all();
  // With taken at 4 MiB, a front helper that has made 20 MiB waits, as 16 MiB is not below
  // kAheadBytes, until the caller reports 8 MiB. The caller can get there, because the bytes it
  // needs are already made. Helpers of later segments do not wait until their job is the front.
  changed_.wait(guard, [&] {
    return stopping_ || jobs_.empty() || jobs_.front().get() != &job || made - job.taken < kAheadBytes;
  });
}

std::shared_ptr<Lzma2SegmentReader::Job> Lzma2SegmentReader::front(std::unique_lock<std::mutex>& guard) {
  std::shared_ptr<Job> job = jobs_.front();
  // Only a reader without threads decodes here, the whole segment at once. Its step just records
  // made: waiting in made_so_far would block the one thread that moves taken. The lock is released
  // first because the step takes it.
  if (!job->done && threads_.empty() && !waiting_.empty() && waiting_.front() == job) {
    waiting_.pop_front();
    guard.unlock();
    const bool whole = decode_segment(job->packed, job->decoded.span(), properties_, stop_flag_, [&](std::size_t made) {
      std::lock_guard step_guard(lock_);
      job->made = made;
    });
    job->packed = {};
    guard.lock();
    job->failed = !whole;
    job->done = true;
  }
  return job;
}

std::expected<std::size_t, core::IoError> Lzma2SegmentReader::front_ready(bool wait) {
  std::unique_lock guard(lock_);
  const std::shared_ptr<Job> job = front(guard);
  // A decode that ends short sets failed, so the wait ends either way. Failure wins over bytes
  // that were made but not yet handed out.
  const auto ready = [&] { return job->failed || job->made > at_; };
  if (!ready()) {
    if (!wait) return 0;
    changed_.wait(guard, ready);
  }
  if (job->failed) return std::unexpected(carried(archive_decode_error(path_, "damaged 7Z block data")));
  return job->made - at_;
}

std::expected<bool, core::IoError> Lzma2SegmentReader::front_checked(bool wait) {
  std::unique_lock guard(lock_);
  const std::shared_ptr<Job> job = front(guard);
  // made can reach the declared size before the end mark has been checked; only done settles
  // whether the segment was whole.
  if (!job->done) {
    if (!wait) return false;
    changed_.wait(guard, [&] { return job->done; });
  }
  if (job->failed) return std::unexpected(carried(archive_decode_error(path_, "damaged 7Z block data")));
  return true;
}

void Lzma2SegmentReader::taken_so_far() {
  // Only the caller's thread changes jobs_, and a helper writes only beyond what it has published
  // in made, so these pages can go before the lock is taken.
  Job& job = *jobs_.front();
  job.decoded.release(told_, at_);
  told_ = at_;
  {
    std::lock_guard guard(lock_);
    job.taken = at_;
  }
  changed_.notify_all();
}

// Works through one stored chunk at a time: its header, its data, then the check at a segment's
// end or the next chunk. It waits for a helper only while made is 0, and returns 0 only for an
// empty `out` or after the end mark.
std::expected<std::size_t, core::IoError> Lzma2SegmentReader::read(std::span<char> out) {
  if (!started_) {
    if (auto begun = start(); !begun) return std::unexpected(begun.error());
  }
  std::size_t made = 0;
  while (made < out.size() && !ended_) {
    if (header_at_ < sizeof header_) {
      const std::size_t n = std::min(sizeof header_ - header_at_, out.size() - made);
      std::memcpy(out.data() + made, header_ + header_at_, n);
      header_at_ += n;
      made += n;
      continue;
    }
    if (chunk_left_ > 0) {
      const std::size_t n = std::min(chunk_left_, out.size() - made);
      std::memcpy(out.data() + made, jobs_.front()->decoded.data() + at_, n);
      at_ += n;
      chunk_left_ -= n;
      made += n;
      if (at_ - told_ >= kTellStepBytes) taken_so_far();
      continue;
    }
    if (!jobs_.empty() && at_ == jobs_.front()->decoded.size()) {
      auto checked = front_checked(made == 0);
      if (!checked) {
        // The failed job stays at the front, so the next read, starting with nothing in hand,
        // returns the error.
        if (made > 0) return made;
        return std::unexpected(checked.error());
      }
      if (!*checked) break;
      {
        std::lock_guard guard(lock_);
        jobs_.pop_front();
      }
      changed_.notify_all();  // a helper waiting on it as the front goes on
      at_ = 0;
      told_ = 0;
      if (auto queued = queue_next(); !queued) {
        if (made > 0) return made;
        return std::unexpected(queued.error());
      }
    }
    if (jobs_.empty()) {
      out[made++] = 0x00;  // the stream's end mark
      ended_ = true;
      break;
    }
    // The next stored chunk: hand out what is there before waiting.
    auto ready = front_ready(made == 0);
    if (!ready) {
      if (made > 0) return made;
      return std::unexpected(ready.error());
    }
    if (*ready == 0) break;
    const std::size_t n = std::min(kStoredChunkBytes, *ready);
    header_[0] = first_chunk_ ? kStoredWithReset : kStoredKeepDictionary;
    // For n = 1000 the two bytes hold 999 as 0x03 0xE7; the largest chunk, 65536, just fits as
    // 0xFFFF. All n bytes are already decoded and belong to the front segment, so a chunk never
    // crosses into the next one.
    header_[1] = static_cast<std::uint8_t>((n - 1) >> 8);
    header_[2] = static_cast<std::uint8_t>((n - 1) & 0xFF);
    header_at_ = 0;
    chunk_left_ = n;
    first_chunk_ = false;
  }
  return made;
}

}  // namespace quorvanta::engines::archive
