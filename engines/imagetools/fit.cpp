/*
 * Fits a decoded image to a requested size and encodes it as JPEG or PNG, optionally under a byte
 * goal. One geometry says which part of the source is used, how large it is drawn and where it
 * lands on the canvas. Rendering resamples premultiplied floats with Lanczos-3 weights and then
 * flattens or pads the result. The export tries JPEG qualities against the goal, stages the winner
 * and attaches a validator that decodes the file again. The preview scales the same geometry to a
 * small proxy and goes through the same renderer.
 */
#include "engines/imagetools/fit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/colour_transform.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/gaussian_blur.h"
#include "core/imaging/image_encoders.h"
#include "core/imaging/lanczos.h"
#include "core/imaging/output_decoders.h"
#include "core/imaging/source_image.h"
#include "core/params/validate_params.h"
#include "core/output/staging.h"
#include "engines/imagetools/backdrop.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

constexpr std::uint64_t kPreviewWorkingSetLimit = 2139095040;  // 2040 MiB

// staged_hook() returns a bare reference without locking, so its callers hold this mutex while
// they set, test or call the hook.
std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const std::filesystem::path&)>& staged_hook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// Halves go away from zero whatever the current rounding mode: 2.5 becomes 3.
double round_away(double v) { return std::round(v); }

// The negated test sends NaN to 0 along with zero and negative values. The upper test must come
// before the cast, because converting an out-of-range double to an integer is undefined. Fractions
// are cut off, so callers round first where it matters.
std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295U;
  return static_cast<std::uint32_t>(v);
}

// A number read as a 32-bit float, as the catalog's Int and Float values are.
std::optional<float> number_f32(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return std::nullopt;
  // A 32-bit float holds whole numbers exactly up to 16,777,216; 16,777,217 would read as
  // 16,777,216.
  if (auto i = value->as_int()) return static_cast<float>(*i);
  if (auto f = value->as_float()) return static_cast<float>(*f);
  return std::nullopt;
}

// A missing value, one of another type and NaN all give 0. NaN needs its own test because clamp
// lets it through to the cast. Fractions are cut: 85.9 becomes 85.
std::uint8_t quality_of(const core::ParamMap& params, std::string_view key) {
  const std::optional<float> v = number_f32(params, key);
  if (!v || std::isnan(*v)) return 0;
  return static_cast<std::uint8_t>(std::clamp(*v, 0.0F, 255.0F));
}

// Lays c with alpha a over an opaque bg. Adding 127 rounds the division to nearest: c 200, a 128
// and bg 51 give 32077, which would be cut to 125 but comes out as 126. Alpha 255 returns c
// unchanged and alpha 0 returns bg.
std::uint8_t blend_byte(std::uint32_t c, std::uint32_t a, std::uint32_t bg) {
  return static_cast<std::uint8_t>((c * a + bg * (255 - a) + 127) / 255);
}

// An encoding failure gets the tool's operation name and path but keeps its detail. Other kinds
// pass through untouched, so a caller can still tell them apart.
core::Error encoder_error(const std::filesystem::path& path, core::Error error) {
  if (error.kind == core::ErrorKind::EncodeFailed) {
    return imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, std::move(error.detail));
  }
  return error;
}

// The staged file's check before publication.
class FitOutputValidator final : public core::FileValidator {
 public:
  // Holds its own copy of the check, since the validator is handed on with the staged file and
  // outlives run_fit's locals.
  explicit FitOutputValidator(FitOutputCheck check) : check_(check) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& /*progress*/) const override {
    return fit_validate_output(check_, fd, path, limits);
  }

 private:
  FitOutputCheck check_;
};

// write() may take fewer bytes than offered, so the span shrinks by what was accepted until
// nothing is left. An interrupted call is retried, while a zero-byte write counts as an error
// because repeating it could loop forever.
core::Result<void> write_staged(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::error_from_io("write fitted image", path, core::IoError::from_errno(errno), true));
    }
    if (wrote == 0) {
      return std::unexpected(core::error_from_io(
          "write fitted image", path, core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"),
          true));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  // Some write errors surface only when data is flushed, so the sync belongs to the write and its
  // failure fails the job.
  if (::fsync(fd) != 0) {
    return std::unexpected(core::error_from_io("write fitted image", path, core::IoError::from_errno(errno), true));
  }
  return {};
}

}  // namespace

FitParams parse_fit_params(const core::ParamMap& params) {
  FitParams p;
  if (const core::ParamValue* v = core::params_lookup(params, "target_bytes")) {
    if (auto i = v->as_int()) p.target_bytes = static_cast<std::uint64_t>(*i);
  }
  p.fit = imagetools_param_str(params, "fit");
  if (const core::ParamValue* v = core::params_lookup(params, "focal_x")) p.focal_x = v->as_float().value_or(0.5);
  if (const core::ParamValue* v = core::params_lookup(params, "focal_y")) p.focal_y = v->as_float().value_or(0.5);
  // A missing, negative or NaN size ends as 0, which fit_compute_geometry then refuses.
  p.width = saturate_u32(number_f32(params, "width").value_or(0.0F));
  p.height = saturate_u32(number_f32(params, "height").value_or(0.0F));
  p.enlarge = imagetools_param_bool(params, "enlarge");
  p.pad_blur = imagetools_param_str(params, "pad") == "blur";
  p.jpeg = imagetools_param_str(params, "format") == "jpg";
  p.strict = imagetools_param_bool(params, "strict");
  const std::uint32_t c = imagetools_param_color(params, "color");
  // The colour is packed as red, green, blue from the high byte down, and each cast drops the bits
  // above its own: 0x336699 gives 0x33, 0x66, 0x99.
  p.color = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
  p.quality = quality_of(params, "quality");
  p.quality_min = quality_of(params, "quality_min");
  return p;
}

