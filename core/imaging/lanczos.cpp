/*
 * Resizes an image with weighted sums, first down the columns and then along each row. The entry
 * point builds one weight table per axis and picks the sample type from the layout; the templates
 * make sample type and channel count compile-time constants. Output rows are cut into bands that
 * read the tables and the source and write only their own rows, so bands need no lock. A stop flag
 * is shared by the bands: one that sees a cancellation sets it, and the whole call ends in an
 * error.
 */
#include "core/imaging/lanczos.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <type_traits>

#include "core/imaging/encode_admission.h"

namespace quorvanta::core {

namespace {

using Taps = std::vector<std::vector<ResampleTap>>;

Error cancelled() {
  return error_new(ErrorKind::Cancelled, "convert image colors", {}, "cancellation requested");
}

// A null flag means the caller offers no way to cancel and counts as not requested.
bool cancel_requested(const CancelFlag& cancel) {
  return cancel != nullptr && cancel->load() == CancelState::Requested;
}

// The kernel is sin(px)/px times sin(px/3)/(px/3), cut to zero from 3 on. Its value at 0 is 1,
// which needs a branch of its own because the formula would give 0/0 there.
double lanczos3(double x) {
  const double ax = std::abs(x);
  if (ax < 2.220446049250313e-16) return 1.0;
  if (ax >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  const double px3 = px / 3.0;
  return std::sin(px) * std::sin(px3) / (px * px3);
}

template <class T>
float to_float(T value) {
  return static_cast<float>(value);
}

// The kernel has negative lobes, so a filtered value can fall below 0 or above the largest sample.
// Both ends are clamped before the cast, since converting an out-of-range float to an integer is
// undefined. For 8 bits, 254.6 becomes 255.1 and is cut to 255.
template <class T>
T from_float(float value) {
  if constexpr (std::is_same_v<T, float>) {
    return value;
  } else {
    constexpr float kMax = std::is_same_v<T, std::uint8_t> ? 255.0F : 65535.0F;
    if (!(value > 0.0F)) return 0;  // also NaN
    if (value >= kMax) return static_cast<T>(kMax);
    return static_cast<T>(value + 0.5F);
  }
}

// Filters output rows [first, last) of one image. `column` holds source
// width x channels floats: the vertical pass of one output row.
template <class T, std::uint32_t C>
void resample_rows(const std::vector<T>& source, std::uint32_t source_width, std::vector<T>& target,
                   std::uint32_t target_width, const Taps& rows, const Taps& columns, std::uint32_t first,
                   std::uint32_t last, const CancelFlag& cancel, std::atomic<bool>& stopped) {
  constexpr bool kAlpha = C == 2 || C == 4;
  const std::size_t source_stride = std::size_t{source_width} * C;
  const std::size_t target_stride = std::size_t{target_width} * C;
  std::vector<float> column(source_stride);
  for (std::uint32_t y = first; y < last; ++y) {
    // Rows are counted from the band's own start, so a band checks before its first row and then
    // every 64 rows.
    if ((y - first) % 64 == 0 && (stopped.load(std::memory_order_relaxed) || cancel_requested(cancel))) {
      stopped.store(true);
      return;
    }
    std::fill(column.begin(), column.end(), 0.0F);
    for (const ResampleTap& tap : rows[y]) {
      const T* in = source.data() + std::size_t{tap.index} * source_stride;
      const float w = tap.weight;
      float* out = column.data();
      // Colour is weighted by its alpha so that the colour of transparent pixels does not bleed
      // into edges. Alpha stays in sample units because the later division cancels it: an opaque
      // 255 beside a transparent pixel, at weight 0.5 each, sums to 32512.5 in colour and 127.5 in
      // alpha, which gives 255 again.
      if constexpr (kAlpha) {
        for (std::uint32_t x = 0; x < source_width; ++x) {
          const float a = to_float(in[C - 1]);
          const float wa = w * a;
          for (std::uint32_t c = 0; c + 1 < C; ++c) out[c] += wa * to_float(in[c]);
          out[C - 1] += wa;
          in += C;
          out += C;
        }
      } else {
        for (std::size_t i = 0; i < source_stride; ++i) out[i] += w * to_float(in[i]);
      }
    }
    T* row = target.data() + std::size_t{y} * target_stride;
    for (std::uint32_t x = 0; x < target_width; ++x) {
      float sum[C] = {};
      for (const ResampleTap& tap : columns[x]) {
        const float* in = column.data() + std::size_t{tap.index} * C;
        for (std::uint32_t c = 0; c < C; ++c) sum[c] += tap.weight * in[c];
      }
      T* out = row + std::size_t{x} * C;
      if constexpr (kAlpha) {
        // Negative lobes can bring the filtered alpha to zero or below, where a division would
        // give no usable colour.
        const float alpha = sum[C - 1];
        for (std::uint32_t c = 0; c + 1 < C; ++c) out[c] = alpha > 0.0F ? from_float<T>(sum[c] / alpha) : T{};
        out[C - 1] = from_float<T>(alpha);
      } else {
        for (std::uint32_t c = 0; c < C; ++c) out[c] = from_float<T>(sum[c]);
      }
    }
  }
}

template <class T, std::uint32_t C>
Result<void> resample_samples(const std::vector<T>& source, std::uint32_t source_width, std::vector<T>& target,
                              std::uint32_t target_width, std::uint32_t target_height, const Taps& rows,
                              const Taps& columns, const CancelFlag& cancel) {
  std::atomic<bool> stopped{false};
  const std::uint64_t work = std::uint64_t{source_width} * target_height;
  // Small images stay on the calling thread: a source 1000 wide and a target 600 high give 600000
  // / 262144, so at most 2 threads.
  std::uint64_t threads = std::min<std::uint64_t>({available_cores(), 8, std::max<std::uint64_t>(1, work / 262144),
                                                   target_height});
  // A count of zero would start no worker and leave the target blank.
  threads = std::max<std::uint64_t>(threads, 1);
  if (threads == 1) {
    resample_rows<T, C>(source, source_width, target, target_width, rows, columns, 0, target_height, cancel, stopped);
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::uint64_t t = 0; t < threads; ++t) {
      // Neighbouring bands compute their common border from the same product, so they meet without
      // gap or overlap: 10 rows over 3 threads give 0 to 3, 3 to 6 and 6 to 10, ends excluded.
      const auto first = static_cast<std::uint32_t>(target_height * t / threads);
      const auto last = static_cast<std::uint32_t>(target_height * (t + 1) / threads);
      // The borders are captured by value because they change with each turn of the loop. The
      // references stay valid: the jthreads join when the vector leaves this block, which is also
      // before the stop flag is read below.
      workers.emplace_back([&, first, last] {
        resample_rows<T, C>(source, source_width, target, target_width, rows, columns, first, last, cancel,
                            stopped);
      });
    }
  }
  if (stopped.load()) return std::unexpected(cancelled());
  return {};
}

template <class T>
Result<void> resample_buffer(const PixelImage& image, PixelImage& out, const Taps& rows, const Taps& columns,
                             const CancelFlag& cancel) {
  const auto& in = std::get<std::vector<T>>(image.samples);
  auto& target = std::get<std::vector<T>>(out.samples);
  switch (layout_channels(image.layout)) {
    case 1: return resample_samples<T, 1>(in, image.width, target, out.width, out.height, rows, columns, cancel);
    case 2: return resample_samples<T, 2>(in, image.width, target, out.width, out.height, rows, columns, cancel);
    case 3: return resample_samples<T, 3>(in, image.width, target, out.width, out.height, rows, columns, cancel);
    default: return resample_samples<T, 4>(in, image.width, target, out.width, out.height, rows, columns, cancel);
  }
}

}  // namespace

Result<std::vector<std::vector<ResampleTap>>> resample_weights_lanczos3(std::uint32_t source_length,
                                                                        std::uint32_t output_length,
                                                                        const CancelFlag& cancel) {
  Taps taps;
  if (source_length == 0 || output_length == 0) return taps;
  taps.resize(output_length);
  const double ratio = static_cast<double>(source_length) / static_cast<double>(output_length);
  // Shrinking widens the kernel by the ratio so that no source sample is skipped; enlarging keeps
  // its natural width.
  const double scale = std::max(ratio, 1.0);
  const double support = 3.0 * scale;
  std::vector<double> weights;
  for (std::uint32_t j = 0; j < output_length; ++j) {
    if (j % 64 == 0 && cancel_requested(cancel)) return std::unexpected(cancelled());
    // Sample centres lie at half positions. Halving 100 samples gives ratio 2 and support 6, so
    // output 10 is centred at 21 and takes sources 15 to 26.
    const double centre = (j + 0.5) * ratio;
    const double low = std::max(0.0, std::floor(centre - support));
    const double high = std::min(static_cast<double>(source_length), std::ceil(centre + support));
    if (!(low < high)) continue;
    const auto first = static_cast<std::uint32_t>(low);
    const auto end = static_cast<std::uint32_t>(high);
    std::vector<ResampleTap>& list = taps[j];
    list.reserve(end - first);
    float sum = 0.0F;
    for (std::uint32_t i = first; i < end; ++i) {
      const auto weight = static_cast<float>(lanczos3((i + 0.5 - centre) / scale));
      list.push_back({i, weight});
      sum += weight;
    }
    // Dividing by the sum keeps flat areas at their level, also at the borders, where part of the
    // kernel is cut off.
    if (sum != 0.0F) {
      for (ResampleTap& tap : list) tap.weight /= sum;
    }
  }
  return taps;
}

Result<PixelImage> resample_lanczos3(const PixelImage& image, std::uint32_t width, std::uint32_t height,
                                     const CancelFlag& cancel) {
  // Zero sizes must stop here: the weight function answers them with no lists, and the row filter
  // indexes its tables without a check.
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, "resample image", {}, "image has no pixels"));
  }
  const Taps rows = QV_TRY(resample_weights_lanczos3(image.height, height, cancel));
  const Taps columns = QV_TRY(resample_weights_lanczos3(image.width, width, cancel));
  PixelImage out = PixelImage::blank(image.layout, width, height);
  switch (layout_sample_bytes(image.layout)) {
    case 1: QV_TRY(resample_buffer<std::uint8_t>(image, out, rows, columns, cancel)); break;
    case 2: QV_TRY(resample_buffer<std::uint16_t>(image, out, rows, columns, cancel)); break;
    default: QV_TRY(resample_buffer<float>(image, out, rows, columns, cancel)); break;
  }
  return out;
}

}  // namespace quorvanta::core
