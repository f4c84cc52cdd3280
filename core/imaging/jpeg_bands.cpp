// libjpeg fails by longjmp: the frames it may jump over (decode_band) hold no
// object with a destructor.
#include "core/imaging/jpeg_bands.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <memory>
#include <system_error>
#include <thread>

#include "core/imaging/encode_bands.h"
#include "core/imaging/jpeg_decompressor.h"

namespace quorvanta::core {

namespace {

// The share of a full decode that skipping rows costs (their entropy
// decoding), measured on camera pictures; it only balances the bands. Rows
// that the band sink also turns upright cost about twice as much to decode
// (the copy into the upright picture, whose fresh pages fault in as it is
// written), so beside them skipping weighs half as much.
constexpr double kSkipShare = 0.4;
constexpr double kTurnedSkipShare = 0.2;
// Finished rows go to the band sink in runs of about this many.
constexpr std::uint32_t kRunRows = 64;

// The file's bytes as libjpeg reads them, in pieces of the usual I/O buffer,
// each after the input's cancellation and deadline check; the end of the
// bytes, or a failed check (kept in `io`), ends the decode as truncated, as
// for a streamed input.
struct JpegMemorySource {
  jpeg_source_mgr manager{};  // first: libjpeg's `src` points here
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  const EncodedInput* checks = nullptr;
  std::optional<IoError> io;
};

void memory_init(j_decompress_ptr /*cinfo*/) {}
void memory_term(j_decompress_ptr /*cinfo*/) {}

// Out of line: no object with a destructor lives where memory_fill jumps.
bool passes_checks(JpegMemorySource* in) {
  auto checked = in->checks->check_deadline();
  if (checked) return true;
  in->io = error_into_io_error(IoErrorKind::Other, std::move(checked).error());
  return false;
}

boolean memory_fill(j_decompress_ptr cinfo) {
  auto* in = reinterpret_cast<JpegMemorySource*>(cinfo->src);
  if (!passes_checks(in) || in->at >= in->bytes.size()) {
    JpegDecompressor::fail_truncated(reinterpret_cast<j_common_ptr>(cinfo));
  }
  const std::size_t piece = std::min(kImageIoBufferCapacity, in->bytes.size() - in->at);
  in->manager.next_input_byte = in->bytes.data() + in->at;
  in->manager.bytes_in_buffer = piece;
  in->at += piece;
  return TRUE;
}

// Rows [begin, end) of the target, skipping those above; the last band also
// reads the data to its end as a whole decode does. With a band sink, the
// rows go through `scratch` (kRunRows rows) to the sink instead of into the
// target's pixels. False on a failure, or when the header does not give the
// target's size (`mismatch`).
bool decode_band(JpegDecompressor* dec, JpegMemorySource* src, const JpegBandTarget* target, std::uint32_t begin,
                 std::uint32_t end, std::uint8_t* scratch, bool* mismatch) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  cinfo->src = &src->manager;
  cinfo->mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(target->max_memory, LONG_MAX));
  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = target->colour_space;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != target->width || cinfo->output_height != target->height) {
    *mismatch = true;
    return false;
  }
  if (begin > 0 && jpeg_skip_scanlines(cinfo, begin) != begin) {
    *mismatch = true;
    return false;
  }
  std::uint32_t run = begin;
  while (cinfo->output_scanline < end) {
    JSAMPROW rows[16];
    const std::uint32_t at = cinfo->output_scanline;
    std::uint32_t count = std::min<std::uint32_t>(16, end - at);
    if (scratch != nullptr) count = std::min(count, kRunRows - (at - run));
    for (std::uint32_t i = 0; i < count; ++i) {
      rows[i] = scratch != nullptr ? scratch + std::size_t{at - run + i} * target->stride
                                   : target->pixels + std::size_t{at + i} * target->stride;
    }
    jpeg_read_scanlines(cinfo, rows, count);
    const std::uint32_t done = cinfo->output_scanline;
    if (scratch != nullptr && (done - run == kRunRows || done == end)) {
      target->feed->band_done(run, done, scratch);
      run = done;
    }
  }
  if (end == target->height) {
    jpeg_finish_decompress(cinfo);
  } else {
    jpeg_abort_decompress(cinfo);
  }
  return true;
}