// Works out crop, drawn size, canvas and offsets in whole pixels. "fill" crops the source to cover
// the box, "inside" shrinks the canvas to the picture, and other modes keep the full box and
// centre the picture in it. For 4000 x 3000 into 1000 x 1000, fill takes a 3000 x 3000 crop at x
// 500, inside gives 1000 x 750, and padding places that 1000 x 750 at y 125.
core::Result<FitGeometry> fit_compute_geometry(const FitParams& params, std::uint32_t source_width,
                                               std::uint32_t source_height) {
  if (source_width == 0 || source_height == 0 || params.width == 0 || params.height == 0) {
    return std::unexpected(imagetools_param_error({}, "dimensions", "image dimensions must be positive"));
  }
  const double W = source_width;
  const double H = source_height;
  const double w = params.width;
  const double h = params.height;
  const bool fill = params.fit == "fill";
  const double rx = w / W;
  const double ry = h / H;
  // The larger ratio covers the box and cuts off the excess; the smaller one keeps the whole
  // picture within it.
  double scale = std::isnan(ry) ? rx : (fill ? std::max(rx, ry) : std::min(rx, ry));
  // Fill is exempt because a smaller scale would no longer cover the canvas. run_fit refuses an
  // enlarging fill that was not allowed, while preview_fit still draws it.
  if (!fill && !params.enlarge) scale = std::min(scale, 1.0);
  FitGeometry g;
  g.scale = scale;
  g.enlarged = scale > 1;
  if (fill) {
    // Dividing the box by the scale gives the crop in source pixels. Rounding could make it 0 or
    // push it past the source, so it is held between 1 and the source side.
    g.crop_width = std::min(W, std::max(1.0, round_away(w / scale)));
    g.crop_height = std::min(H, std::max(1.0, round_away(h / scale)));
    // Centres the crop on the focal point, then slides it back inside the source. With width 4000,
    // crop 3000 and focal_x 0.9, the start would be 2100 and is held at 1000.
    g.crop_x = std::clamp(round_away(params.focal_x * W - g.crop_width / 2), 0.0, W - g.crop_width);
    g.crop_y = std::clamp(round_away(params.focal_y * H - g.crop_height / 2), 0.0, H - g.crop_height);
    g.canvas_width = g.placed_width = params.width;
    g.canvas_height = g.placed_height = params.height;
    return g;
  }
  g.crop_width = W;
  g.crop_height = H;
  // The lower bound keeps very flat pictures visible: a height of 1 at scale 0.25 rounds to 0 and
  // is raised to 1. The upper bound keeps the picture within the box, which the unsigned offset
  // subtraction below relies on.
  g.placed_width = saturate_u32(std::min(w, std::max(1.0, round_away(scale * W))));
  g.placed_height = saturate_u32(std::min(h, std::max(1.0, round_away(scale * H))));
  if (params.fit == "inside") {
    g.canvas_width = g.placed_width;
    g.canvas_height = g.placed_height;
  } else {
    g.canvas_width = params.width;
    g.canvas_height = params.height;
    // An odd remainder leaves its extra pixel on the right or bottom: 1000 minus 667 is 333, so
    // 166 columns go left and 167 right.
    g.offset_x = (params.width - g.placed_width) / 2;
    g.offset_y = (params.height - g.placed_height) / 2;
  }
  return g;
}

// Adds up source, intermediate and canvas costs plus a fixed 8,388,608 bytes. For 4000 x 3000
// inside 1000 x 1000 the canvas is 1000 x 750, and the parts are 96,000,000, 48,000,000 and
// 66,000,000, in all 218,388,608 bytes. The 16 bytes per intermediate pixel match four floats.
core::Result<ToolEstimate> fit_estimate_working_set(std::uint32_t source_width, std::uint32_t source_height,
                                                    const core::ParamMap& params) {
  const FitGeometry g = QV_TRY(fit_compute_geometry(parse_fit_params(params), source_width, source_height));
  std::uint64_t bytes = sat_mul(sat_mul(source_width, source_height), 8);
  bytes = sat_add(bytes, sat_mul(sat_mul(source_width, g.canvas_height), 16));
  bytes = sat_add(bytes, sat_mul(sat_mul(g.canvas_width, g.canvas_height), 88));
  bytes = sat_add(bytes, 8388608);
  return ToolEstimate{{g.canvas_width, g.canvas_height, core::PixelLayout::Rgba8}, bytes};
}

