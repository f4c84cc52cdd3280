#include "core/imaging/jpeg_segments.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>

#include "core/imaging/encode_bands.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 20;
// Restart intervals are grouped into about this many pixels a group.
constexpr std::uint64_t kGroupPixels = std::uint64_t{1} << 19;
// More bytes than this held unread (tables, or coded data without the
// restart marker that ends its group) is not the layout looked for.
constexpr std::size_t kMaxPending = std::size_t{64} << 20;

std::uint32_t be16(const std::uint8_t* at) { return (std::uint32_t{at[0]} << 8) | at[1]; }

// What the tables say, once the scan header is read.
struct Layout {
  std::vector<std::uint8_t> tables;  // SOI, the tables, the frame, DRI and the scan header
  std::size_t height_at = 0;         // where in `tables` the frame's height is
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t interval_rows = 0;  // image rows a restart interval covers
  std::uint32_t intervals = 0;
  std::uint32_t group = 0;  // intervals a group
  std::uint32_t groups = 0;
};

enum class Parsed : std::uint8_t { More, Done, Other };

// Reads the segments before the coded data from `bytes` (the file from its
// start): Done with `layout` and the coded data's offset, More when the
// bytes end first, Other when the file is not laid out as looked for.
Parsed parse_tables(std::span<const std::uint8_t> bytes, Layout* layout, std::size_t* data) {
  if (bytes.size() < 2) return Parsed::More;
  if (bytes[0] != 0xFF || bytes[1] != 0xD8) return Parsed::Other;
  std::vector<std::uint8_t> tables{0xFF, 0xD8};
  std::size_t at = 2;
  std::uint32_t interval = 0;
  std::uint32_t components = 0;
  std::uint32_t mcu_width = 0;
  std::uint32_t mcu_height = 0;
  while (true) {
    if (at + 4 > bytes.size()) return Parsed::More;
    if (bytes[at] != 0xFF) return Parsed::Other;
    const std::uint8_t marker = bytes[at + 1];
    const std::uint32_t length = be16(&bytes[at + 2]);
    if (length < 2) return Parsed::Other;
    const std::size_t end = at + 2 + length;
    if (end > bytes.size()) return Parsed::More;
    const std::uint8_t* body = &bytes[at + 4];
    const bool application = (marker >= 0xE0 && marker <= 0xEF && marker != 0xEE) || marker == 0xFE;
    if (marker == 0xC0 || marker == 0xC1) {
      if (components != 0 || length < 8) return Parsed::Other;
      components = body[5];
      if (body[0] != 8 || components < 1 || components > 4 || length != 8 + 3 * components) return Parsed::Other;
      layout->height = be16(&body[1]);
      layout->width = be16(&body[3]);
      if (layout->height == 0 || layout->width == 0) return Parsed::Other;
      std::uint32_t h_max = 1;
      std::uint32_t v_max = 1;
      for (std::uint32_t c = 0; c < components; ++c) {
        const std::uint8_t factors = body[6 + 3 * c + 1];
        h_max = std::max<std::uint32_t>(h_max, factors >> 4);
        v_max = std::max<std::uint32_t>(v_max, factors & 15);
      }
      // One component is coded block by block whatever its factors.
      mcu_width = components == 1 ? 8 : 8 * h_max;
      mcu_height = components == 1 ? 8 : 8 * v_max;
      layout->height_at = tables.size() + 5;
    } else if (marker == 0xDD) {
      if (length != 4) return Parsed::Other;
      interval = be16(body);
    } else if (marker == 0xDA) {
      const std::uint32_t in_scan = length >= 3 ? body[0] : 0;
      if (components == 0 || in_scan != components || length != 6 + 2 * in_scan) return Parsed::Other;
      const std::uint8_t* tail = body + 1 + 2 * in_scan;
      if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return Parsed::Other;
    } else if (marker != 0xDB && marker != 0xC4 && !application) {
      return Parsed::Other;
    }
    if (!application) tables.insert(tables.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
    if (marker == 0xDA) break;
  }
  const std::uint32_t per_row = (layout->width + mcu_width - 1) / mcu_width;
  const std::uint32_t mcu_rows = (layout->height + mcu_height - 1) / mcu_height;
  if (interval == 0 || interval % per_row != 0) return Parsed::Other;
  const std::uint32_t interval_mcu_rows = interval / per_row;
  layout->interval_rows = interval_mcu_rows * mcu_height;
  layout->intervals = (mcu_rows + interval_mcu_rows - 1) / interval_mcu_rows;
  const std::uint64_t interval_pixels = std::uint64_t{layout->interval_rows} * layout->width;
  layout->group = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>((kGroupPixels + interval_pixels - 1) / interval_pixels, 1, layout->intervals));
  layout->groups = (layout->intervals + layout->group - 1) / layout->group;
  if (layout->groups < 2) return Parsed::Other;
  layout->tables = std::move(tables);
  *data = at;
  return Parsed::Done;
}

