/*
 * Turns a sequence of added members into a 7z archive, compressing in worker threads while the
 * calling thread does all reading and writing. The start step must come first, because it leaves a
 * gap that the finishing step fills. Added bytes gather in one buffer; each full buffer becomes a
 * part that sits in two queues, one from which workers take it and one that keeps the write order.
 * Parts are written strictly oldest first, so a slow one holds back those after it. Totals and
 * entries gathered on the way become the header, which is written after the last part.
 */
#include "engines/archive/seven_zip_writer.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engines/archive/archive_errors.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_decoding.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::uint32_t kPreset = 6;
// Matches what finish() builds: 8 bytes of signature and version, a 4-byte CRC and a 20-byte tail.
// Packed data begins right behind it.
constexpr std::size_t kStartHeaderBytes = 32;
constexpr std::size_t kEncodeStepBytes = 65536;
constexpr auto kDeadlinePoll = std::chrono::milliseconds(200);

// The one LZMA2 filter of every part.
struct Lzma2Filter {
  lzma_options_lzma options{};
  std::array<lzma_filter, 2> filters{};
  Lzma2Filter() {
    lzma_lzma_preset(&options, kPreset);
    filters[0].id = LZMA_FILTER_LZMA2;
    filters[0].options = &options;
    filters[1].id = LZMA_VLI_UNKNOWN;
  }
  // filters[0].options points at this object's own `options`, so a copy would keep pointing into
  // the object it came from.
  Lzma2Filter(const Lzma2Filter&) = delete;
  Lzma2Filter& operator=(const Lzma2Filter&) = delete;
};

// One part handed to the workers. `input` is cleared once encoded; `output`
// is the part's LZMA2 run without its end marker.
struct Part {
  std::string input;
  std::string output;
  bool done = false;    // guarded by the encoder's mutex
  bool failed = false;  // guarded by the encoder's mutex
};

// Encodes `input` as one LZMA2 run (it starts with a dictionary reset) and
// drops the end marker; false on a library failure or when `stop` is set.
bool encode_part(lzma_stream& stream, const Lzma2Filter& filter, const std::string& input,
                 std::string& output, const std::atomic<bool>& stop) {
  // A worker passes the same stream for part after part; initialising it again starts a fresh run
  // and lets liblzma reuse memory it already holds.
  if (lzma_raw_encoder(&stream, filter.filters.data()) != LZMA_OK) return false;
  stream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  stream.avail_in = input.size();
  output.clear();
  output.reserve(input.size() / 2 + kEncodeStepBytes);
  for (;;) {
    // Relaxed order is enough because the flag carries no other data. It is looked at once per
    // output step, so a stop takes effect in the middle of a part.
    if (stop.load(std::memory_order_relaxed)) return false;
    const std::size_t had = output.size();
    output.resize(had + kEncodeStepBytes);
    stream.next_out = reinterpret_cast<std::uint8_t*>(output.data() + had);
    stream.avail_out = kEncodeStepBytes;
    const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    // Trims the step to what was really produced: with 65536 bytes held before and 1000 of the new
    // step unused, the size becomes 130072.
    output.resize(had + kEncodeStepBytes - stream.avail_out);
    if (status == LZMA_STREAM_END) break;
    if (status != LZMA_OK) return false;
  }
  // An LZMA2 stream ends with a zero control byte. It has to go, or a decoder would stop after
  // this part and never reach the next; finish() writes a single one for the whole block.
  if (output.empty() || output.back() != '\0') return false;
  output.pop_back();
  return true;
}