namespace {

using Taps = std::vector<std::vector<core::ResampleTap>>;

// 8-bit pixels in row order: RGBA (4 bytes a pixel) or opaque RGB (3 bytes,
// read as alpha 255, so that both give the same result).
struct PixelsView {
  // Borrowed, not owned: the buffer behind it must stay alive and must not be reallocated while
  // the view is in use.
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;
};

PixelsView view_of(const RgbaImage& image) { return {image.pixels.data(), image.width, image.height, 4}; }

// Four float lanes, one premultiplied pixel: the compiler keeps the four
// channels of a sum in one vector register (each lane is the same multiply
// and add as a plain float would be).
using Float4 = float __attribute__((vector_size(16)));

// The float buffers promise no 16-byte alignment, which a direct Float4 load would assume. memcpy
// avoids that and the aliasing rules as well.
Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

using Int4 = std::int32_t __attribute__((vector_size(16)));

// The pixel of one premultiplied sum: colour = round(channel / A × 255) and
// alpha = round(A × 255), A clamped to 0..1, each clamped to 0..255 with
// halves away from zero, as std::round then std::clamp give it (the values
// are never NaN here), four lanes at once.
void store_pixel(Float4 sum, std::uint8_t* px) {
  // Lanczos weights can be negative, so a sum may fall below 0 or rise above 1; hence the clamps.
  // Zero alpha becomes transparent black instead of a division by zero. For example, red 0.25 with
  // alpha 0.5 gives 127.5 in both lanes, stored as 128.
  const float a = std::clamp(sum[3], 0.0F, 1.0F);
  Float4 v = a > 0 ? sum / a * 255.0F : Float4{0, 0, 0, 0};
  v[3] = a * 255.0F;
  const Float4 lo = {0, 0, 0, 0};
  const Float4 hi = {255, 255, 255, 255};
  v = v < lo ? lo : v;
  v = v > hi ? hi : v;
  const Int4 whole = __builtin_convertvector(v, Int4);
  // A true lane is -1, so subtracting it adds one: 127.5 has whole part 127 and becomes 128.
  // Adding 0.5 before cutting would be wrong just below a half, since 0.49999997F + 0.5F already
  // rounds to 1.
  const Int4 up = v - __builtin_convertvector(whole, Float4) >= 0.5F;  // -1 where true
  const Int4 bytes = whole - up;
  for (std::size_t c = 0; c < 4; ++c) px[c] = static_cast<std::uint8_t>(bytes[c]);
}

// The horizontal pass of one output row from its vertical sums. Four output
// pixels are summed side by side (four independent chains of adds); each
// pixel's own sum still runs over its taps in order.
void resample_row_across(const float* in, const Taps& cols, std::uint8_t* d) {
  constexpr std::size_t kSide = 4;
  std::size_t i = 0;
  for (; i + kSide <= cols.size(); i += kSide) {
    Float4 sum[kSide] = {};
    // The four tap lists may differ in length. The shared loop runs to the shortest, and each
    // pixel then finishes its own list, so the order of additions is the same as in the one-pixel
    // loop at the end.
    std::size_t common = cols[i].size();
    for (std::size_t p = 1; p < kSide; ++p) common = std::min(common, cols[i + p].size());
    for (std::size_t k = 0; k < common; ++k) {
      for (std::size_t p = 0; p < kSide; ++p) {
        const core::ResampleTap& tap = cols[i + p][k];
        sum[p] += tap.weight * load4(in + std::size_t{tap.index} * 4);
      }
    }
    for (std::size_t p = 0; p < kSide; ++p) {
      const auto& taps = cols[i + p];
      for (std::size_t k = common; k < taps.size(); ++k) {
        sum[p] += taps[k].weight * load4(in + std::size_t{taps[k].index} * 4);
      }
      store_pixel(sum[p], d + (i + p) * 4);
    }
  }
  // Takes the up to three pixels left when the width is not a multiple of four.
  for (; i < cols.size(); ++i) {
    Float4 sum = {0, 0, 0, 0};
    for (const core::ResampleTap& tap : cols[i]) sum += tap.weight * load4(in + std::size_t{tap.index} * 4);
    store_pixel(sum, d + i * 4);
  }
}

// One source row as premultiplied floats (r·a, g·a, b·a, a·255).
template <std::uint32_t C>
void premultiply_row(const std::uint8_t* s, float* out, std::size_t floats) {
  // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding into
  // edges. Values reach 255 × 255 = 65025, and both passes fold the matching division into the
  // vertical weights. Red 200 at alpha 128 is stored as 25600 and later counts as about 0.394.
  for (std::size_t i = 0, o = 0; o < floats; i += C, o += 4) {
    const float a = C == 4 ? static_cast<float>(s[i + 3]) : 255.0F;
    out[o] = static_cast<float>(s[i]) * a;
    out[o + 1] = static_cast<float>(s[i + 1]) * a;
    out[o + 2] = static_cast<float>(s[i + 2]) * a;
    out[o + 3] = a * 255.0F;
  }
}

// Both passes, source row by source row: each premultiplied source row is
// added to the vertical sums of every output row whose taps name it, in
// ascending source order, and an output row goes through the horizontal pass
// as soon as its last source row is in. Only the output rows still being
// summed are held (a ring of them), not the whole intermediate.
template <std::uint32_t C>
core::Result<void> resample_scatter(const PixelsView& source, std::uint32_t x0, std::uint32_t y0,
                                    std::uint32_t crop_w, std::uint32_t crop_h, const Taps& rows, const Taps& cols,
                                    RgbaImage& out, const core::CancelFlag& cancel) {
  // Relies on each tap list naming consecutive source rows in ascending order, and on first and
  // last rows not moving backwards from one output row to the next. Row indices count from the top
  // of the crop.
  const auto out_height = static_cast<std::uint32_t>(rows.size());
  const auto first = [&](std::uint32_t j) { return rows[j].front().index; };
  const auto last = [&](std::uint32_t j) { return rows[j].back().index; };
  // The most output rows that one source row feeds at once.
  std::uint32_t live = 1;
  // k trails at the oldest output row that still overlaps row j. With source ranges 0–5, 2–9 and
  // 6–12, row 2 begins after row 0 has ended, so no more than two rows are open together and the
  // ring needs two slots.
  for (std::uint32_t j = 0, k = 0; j < out_height; ++j) {
    if (rows[j].empty()) continue;
    while (k < j && (rows[k].empty() || last(k) < first(j))) ++k;
    live = std::max(live, j - k + 1);
  }
  const std::size_t mid_stride = std::size_t{crop_w} * 4;
  std::vector<float> sums(mid_stride * live);
  std::vector<float> row_pm(mid_stride);
  const std::size_t src_stride = std::size_t{source.width} * C;
  const std::size_t out_stride = std::size_t{out.width} * 4;
  std::uint32_t started = 0;   // output rows whose sums have begun
  std::uint32_t finished = 0;  // output rows written
  // Once this has run, the row's slot may be taken over by output row j + live.
  const auto finish = [&](std::uint32_t j) -> core::Result<void> {
    if (j % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
    resample_row_across(sums.data() + mid_stride * (j % live), cols, out.pixels.data() + out_stride * j);
    return {};
  };
  for (std::uint32_t r = 0; r < crop_h && finished < out_height; ++r) {
    if (r % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
    // The slot may still hold the sums of an earlier output row, so it is cleared before the first
    // addition. Rows without taps start at once and so do not hold back the ones behind them.
    while (started < out_height && (rows[started].empty() || first(started) <= r)) {
      std::fill_n(sums.data() + mid_stride * (started % live), mid_stride, 0.0F);
      ++started;
    }
    bool used = false;
    // When no open output row needs this source row, the costly premultiplying is skipped.
    for (std::uint32_t j = finished; j < started && !used; ++j) used = !rows[j].empty() && last(j) >= r;
    if (used) {
      premultiply_row<C>(source.data + src_stride * (y0 + r) + std::size_t{x0} * C, row_pm.data(), mid_stride);
      for (std::uint32_t j = finished; j < started; ++j) {
        if (rows[j].empty() || last(j) < r) continue;
        // Subtracting the first row turns the source row into a position in the tap list, which
        // works because the list has no gaps.
        const float wt = rows[j][r - first(j)].weight * (1.0F / 65025.0F);
        float* acc = sums.data() + mid_stride * (j % live);
        const float* pm = row_pm.data();
        for (std::size_t i = 0; i < mid_stride; ++i) acc[i] += wt * pm[i];
      }
    }
    while (finished < started && (rows[finished].empty() || last(finished) <= r)) QV_TRY(finish(finished++));
  }
  // Output rows with no taps left over at the end.
  while (started < out_height) {
    std::fill_n(sums.data() + mid_stride * (started % live), mid_stride, 0.0F);
    ++started;
  }
  while (finished < out_height) QV_TRY(finish(finished++));
  return {};
}

// Both passes, output row by output row: the premultiplied source rows that
// an output row's taps name are kept in a ring (source row r in slot
// r mod the longest tap list), and each vertical sum is taken over them in
// ascending source order, held in registers, before the horizontal pass.
// The sums are the scatter's, add for add.
template <std::uint32_t C>
core::Result<void> resample_gather(const PixelsView& source, std::uint32_t x0, std::uint32_t y0, std::uint32_t crop_w,
                                   std::size_t ring_rows, const Taps& rows, const Taps& cols, RgbaImage& out,
                                   const core::CancelFlag& cancel) {
  // ring_rows must be at least the longest tap list; otherwise two rows needed by the same sum
  // would share a slot.
  const std::size_t mid_stride = std::size_t{crop_w} * 4;
  std::vector<float> ring(mid_stride * ring_rows);
  std::vector<float> mid(mid_stride);
  std::vector<const float*> taps_in;
  std::vector<float> weights;
  const std::size_t src_stride = std::size_t{source.width} * C;
  const std::size_t out_stride = std::size_t{out.width} * 4;
  std::uint32_t loaded = 0;  // source rows below this are in the ring or never needed
  for (std::uint32_t j = 0; j < rows.size(); ++j) {
    if (j % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
    const auto& taps = rows[j];
    if (taps.empty()) {
      std::fill(mid.begin(), mid.end(), 0.0F);
    } else {
      // Rows shared with the previous output row are already in place. In a ring of six, taps
      // 10–15 followed by 12–17 load just rows 16 and 17, into slots 4 and 5, where the finished
      // rows 10 and 11 were.
      for (std::uint32_t r = std::max(loaded, taps.front().index); r <= taps.back().index; ++r) {
        if (r % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
        premultiply_row<C>(source.data + src_stride * (y0 + r) + std::size_t{x0} * C,
                           ring.data() + mid_stride * (r % ring_rows), mid_stride);
      }
      loaded = std::max(loaded, taps.back().index + 1);
      // Clearing keeps the capacity, so these lists stop allocating once they have grown to the
      // longest tap list.
      taps_in.clear();
      weights.clear();
      for (const core::ResampleTap& tap : taps) {
        taps_in.push_back(ring.data() + mid_stride * (tap.index % ring_rows));
        weights.push_back(tap.weight * (1.0F / 65025.0F));
      }
      core::sum_weighted_rows(taps_in.data(), weights.data(), taps_in.size(), mid.data(), mid_stride);
    }
    resample_row_across(mid.data(), cols, out.pixels.data() + out_stride * j);
  }
  return {};
}

// The gather when its ring is no larger than the whole intermediate would
// be (the working-set estimate counts that), else the scatter.
template <std::uint32_t C>
core::Result<void> resample_view(const PixelsView& source, std::uint32_t x0, std::uint32_t y0, std::uint32_t crop_w,
                                 std::uint32_t crop_h, const Taps& rows, const Taps& cols, RgbaImage& out,
                                 const core::CancelFlag& cancel) {
  // The gather holds as many source rows as the longest tap list. Lists of 24 taps for 750 output
  // rows go to the gather; 1800 taps for 10 output rows would need a ring far larger than the
  // intermediate and go to the scatter.
  std::size_t longest = 1;
  for (const auto& taps : rows) longest = std::max(longest, taps.size());
  if (longest <= rows.size()) return resample_gather<C>(source, x0, y0, crop_w, longest, rows, cols, out, cancel);
  return resample_scatter<C>(source, x0, y0, crop_w, crop_h, rows, cols, out, cancel);
}

// The crop arrives as doubles but is used in whole pixels, with any fraction cut off.
core::Result<RgbaImage> resample_pixels(const PixelsView& source, double x, double y, double width, double height,
                                        std::uint32_t out_width, std::uint32_t out_height,
                                        const core::CancelFlag& cancel) {
  QV_TRY(core::color_convert_check_cancel(cancel));
  const std::uint32_t crop_w = saturate_u32(width);
  const std::uint32_t crop_h = saturate_u32(height);
  const std::uint32_t x0 = saturate_u32(x);
  const std::uint32_t y0 = saturate_u32(y);
  // The sums are taken in 64 bits so that a start near the 32-bit maximum cannot wrap round and
  // pass. The row loops read the source without further bounds checks, so they depend on this
  // test.
  if (std::uint64_t{x0} + crop_w > source.width || std::uint64_t{y0} + crop_h > source.height) {
    return std::unexpected(imagetools_param_error({}, "dimensions", "crop rectangle outside the image"));
  }
  // The weights are built for the crop alone, so their indices start at 0; x0 and y0 are added
  // when source rows are read.
  const auto rows = QV_TRY(core::resample_weights_lanczos3(crop_h, out_height, cancel));
  const auto cols = QV_TRY(core::resample_weights_lanczos3(crop_w, out_width, cancel));
  RgbaImage out{out_width, out_height, std::vector<std::uint8_t>(std::size_t{out_width} * out_height * 4)};
  // The channel count is settled once here, as a template argument, and not for each pixel.
  if (source.channels == 3) {
    QV_TRY(resample_view<3>(source, x0, y0, crop_w, crop_h, rows, cols, out, cancel));
  } else {
    QV_TRY(resample_view<4>(source, x0, y0, crop_w, crop_h, rows, cols, out, cancel));
  }
  QV_TRY(core::color_convert_check_cancel(cancel));
  return out;
}

}  // namespace

core::Result<RgbaImage> fit_resample_image(const RgbaImage& source, double x, double y, double width, double height,
                                           std::uint32_t out_width, std::uint32_t out_height,
                                           const core::CancelFlag& cancel) {
  return resample_pixels(view_of(source), x, y, width, height, out_width, out_height, cancel);
}

namespace {

// For modes other than "pad" the resampled picture is itself the canvas. For "pad" a filled or
// blurred canvas is made first and the picture is blended onto it at the geometry's offsets.
core::Result<RgbaImage> render_on_canvas(const PixelsView& source, const FitGeometry& geometry,
                                         const FitParams& params, const core::CancelFlag& cancel) {
  QV_TRY(core::color_convert_check_cancel(cancel));
  RgbaImage fitted = QV_TRY(resample_pixels(source, geometry.crop_x, geometry.crop_y, geometry.crop_width,
                                               geometry.crop_height, geometry.placed_width, geometry.placed_height,
                                               cancel));
  const auto [cr, cg, cb] = params.color;
  if (params.fit != "pad") {
    // The JPEG encoder is given three channels, so transparency has to be blended into the chosen
    // colour here. A PNG skips this and keeps its alpha.
    if (params.jpeg && !fitted.pixels.empty()) {
      const std::size_t stride = std::size_t{fitted.width} * 4;
      for (std::uint32_t y = 0; y < fitted.height; ++y) {
        if (y % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
        std::uint8_t* p = fitted.pixels.data() + stride * y;
        for (std::size_t i = 0; i < stride; i += 4) {
          const std::uint32_t a = p[i + 3];
          p[i] = blend_byte(p[i], a, cr);
          p[i + 1] = blend_byte(p[i + 1], a, cg);
          p[i + 2] = blend_byte(p[i + 2], a, cb);
          p[i + 3] = 255;
        }
      }
    }
    return fitted;
  }
  RgbaImage canvas;
  if (params.pad_blur) {
    // The part of the source with the canvas's aspect, centred, resampled to
    // the canvas and blurred into the padding.
    const std::uint32_t w = source.width;
    const std::uint32_t h = source.height;
    const double r = static_cast<double>(geometry.canvas_width) / static_cast<double>(geometry.canvas_height);
    std::uint32_t part_w = w;
    std::uint32_t part_h = h;
    // Cuts the side that is too long for the canvas. A 4000 x 3000 source for a square canvas has
    // a ratio of 1.33 against 1, so the width is cut to 3000 and the part starts at x 500.
    if (static_cast<double>(w) / static_cast<double>(h) <= r) {
      part_h = static_cast<std::uint32_t>(std::clamp(round_away(w / r), 1.0, static_cast<double>(h)));
    } else {
      part_w = static_cast<std::uint32_t>(std::clamp(round_away(h * r), 1.0, static_cast<double>(w)));
    }
    // Sampled afresh from the source, not from the fitted picture, and stretched over the whole
    // canvas so that the padding has content to blur.
    canvas = QV_TRY(resample_pixels(source, (w - part_w) / 2, (h - part_h) / 2, part_w, part_h,
                                       geometry.canvas_width, geometry.canvas_height, cancel));
    QV_TRY(fit_blur_backdrop(canvas, params.color, cancel));
  } else {
    canvas = {geometry.canvas_width, geometry.canvas_height,
              std::vector<std::uint8_t>(std::size_t{geometry.canvas_width} * geometry.canvas_height * 4)};
    const std::size_t row_bytes = std::size_t{canvas.width} * 4;
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
      if (y % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
      std::uint8_t* p = canvas.pixels.data() + row_bytes * y;
      for (std::size_t i = 0; i < row_bytes; i += 4) {
        p[i] = cr;
        p[i + 1] = cg;
        p[i + 2] = cb;
        p[i + 3] = 255;
      }
    }
  }
  const std::size_t stride = std::size_t{canvas.width} * 4;
  const std::size_t fitted_stride = std::size_t{fitted.width} * 4;
  for (std::uint32_t y = 0; y < fitted.height; ++y) {
    if (y % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
    const std::uint8_t* s = fitted.pixels.data() + fitted_stride * y;
    // Stays inside the canvas because the geometry keeps offset plus drawn size within the canvas
    // on both axes.
    std::uint8_t* d = canvas.pixels.data() + stride * (geometry.offset_y + y) + std::size_t{geometry.offset_x} * 4;
    for (std::size_t i = 0; i < fitted_stride; i += 4) {
      const std::uint32_t a = s[i + 3];
      // The backdrop counts as opaque, so a plain mix is enough and no division by a combined
      // alpha is needed.
      d[i] = blend_byte(s[i], a, d[i]);
      d[i + 1] = blend_byte(s[i + 1], a, d[i + 1]);
      d[i + 2] = blend_byte(s[i + 2], a, d[i + 2]);
      d[i + 3] = 255;
    }
  }
  QV_TRY(core::color_convert_check_cancel(cancel));
  return canvas;
}

}  // namespace

core::Result<RgbaImage> fit_render_on_canvas(const RgbaImage& source, const FitGeometry& geometry,
                                             const FitParams& params, const core::CancelFlag& cancel) {
  return render_on_canvas(view_of(source), geometry, params, cancel);
}

// Borrows the composition of the add-background tool: the picture goes in as the background under
// a fully transparent foreground, so what returns is the blurred backdrop alone. The result
// replaces the caller's pixels, and a cancelled call may leave them partly changed.
core::Result<void> fit_blur_backdrop(RgbaImage& picture, core::Rgb color, const core::CancelFlag& cancel) {
  const core::OperationRecord* row = core::find_operation("tool.image.add_background");
  if (row == nullptr) return std::unexpected(imagetools_param_error({}, "pad", "missing backdrop operation"));
  // An empty parameter map is validated against these two specs, so their defaults supply the
  // values: image mode with blur 150.
  static constexpr core::ParamSpec kPadSpecs[] = {core::param_choice("mode", {"image"}, "image"),
                                                  core::param_float("blur", 0, 150, 150)};
  const core::ParamMap filled = QV_TRY(core::validate_tool_params(row->id, kPadSpecs, {}));
  const BackdropParams params = parse_backdrop_params(filled);

  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  const std::size_t stride = std::size_t{w} * 4;
  RgbaFloatImage background{w, h, std::vector<float>(stride * h), true};
  for (std::uint32_t y = 0; y < h; ++y) {
    if (y % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
    std::uint8_t* p = picture.pixels.data() + stride * y;
    float* f = background.pixels.data() + stride * y;
    for (std::size_t i = 0; i < stride; i += 4) {
      const std::uint32_t a = p[i + 3];
      for (std::size_t c = 0; c < 3; ++c) {
        // Flattened onto the colour before the blur, so transparent areas contribute that colour
        // and not whatever lies hidden beneath them.
        p[i + c] = blend_byte(p[i + c], a, color[c]);
        f[i + c] = static_cast<float>(p[i + c]) / 255.0F;
      }
      p[i + 3] = 255;
      f[i + 3] = 1.0F;
    }
  }
  const RgbaFloatImage transparent{w, h, std::vector<float>(stride * h, 0.0F), true};
  const RgbaFloatImage blurred = QV_TRY(compose_backdrop_fit(transparent, std::move(background), params, cancel));
  for (std::uint32_t y = 0; y < h; ++y) {
    if (y % 64 == 0) QV_TRY(core::color_convert_check_cancel(cancel));
    const float* f = blurred.pixels.data() + stride * y;
    std::uint8_t* p = picture.pixels.data() + stride * y;
    for (std::size_t i = 0; i < stride; ++i) {
      const float v = std::round(f[i] * 255.0F);
      // Clamping would pass NaN on to an integer cast, which is undefined, so NaN is stored as 0.
      p[i] = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::clamp(v, 0.0F, 255.0F));
    }
  }
  return {};
}

// Encodes to memory and leaves the canvas untouched, so the quality search can call it repeatedly
// on the same pixels. The quality has no effect on a PNG.
core::Result<std::vector<std::uint8_t>> fit_encode_candidate(const RgbaImage& canvas, bool jpeg,
                                                             core::JobContext& job, std::uint8_t quality,
                                                             const std::filesystem::path& path) {
  QV_TRY(core::check_job_deadline(job));
  core::PixelImage image;
  image.width = canvas.width;
  image.height = canvas.height;
  if (jpeg) {
    image.layout = core::PixelLayout::Rgb8;
    std::vector<std::uint8_t> rgb(std::size_t{canvas.width} * canvas.height * 3);
    const std::size_t w = canvas.width;
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
      if (y % 64 == 0) QV_TRY(core::check_job_deadline(job));
      const std::uint8_t* s = canvas.pixels.data() + w * 4 * y;
      std::uint8_t* d = rgb.data() + w * 3 * y;
      for (std::size_t i = 0; i < w; ++i) {
        // Alpha is simply dropped, which loses nothing on a canvas that render_on_canvas has
        // already flattened for JPEG.
        d[i * 3] = s[i * 4];
        d[i * 3 + 1] = s[i * 4 + 1];
        d[i * 3 + 2] = s[i * 4 + 2];
      }
    }
    image.samples = std::move(rgb);
  } else {
    image.layout = core::PixelLayout::Rgba8;
    image.samples = canvas.pixels;
  }
  auto bytes = imagetools_limited_write(job, path, [&](core::BufferedOutput& out) -> core::Result<void> {
    if (jpeg) {
      QV_TRY(core::encode_jpeg(out, quality, image, std::nullopt, path));
    } else {
      QV_TRY(core::encode_png(out, image, std::nullopt, path, core::PngSettings{9}));
    }
    return {};
  });
  if (!bytes) return std::unexpected(encoder_error(path, std::move(bytes).error()));
  QV_TRY(core::check_job_deadline(job));
  core::job_report_fraction(job, core::JobStage::Encode, 0.50F);
  return std::move(*bytes);
}

// Tries the wanted quality first and then searches below it by halving, taking file size to grow
// with quality. With quality 90, minimum 40 and 73 as the highest that fits, it tries 90, 64, 77,
// 70, 73, 75 and 74 and returns 73.
core::Result<EncodedCandidate> fit_search_jpeg_quality(const FitParams& params, const std::filesystem::path& path,
                                                       const RgbaImage& canvas, core::JobContext& job) {
  std::vector<std::uint8_t> first = QV_TRY(fit_encode_candidate(canvas, params.jpeg, job, params.quality, path));
  // Also returns an oversized first result when there is nothing to search: a PNG, or a minimum
  // equal to the wanted quality. run_fit compares the size with the goal again.
  if (!params.target_bytes || !params.jpeg || first.size() <= *params.target_bytes ||
      params.quality == params.quality_min) {
    return EncodedCandidate{std::move(first), params.quality};
  }
  first.clear();
  const auto no_candidate = [&] {
    return std::unexpected(imagetools_error(core::ErrorKind::EncodeFailed, kProcessImageTool, path,
                                            "no JPEG candidate"));
  };
  const std::uint8_t top = static_cast<std::uint8_t>(params.quality - 1);
  if (params.quality_min > top) return no_candidate();
  // Plain ints, because a minimum of 0 sets hi to -1 below, which would wrap to 255 in an 8-bit
  // type.
  int lo = params.quality_min;
  int hi = top;
  std::optional<EncodedCandidate> best;
  std::optional<EncodedCandidate> fallback;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    std::vector<std::uint8_t> bytes =
        QV_TRY(fit_encode_candidate(canvas, true, job, static_cast<std::uint8_t>(mid), path));
    if (bytes.size() <= *params.target_bytes) {
      // The lower bound moves above each fit, so a later fit has a higher quality and may replace
      // the earlier one.
      best = EncodedCandidate{std::move(bytes), static_cast<std::uint8_t>(mid)};
      lo = mid + 1;
    } else if (mid == params.quality_min) {
      // lo leaves the minimum only after a fit, so arriving here means nothing has fitted. The
      // smallest attempt is kept so that the caller can report its size, or use it when the goal
      // is not strict.
      fallback = EncodedCandidate{std::move(bytes), params.quality_min};
      hi = params.quality_min - 1;
    } else {
      hi = mid - 1;
    }
  }
  if (best) return std::move(*best);
  if (fallback) return std::move(*fallback);
  return no_candidate();
}

core::Result<void> fit_validate_output(const FitOutputCheck& check, int fd, const std::filesystem::path& path,
                                       const core::IntakeLimits& limits) {
  // Without a strict limit an oversized file passes, as run_fit has already noted the excess.
  if (check.strict_limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      return std::unexpected(core::error_from_io("measure fitted image", path, core::IoError::from_errno(errno), false));
    }
    if (static_cast<std::uint64_t>(st.st_size) > check.target_bytes) {
      return std::unexpected(imagetools_error(core::ErrorKind::EncodeFailed, kProcessImageTool, path,
                                              "fitted image exceeds target_bytes"));
    }
  }
  // The source takes ownership of the descriptor it is given, so it gets a duplicate and the
  // caller's stays open. Both share one file position, so this seek also rewinds the caller's.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0 || ::lseek(copy, 0, SEEK_SET) != 0) {
    // close() may overwrite errno, so the cause is saved first.
    const int saved = errno;
    if (copy >= 0) ::close(copy);
    return std::unexpected(core::error_from_io("measure fitted image", path, core::IoError::from_errno(saved), false));
  }
  // Built with the latest possible deadline, a fresh cancel flag and no byte limit, so reading
  // back does not stop for the job's own deadline or cancellation.
  core::BufferedSource source = core::new_buffered_source(
      8192, core::BoundedSource(path, platform::UniqueFd(copy), core::MonotonicInstant::max(), core::CancelFlag{},
                                std::numeric_limits<std::uint64_t>::max()));
  const core::ValidationLimits decode_limits = core::validation_limits(limits);
  auto decoded = check.jpeg ? core::decode_jpeg_output(source, decode_limits)
                            : core::decode_png_output(source, decode_limits);
  if (!decoded) {
    return std::unexpected(
        imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, decoded.error().text));
  }
  if (decoded->width != check.canvas_width || decoded->height != check.canvas_height) {
    return std::unexpected(imagetools_error(core::ErrorKind::EncodeFailed, kProcessImageTool, path,
                                            "fitted image dimensions changed"));
  }
  return {};
}

// Uses decimal units and drops trailing zeros: 1,234,567 gives "1.23 MB" and 2000 gives "2 kB".
// There are always two decimals at first, so the stripping stops at the point and leaves whole
// digits alone; 999,999 shows as "1000 kB".
std::string fit_format_size(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  const bool kilo = bytes < 1000000;
  std::string value = fmt::format("{:.2f}", static_cast<double>(bytes) / (kilo ? 1000.0 : 1000000.0));
  while (!value.empty() && value.back() == '0') value.pop_back();
  if (!value.empty() && value.back() == '.') value.pop_back();
  return fmt::format("{} {}", value, kilo ? "kB" : "MB");
}

void set_fit_staged_hook_for_tests(std::function<void(const std::filesystem::path&)> hook) {
  const std::lock_guard lock(hook_mutex());
  staged_hook() = std::move(hook);
}

// Needs at least one input and reads the first. Refusals that depend on dimensions or budget come
// before rendering, and the staged file is created after the byte goal has been settled, so a
// strict miss leaves no output behind.
core::Result<core::EngineOutput> run_fit(const core::PlannedJob& job, core::JobContext& context) {
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  core::SourceImage source = QV_TRY(imagetools_decode_input(input, context));
  // The loader's metadata note gives way to fit's own sentence, which covers
  // every source.
  std::erase_if(context.job_notes, [](const core::ReportNote& note) {
    return note.code == core::ReportNoteCode::MetadataDropped && note.message == core::kMetadataDroppedNote;
  });
  const FitParams params = parse_fit_params(job.params);
  auto geometry_result = fit_compute_geometry(params, source.pixels.width, source.pixels.height);
  // The geometry knows no file and reports an empty path, so the source's path is filled in here.
  if (!geometry_result) return std::unexpected(error_replace_path(std::move(geometry_result).error(), path));
  const FitGeometry geometry = *geometry_result;
  // An 800 x 600 photo filling 1000 x 1000 needs a scale of about 1.67 and is refused here unless
  // enlarging was allowed.
  if (params.fit == "fill" && geometry.enlarged && !params.enlarge) {
    return std::unexpected(imagetools_param_error(
        path, "enlarge",
        fmt::format("This photo is {} × {} px, smaller than {} × {} px. Allow enlarging, or fit inside instead.",
                    source.pixels.width, source.pixels.height, params.width, params.height)));
  }
  const std::string_view format = params.jpeg ? "jpg" : "png";
  const ToolEstimate estimate = QV_TRY(imagetools_estimate_working_set(
      job, image_spec_of(source.pixels), std::nullopt, format, context.intake_limits.max_decode_alloc_bytes));
  QV_TRY(imagetools_check_pixel_budget(estimate, context, path));
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Transform, 0.40F);

