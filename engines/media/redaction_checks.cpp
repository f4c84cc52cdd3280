// The read-backs of the video redaction: frame timestamps (framecrc of a
// 2 × 2 decode) turned into the frames each box is shown on, and the fill
// colour read back as rgb24 inside every box.
#include <algorithm>
#include <array>
#include <charconv>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "engines/media/media_error.h"
#include "engines/media/preview.h"
#include "engines/media/video_redaction.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

// Comparing ledgers multiplies a 64-bit timestamp by two 32-bit factors, which can need all 128
// bits.
__extension__ typedef unsigned __int128 U128;

constexpr Sv kTimestampsDiffer = "Encoded video frame count or presentation timestamps differ from the source";
constexpr Sv kColorFailed = "Solid redaction color verification failed";

// Carriage returns are stripped along with blanks, so a line ending in CR LF parses like one
// ending in LF.
Sv trim_white(Sv text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// An unsigned decimal with an optional leading '+'.
template <class T>
std::optional<T> unsigned_decimal(Sv text) {
  // A single plus sign is dropped: "+5" gives 5, while "++5", "+" and an empty text give no value.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for T or a leftover character means no value, so "12x" is refused rather
  // than read as 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Marks the boxes whose time range overlaps the display interval of one frame. Both comparisons
// are strict, so touching ends do not count: with frames every 0.5 s, a box from 1.0 to 2.0 is
// covered by frames 2 and 3, not by frame 1 (0.5 to 1.0) or frame 4 (2.0 to 2.5). Frames must
// arrive in rising order and `covered` must start out false, since first_frame is set only at the
// first hit and last_frame is overwritten at each one.
void cover(std::vector<RedactionBox>& boxes, double from, double to, std::uint64_t frame) {
  for (RedactionBox& box : boxes) {
    if (!(to > box.start && from < box.end)) continue;
    if (!box.covered) box.first_frame = frame;
    box.last_frame = frame;
    box.covered = true;
  }
}

// The product is formed in double, so large tick counts cannot wrap: 3003 ticks of 1/30000 give
// 0.1001 s. Callers must have seen a valid time base, which rules out a zero denominator.
double seconds_of(std::uint64_t t, std::uint32_t numerator, std::uint32_t denominator) {
  return static_cast<double>(t) * numerator / denominator;
}

// Handles one complete line, already without its newline: a "#tb 0:" line sets the time base,
// other '#' lines and blank ones are skipped, and the rest must be frame records.
core::Result<void> take_timestamp_line(TimestampConsumer& state) {
  const Sv line = state.line;
  if (!core::is_valid_utf8(line)) return std::unexpected(video_options_error(state.path, "Invalid frame timestamps"));
  if (line.size() > 5 && line.starts_with("#tb 0:")) {
    // Cleared before parsing, so a malformed time base line also cancels an earlier good one. The
    // early returns below report no error; the failure surfaces at the next frame record or in
    // finish_redaction_timestamps.
    state.time_base_valid = false;
    if (!line.starts_with("#tb 0: ")) return {};
    const Sv ratio = trim_white(line.substr(7));
    const std::size_t slash = ratio.find('/');
    if (slash == Sv::npos) return {};
    const auto numerator = unsigned_decimal<std::uint32_t>(ratio.substr(0, slash));
    const auto denominator = unsigned_decimal<std::uint32_t>(ratio.substr(slash + 1));
    if (!numerator || !denominator || *numerator == 0 || *denominator == 0) return {};
    state.time_base_valid = true;
    state.numerator = *numerator;
    state.denominator = *denominator;
    return {};
  }
  if (line.starts_with('#') || trim_white(line).empty()) return {};
  const std::size_t first = line.find(',');
  const std::size_t second = first == Sv::npos ? Sv::npos : line.find(',', first + 1);
  if (second == Sv::npos) return std::unexpected(video_options_error(state.path, "Cannot verify frame timestamps"));
  // The third comma-separated field is the presentation timestamp; in "0, 512, 512, 512, 6, 0x1"
  // it is the second 512. If no further comma follows, the field runs to the end of the line.
  Sv field = line.substr(second + 1);
  field = trim_white(field.substr(0, field.find(',')));
  const auto t = unsigned_decimal<std::uint64_t>(field);
  if (!t) return std::unexpected(video_options_error(state.path, "Cannot verify frame timestamps"));
  if (!state.time_base_valid) return std::unexpected(video_options_error(state.path, "Cannot verify frame time base"));
  std::vector<std::uint64_t>& list = state.timestamps;
  // Capacity is grown here in steps of 4096 entries, so the push_back below never has to
  // reallocate. That keeps the ledger under its bound and turns a failed allocation into a limit
  // error instead of an exception.
  if (list.size() == list.capacity()) {
    if (list.size() > kRedactionLedgerBound - 4096) {
      return std::unexpected(media_limit_error(state.path, "redaction timestamp ledger exceeds bound"));
    }
    try {
      list.reserve(list.capacity() + 4096);
    } catch (const std::bad_alloc&) {
      return std::unexpected(media_limit_error(state.path, "cannot allocate redaction timestamp ledger"));
    }
  }
  list.push_back(*t);
  // A frame is shown until the next one starts, so its interval is known only when the following
  // timestamp arrives. Coverage therefore lags one record behind, and the last frame is left to
  // finish_redaction_timestamps.
  if (state.previous) {
    // Equal timestamps fail too, because the earlier frame would have an interval of no length.
    if (*state.previous >= *t) {
      return std::unexpected(video_options_error(state.path, "Video frame timestamps must increase"));
    }
    cover(*state.boxes, seconds_of(*state.previous, state.numerator, state.denominator),
          seconds_of(*t, state.numerator, state.denominator), state.frame);
    ++state.frame;
  }
  state.previous = *t;
  return {};
}

}  // namespace

// Chunks may break a line anywhere. The unfinished part waits in state.line until a later chunk
// brings its newline, so calls must pass the output in order and share one state.
core::Result<void> check_redaction_timestamps(TimestampConsumer& state, Sv chunk) {
  while (!chunk.empty()) {
    const std::size_t newline = chunk.find('\n');
    const Sv piece = chunk.substr(0, newline);
    // Checked before appending, so output without newlines cannot grow the buffer past the bound.
    if (state.line.size() + piece.size() > kRedactionLineBound) {
      return std::unexpected(media_limit_error(state.path, "redaction timestamp line exceeds bound"));
    }
    state.line.append(piece);
    if (newline == Sv::npos) return {};
    chunk.remove_prefix(newline + 1);
    auto taken = take_timestamp_line(state);
    // Cleared only after the call above, which reads the line through a view into this buffer.
    state.line.clear();
    if (!taken) return taken;
  }
  return {};
}

// Call once after the last chunk: it closes the final frame's interval, checks that each box was
// shown at least once, and moves the timestamps out of the state.
core::Result<FrameTimestampLedger> finish_redaction_timestamps(TimestampConsumer& state, double duration_seconds) {
  if (!state.time_base_valid) return std::unexpected(video_options_error(state.path, "Cannot verify frame time base"));
  const double D = duration_seconds;
  // Fails on a leftover line without a newline, on output without frames, and on a last frame that
  // starts at or after the end. The negated comparison also refuses a duration that is not a
  // number.
  if (!state.line.empty() || !state.previous ||
      !(seconds_of(*state.previous, state.numerator, state.denominator) < D)) {
    return std::unexpected(video_options_error(state.path, "Cannot verify the final video frame interval"));
  }
  // The last frame has no successor, so it is taken to stay on screen until the clip ends: at 9.96
  // s in a 10 s clip it covers 9.96 to 10.
  cover(*state.boxes, seconds_of(*state.previous, state.numerator, state.denominator), D, state.frame);
  for (const RedactionBox& box : *state.boxes) {
    if (!box.covered) {
      return std::unexpected(video_options_error(state.path, "A redaction time range contains no displayed frame"));
    }
  }
  return FrameTimestampLedger{std::move(state.timestamps), state.numerator, state.denominator};
}

core::Result<FrameTimestampLedger> map_redaction_frames(const MediaInput& input, const VideoClip& clip,
                                                        std::vector<RedactionBox>& boxes,
                                                        const core::CancelFlag& cancel) {
  // cover() sets first_frame only on boxes not yet covered, so flags from an earlier run would
  // leave old frame numbers in place.
  for (RedactionBox& box : boxes) box.covered = false;
  // Only the timestamps matter, so the picture is shrunk to 2 × 2. Subtracting the start time puts
  // the first frame at zero, which makes source and output comparable, and passthrough keeps
  // FFmpeg from duplicating or dropping frames, so record n belongs to decoded frame n.
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, clip.path, clip.profile->demuxer, std::nullopt, "error"));
  // FFmpeg 5.1 has no "filter" time base: -1 keeps the source's, which this
  // chain does not change.
  append_args(args, {"-map", "0:V:0", "-an", "-sn", "-vf", "scale=2:2,setpts=PTS-STARTPTS", "-c:v", "rawvideo",
                     "-pix_fmt", "yuv420p", "-threads", "1", "-enc_time_base:v", "-1", "-fps_mode", "passthrough", "-f",
                     "framecrc", "pipe:1"});
  TimestampConsumer state;
  state.boxes = &boxes;
  state.path = clip.path;
  const PreviewSink sink = [&](Sv chunk) { return check_redaction_timestamps(state, chunk); };
  QV_TRY(start_media_preview(input, args, clip.path, cancel, kRedactionTimestampBudget, sink));
  return finish_redaction_timestamps(state, static_cast<double>(clip.duration_us) / 1000000.0);
}