std::optional<JpegBandFailure> run_band(std::span<const std::uint8_t> bytes, const EncodedInput& checks,
                                        const JpegBandTarget& target, std::uint32_t begin, std::uint32_t end) {
  JpegDecompressor dec;
  if (!dec.valid()) return JpegBandFailure{"Insufficient memory", std::nullopt};
  auto src = std::make_unique<JpegMemorySource>();
  src->manager.init_source = memory_init;
  src->manager.fill_input_buffer = memory_fill;
  src->manager.skip_input_data = skip_by_filling;
  src->manager.resync_to_restart = jpeg_resync_to_restart;
  src->manager.term_source = memory_term;
  src->bytes = bytes;
  src->checks = &checks;
  std::vector<std::uint8_t> scratch;
  if (target.feed != nullptr && target.feed->band_sink()) scratch.resize(std::size_t{kRunRows} * target.stride);
  bool mismatch = false;
  if (decode_band(&dec, src.get(), &target, begin, end, scratch.empty() ? nullptr : scratch.data(), &mismatch)) {
    return std::nullopt;
  }
  if (mismatch) return JpegBandFailure{"JPEG bands do not match the image", std::nullopt};
  return JpegBandFailure{std::string(dec.message()), std::move(src->io)};
}

}  // namespace

std::vector<std::uint32_t> plan_jpeg_bands(std::uint32_t width, std::uint32_t height, std::uint32_t row_unit,
                                           std::uint32_t threads, bool turned) {
  const double share = turned ? kTurnedSkipShare : kSkipShare;
  if (std::uint64_t{width} * height < kBandedPixels || threads < 2 || row_unit == 0) return {};
  // Band k ends where its decoder, skipping the rows above it at a share of
  // their cost, has worked as long as the first: x[k+1] = x[k] + 1 - share * x[k].
  std::vector<double> ends(threads + 1, 0.0);
  for (std::uint32_t k = 0; k < threads; ++k) ends[k + 1] = ends[k] + 1.0 - share * ends[k];
  std::vector<std::uint32_t> edges{0};
  for (std::uint32_t k = 1; k < threads; ++k) {
    const auto row = static_cast<std::uint32_t>(ends[k] / ends[threads] * height) / row_unit * row_unit;
    if (row > edges.back() && row < height) edges.push_back(row);
  }
  if (edges.size() < 2) return {};
  edges.push_back(height);
  return edges;
}

std::optional<JpegBandFailure> decode_jpeg_bands(std::span<const std::uint8_t> bytes, const EncodedInput& checks,
                                                 const std::vector<std::uint32_t>& edges,
                                                 const JpegBandTarget& target) {
  const std::size_t bands = edges.size() - 1;
  std::vector<std::optional<JpegBandFailure>> failures(bands);
  {
    std::vector<std::jthread> workers;
    std::vector<std::size_t> left;
    for (std::size_t band = 1; band < bands; ++band) {
      try {
        workers.emplace_back([&, band] { failures[band] = run_band(bytes, checks, target, edges[band], edges[band + 1]); });
      } catch (const std::system_error&) {
        left.push_back(band);  // no thread: decoded here after the first band
      }
    }
    failures[0] = run_band(bytes, checks, target, edges[0], edges[1]);
    for (const std::size_t band : left) failures[band] = run_band(bytes, checks, target, edges[band], edges[band + 1]);
  }
  for (auto& failure : failures) {
    if (failure) return std::move(failure);
  }
  return std::nullopt;
}

}  // namespace quorvanta::core