  const bool had_alpha = core::layout_has_alpha(source.pixels.layout);
  // Opaque 8-bit RGB without a profile is resampled as it was decoded: read
  // with alpha 255 it gives the pixels its RGBA copy would, and the
  // conversion to sRGB has nothing to do but look at the cancellation.
  const bool as_decoded = source.pixels.layout == core::PixelLayout::Rgb8 && !source.icc;
  RgbaImage rgba{source.pixels.width, source.pixels.height, {}};
  PixelsView pixels;
  if (as_decoded) {
    // The view points into source.pixels, which therefore must stay in place until rendering is
    // done.
    pixels = {source.pixels.bytes().data(), source.pixels.width, source.pixels.height, 3};
  } else {
    core::PixelImage converted = core::convert_layout(source.pixels, core::PixelLayout::Rgba8);
    source.pixels = {};
    rgba.pixels = std::move(converted.bytes());
    // Taken after the move, so it points at the buffer rgba now owns; the colour conversion below
    // works in that buffer and the view sees its result.
    pixels = view_of(rgba);
  }
  std::optional<std::span<const std::uint8_t>> icc;
  if (source.icc) icc = std::span<const std::uint8_t>(*source.icc);
  auto srgb = core::convert_image_colors(as_decoded ? std::span<std::uint8_t>() : std::span<std::uint8_t>(rgba.pixels),
                                         rgba.width, icc, context.cancel);
  if (!srgb) return std::unexpected(error_replace_path(std::move(srgb).error(), path));
  if (!*srgb) core::add_report_note(context, core::ReportNoteCode::Other, "Color profile not used");
  auto rendered = render_on_canvas(pixels, geometry, params, context.cancel);
  if (!rendered) return std::unexpected(error_replace_path(std::move(rendered).error(), path));
  // Rendering was the last use of both buffers, so they are released before the encoder makes its
  // candidates.
  rgba = {};
  source.pixels = {};
  const RgbaImage canvas = std::move(*rendered);