// One group to decode: a JPEG of its own.
struct Group {
  std::uint32_t index = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> bytes;
};

// The group decoders: workers that take groups as they come and decode them.
class GroupDecoders {
 public:
  GroupDecoders(const Layout& layout, const ValidationLimits& limits, bool keep_rows)
      : layout_(layout), limits_(limits), keep_rows_(keep_rows), rows_(layout.groups) {
    const std::uint32_t threads = band_threads();
    for (std::uint32_t t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers; with none, add() decodes
      }
    }
  }
  ~GroupDecoders() { finish(); }
  GroupDecoders(const GroupDecoders&) = delete;
  GroupDecoders& operator=(const GroupDecoders&) = delete;

  void add(Group group) {
    if (workers_.empty()) {
      decode(group);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(group));
    }
    changed_.notify_one();
  }
  // Waits for every group added; whether all of them decoded to their size.
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    workers_.clear();  // joins
    std::lock_guard lock(mutex_);
    return !failed_;
  }
  // Decoding what is still queued is of no use.
  void abandon() {
    {
      std::lock_guard lock(mutex_);
      failed_ = true;
      queue_.clear();
    }
    finish();
  }
  JpegSegmentRows take_rows() { return std::move(rows_); }

 private:
  void work() {
    while (true) {
      Group group;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        group = std::move(queue_.front());
        queue_.pop_front();
        if (failed_) continue;
      }
      decode(group);
    }
  }

  void decode(const Group& group) {
    std::vector<std::uint8_t> kept;
    bool ok = false;
    try {
      const DecodeOutcome decoded =
          decode_jpeg_output(group.bytes, limits_, DecodeScope::Full, keep_rows_ ? &kept : nullptr);
      ok = decoded && decoded->width == layout_.width && decoded->height == group.rows;
    } catch (const std::bad_alloc&) {
      // Failed like any other group: the file is read again from the top.
    }
    std::lock_guard lock(mutex_);
    if (!ok) failed_ = true;
    if (keep_rows_) rows_[group.index] = std::move(kept);
  }

  const Layout& layout_;
  ValidationLimits limits_;
  bool keep_rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Group> queue_;
  bool closed_ = false;
  bool failed_ = false;
  JpegSegmentRows rows_;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// The coded data of a file laid out as looked for, cut into its groups as it
// arrives. Holds the data of the group being read; a finished group goes to
// the decoders with the tables before it and its restart markers renumbered.
class GroupCutter {
 public:
  GroupCutter(const Layout& layout, GroupDecoders& decoders) : layout_(layout), decoders_(decoders) {}

  // Takes the next bytes of the file; false once it is not laid out as looked for.
  bool take(std::span<const std::uint8_t> bytes) {
    if (ended_) return bytes.empty();
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    while (scan_ + 1 < pending_.size()) {
      const auto* found = static_cast<const std::uint8_t*>(
          std::memchr(pending_.data() + scan_, 0xFF, pending_.size() - scan_ - 1));
      if (found == nullptr) {
        scan_ = pending_.size() - 1;
        break;
      }
      const std::size_t at = static_cast<std::size_t>(found - pending_.data());
      const std::uint8_t marker = pending_[at + 1];
      if (marker == 0x00) {
        scan_ = at + 2;
        continue;
      }
      const bool last = markers_ + 1 == layout_.intervals;
      if (marker == 0xD9 && last) {
        cut(at);
        ended_ = true;
        // Nothing may follow the end marker.
        return pending_.empty();
      }
      if (last || marker != 0xD0 + (markers_ & 7)) return false;
      ++markers_;
      if (markers_ % layout_.group == 0) {
        cut(at);
        continue;
      }
      restarts_.push_back(at);
      scan_ = at + 2;
    }
    return pending_.size() <= kMaxPending;
  }
  // Whether the file ended with its end marker.
  bool ended() const { return ended_; }