void put_number(std::string& out, std::uint64_t value) {
  // The 7z variable-length number: the leading 1-bits of the first byte
  // count the low-order bytes that follow.
  int extra = 0;
  while (extra < 8 && value >= (std::uint64_t{1} << (7 * (extra + 1)))) ++extra;
  // Values from 2^56 up leave no room for value bits in the first byte, so it is all ones and
  // eight full bytes follow.
  if (extra == 8) {
    out.push_back(static_cast<char>(0xFF));
  } else {
    // The first byte carries the top bits below its length mark. For 300, one extra byte is
    // needed: the mask is 0x80 and the high part 1, giving 0x81, then 0x2C.
    const auto high = static_cast<std::uint8_t>(value >> (8 * extra));
    const auto mask = static_cast<std::uint8_t>(0xFF00U >> extra);
    out.push_back(static_cast<char>(mask | high));
  }
  for (int i = 0; i < extra; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Bytes of `value` above the requested count are dropped. `bytes` must not exceed 8, since a wider
// shift is undefined.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The first flag lands in the highest bit and the last byte is padded with zeros: true, false,
// true gives 0xA0.
std::string bit_vector(const std::vector<bool>& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  }
  return out;
}

void put_property(std::string& out, std::uint8_t id, const std::string& data) {
  out.push_back(static_cast<char>(id));
  put_number(out, data.size());
  out += data;
}

std::string utf16le(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t point = c;
    std::size_t length = 1;
    if (c >= 0xF0) {
      point = c & 0x07U;
      length = 4;
    } else if (c >= 0xE0) {
      point = c & 0x0FU;
      length = 3;
    } else if (c >= 0xC0) {
      point = c & 0x1FU;
      length = 2;
    }
    // The second bound keeps a sequence cut off by the end of the name from reading past it.
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
    }
    i += length;
    if (point >= 0x10000) {
      // Points beyond the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, which
      // splits into 0xD83D and 0xDE00.
      point -= 0x10000;
      put_le(out, 0xD800 + (point >> 10), 2);
      put_le(out, 0xDC00 + (point & 0x3FF), 2);
    } else {
      put_le(out, point, 2);
    }
  }
  // The names of all entries are stored back to back, so this zero unit is what separates them.
  put_le(out, 0, 2);
  return out;
}

}  // namespace