// Compares timestamps as whole numbers on a common scale, in units of one over the product of both
// denominators, so no rounding enters.
core::Result<void> compare_redaction_ledgers(const FrameTimestampLedger& source, const FrameTimestampLedger& output,
                                             const std::filesystem::path& path) {
  const auto differ = [&] {
    return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, path, kTimestampsDiffer));
  };
  // Equal counts also let the loop index both lists with one counter.
  if (output.timestamps.size() != source.timestamps.size()) return differ();
  // The tolerance is one tick of the source. With a source of 1/1000 and an output of 1/30000 it
  // is 30000 units: source tick 33 becomes 990000, output tick 1001 becomes 1001000, and the
  // difference of 11000 passes.
  const U128 tick = static_cast<U128>(source.numerator) * output.denominator;
  for (std::size_t i = 0; i < output.timestamps.size(); ++i) {
    const U128 s = static_cast<U128>(source.timestamps[i]) * source.numerator * output.denominator;
    const U128 o = static_cast<U128>(output.timestamps[i]) * output.numerator * source.denominator;
    // The values are unsigned, so the smaller is always subtracted from the larger.
    if ((s > o ? s - o : o - s) > tick) return differ();
  }
  return {};
}

core::Result<std::vector<RedactionBox>> verify_redaction_timestamps(const MediaInput& input, const VideoClip& output,
                                                                    std::span<const RedactionBox> source_boxes,
                                                                    const FrameTimestampLedger& source,
                                                                    const core::CancelFlag& cancel) {
  // A copy is mapped, so the source's frame numbers stay available for the comparison below.
  std::vector<RedactionBox> boxes(source_boxes.begin(), source_boxes.end());
  const FrameTimestampLedger ledger = QV_TRY(map_redaction_frames(input, output, boxes, cancel));
  const auto differ = [&](Sv detail) {
    return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, output.path, detail));
  };
  // Must come before the box checks: frame numbers of the two files can be compared only once
  // count and times are known to agree.
  QV_TRY(compare_redaction_ledgers(source, ledger, output.path));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const RedactionBox& s = source_boxes[i];
    const RedactionBox& o = boxes[i];
    // The output's frames must lie within the source's. If the source range is 10 to 20 and the
    // output shows frame 21 during the box's time, that frame was outside the range mapped for the
    // source.
    if (!s.covered || !o.covered || o.first_frame < s.first_frame || o.last_frame > s.last_frame) {
      return differ("Encoded video timestamps leave a redaction interval uncovered");
    }
  }
  return boxes;
}