 private:
  // Sends the group whose data ends at `end` (a marker) and drops it.
  void cut(std::size_t end) {
    const std::uint32_t first_row = group_ * layout_.group * layout_.interval_rows;
    Group group;
    group.index = group_;
    group.rows = std::min(layout_.group * layout_.interval_rows, layout_.height - first_row);
    group.bytes.reserve(layout_.tables.size() + end + 2);
    group.bytes = layout_.tables;
    group.bytes[layout_.height_at] = static_cast<std::uint8_t>(group.rows >> 8);
    group.bytes[layout_.height_at + 1] = static_cast<std::uint8_t>(group.rows);
    const std::size_t data = group.bytes.size();
    group.bytes.insert(group.bytes.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t i = 0; i < restarts_.size(); ++i) {
      group.bytes[data + restarts_[i] + 1] = static_cast<std::uint8_t>(0xD0 + (i & 7));
    }
    group.bytes.push_back(0xFF);
    group.bytes.push_back(0xD9);
    decoders_.add(std::move(group));
    ++group_;
    restarts_.clear();
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end + 2));
    scan_ = 0;
  }

  const Layout& layout_;
  GroupDecoders& decoders_;
  std::vector<std::uint8_t> pending_;
  std::size_t scan_ = 0;
  std::uint32_t markers_ = 0;  // restart markers so far
  std::uint32_t group_ = 0;
  std::vector<std::size_t> restarts_;  // the markers inside the group being read
  bool ended_ = false;
};

}  // namespace

namespace {

std::optional<DecodedDimensions> read_in_groups(int fd, const FileGrowth* growth, const ValidationLimits& limits,
                                                JpegSegmentRows* rows) {
  std::vector<std::uint8_t> head;
  Layout layout;
  std::size_t data = 0;
  std::optional<GroupDecoders> decoders;
  std::optional<GroupCutter> cutter;
  std::vector<std::uint8_t> piece(kReadPiece);
  std::uint64_t offset = 0;
  bool laid_out = true;
  while (laid_out) {
    std::size_t want = kReadPiece;
    if (growth != nullptr) {
      const std::uint64_t extent = growth->wait_past(offset);
      if (extent <= offset) break;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(extent - offset, kReadPiece));
    }
    const ssize_t got = ::pread(fd, piece.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) laid_out = false;
    if (got <= 0) break;
    offset += static_cast<std::uint64_t>(got);
    std::span<const std::uint8_t> bytes(piece.data(), static_cast<std::size_t>(got));
    if (!cutter) {
      head.insert(head.end(), bytes.begin(), bytes.end());
      const Parsed parsed = parse_tables(head, &layout, &data);
      if (parsed == Parsed::Other || (parsed == Parsed::More && head.size() > kMaxPending)) laid_out = false;
      if (parsed != Parsed::Done) continue;
      // The frame as a whole, through the decoder's header checks and limits.
      std::vector<std::uint8_t> frame = layout.tables;
      frame.push_back(0xFF);
      frame.push_back(0xD9);
      const DecodeOutcome header = decode_jpeg_output(frame, limits, DecodeScope::Header);
      if (!header || header->width != layout.width || header->height != layout.height) {
        laid_out = false;
        continue;
      }
      decoders.emplace(layout, limits, rows != nullptr);
      cutter.emplace(layout, *decoders);
      bytes = std::span<const std::uint8_t>(head).subspan(data);
    }
    laid_out = cutter->take(bytes);
  }
  if (!decoders) return std::nullopt;
  if (!laid_out || !cutter->ended()) {
    decoders->abandon();
    return std::nullopt;
  }
  if (!decoders->finish()) return std::nullopt;
  if (rows != nullptr) *rows = decoders->take_rows();
  return DecodedDimensions{layout.width, layout.height};
}

}  // namespace

std::optional<DecodedDimensions> decode_jpeg_segments(int fd, const FileGrowth* growth,
                                                      const ValidationLimits& limits, JpegSegmentRows* rows) {
  try {
    return read_in_groups(fd, growth, limits, rows);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // read from the top instead, in less memory
  }
}

}  // namespace quorvanta::core