// The workers and the parts handed to them, oldest first. The calling
// thread owns `parts`; the workers take from `waiting`.
struct SevenZipWriter::Encoder {
  explicit Encoder(unsigned most_workers) : most_workers(std::max(most_workers, 1U)) {
    lzma_properties_encode(&filter.filters[0], &property);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() {
    {
      // The flag changes under the mutex so that a worker cannot test the wait condition, miss the
      // change and then sleep through the notification.
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    // Interrupts workers that are inside encode_part, which does not look at `stopping`. The joins
    // must finish before the mutex and condition variables are destroyed.
    stop.store(true);
    queued.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

  void hand_over(std::shared_ptr<Part> part) {
    {
      const std::lock_guard lock(mutex);
      waiting.push_back(part);
    }
    parts.push_back(std::move(part));
    // Threads start only as unwritten parts pile up, so an archive that fits in one part runs a
    // single worker whatever the limit is.
    if (workers.size() < most_workers && workers.size() < parts.size()) {
      workers.emplace_back([this] { work(); });
    }
    queued.notify_one();
  }

  void work() {
    lzma_stream stream = LZMA_STREAM_INIT;
    for (;;) {
      std::shared_ptr<Part> part;
      {
        std::unique_lock lock(mutex);
        queued.wait(lock, [&] { return stopping || !waiting.empty(); });
        // Stopping wins over waiting parts: they are dropped without being encoded.
        if (stopping) break;
        part = std::move(waiting.front());
        waiting.pop_front();
      }
      // Runs without the lock. Nobody else touches the part's strings meanwhile, because the
      // calling thread reads `output` only after seeing `done` under the mutex.
      const bool encoded = encode_part(stream, filter, part->input, part->output, stop);
      // Swapping with an empty string gives the memory back, whereas clear() may keep the
      // capacity.
      std::string().swap(part->input);
      {
        const std::lock_guard lock(mutex);
        part->done = true;
        part->failed = !encoded;
      }
      finished.notify_all();
    }
    lzma_end(&stream);
  }

  const Lzma2Filter filter;
  std::uint8_t property = 0;
  const unsigned most_workers;
  std::deque<std::shared_ptr<Part>> parts;  // handed over, not yet written
  std::mutex mutex;
  std::condition_variable queued;    // workers: a part to encode, or stop
  std::condition_variable finished;  // the calling thread: a part is done
  std::deque<std::shared_ptr<Part>> waiting;
  bool stopping = false;
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
};

unsigned seven_zip_workers(std::uint64_t memory_budget_bytes, std::uint64_t part_bytes) {
  const Lzma2Filter filter;
  const std::uint64_t encoder = lzma_raw_encoder_memusage(filter.filters.data());
  // liblzma reports UINT64_MAX for a filter chain it cannot size; keeping that value avoids a
  // wrapped sum and ends in a single worker.
  const std::uint64_t each = encoder == UINT64_MAX ? UINT64_MAX : encoder + 2 * part_bytes;
  // Capped at the budget so that the subtraction below cannot wrap. With 1 GiB, 24 MiB parts and a
  // 93 MiB encoder, (1024 - 24) / 141 gives 7.
  const std::uint64_t filling = std::min(memory_budget_bytes, part_bytes);
  const std::uint64_t fits = (memory_budget_bytes - filling) / std::max<std::uint64_t>(each, 1);
  // hardware_concurrency() may return 0, and clamp needs an upper bound no smaller than its lower
  // one.
  const unsigned processors = std::max(std::thread::hardware_concurrency(), 1U);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(fits, 1, processors));
}

std::uint32_t seven_zip_attributes(bool is_directory, std::uint32_t mode) {
  if (is_directory) return k7zFolderAttributes;
  // Only the owner's execute bit counts: 0o711 becomes executable, 0o655 an ordinary file.
  return (mode & 0100U) != 0 ? k7zExecutableAttributes : k7zFileAttributes;
}

core::Result<std::uint64_t> seven_zip_filetime(std::uint64_t seconds, std::uint32_t nanos,
                                               const std::filesystem::path& display_path) {
  // Seconds times 10^9 passes 64 bits at roughly 18 billion seconds, so the sum is made in 128
  // bits and checked only at the end. Division by 100 rounds down: 250 ns counts as 2 ticks.
  __extension__ using Wide = unsigned __int128;
  const Wide t = Wide{seconds} * 1000000000U + nanos;
  const Wide ticks = t / 100 + kFiletimeUnixEpoch;
  if (ticks > Wide{UINT64_MAX}) {
    return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, display_path,
                                         "7Z modification time out of range"));
  }
  return static_cast<std::uint64_t>(ticks);
}

SevenZipWriter::SevenZipWriter(BoundedOutputWriter& out, std::filesystem::path display_path,
                               ArchiveBudget budget, SevenZipParts parts)
    : out_(out), path_(std::move(display_path)), budget_(std::move(budget)), parts_(parts) {
  // A part size of zero would give add() no room to take bytes, and its inner loop would never
  // advance.
  parts_.part_bytes = std::max<std::uint64_t>(parts_.part_bytes, 1);
}

// Defined here because unique_ptr needs the complete Encoder type to delete it. Destroying an
// unfinished writer stops and joins its workers.
SevenZipWriter::~SevenZipWriter() = default;

core::Result<void> SevenZipWriter::put(std::string_view bytes) {
  if (auto written = out_.write_all(std::span<const char>(bytes.data(), bytes.size())); !written) {
    return std::unexpected(error_from_reader_io(path_, written.error()));
  }
  return {};
}