// Returns the areas to measure and how many frames must be decoded to reach the last covered one.
// No boxes give zero frames, which verify_solid_redaction refuses.
core::Result<std::pair<std::vector<RedactionBox>, std::uint64_t>> inset_redaction_boxes(
    std::span<const RedactionBox> boxes, const std::filesystem::path& path) {
  std::vector<RedactionBox> inset(boxes.begin(), boxes.end());
  std::uint64_t frames = 0;
  for (RedactionBox& box : inset) {
    if (!box.covered || box.last_frame < box.first_frame) {
      return std::unexpected(video_options_error(path, "Missing covered frame"));
    }
    // The frame count is last_frame + 1, which would wrap to zero here.
    if (box.last_frame == UINT64_MAX) {
      return std::unexpected(media_limit_error(path, "redaction validation frame count exceeds bound"));
    }
    if (box.asked_width != 0 && box.asked_height != 0) {
      // A grown solid box: read exactly the samples the user asked to cover.
      box.left = box.asked_left;
      box.top = box.asked_top;
      box.width = box.asked_width;
      box.height = box.asked_height;
      frames = std::max(frames, box.last_frame + 1);
      continue;
    }
    // Up to two samples along each edge are left out of the measurement. Width 20 at left 10
    // becomes 16 at 12, width 3 keeps its middle column, and width 2 would shrink to nothing, so
    // it is held at one column.
    const std::uint32_t mx = std::min<std::uint32_t>(box.width, 4) / 2;
    box.left += mx;
    box.width = std::max<std::uint32_t>(1, box.width - 2 * mx);
    const std::uint32_t my = std::min<std::uint32_t>(box.height, 4) / 2;
    box.top += my;
    box.height = std::max<std::uint32_t>(1, box.height - 2 * my);
    frames = std::max(frames, box.last_frame + 1);
  }
  return std::pair{std::move(inset), frames};
}