  const EncodedCandidate encoded = QV_TRY(fit_search_jpeg_quality(params, path, canvas, context));
  const std::uint64_t size = encoded.bytes.size();
  // Reached by a PNG over the goal, or by a JPEG that is too large even at its lowest permitted
  // quality.
  if (params.target_bytes && size > *params.target_bytes) {
    const std::string limit = fit_format_size(*params.target_bytes);
    const std::string text =
        params.jpeg ? fmt::format("Couldn't get this photo under {} ({} at quality {}). Try a smaller size.", limit,
                                  fit_format_size(size), encoded.quality)
                    : fmt::format("This PNG is {}, over the {} limit. PNG can't get smaller without losing quality: "
                                  "choose JPEG or a smaller size.",
                                  fit_format_size(size), limit);
    if (params.strict) {
      return std::unexpected(imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, text));
    }
    core::add_report_note(context, core::ReportNoteCode::Other,
                          fmt::format("Over the {} goal ({})", limit, fit_format_size(size)));
  }
  const std::string detail = params.jpeg ? fmt::format("JPEG quality {}", encoded.quality) : std::string("PNG");
  core::add_report_note(context, core::ReportNoteCode::Other,
                        fmt::format("{} × {} px · {} · {}", canvas.width, canvas.height, detail, fit_format_size(size)));
  if (geometry.enlarged) {
    core::add_report_note(context, core::ReportNoteCode::Other, fmt::format("Enlarged {:.1f}×", geometry.scale));
  }
  core::add_report_note(context, core::ReportNoteCode::MetadataDropped, "Source metadata was not copied.");

  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format));
  QV_TRY(write_staged(staged.file.fd(), encoded.bytes, staged.file.path()));
  {
    const std::lock_guard lock(hook_mutex());
    // Called with the mutex held, so the hook must not call set_fit_staged_hook_for_tests. It runs
    // after the bytes are written and before the validator is attached, so a change it makes to
    // the file is there to be found.
    if (staged_hook()) staged_hook()(staged.file.path());
  }
  FitOutputCheck check;
  check.strict_limit = params.target_bytes.has_value() && params.strict;
  // The 0 for an unset goal is not compared with anything, as strict_limit is false in that case.
  check.target_bytes = params.target_bytes.value_or(0);
  check.canvas_width = canvas.width;
  check.canvas_height = canvas.height;
  check.jpeg = params.jpeg;
  staged.validator = core::CustomValidator{std::make_shared<const FitOutputValidator>(check)};

  core::ConversionReport report;
  report.format = core::FormatId(format);
  report.width = canvas.width;
  report.height = canvas.height;
  report.orientation_applied = source.orientation_applied;
  // Tells that the source layout had an alpha channel, not that any pixel was in fact transparent.
  report.alpha_flattened = params.jpeg && had_alpha;
  // Dropped even when the profile served for the conversion, since both encoders are called
  // without one.
  report.icc = source.icc ? core::IccStatus::Dropped : core::IccStatus::None;
  report.extension_mismatch = input.extension_mismatch;
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