core::Result<void> SevenZipWriter::submit_part() {
  // The encoder appears with the first part, so an archive without file data starts no threads and
  // finish() finds a null pointer.
  if (!encoder_) {
    const unsigned workers = parts_.workers != 0
                                 ? parts_.workers
                                 : seven_zip_workers(budget_.memory_budget_bytes, parts_.part_bytes);
    encoder_ = std::make_unique<Encoder>(workers);
  }
  // Writing one out before handing over the next keeps at most `most_workers` parts in memory,
  // which the worker count derived from the budget relies on.
  if (encoder_->parts.size() >= encoder_->most_workers) QV_TRY(write_oldest());
  auto part = std::make_shared<Part>();
  part->input.swap(filling_);
  encoder_->hand_over(std::move(part));
  // The swap took the buffer's storage away. The reservation is capped, so a very large part size
  // does not claim all its memory up front.
  filling_.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(parts_.part_bytes, kSevenZipPartBytes)));
  return {};
}

core::Result<void> SevenZipWriter::write_oldest() {
  // Needs at least one part in the queue. The copied pointer keeps the part alive after it is
  // popped below.
  const std::shared_ptr<Part> part = encoder_->parts.front();
  bool failed = false;
  for (;;) {
    std::unique_lock lock(encoder_->mutex);
    if (encoder_->finished.wait_for(lock, kDeadlinePoll, [&] { return part->done; })) {
      failed = part->failed;
      break;
    }
    // Releases the mutex before the deadline check so that workers can report finished parts
    // during it.
    lock.unlock();
    QV_TRY(check_archive_deadline(budget_, path_));
  }
  encoder_->parts.pop_front();
  if (failed) return std::unexpected(archive_decode_error(path_, "7Z encoding failed"));
  QV_TRY(put(part->output));
  packed_ += part->output.size();
  return {};
}

core::Result<void> SevenZipWriter::start() {
  // Must run before the first add(), since a part may be written while members are still being
  // added.
  if (auto at = out_.seek(kStartHeaderBytes); !at) {
    return std::unexpected(error_from_reader_io(path_, at.error()));
  }
  return {};
}

core::Result<void> SevenZipWriter::add(std::string_view name, bool is_directory,
                                       std::uint64_t filetime, std::uint32_t attributes,
                                       core::ByteReader* data) {
  QV_TRY(check_archive_deadline(budget_, path_));
  Entry entry{std::string(name), false, is_directory, 0, 0, filetime, attributes};
  if (!is_directory && data != nullptr) {
    std::array<char, kMemberChunkBytes> chunk;
    for (;;) {
      auto got = data->read(chunk);
      if (!got) {
        if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
        return std::unexpected(error_from_reader_io(path_, got.error()));
      }
      if (*got == 0) break;
      const std::span<const char> bytes(chunk.data(), *got);
      entry.size += bytes.size();
      entry.crc32 = update_crc32(entry.crc32, bytes);
      for (std::size_t at = 0; at < bytes.size();) {
        // Never zero here, as a full buffer is handed over at once. With a part size of 100, 90
        // bytes held and 30 read, 10 complete the part and 20 start the next.
        const auto room = static_cast<std::size_t>(parts_.part_bytes - filling_.size());
        const std::size_t take = std::min(room, bytes.size() - at);
        filling_.append(bytes.data() + at, take);
        at += take;
        if (filling_.size() == parts_.part_bytes) QV_TRY(submit_part());
      }
    }
    entry.has_data = entry.size > 0;
    unpacked_ += entry.size;
  }
  // Reached only when all data was read. After an earlier error, bytes of the member may already
  // be in the block with no entry to describe them, so the archive cannot be completed.
  entries_.push_back(std::move(entry));
  return {};
}