namespace {

// Differences of one block of at most kColorBlock bytes against `expected`.
constexpr std::size_t kColorBlock = 768;  // a multiple of 3 and of 16

// Expects at most kColorBlock bytes per call, because the vector path counts near samples in 8-bit
// lanes.
void add_color_block(ColorStatistics& stats, const std::uint8_t* bytes, const std::uint8_t* expected,
                     std::size_t count) {
  std::uint64_t sum = 0;
  std::uint64_t far = 0;
  std::uint8_t largest = stats.largest;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: |a - b| from two saturating subtractions, the
  // sum by psadbw, the largest by pmaxub and the near samples (at most 16)
  // counted per lane, which a block of 48 steps cannot overflow.
  static_assert(kColorBlock / 16 < 256);
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi8(16);
  __m128i sums = zero;
  __m128i near = zero;
  __m128i top = _mm_set1_epi8(static_cast<char>(largest));
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(expected + i));
    const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(d, zero));
    top = _mm_max_epu8(top, d);
    // The saturating subtraction leaves zero for differences up to 16. The comparison turns those
    // lanes into 255, which is -1, so subtracting it adds one to the count.
    near = _mm_sub_epi8(near, _mm_cmpeq_epi8(_mm_subs_epu8(d, limit), zero));
  }
  const auto lanes = [](__m128i v) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  };
  sum = lanes(sums);
  // The lanes counted near samples, so the far ones are the bytes handled so far minus that count.
  far = i - lanes(_mm_sad_epu8(near, zero));
  alignas(16) std::uint8_t tops[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(tops), top);
  for (const std::uint8_t t : tops) largest = std::max(largest, t);
#endif
  // Finishes the bytes left over from the vector loop, or does the whole block where SSE2 is
  // absent; both paths use the same threshold.
  for (; i < count; ++i) {
    const std::uint8_t a = bytes[i];
    const std::uint8_t b = expected[i];
    const auto d = static_cast<std::uint8_t>(a > b ? a - b : b - a);
    sum += d;
    far += d > 16 ? 1U : 0U;
    largest = std::max(largest, d);
  }
  stats.samples += count;
  stats.far += far;
  stats.sum += sum;
  stats.largest = largest;
}

// The fill colour repeated, two bytes longer than a block so that a block
// may start on any channel.
struct ColorPattern {
  std::array<std::uint8_t, kColorBlock + 2> bytes;
  explicit ColorPattern(core::ParamColor fill) {
    const std::uint8_t channels[3] = {fill.red, fill.green, fill.blue};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = channels[i % 3];
  }
};

void add_color_run(ColorStatistics& stats, const std::uint8_t* bytes, std::size_t count, unsigned channel,
                   const ColorPattern& pattern) {
  // Starting one or two bytes into the pattern aligns it with the channel of the first byte. The
  // block length is a multiple of 3, so the same start fits each following block.
  const std::uint8_t* expected = pattern.bytes.data() + channel % 3;
  while (count > 0) {
    const std::size_t length = std::min(count, kColorBlock);
    add_color_block(stats, bytes, expected, length);
    bytes += length;
    count -= length;
  }
}

}  // namespace

void add_color_differences(ColorStatistics& stats, const std::uint8_t* bytes, std::size_t count, unsigned channel,
                           core::ParamColor fill) {
  add_color_run(stats, bytes, count, channel, ColorPattern(fill));
}

