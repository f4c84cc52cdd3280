/*
 * Reads, checksums and compresses file data on worker threads and hands the packed pieces to one
 * consuming thread in file order. submit queues an entry per part; work sends an undivided file to
 * pack_whole and a part of a divided one to pack_part. Both pass pieces to deliver, which waits
 * for room, and finish through end_part; next_piece takes pieces out through settle, which steps
 * from part to part and joins the checksums. One mutex guards the queue, the byte counts and the
 * parts, while reading and compressing run without it. Files must be taken in the order submitted:
 * otherwise the workers can all be blocked on pieces of earlier files while the wanted one is
 * still queued.
 */
#include "engines/archive/member_packer.h"

#include <zlib.h>

#include <algorithm>

#include "core/error/error.h"

namespace quorvanta::engines::archive {

namespace {

constexpr unsigned kMaxThreads = 4;
// Floor for the part being written: a quarter of a 512 KiB window would be 128 KiB, so 256 KiB
// applies; with 8 MiB the quarter, 2 MiB, does.
constexpr std::uint64_t kLeastWritingShare = 256 * 1024;
constexpr std::size_t kHistoryBytes = 32768;
constexpr std::size_t kPieceBytes = 32768;
constexpr std::uint16_t kDeflated = 8;

struct Part {
  std::deque<PackedPiece> pieces;
  std::uint64_t held = 0;  // bytes in `pieces`
  bool current = false;    // the part being written
  bool ended = false;
  std::optional<core::Error> failure;
  core::ZipEncodedSummary summary;
};

}  // namespace

class PackedFile {
 public:
  PackedFile(std::unique_ptr<core::ByteReader> data, std::size_t parts, std::uint16_t method,
             int level, std::string_view operation, std::filesystem::path path)
      : data(std::move(data)), method(method), level(level), operation(operation),
        path(std::move(path)), parts(parts) {}