core::Result<void> SevenZipWriter::finish() {
  QV_TRY(check_archive_deadline(budget_, path_));
  // The last part may be shorter than the rest.
  if (!filling_.empty()) QV_TRY(submit_part());
  if (encoder_) {
    while (!encoder_->parts.empty()) QV_TRY(write_oldest());
    QV_TRY(put(std::string_view("\0", 1)));  // the end marker of the last run
    packed_ += 1;
  }

  std::string header;
  header.push_back(0x01);
  // These pointers stay valid because entries_ does not change while the header is built.
  std::vector<const Entry*> with_data;
  for (const Entry& entry : entries_) {
    if (entry.has_data) with_data.push_back(&entry);
  }
  // The stream description is left out when no entry has data. Otherwise at least one part was
  // submitted, so encoder_ is set when its property byte is read.
  if (!with_data.empty()) {
    header.push_back(0x04);
    header.push_back(0x06);
    put_number(header, 0);
    put_number(header, 1);
    header.push_back(0x09);
    put_number(header, packed_);
    header.push_back(0x00);
    header.push_back(0x07);
    header.push_back(0x0B);
    put_number(header, 1);
    header.push_back(0x00);
    put_number(header, 1);  // one coder
    header.push_back(0x21);  // id length 1, with properties
    header.push_back(0x21);  // LZMA2
    put_number(header, 1);
    header.push_back(static_cast<char>(encoder_->property));
    header.push_back(0x0C);
    put_number(header, unpacked_);
    header.push_back(0x00);
    header.push_back(0x08);
    header.push_back(0x0D);
    put_number(header, with_data.size());
    if (with_data.size() > 1) {
      header.push_back(0x09);
      // The last size is omitted because a reader derives it from the block's total: for 10, 20
      // and 30 bytes only 10 and 20 are stored beside 60.
      for (std::size_t i = 0; i + 1 < with_data.size(); ++i) put_number(header, with_data[i]->size);
    }
    header.push_back(0x0A);
    header.push_back(0x01);
    for (const Entry* entry : with_data) put_le(header, entry->crc32, 4);
    header.push_back(0x00);
    header.push_back(0x00);
  }
  if (!entries_.empty()) {
    header.push_back(0x05);
    put_number(header, entries_.size());
    if (with_data.size() != entries_.size()) {
      std::vector<bool> empty_stream;
      std::vector<bool> empty_file;
      for (const Entry& entry : entries_) {
        empty_stream.push_back(!entry.has_data);
        // This vector has one bit per entry without data, not per entry. A file with data, an
        // empty file and a folder give stream bits 0,1,1 (0x60) and file bits 1,0 (0x80).
        if (!entry.has_data) empty_file.push_back(!entry.is_directory);
      }
      put_property(header, 0x0E, bit_vector(empty_stream));
      if (std::find(empty_file.begin(), empty_file.end(), true) != empty_file.end()) {
        put_property(header, 0x0F, bit_vector(empty_file));
      }
    }
    // A zero byte says the names follow inline; the two lists below first carry a one saying that
    // every entry has a value.
    std::string names(1, '\0');
    std::string times("\x01\x00", 2);
    std::string attributes("\x01\x00", 2);
    for (const Entry& entry : entries_) {
      names += utf16le(entry.name);
      put_le(times, entry.filetime, 8);
      put_le(attributes, entry.attributes, 4);
    }
    put_property(header, 0x11, names);
    put_property(header, 0x14, times);
    put_property(header, 0x15, attributes);
    header.push_back(0x00);
  }
  header.push_back(0x00);
  QV_TRY(put(header));

  std::string tail;
  // The header's offset counts from the end of the start header, so it equals the packed size.
  put_le(tail, packed_, 8);
  put_le(tail, header.size(), 8);
  put_le(tail, update_crc32(0, header), 4);
  // The explicit length is needed because the literal contains a zero byte.
  std::string start("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  put_le(start, update_crc32(0, tail), 4);
  start += tail;
  // Written last, when header size and checksum are known; a failure before this leaves the
  // archive without its signature.
  if (auto at = out_.seek(0); !at) return std::unexpected(error_from_reader_io(path_, at.error()));
  return put(start);
}

}  // namespace quorvanta::engines::archive