// Measures raw rgb24 output as it streams in and judges the boxes at the end of each frame. Needs
// one statistics entry per box and a frame size that is a multiple of the row size.
core::Result<void> check_solid_redaction_chunk(ColorConsumer& state, Sv chunk) {
  const ColorPattern pattern(state.color);
  while (!chunk.empty()) {
    // The position is derived from the bytes consumed so far. With rows of 300 bytes and frames of
    // 15000, byte 15650 is frame 1, row 2, offset 50, and this step takes at most the 250 bytes
    // left in that row.
    const std::uint64_t p = state.consumed;
    const std::uint64_t f = p / state.frame_size;
    const std::uint64_t r = (p % state.frame_size) / state.row_size;
    const std::uint64_t o = p % state.row_size;
    const std::uint64_t length = std::min<std::uint64_t>(chunk.size(), state.row_size - o);
    for (std::size_t i = 0; i < state.boxes.size(); ++i) {
      const RedactionBox& box = state.boxes[i];
      if (!box.covered || f < box.first_frame || f > box.last_frame || r < box.top ||
          r >= std::uint64_t{box.top} + box.height) {
        continue;
      }
      // Intersects the box's bytes in this row with the piece at hand. A box at left 20 and width
      // 10 spans bytes 60 to 90; if the piece starts at offset 61, measuring starts there on
      // channel 1, the green one.
      const std::uint64_t from = std::max<std::uint64_t>(std::uint64_t{box.left} * 3, o);
      const std::uint64_t to = std::min<std::uint64_t>((std::uint64_t{box.left} + box.width) * 3, o + length);
      if (from >= to) continue;
      add_color_run(state.statistics[i], reinterpret_cast<const std::uint8_t*>(chunk.data()) + (from - o), to - from,
                    static_cast<unsigned>(from % 3), pattern);
    }
    state.consumed += length;
    chunk.remove_prefix(length);
    if (state.consumed % state.frame_size != 0) continue;
    for (std::size_t i = 0; i < state.boxes.size(); ++i) {
      const RedactionBox& box = state.boxes[i];
      const ColorStatistics& stats = state.statistics[i];
      const bool shown = box.covered && f >= box.first_frame && f <= box.last_frame;
      // A shown box fails with no samples at all, which means it lies outside the picture, with
      // one difference above 48, with more than one sample in a thousand off by over 16, or with a
      // mean above 6. For 3600 samples that allows 3 far ones and a sum of 21600.
      if (shown && (stats.samples == 0 || stats.largest > 48 || stats.far > stats.samples / 1000 ||
                    stats.sum > 6 * stats.samples)) {
        return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, state.path, kColorFailed));
      }
    }
    // Starting afresh per frame keeps one bad frame from being averaged away by good ones.
    std::ranges::fill(state.statistics, ColorStatistics{});
  }
  return {};
}

core::Result<void> verify_solid_redaction(const MediaInput& input, const VideoClip& output,
                                          std::span<const RedactionBox> boxes, core::ParamColor color,
                                          const core::CancelFlag& cancel) {
  auto [inset, frames] = QV_TRY(inset_redaction_boxes(boxes, output.path));
  const U128 row = U128{output.display_width} * 3;
  const U128 frame = row * output.display_height;
  const U128 total = frame * frames;
  // The total is zero when there are no boxes or the picture has an empty side; nothing would then
  // be checked.
  if (total == 0 || total > UINT64_MAX) {
    return std::unexpected(media_limit_error(output.path, "redaction validation byte count exceeds bound"));
  }
  // Decoding stops after the last covered frame, and passthrough keeps frame numbers in step with
  // those of the timestamp pass.
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, output.path, output.profile->demuxer, std::nullopt, "error"));
  append_args(args, {"-map", "0:V:0", "-vf", "format=rgb24", "-frames:v", std::to_string(frames), "-an", "-sn", "-c:v",
                     "rawvideo", "-pix_fmt", "rgb24", "-threads", "1", "-fps_mode", "passthrough", "-f", "rawvideo",
                     "pipe:1"});
  ColorConsumer state;
  state.frame_size = static_cast<std::uint64_t>(frame);
  state.row_size = static_cast<std::uint64_t>(row);
  // Sized before the boxes are moved away on the next line.
  state.statistics.resize(inset.size());
  state.boxes = std::move(inset);
  state.color = color;
  state.path = output.path;
  const PreviewSink sink = [&](Sv chunk) { return check_solid_redaction_chunk(state, chunk); };
  QV_TRY(start_media_preview(input, args, output.path, cancel, static_cast<std::uint64_t>(total), sink));
  // Boxes are judged only at complete frames, so a short output would leave some of them unchecked
  // without raising an error.
  if (state.consumed != static_cast<std::uint64_t>(total)) {
    return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, output.path, kColorFailed));
  }
  return {};
}

}  // namespace quorvanta::engines::media