core::Result<RgbaImage> preview_fit(const RgbaImage& proxy, std::uint32_t source_width, std::uint32_t source_height,
                                    const std::optional<std::vector<std::uint8_t>>& icc, const FitParams& params,
                                    std::uint32_t max_side, const core::CancelFlag& cancel) {
  QV_TRY(core::color_convert_check_cancel(cancel));
  if (max_side == 0 || proxy.width == 0 || proxy.height == 0 || proxy.width > kSideCap || proxy.height > kSideCap) {
    return std::unexpected(imagetools_param_error({}, "preview", "invalid proxy dimensions or max_side"));
  }
  // Computed from the full source size, not the proxy's, so the enlarge limit and the crop follow
  // the export.
  FitGeometry g = QV_TRY(fit_compute_geometry(params, source_width, source_height));
  // Capped at 1, so the preview is not drawn larger than the export's canvas.
  const double e = std::min(1.0, static_cast<double>(max_side) / std::max(g.canvas_width, g.canvas_height));
  const auto scaled = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, saturate_u32(round_away(v * e))); };
  FitGeometry p = g;
  p.canvas_width = scaled(g.canvas_width);
  p.canvas_height = scaled(g.canvas_height);
  // Each size is rounded separately, so the picture is held to the canvas again; the offset
  // subtraction below would wrap otherwise.
  p.placed_width = std::min(scaled(g.placed_width), p.canvas_width);
  p.placed_height = std::min(scaled(g.placed_height), p.canvas_height);
  const bool pad = params.fit == "pad";
  p.offset_x = pad ? (p.canvas_width - p.placed_width) / 2 : 0;
  p.offset_y = pad ? (p.canvas_height - p.placed_height) / 2 : 0;
  const double fx = static_cast<double>(proxy.width) / source_width;
  const double fy = static_cast<double>(proxy.height) / source_height;
  // Crops scale by proxy over source, apart from the canvas factor. A 1000 x 750 proxy of a 4000 x
  // 3000 source turns a 3000-pixel crop at x 500 into 750 at x 125.
  p.crop_width = std::clamp(round_away(g.crop_width * fx), 1.0, static_cast<double>(proxy.width));
  p.crop_height = std::clamp(round_away(g.crop_height * fy), 1.0, static_cast<double>(proxy.height));
  // The bound uses the crop size already rounded, so the rectangle stays inside the proxy and
  // passes the check in resample_pixels.
  p.crop_x = std::clamp(round_away(g.crop_x * fx), 0.0, proxy.width - p.crop_width);
  p.crop_y = std::clamp(round_away(g.crop_y * fy), 0.0, proxy.height - p.crop_height);
  std::uint64_t ws = sat_mul(sat_mul(proxy.width, proxy.height), 8);
  ws = sat_add(ws, sat_mul(sat_mul(proxy.width, p.canvas_height), 16));
  ws = sat_add(ws, sat_mul(sat_mul(p.canvas_width, p.canvas_height), 88));
  if (ws > kPreviewWorkingSetLimit) {
    return std::unexpected(imagetools_error(core::ErrorKind::LimitsExceeded, "preview fitted image", {},
                                            "preview exceeds the working-set limit"));
  }
  // Colour conversion writes in place, so it works on a copy and the caller's proxy can serve the
  // next preview.
  RgbaImage copy = proxy;
  std::optional<std::span<const std::uint8_t>> profile;
  if (icc) profile = std::span<const std::uint8_t>(*icc);
  QV_TRY(core::convert_image_colors(copy.pixels, copy.width, profile, cancel));
  return fit_render_on_canvas(copy, p, params, cancel);
}

}  // namespace quorvanta::engines::imagetools