  // Read by one worker at a time: the part whose turn it is.
  std::unique_ptr<core::ByteReader> data;
  const std::uint16_t method;
  const int level;
  const std::string_view operation;  // a literal of the program
  const std::filesystem::path path;
  // Guarded by the packer's mutex.
  std::vector<Part> parts;
  // Index of the part allowed to read. Parts share one reader and need the history left by the
  // part before, so they read strictly in order.
  std::size_t next_read = 0;
  bool read_failed = false;
  std::string history;  // the last bytes read, up to 32 KiB
  std::size_t taking = 0;
  bool finished = false;  // every part taken; `summary` is the whole file's
  core::ZipEncodedSummary summary;
};

unsigned MemberPacker::default_threads() {
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when the count is unknown; the lower bound turns that into
  // 1.
  return std::clamp(processors, 1U, kMaxThreads);
}

MemberPacker::MemberPacker(unsigned threads, std::uint64_t window_bytes, PackingParts parts)
    : window_(window_bytes), parts_(parts) {
  const unsigned count = std::max(threads, 1U);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

MemberPacker::~MemberPacker() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker between testing its condition and falling asleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  queued_.notify_all();
  turn_.notify_all();
  space_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::shared_ptr<PackedFile> MemberPacker::submit(std::unique_ptr<core::ByteReader> data,
                                                 std::uint64_t expected_size, std::uint16_t method,
                                                 int level, std::string_view operation,
                                                 std::filesystem::path path) {
  std::size_t parts = 1;
  if (method == kDeflated && expected_size > parts_.threshold) {
    // Rounds up: with the default sizes, 5 MiB and one byte give 6 parts, while exactly 4 MiB
    // stays whole.
    parts = static_cast<std::size_t>((expected_size + parts_.part_bytes - 1) / parts_.part_bytes);
  }
  auto file = std::make_shared<PackedFile>(std::move(data), parts, method, level, operation,
                                           std::move(path));
  {
    const std::lock_guard lock(mutex_);
    // All parts enter the queue together and in order, so when a worker waits for its reading
    // turn, the earlier parts are already with other workers and the turn does arrive.
    for (std::size_t i = 0; i < parts; ++i) waiting_.emplace_back(file, i);
  }
  if (parts == 1) {
    queued_.notify_one();
  } else {
    queued_.notify_all();
  }
  return file;
}

bool MemberPacker::settle(PackedFile& file) {
  while (!file.finished) {
    Part& part = file.parts[file.taking];
    if (!part.current) {
      // The part now has its own allowance, so its bytes leave the shared total; its worker may be
      // asleep on the full window and must be woken.
      part.current = true;
      behind_ -= part.held;
      space_.notify_all();
    }
    // Pieces go out before a failure, and a failed part is never stepped over, so asking again
    // gives the same error.
    if (!part.pieces.empty() || part.failure) return true;
    if (!part.ended) return false;
    if (file.taking == 0) {
      file.summary = part.summary;
    } else {
      // Joins two checksums without the data; crc32_combine needs the uncompressed length of the
      // second stretch.
      file.summary.crc32 = static_cast<std::uint32_t>(
          crc32_combine(file.summary.crc32, part.summary.crc32,
                        static_cast<z_off_t>(part.summary.size)));
      file.summary.size += part.summary.size;
    }
    if (file.taking + 1 == file.parts.size()) {
      file.finished = true;
    } else {
      ++file.taking;
    }
  }
  return true;
}

bool MemberPacker::ready(PackedFile& file) {
  const std::lock_guard lock(mutex_);
  return settle(file);
}

core::Result<std::optional<PackedPiece>> MemberPacker::next_piece(PackedFile& file) {
  std::unique_lock lock(mutex_);
  pieces_.wait(lock, [&] { return settle(file); });
  if (file.finished) return std::optional<PackedPiece>();
  Part& part = file.parts[file.taking];
  if (!part.pieces.empty()) {
    PackedPiece piece = std::move(part.pieces.front());
    part.pieces.pop_front();
    part.held -= piece.packed.size();
    space_.notify_all();
    return std::optional<PackedPiece>(std::move(piece));
  }
  return std::unexpected(*part.failure);
}

core::ZipEncodedSummary MemberPacker::summary(const PackedFile& file) {
  const std::lock_guard lock(mutex_);
  return file.summary;
}

core::Result<void> MemberPacker::deliver(PackedFile& file, std::size_t index,
                                         std::string_view packed, std::uint64_t read) {
  std::unique_lock lock(mutex_);
  const std::uint64_t writing_share = std::max(window_ / 4, kLeastWritingShare);
  Part& part = file.parts[index];
  // The part being written has a limit of its own: if it shared the window, later parts could fill
  // it and the consumer would wait for a piece no worker has room to deliver. The test precedes
  // the addition, so a limit can be overshot by the piece then added.
  space_.wait(lock, [&] {
    return stopping_ || (part.current ? part.held < writing_share : behind_ < window_);
  });
  if (stopping_) {
    return std::unexpected(
        core::error_new(core::ErrorKind::Cancelled, file.operation, file.path, "packing stopped"));
  }
  part.pieces.push_back(PackedPiece{std::string(packed), read});
  part.held += packed.size();
  if (!part.current) behind_ += packed.size();
  lock.unlock();
  pieces_.notify_all();
  return {};
}

void MemberPacker::end_part(PackedFile& file, std::size_t index,
                            core::Result<core::ZipEncodedSummary> result) {
  {
    const std::lock_guard lock(mutex_);
    Part& part = file.parts[index];
    if (result) {
      part.summary = *result;
    } else {
      part.failure = std::move(result).error();
    }
    part.ended = true;
  }
  pieces_.notify_all();
}

void MemberPacker::pack_whole(PackedFile& file) {
  auto packed = core::zip_encode_member_data(
      *file.data, file.method, file.level,
      [&](std::string_view bytes, std::uint64_t read) { return deliver(file, 0, bytes, read); },
      file.operation, file.path);
  file.data.reset();  // closes the file as soon as it is read
  end_part(file, 0, std::move(packed));
}

void MemberPacker::pack_part(PackedFile& file, std::size_t index) {
  const bool last = index + 1 == file.parts.size();
  std::string history;
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return stopping_ || file.next_read == index; });
    if (stopping_) return;
    // An earlier part could not be read. The turn is still passed on so that later parts do not
    // wait forever; the empty summary is never used, as settle stops at the failed part.
    if (file.read_failed) {
      ++file.next_read;
      lock.unlock();
      turn_.notify_all();
      end_part(file, index, core::ZipEncodedSummary{});
      return;
    }
    history = file.history;
  }
  // This part's turn: no other worker reads the file until it is passed on.
  std::string data;
  std::optional<core::Error> failure;
  // The last part has no goal and reads to the end, so it takes in bytes beyond the expected size.
  // If the data is shorter than expected, later parts come out short or empty.
  const std::size_t goal = last ? 0 : static_cast<std::size_t>(parts_.part_bytes);
  for (;;) {
    if (!last && data.size() >= goal) break;
    const std::size_t have = data.size();
    const std::size_t room = last ? kPieceBytes : std::min(kPieceBytes, goal - have);
    data.resize(have + room);
    auto got = file.data->read(std::span<char>(data.data() + have, room));
    if (!got) {
      data.resize(have);
      if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
      if (auto inside = core::error_in_io_error(got.error())) {
        failure = std::move(*inside);
      } else {
        failure = core::error_from_io(file.operation, file.path, std::move(got).error(), false);
      }
      break;
    }
    data.resize(have + *got);
    if (*got == 0) break;
  }
  // Must come before next_read moves on: until then no other worker touches the reader, and after
  // a failure read_failed keeps them from it.
  if (last || failure) file.data.reset();
  {
    const std::lock_guard lock(mutex_);
    if (failure) file.read_failed = true;
    // A 1 MiB part replaces the history with its own tail, while two 20000-byte parts are joined
    // to 40000 bytes and lose the first 7232.
    if (data.size() >= kHistoryBytes) {
      file.history.assign(data, data.size() - kHistoryBytes, kHistoryBytes);
    } else {
      file.history.append(data);
      if (file.history.size() > kHistoryBytes) {
        file.history.erase(0, file.history.size() - kHistoryBytes);
      }
    }
    ++file.next_read;
  }
  turn_.notify_all();
  if (failure) {
    end_part(file, index, std::unexpected(std::move(*failure)));
    return;
  }

  core::ZipEncodedSummary summary;
  summary.size = data.size();
  summary.crc32 = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  // Runs after the turn is passed on and without the mutex, so the next part can be read and
  // compressed meanwhile.
  auto packed = core::zip_deflate_part(history, data, file.level, last, file.operation, file.path);
  if (!packed) {
    end_part(file, index, std::unexpected(std::move(packed).error()));
    return;
  }
  const std::string_view bytes = *packed;
  for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
    // The input count travels with the final piece alone: 1 MiB packed to 70000 bytes gives pieces
    // of 32768, 32768 and 4464 with counts 0, 0 and 1048576.
    const bool final_piece = at + kPieceBytes >= bytes.size();
    auto delivered =
        deliver(file, index, bytes.substr(at, kPieceBytes), final_piece ? data.size() : 0);
    if (!delivered) {
      end_part(file, index, std::unexpected(std::move(delivered).error()));
      return;
    }
  }
  end_part(file, index, summary);
}

void MemberPacker::work() {
  for (;;) {
    std::shared_ptr<PackedFile> file;
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      file = std::move(waiting_.front().first);
      index = waiting_.front().second;
      waiting_.pop_front();
    }
    if (file->parts.size() == 1) {
      pack_whole(*file);
    } else {
      pack_part(*file, index);
    }
  }
}

}  // namespace quorvanta::engines::archive
