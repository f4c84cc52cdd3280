// RowFeed: the rows of an image being decoded on one thread, handed to the
// encoder on another as they become final, so that encoding starts before the
// decode ends.
//
// The decoder allocates the pixels through the feed (start) once its header
// was admitted, makes the rows it is about to write (make_rows), completes
// rows top to bottom and publishes how many are final (publish); finish()
// ends the feed after the last row or on a failure. The encoder waits for the
// rows it is about to read (wait_rows) and retires the rows it has read for
// the last time (retire). The feed owns the pixels, so they outlive both
// sides; the road takes them once both are done. A decoder starts the feed
// only when the rows it writes are the final pixels (no colour conversion, no
// later pass over the image).
//
// Memory: the pixels' address space is reserved at the start, but a row's
// memory is taken only when the decoder makes it, and given back to the
// system once every reader retired it. So an image streamed through holds
// only the rows between the encoder and the decoder; the retired rows of the
// pixels read as zero afterwards (retired() says whether any were given back).
//
// Thread-safety: one decoding thread (start, publish, finish) and any number
// of encoding threads (wait_started, wait_rows); pixels() and icc() are read
// by the encoders only after wait_started answered true.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/imaging/pixel_image.h"

namespace quorvanta::core {

class RowFeed {
 public:
  // Allocates the pixels; `icc` is the profile that describes them.
  PixelImage& start(PixelLayout layout, std::uint32_t width, std::uint32_t height,
                    std::optional<std::vector<std::uint8_t>> icc);
  // Rows [0, rows) exist (zeroed until written); called before writing them.
  void make_rows(std::uint32_t rows);
  // Rows [0, rows) are final.
  void publish(std::uint32_t rows);
  // Ends the feed; waiting stops. Called once, whatever the outcome.
  void finish();

  // Waits until the pixels exist (true) or the feed ended without them (false).
  bool wait_started();
  // Waits until `rows` rows are final (true) or the feed ended before (false).
  bool wait_rows(std::uint32_t rows) const;

  // Counts one more reader of `row`, who retires it too; before anyone
  // retires it (the encoders' plan, made before they start).
  void add_reader(std::uint32_t row) const;
  // The caller read rows [begin, end) for the last time. A row whose readers
  // all retired it gives its memory back, except the last final row, which
  // the decoder may still read while it completes the next one.
  void retire(std::uint32_t begin, std::uint32_t end) const;
  // Whether rows were given back: the pixels then no longer hold the image.
  bool retired() const;

  // Rows in bands. A reader that takes rows in any order, on any thread,
  // allows it before the decode starts (at the latest in the header check).
  // A decoder may then complete bands of rows side by side on several
  // threads. With a sink, it hands each finished run of rows to the sink on
  // the thread that finished it (runs never overlap), from a buffer of its
  // own that holds rows [begin, end) one after the other: the feed's pixels
  // are then never written, and the reader keeps what it needs of the rows.
  // Without a sink it makes every row at once (make_all_rows) and writes the
  // pixels; the reader reads them once the decode returned. Either way the
  // rows are published only when every band is done.
  using BandSink =
      std::function<void(std::uint32_t begin, std::uint32_t end, const std::uint8_t* rows)>;
  void allow_bands(BandSink sink);
  bool bands_allowed() const { return bands_allowed_; }
  bool band_sink() const { return static_cast<bool>(band_sink_); }
  void band_done(std::uint32_t begin, std::uint32_t end, const std::uint8_t* rows) const {
    if (band_sink_) band_sink_(begin, end, rows);
  }
  // Every row exists, zeroed; a large image's pages are faulted in by
  // several threads. Called by the decoder before the bands start.
  void make_all_rows();

  // Rows streamed through a reader on the decoding thread: publish hands the
  // rows final since the last hand-over, in runs of at least 16 rows (and the
  // last), to `reader` (rows [begin, end) one after the other in the pixels)
  // and then retires them. A decoder that makes its rows in order then never
  // holds the whole image, so its admission leaves the allocation of the
  // whole to the caller's header check. Set before the decode starts.
  using RowReader = std::function<void(std::uint32_t begin, std::uint32_t end, const std::uint8_t* rows)>;
  void stream_rows(RowReader reader) { row_reader_ = std::move(reader); }
  bool streams_rows() const { return static_cast<bool>(row_reader_); }

  PixelImage& pixels() { return pixels_; }
  const std::optional<std::vector<std::uint8_t>>& icc() const { return icc_; }

 private:
  static constexpr std::uint32_t kEnded = 1U << 31;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool ended_ = false;
  PixelImage pixels_;
  std::optional<std::vector<std::uint8_t>> icc_;
  // Final rows, with kEnded set once the feed ended.
  mutable std::atomic<std::uint32_t> state_{0};
  // Encoders waiting for rows.
  mutable std::atomic<std::uint32_t> waiters_{0};
  // The final rows when the decoder last woke the waiters (its own count).
  std::uint32_t woken_at_ = 0;
  // The rows the decoder made (its own count).
  std::uint32_t made_rows_ = 0;
  std::size_t row_bytes_ = 0;
  bool bands_allowed_ = false;
  RowReader row_reader_;
  std::uint32_t read_rows_ = 0;  // rows handed to row_reader_
  BandSink band_sink_;

  // Retirement, under retire_mutex_: each row's readers still to retire it,
  // and which of the pixels' pages went back.
  mutable std::mutex retire_mutex_;
  mutable std::vector<std::uint8_t> readers_;
  mutable std::vector<bool> page_returned_;
  mutable std::atomic<bool> retired_{false};

  void return_pages(std::uint32_t begin, std::uint32_t end) const;
};

// Makes rows on `feed` when there is one (without a feed the pixels exist).
inline void make_feed_rows(RowFeed* feed, std::uint32_t rows) {
  if (feed != nullptr) feed->make_rows(rows);
}

// Retires rows on `feed` when there is one.
inline void retire_rows(const RowFeed* feed, std::uint32_t begin, std::uint32_t end) {
  if (feed != nullptr) feed->retire(begin, end);
}

// An encoder that hands rows [first, last) in order to a codec keeping its own
// copy of each: written(end) after rows up to `end` were handed over retires
// them on the feed (if any) in runs of 64 rows, and the rest at `last`.
class RowRetirer {
 public:
  RowRetirer(const RowFeed* feed, std::uint32_t first, std::uint32_t last)
      : feed_(feed), retired_(first), last_(last) {}

  void written(std::uint32_t end) {
    if (end - retired_ < kRun && end != last_) return;
    retire_rows(feed_, retired_, end);
    retired_ = end;
  }

 private:
  static constexpr std::uint32_t kRun = 64;
  const RowFeed* feed_;
  std::uint32_t retired_;
  std::uint32_t last_;
};

// Publishes to `feed` when there is one.
inline void publish_rows(RowFeed* feed, std::uint32_t rows) {
  if (feed != nullptr) feed->publish(rows);
}

}  // namespace quorvanta::core
