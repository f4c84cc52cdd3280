/*
 * Sets a photo on a larger canvas filled with a plain colour, a gradient or a blurred picture,
 * with rounded corners and a soft shadow beneath. backdrop_layout_canvas fixes the geometry first;
 * RowComposer then prepares the shadow mask and draws each canvas row in the order backdrop,
 * shadow, photo. Whole-canvas and row-by-row callers share that composer and differ in the hook
 * that reports progress or cancellation and in where the rows go. render_add_background is the
 * full job: it pins, decodes, crops and resamples the background file, checks the pixel budget and
 * that the file has not changed, then composes in straight-alpha floats and converts to 8 or 16
 * bits.
 */
#include "engines/imagetools/backdrop.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <variant>

#include "core/imaging/box_blur.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/lanczos.h"
#include "core/imaging/row_bands.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/crop.h"
#include "engines/imagetools/fit.h"
#include "engines/imagetools/params.h"
#include "platform/memory/large_buffer.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

namespace quorvanta::engines::imagetools {

namespace {

// Canvas sizes are worked out in 64 bits and compared with this before they are narrowed to 32.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kCanvasRefusal = "canvas dimensions overflow or are empty";

// The one refusal for a geometry that cannot be used: a spacing or ratio out of range, an empty
// photo, or a background picture that is not exactly the size of the canvas.
core::Error layout_error() {
  return imagetools_error(core::ErrorKind::LimitsExceeded, kComposeBackdrop, {}, kCanvasRefusal);
}

core::Error image_required_error(const std::filesystem::path& path) {
  return imagetools_param_error(path, "image", "required in image mode");
}

// A function-local static is built on first use, so neither the mutex nor the hook depends on the
// order in which globals are initialised.
std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Hands out a reference to the shared hook, so callers hold hook_mutex() while they read or
// replace it.
std::function<void(const std::filesystem::path&)>& background_hook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// Integers are tried before floats, so a parameter given as 12 or as 12.0 gives the same number. A
// missing or non-numeric value becomes 0, which turns off the spacing, corners, shadow or blur it
// stands for.
float number_f32(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return 0;
  if (auto i = value->as_int()) return static_cast<float>(*i);
  if (auto f = value->as_float()) return static_cast<float>(*f);
  return 0;
}

// Unpacks 0xRRGGBB: 0x336699 gives 0x33, 0x66 and 0x99. The narrowing casts drop whatever lies
// above each byte, including bits 24 to 31.
core::Rgb rgb_of(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}

// The hook keeps a reference to the job and must not outlive it. Each call reports the Transform
// stage, and an error from that report ends the pass that called it.
BackdropHook job_hook(core::JobContext& job) {
  return [&job]() -> core::Result<void> { return core::job_report_stage(job, core::JobStage::Transform); };
}

// Holds the flag by reference and the operation as a view, so both must outlive the hook. A null
// flag means there is nothing to cancel and the hook succeeds.
BackdropHook flag_hook(const core::CancelFlag& cancel, std::string_view operation) {
  return [&cancel, operation]() -> core::Result<void> {
    if (cancel != nullptr && cancel->load() == core::CancelState::Requested) {
      return std::unexpected(imagetools_error(core::ErrorKind::Cancelled, operation, {}, "cancellation requested"));
    }
    return {};
  };
}

BackdropHook fit_hook(const core::CancelFlag& cancel) { return flag_hook(cancel, "convert image colors"); }

// Bytes per pixel, widened to 64 bits before the product: four channels of two bytes give 8.
std::uint64_t layout_bpp(core::PixelLayout layout) {
  return std::uint64_t{core::layout_channels(layout)} * core::layout_sample_bytes(layout);
}

// Goes by sample size, so a layout with float samples counts as deep just as a 16-bit one does.
bool above_eight_bits(core::PixelLayout layout) { return core::layout_sample_bytes(layout) > 1; }

// The blur follows the photo's or canvas's longer side, so it looks alike at any size. With a
// longer side of 1000, strength 50 and factor 0.03 the result is 1000 * (0.5 * 0.03) = 15 pixels.
float sigma_of(std::uint32_t width, std::uint32_t height, float strength, float factor) {
  return static_cast<float>(std::max(width, height)) * (strength / 100.0F * factor);
}

// The passes below work on whole rows, in the bands core::band_threads
// gives the canvas; `check` runs on the calling thread first and every 64
// rows of its band.

// `src` over the pixel at `d` with the weight `k`; a zero weight on an
// opaque pixel leaves it exactly as it is.
void blend_at(float* d, float r, float g, float b, float k) {
  if (k == 0 && d[3] == 1.0F) return;
  const BlendPixel p = blend_pixel_over({d[0], d[1], d[2], d[3]}, r, g, b, k);
  d[0] = p.r;
  d[1] = p.g;
  d[2] = p.b;
  d[3] = p.a;
}

// The photo's row `y` of coverages: its alpha times the rounded-corner
// share, which is 1 on every row between the corners.
void coverage_row(const RgbaFloatImage& photo, std::uint32_t y, float radius, float* out) {
  const std::uint32_t pw = photo.width;
  const float* src = photo.pixels.data() + std::size_t{y} * pw * 4;
  const float fy = static_cast<float>(y);
  // Must agree with the row test in rounded_corner_coverage. With height 100 and radius 10 it
  // holds for rows 10 to 89, where the alpha is copied without sampling the corners.
  if (radius == 0 || (fy >= radius && fy + 1.0F <= static_cast<float>(photo.height) - radius)) {
    for (std::uint32_t x = 0; x < pw; ++x) out[x] = src[std::size_t{x} * 4 + 3];
    return;
  }
  for (std::uint32_t x = 0; x < pw; ++x) {
    out[x] = src[std::size_t{x} * 4 + 3] * rounded_corner_coverage(x, y, pw, photo.height, radius);
  }
}

// A picture background's blur, in place over the canvas-sized picture.
core::Result<void> blur_background(RgbaFloatImage& canvas, float blur, const BackdropHook& check) {
  // Written as a negation so that NaN, like zero or a negative strength, leaves the picture
  // unblurred.
  if (!(blur > 0)) return {};
  const std::uint32_t W = canvas.width;
  const std::uint32_t H = canvas.height;
  return core::three_box_blur_fading_in_bands(canvas.pixels, W, H, 4, sigma_of(W, H, blur, 0.02F), check,
                                             core::band_threads(std::uint64_t{W} * H));
}

// Mixes in 0..255 and divides last: t = 0.5 between 0 and 255 gives 127.5 / 255 = 0.5. The vector
// code in gradient_row repeats this order of operations, so a change here has to be made there
// too.
float gradient_mix(float t, std::uint8_t a, std::uint8_t b) {
  return ((1.0F - t) * static_cast<float>(a) + t * static_cast<float>(b)) / 255.0F;
}

// One canvas row of the gradient, `dy` the row's offset along the angle.
void gradient_row(float* row, std::uint32_t W, float dy, float cx, float c, float span, const core::Rgb& start,
                  const core::Rgb& end) {
  const auto [r0, g0, b0] = start;
  const auto [r1, g1, b1] = end;
  // Shared by both loops: the scalar one carries on where the vector one stops. For a row of 10
  // pixels the vector loop takes 0 to 7 and the scalar loop 8 and 9; without SSE2 the scalar loop
  // takes the whole row.
  std::uint32_t x = 0;
#if defined(__SSE2__)
  // Four pixels a step, the same operations in the same order: with 0 and 1
  // first, maxps and minps give std::clamp's answers, NaN included.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0F), half = _mm_set1_ps(0.5F);
  const __m128 top = _mm_set1_ps(255.0F), vcx = _mm_set1_ps(cx), vc = _mm_set1_ps(c);
  const __m128 vdy = _mm_set1_ps(dy), vspan = _mm_set1_ps(span);
  const auto channel = [&](__m128 t, std::uint8_t a, std::uint8_t b) {
    return _mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, t), _mm_set1_ps(static_cast<float>(a))),
                                 _mm_mul_ps(t, _mm_set1_ps(static_cast<float>(b)))),
                      top);
  };
  for (; x + 4 <= W; x += 4) {
    const __m128 fx =
        _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(x)), _mm_setr_epi32(0, 1, 2, 3)));
    const __m128 v = _mm_add_ps(_mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(fx, vcx), vc), vdy), vspan), half);
    const __m128 t = _mm_min_ps(one, _mm_max_ps(zero, v));
    __m128 r = channel(t, r0, r1), g = channel(t, g0, g1), b = channel(t, b0, b1), a = one;
    // Turns four registers of one channel each into four RGBA pixels; the register of ones becomes
    // their alpha.
    _MM_TRANSPOSE4_PS(r, g, b, a);
    float* p = row + std::size_t{x} * 4;
    _mm_storeu_ps(p, r);
    _mm_storeu_ps(p + 4, g);
    _mm_storeu_ps(p + 8, b);
    _mm_storeu_ps(p + 12, a);
  }
#endif
  for (; x < W; ++x) {
    // Projects the pixel's offset from the centre onto the gradient's direction and maps the span
    // to 0..1. At angle 0 on a canvas 101 wide, cx is 50 and span 100, so x = 0 gives 0, x = 50
    // gives 0.5 and x = 100 gives 1.
    const float t = std::clamp(((static_cast<float>(x) - cx) * c + dy) / span + 0.5F, 0.0F, 1.0F);
    float* p = row + std::size_t{x} * 4;
    p[0] = gradient_mix(t, r0, r1);
    p[1] = gradient_mix(t, g0, g1);
    p[2] = gradient_mix(t, b0, b1);
    p[3] = 1.0F;
  }
}

// The composition of one canvas row by row: the backdrop (a plain colour or
// the gradient; a picture canvas is already in the row), the shadow, then
// the photo. Each pixel takes the same steps in the same order whatever the
// rows are given in, so a row composed alone equals the same row of the
// whole canvas.
class RowComposer {
 public:
  // Builds the geometry and colours only. add_shadow has to follow before the first compose_row,
  // or the rows come out without a shadow. The composer keeps references to `photo` and `params`,
  // so both must outlive it.
  static core::Result<RowComposer> make(const RgbaFloatImage& photo, const BackdropParams& params,
                                        const BackdropHook& check) {
    QV_TRY(check());
    RowComposer c(photo, params);
    c.layout_ = QV_TRY(backdrop_layout_canvas(params, photo.width, photo.height));
    const std::uint32_t W = c.layout_.width;
    const std::uint32_t H = c.layout_.height;
    c.picture_ = params.mode == "image";
    // Any mode but "image" is prepared here, and any but "gradient" ends up as the plain colour.
    if (!c.picture_) {
      // Degrees to radians, so an angle of 90 becomes about 1.5708.
      const float theta = params.gradient_angle * 0.0174532924F;
      c.s_ = std::sin(theta);
      c.c_ = std::cos(theta);
      // Length of the canvas along the gradient's direction, measured between the centres of the
      // outermost pixels, hence the minus one. At 45 degrees a 101 by 101 canvas gives about 70.7
      // + 70.7 = 141.4, so opposite corners get the two pure colours.
      c.span_ = std::fabs(c.c_) * static_cast<float>(W - 1) + std::fabs(c.s_) * static_cast<float>(H - 1);
      c.cx_ = static_cast<float>(W - 1) / 2.0F;
      c.cy_ = static_cast<float>(H - 1) / 2.0F;
      // A canvas one pixel wide at angle 0 has a span of 0. Falling back to the plain colour keeps
      // gradient_row from dividing by it.
      c.gradient_ = params.mode == "gradient" && c.span_ > 0;
      const auto [r0, g0, b0] = params.color;
      const auto [r1, g1, b1] = params.gradient_end;
      // At t = 0 the mix is just the start colour, put through the same arithmetic as the
      // gradient's first pixel, so both modes agree on it.
      c.plain_ = {gradient_mix(0, r0, r1), gradient_mix(0, g0, g1), gradient_mix(0, b0, b1), 1.0F};
    }
    // Held to half the shorter side so that opposite corners never overlap: a 400 by 200 photo
    // with corners of 150 gets a radius of 100.
    c.radius_ = std::min(params.corners, static_cast<float>(std::min(photo.width, photo.height)) * 0.5F);
    return c;
  }

  // The photo's blurred coverage for the shadow, when there is one.
  core::Result<void> add_shadow(const BackdropHook& check) {
    QV_TRY(check());
    // Without a shadow the mask stays empty and shadow_ stays false, so compose_row never reads
    // the mask.
    if (!(params_.shadow > 0)) return {};
    const std::uint32_t pw = photo_.width;
    const std::uint32_t ph = photo_.height;
    const std::uint32_t W = layout_.width;
    // The factor has to be the one in backdrop_blur_margin. With a larger one here, the blur would
    // spread further than the margin made for it.
    const float sigma = sigma_of(pw, ph, params_.shadow, 0.03F);
    const BlurMargin margin = QV_TRY(backdrop_blur_margin(pw, ph, params_.shadow));
    const std::uint32_t m = margin.margin;
    const std::size_t mw = margin.width;
    // The margin around the photo has to start at zero, since the blur spreads the photo's
    // coverage into it.
    mask_.assign(mw * margin.height, 0.0F);
    // Each photo row lands m rows down and m columns in, in its own mask row, so bands never write
    // to the same floats.
    QV_TRY(core::rows_in_bands(ph, pw, check, [&](std::uint32_t y) {
      coverage_row(photo_, y, radius_, mask_.data() + (std::size_t{m} + y) * mw + m);
    }));
    QV_TRY(core::three_box_blur_fading_in_bands(mask_, margin.width, margin.height, 1, sigma, check,
                                                core::band_threads(mw * margin.height)));
    QV_TRY(check());
    // Set only once the mask has been filled and blurred; an earlier error leaves the composer
    // without a shadow rather than with half of one.
    shadow_ = true;
    m_ = m;
    mw_ = mw;
    mh_ = margin.height;
    // The shadow drops by half its sigma, straight down: a sigma of 15 moves it 7.5 pixels.
    // shadow_row handles the fraction.
    d_ = sigma * 0.5F;
    // The mask may reach past the canvas, so its columns are clipped once here, in signed
    // arithmetic because the offset can be negative. With the photo at x = 20, a margin of 50, a
    // mask 200 wide and a canvas 140 wide, the mask would start at -30 and end at 170, which clips
    // to 0 and 140.
    left_ = std::max<std::int64_t>(0, std::int64_t{layout_.x} - m);
    right_ = std::min<std::int64_t>(W, std::int64_t{layout_.x} - m + margin.width);
    // Added to a canvas column to find its mask column; in that example it is 30, so canvas column
    // 0 reads mask column 30.
    shift_ = m - std::int64_t{layout_.x};
    return {};
  }

  const BackdropLayout& layout() const { return layout_; }
  bool picture() const { return picture_; }
  // Canvas row `Y` in `row` (W × 4 floats; in picture mode it holds the
  // picture's row). `cover` has room for the photo's width.
  void compose_row(std::uint32_t Y, float* row, float* cover) const {
    const std::uint32_t W = layout_.width;
    // In picture mode nothing is written here, so the caller must already have put the picture's
    // row in `row`.
    if (!picture_) {
      if (!gradient_) {
        for (std::uint32_t x = 0; x < W; ++x) std::copy(plain_.begin(), plain_.end(), row + std::size_t{x} * 4);
      } else {
        // The vertical part of the projection is the same for the whole row, so it is worked out
        // once.
        gradient_row(row, W, (static_cast<float>(Y) - cy_) * s_, cx_, c_, span_, params_.color, params_.gradient_end);
      }
    }
    // Comes before the photo, which then covers it; the shadow still shows through wherever the
    // photo is transparent.
    if (shadow_) shadow_row(Y, row);
    const std::uint32_t ph = photo_.height;
    // The order of the two tests matters: the subtraction is unsigned and would wrap to a huge
    // number on rows above the photo.
    if (Y >= layout_.y && Y - layout_.y < ph) {
      const std::uint32_t y = Y - layout_.y;
      const std::uint32_t pw = photo_.width;
      coverage_row(photo_, y, radius_, cover);
      const float* src = photo_.pixels.data() + std::size_t{y} * pw * 4;
      // The photo's row fits from here on, because the layout makes the canvas at least as wide as
      // the photo and centres it.
      float* dst = row + std::size_t{layout_.x} * 4;
      for (std::uint32_t x = 0; x < pw; ++x) {
        const float* p = src + std::size_t{x} * 4;
        blend_at(dst + std::size_t{x} * 4, p[0], p[1], p[2], cover[x]);
      }
    }
  }

 private:
  RowComposer(const RgbaFloatImage& photo, const BackdropParams& params) : photo_(photo), params_(params) {}

  void shadow_row(std::uint32_t Y, float* row) const {
    // Mask row that falls on this canvas row, with a fraction. The sum is done in double because Y
    // can be smaller than layout_.y, which would wrap in unsigned arithmetic. With Y = 10, the
    // photo at y = 20, a margin of 50 and a drop of 7.5, sy is 32.5, so rows 32 and 33 count half
    // each.
    const float sy = static_cast<float>(static_cast<double>(Y) - layout_.y + m_) - d_;
    const float fyf = std::floor(sy);
    const float fr = sy - fyf;
    const auto fy = static_cast<std::int64_t>(fyf);
    // Rows above or below the mask give null, which is read as zero coverage, so the shadow ends
    // there and nothing outside the mask is touched.
    const auto mask_row = [&](std::int64_t my) -> const float* {
      return my < 0 || my >= mh_ ? nullptr : mask_.data() + static_cast<std::size_t>(my) * mw_;
    };
    const float* upper = mask_row(fy);
    const float* lower = mask_row(fy + 1);
    for (std::int64_t X = left_; X < right_; ++X) {
      const auto mx = static_cast<std::size_t>(X + shift_);
      const float a = (upper != nullptr ? upper[mx] : 0.0F) * (1.0F - fr) + (lower != nullptr ? lower[mx] : 0.0F) * fr;
      // Full coverage gives black at a weight of 0.3, so an opaque white backdrop goes no darker
      // than 0.7. The clamp holds the weight in range should the blur stray slightly outside 0..1.
      const float k = std::clamp(a, 0.0F, 1.0F) * 0.3F;
      blend_at(row + static_cast<std::size_t>(X) * 4, 0, 0, 0, k);
    }
  }

  // References, not copies: the photo's pixels and the parameters are read again for each row.
  const RgbaFloatImage& photo_;
  const BackdropParams& params_;
  BackdropLayout layout_;
  bool picture_ = false;
  bool gradient_ = false;
  float s_ = 0, c_ = 0, span_ = 0, cx_ = 0, cy_ = 0;
  std::array<float, 4> plain_{};
  float radius_ = 0;
  bool shadow_ = false;
  // The photo's coverage with m_ extra pixels on every side, mw_ by mh_ floats; empty until
  // add_shadow has run.
  std::vector<float> mask_;
  std::uint32_t m_ = 0;
  std::size_t mw_ = 0;
  std::int64_t mh_ = 0;
  float d_ = 0;
  // Canvas columns from left_ up to but not including right_ receive shadow; shift_ leads from
  // them to mask columns.
  std::int64_t left_ = 0, right_ = 0, shift_ = 0;
};

// Every row of `canvas` (the composer's size) composed in place, in bands.
core::Result<void> compose_rows(const RowComposer& composer, RgbaFloatImage& canvas, const BackdropHook& check) {
  const std::uint32_t W = composer.layout().width;
  const std::uint32_t H = composer.layout().height;
  QV_TRY(check());
  // Bands own separate rows of the canvas and compose_row is const, so they share the composer
  // without a lock.
  QV_TRY(core::in_bands(H, core::band_threads(std::uint64_t{W} * H), check,
                        [&](std::uint32_t first, std::uint32_t last, const auto& keep_going) {
    std::vector<float> cover(W);  // room for the photo's row
    for (std::uint32_t Y = first; Y < last; ++Y) {
      // Returning here leaves the rest of the band undrawn, so a canvas is only good when the
      // whole call succeeds.
      if ((Y - first) % 64 == 0 && Y != first && !keep_going()) return;
      composer.compose_row(Y, canvas.pixels.data() + std::size_t{Y} * W * 4, cover.data());
    }
  }));
  // Asks once more, so that a cancellation arriving during the last rows still ends in an error
  // instead of a canvas.
  QV_TRY(check());
  return {};
}

core::Result<RgbaFloatImage> compose(const RgbaFloatImage& photo, std::optional<RgbaFloatImage> background,
                                     const BackdropParams& params, const BackdropHook& check) {
  // The layout is settled before anything is allocated, so a refused geometry costs no canvas
  // memory.
  RowComposer composer = QV_TRY(RowComposer::make(photo, params, check));
  const std::uint32_t W = composer.layout().width;
  const std::uint32_t H = composer.layout().height;
  RgbaFloatImage canvas;
  if (composer.picture()) {
    if (!background) return std::unexpected(image_required_error({}));
    // Compared exactly, because the rows are addressed by the canvas's width; nothing here scales
    // the picture.
    if (background->width != W || background->height != H) return std::unexpected(layout_error());
    // The picture's buffer becomes the canvas without a copy. It is blurred before the shadow and
    // photo are drawn on it, so those stay sharp.
    canvas = std::move(*background);
    QV_TRY(blur_background(canvas, params.blur, check));
  } else {
    canvas.width = W;
    canvas.height = H;
    canvas.srgb = true;
    // The zeros do not show in the result: outside picture mode compose_row writes all four floats
    // of every pixel before it blends.
    canvas.pixels = platform::large_zeroed_vector<float>(std::size_t{W} * H * 4);
  }
  // Must precede compose_rows, whose bands only read the mask.
  QV_TRY(composer.add_shadow(check));
  QV_TRY(compose_rows(composer, canvas, check));
  return canvas;
}

// Any layout as straight-alpha floats: 8-bit / 255, 16-bit / 65535, floats
// as they are, grey into all three colours, a missing alpha opaque.
RgbaFloatImage to_float(const core::PixelImage& image) {
  RgbaFloatImage out{image.width, image.height, {}, true};
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::uint32_t channels = core::layout_channels(image.layout);
  const bool grey = core::layout_is_grey(image.layout);
  const bool alpha = core::layout_has_alpha(image.layout);
  out.pixels.resize(n * 4);
  std::visit(
      [&](const auto& samples) {
        using T = typename std::decay_t<decltype(samples)>::value_type;
        // Stays 1 for float samples, which are therefore neither scaled nor clamped.
        float scale = 1.0F;
        if constexpr (std::is_same_v<T, std::uint8_t>) scale = 1.0F / 255.0F;
        if constexpr (std::is_same_v<T, std::uint16_t>) scale = 1.0F / 65535.0F;
        for (std::size_t i = 0; i < n; ++i) {
          const T* s = samples.data() + i * channels;
          float* d = out.pixels.data() + i * 4;
          if (grey) {
            d[0] = d[1] = d[2] = static_cast<float>(s[0]) * scale;
          } else {
            d[0] = static_cast<float>(s[0]) * scale;
            d[1] = static_cast<float>(s[1]) * scale;
            d[2] = static_cast<float>(s[2]) * scale;
          }
          // Alpha is the last sample whatever the channel count: the second for grey with alpha,
          // the fourth for RGBA.
          d[3] = alpha ? static_cast<float>(s[channels - 1]) * scale : 1.0F;
        }
      },
      image.samples);
  return out;
}

// Clamps to 0..1 and rounds to the nearest step, halves upward: 0.5 in 8 bits is 127.5 and becomes
// 128. Values beyond the range are cut off here.
core::PixelImage from_float(const RgbaFloatImage& image, bool sixteen) {
  core::PixelImage out =
      core::PixelImage::blank(sixteen ? core::PixelLayout::Rgba16 : core::PixelLayout::Rgba8, image.width, image.height);
  const auto convert = [&](auto& samples, float top) {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      const float v = std::clamp(image.pixels[i], 0.0F, 1.0F);  // NaN stays NaN
      // NaN becomes 0, because converting it to an integer is undefined in C++.
      samples[i] = static_cast<std::remove_reference_t<decltype(samples[i])>>(std::isnan(v) ? 0.0F
                                                                                            : std::round(v * top));
    }
  };
  if (sixteen) {
    convert(out.words(), 65535.0F);
  } else {
    convert(out.bytes(), 255.0F);
  }
  return out;
}

// The rectangle (x, y, width, height) of an image in its own layout.
core::PixelImage crop_pixels(const core::PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height) {
  // Does no bounds checks; the rectangle must lie within the image.
  core::PixelImage out = core::PixelImage::blank(image.layout, width, height);
  const std::size_t channels = core::layout_channels(image.layout);
  std::visit(
      [&](auto& dst) {
        using V = std::decay_t<decltype(dst)>;
        // `out` was made with the image's own layout, so both hold the same sample type; std::get
        // would throw if they did not.
        const V& src = std::get<V>(image.samples);
        for (std::uint32_t row = 0; row < height; ++row) {
          // Offset in samples, not bytes. For a four-channel image 10 wide, the rectangle at x =
          // 2, y = 1 starts at (1 * 10 + 2) * 4 = 48.
          const auto from = src.begin() + static_cast<std::ptrdiff_t>(((std::size_t{y} + row) * image.width + x) *
                                                                      channels);
          std::copy_n(from, std::size_t{width} * channels,
                      dst.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * width * channels));
        }
      },
      out.samples);
  return out;
}

}  // namespace

BackdropParams parse_backdrop_params(const core::ParamMap& params) {
  BackdropParams p;
  p.mode = imagetools_param_str(params, "mode");
  p.color = rgb_of(imagetools_param_color(params, "color"));
  p.gradient_end = rgb_of(imagetools_param_color(params, "gradient_end"));
  p.gradient_angle = number_f32(params, "gradient_angle");
  const float spacing = number_f32(params, "spacing");
  // Also catches NaN and negative values. A fraction is cut off below, so 12.9 becomes 12.
  if (!(spacing > 0)) {
    p.spacing = 0;
  } else if (spacing >= 4294967295.0F) {
    p.spacing = 4294967295U;
  } else {
    p.spacing = static_cast<std::uint32_t>(spacing);
  }
  p.corners = number_f32(params, "corners");
  p.shadow = number_f32(params, "shadow");
  p.blur = number_f32(params, "blur");
  // Left empty when the key is missing, in which case the canvas is just the photo plus its
  // spacing.
  if (const core::ParamValue* v = core::params_lookup(params, "aspect_ratio")) p.aspect_ratio = v->as_float();
  return p;
}

// Adds the spacing on all sides, then widens or heightens the canvas to meet the ratio, never
// shrinking it. A photo of 800 by 600 with spacing 50 gives 900 by 700; a ratio of 2 is wider than
// 900 / 700, so the width becomes 1400 and the photo sits at x = 300, y = 50.
core::Result<BackdropLayout> backdrop_layout_canvas(const BackdropParams& params, std::uint32_t photo_width,
                                                    std::uint32_t photo_height) {
  const std::uint64_t s = params.spacing;
  if (s > 2147483647U) return std::unexpected(layout_error());
  std::uint64_t W = photo_width + 2 * s;
  std::uint64_t H = photo_height + 2 * s;
  if (W > kU32Max || H > kU32Max) return std::unexpected(layout_error());
  // Has to come before the ratio is used: with no spacing, an empty photo would make H zero and
  // the division below meaningless.
  if (photo_width == 0 || photo_height == 0) return std::unexpected(layout_error());
  if (params.aspect_ratio) {
    const double a = *params.aspect_ratio;
    // Refuses NaN, infinity, zero and negative ratios before they take part in the arithmetic.
    if (!std::isfinite(a) || !(a > 0)) return std::unexpected(layout_error());
    if (a > static_cast<double>(W) / static_cast<double>(H)) {
      const double candidate = std::round(static_cast<double>(H) * a);
      // Checked while still a double, since converting an oversized value to an integer is
      // undefined.
      if (candidate > static_cast<double>(kU32Max)) return std::unexpected(layout_error());
      W = std::max(W, static_cast<std::uint64_t>(candidate));
    } else {
      const double candidate = std::round(static_cast<double>(W) / a);
      if (candidate > static_cast<double>(kU32Max)) return std::unexpected(layout_error());
      H = std::max(H, static_cast<std::uint64_t>(candidate));
    }
  }
  // When the spare space is odd the extra pixel goes to the right or bottom: a width of 11 around
  // a photo of 8 puts it at x = 1, with 2 pixels to its right.
  return BackdropLayout{static_cast<std::uint32_t>((W - photo_width) / 2),
                        static_cast<std::uint32_t>((H - photo_height) / 2), static_cast<std::uint32_t>(W),
                        static_cast<std::uint32_t>(H)};
}

// Each of the three box passes spreads a value by its radius, so the margin is their sum plus one.
// Radii of 7, 7 and 8 give 23, and a side of 100 grows to 146.
core::Result<BlurMargin> backdrop_blur_margin(std::uint32_t width, std::uint32_t height, float strength) {
  const auto radii = core::three_box_radii(sigma_of(width, height, strength, 0.03F));
  const std::uint64_t margin = std::uint64_t{radii[0]} + radii[1] + radii[2] + 1;
  const auto refused = [] {
    return std::unexpected(imagetools_error(core::ErrorKind::LimitsExceeded, kComposeBackdrop, {}, kCanvasRefusal));
  };
  // Limits the margin first; the padded sides are then checked on their own, as a wide photo can
  // overflow with a small margin.
  if (margin > 2147483647U) return refused();
  const std::uint64_t w = width + 2 * margin;
  const std::uint64_t h = height + 2 * margin;
  if (w > kU32Max || h > kU32Max) return refused();
  return BlurMargin{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(margin)};
}

core::Result<std::uint64_t> backdrop_blur_working_set(const BackdropParams& params, const BackdropLayout& canvas,
                                                      std::uint32_t photo_width, std::uint32_t photo_height) {
  std::uint64_t shadow = 0;
  if (params.shadow > 0) {
    const BlurMargin m = QV_TRY(backdrop_blur_margin(photo_width, photo_height, params.shadow));
    // Eight bytes per mask pixel, twice the size of its float, and four more per column: a mask of
    // 200 by 100 counts as 160000 + 800 bytes.
    shadow = sat_add(sat_mul(sat_mul(m.width, m.height), 8), sat_mul(m.width, 4));
  }
  std::uint64_t picture = 0;
  if (params.mode == "image" && params.blur > 0) {
    picture = sat_add(sat_mul(sat_mul(canvas.width, canvas.height), 16), sat_mul(canvas.width, 16));
  }
  // The larger, not the sum, because the picture's blur has finished before the shadow's begins.
  return std::max(shadow, picture);
}

// Share of the pixel inside the rounded rectangle, counted on a grid of 4 by 4 sample points. With
// radius 10 on a large photo, pixel (0, 0) has none inside and gives 0, while pixel (2, 3) has 10
// and gives 0.625.
float rounded_corner_coverage(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                              float radius) {
  if (radius == 0) return 1.0F;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  // Between the corners, by column or by row, the sampling would find all 16 points inside, so
  // these tests only save work.
  if (fx >= radius && fx + 1.0F <= w - radius) return 1.0F;
  if (fy >= radius && fy + 1.0F <= h - radius) return 1.0F;
  static constexpr float kOffsets[] = {0.125F, 0.375F, 0.625F, 0.875F};
  const float r2 = radius * radius;
  int inside = 0;
  for (const float v : kOffsets) {
    const float py = fy + v;
    // Distance beyond the centre line of the nearest corner arc, and 0 between the arcs. Both ends
    // are covered by one expression, so all four corners follow from it.
    const float dy = std::max({radius - py, 0.0F, py - (h - radius)});
    for (const float u : kOffsets) {
      const float px = fx + u;
      const float dx = std::max({radius - px, 0.0F, px - (w - radius)});
      if (dx * dx + dy * dy <= r2) ++inside;
    }
  }
  return static_cast<float>(inside) / 16.0F;
}

// Expects one float per pixel, blurred in place; the RGBA variants expect four. The job variants
// report the Transform stage as they go, the others only look at the cancel flag.
core::Result<void> box_blur_mask(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                 core::JobContext& job, float sigma) {
  return core::three_box_blur_fading(values, width, height, 1, sigma, job_hook(job));
}
core::Result<void> box_blur_rgba(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                 core::JobContext& job, float sigma) {
  return core::three_box_blur_fading(values, width, height, 4, sigma, job_hook(job));
}
// Differs from the job variant only in its hook, so the same values and sigma blur alike; a
// cancellation is reported under the preview's operation.
core::Result<void> box_blur_mask_preview(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                         const core::CancelFlag& cancel, float sigma) {
  return core::three_box_blur_fading(values, width, height, 1, sigma, flag_hook(cancel, kPreviewBackdrop));
}
core::Result<void> box_blur_rgba_preview(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                         const core::CancelFlag& cancel, float sigma) {
  return core::three_box_blur_fading(values, width, height, 4, sigma, flag_hook(cancel, kPreviewBackdrop));
}
core::Result<void> box_blur_mask_fit(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                     const core::CancelFlag& cancel, float sigma) {
  return core::three_box_blur_fading(values, width, height, 1, sigma, fit_hook(cancel));
}
core::Result<void> box_blur_rgba_fit(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                     const core::CancelFlag& cancel, float sigma) {
  return core::three_box_blur_fading(values, width, height, 4, sigma, fit_hook(cancel));
}

// Takes over the background's buffer and only reads the photo. In plain and gradient modes a
// background is ignored.
core::Result<RgbaFloatImage> compose_backdrop(const RgbaFloatImage& photo, std::optional<RgbaFloatImage> background,
                                              const BackdropParams& params, core::JobContext& job) {
  return compose(photo, std::move(background), params, job_hook(job));
}

core::Result<RgbaFloatImage> compose_backdrop_preview(const RgbaFloatImage& photo,
                                                      std::optional<RgbaFloatImage> background,
                                                      const BackdropParams& params, const core::CancelFlag& cancel) {
  return compose(photo, std::move(background), params, flag_hook(cancel, kPreviewBackdrop));
}

// Composes without ever holding the whole canvas. take_row may be called from several bands at
// once and not in order of Y, and the row it gets is reused for the next one, so it must copy what
// it wants to keep. After an error, some rows may already have been handed over.
core::Result<void> compose_backdrop_preview_rows(const RgbaFloatImage& photo, const RgbaFloatImage* picture,
                                                 const BackdropParams& params, const core::CancelFlag& cancel,
                                                 const BackdropRowSink& take_row) {
  const BackdropHook check = flag_hook(cancel, kPreviewBackdrop);
  RowComposer composer = QV_TRY(RowComposer::make(photo, params, check));
  const std::uint32_t W = composer.layout().width;
  const std::uint32_t H = composer.layout().height;
  std::optional<RgbaFloatImage> blurred;
  if (composer.picture()) {
    if (picture == nullptr) return std::unexpected(image_required_error({}));
    if (picture->width != W || picture->height != H) return std::unexpected(layout_error());
    if (params.blur > 0) {
      // The caller's picture is const, so the blur works on a copy; `picture` then points to that
      // copy, which lives until the function returns.
      blurred = *picture;
      QV_TRY(blur_background(*blurred, params.blur, check));
      picture = &*blurred;
    }
  }
  QV_TRY(composer.add_shadow(check));
  const std::size_t stride = std::size_t{W} * 4;
  QV_TRY(core::in_bands(H, core::band_threads(std::uint64_t{W} * H), check,
                        [&](std::uint32_t first, std::uint32_t last, const auto& keep_going) {
    std::vector<float> row(stride);
    std::vector<float> cover(W);  // room for the photo's row
    for (std::uint32_t Y = first; Y < last; ++Y) {
      if ((Y - first) % 64 == 0 && Y != first && !keep_going()) return;
      // The row still holds the previous result, so the picture must be copied in afresh before
      // the shadow and photo are blended over it.
      if (composer.picture()) std::copy_n(picture->pixels.data() + stride * Y, stride, row.data());
      composer.compose_row(Y, row.data(), cover.data());
      take_row(Y, row.data());
    }
  }));
  QV_TRY(check());
  return {};
}

// The same blur the composition applies. A picture blurred here should be composed with a blur of
// 0, or it is blurred a second time.
core::Result<void> blur_preview_background(RgbaFloatImage& canvas, float blur, const core::CancelFlag& cancel) {
  return blur_background(canvas, blur, flag_hook(cancel, kPreviewBackdrop));
}

core::Result<RgbaFloatImage> compose_backdrop_fit(const RgbaFloatImage& photo, std::optional<RgbaFloatImage> background,
                                                  const BackdropParams& params, const core::CancelFlag& cancel) {
  return compose(photo, std::move(background), params, fit_hook(cancel));
}

// Predicts the output's size and layout and the peak memory in bytes from the two image specs
// alone, without touching pixels.
core::Result<BackdropEstimate> backdrop_estimate_working_set(const ImageSpec& photo,
                                                             const std::optional<ImageSpec>& background,
                                                             const BackdropParams& params) {
  const BackdropLayout layout = QV_TRY(backdrop_layout_canvas(params, photo.width, photo.height));
  const std::uint64_t P = spec_pixels(photo);
  const std::uint64_t C = sat_mul(layout.width, layout.height);
  // The same rule render_add_background applies: one deep input is enough for 16-bit output.
  const bool sixteen = above_eight_bits(photo.layout) || (background && above_eight_bits(background->layout));
  const core::PixelLayout out_layout = sixteen ? core::PixelLayout::Rgba16 : core::PixelLayout::Rgba8;
  const std::uint64_t photo_bpp = layout_bpp(photo.layout);
  const std::uint64_t extra = QV_TRY(backdrop_blur_working_set(params, layout, photo.width, photo.height));
  // Photo and canvas as floats take 16 bytes a pixel, plus the larger of the source and output
  // buffers. An 8-bit RGBA photo of 1000 by 1000 on a canvas of 1200 by 1200 needs 2440000 * 16 +
  // 5760000 = 44800000 bytes, before the blur's share.
  const std::uint64_t composition =
      sat_add(sat_add(sat_mul(sat_add(P, C), 16), std::max(sat_mul(P, photo_bpp), sat_mul(C, layout_bpp(out_layout)))),
              extra);
  std::uint64_t total = composition;
  if (background) {
    const std::uint64_t B = spec_pixels(*background);
    const std::uint64_t b = layout_bpp(background->layout);
    const AspectSize crop = fit_size_to_aspect(background->width, background->height, layout.width, layout.height);
    // Adds up the background's stages: the decoded picture, its crop, the copy at canvas size,
    // working room for the resampling, and the float canvas.
    std::uint64_t staged = sat_add(sat_mul(B, b), sat_mul(sat_mul(crop.width, crop.height), b));
    staged = sat_add(staged, sat_mul(C, b));
    staged = sat_add(staged, sat_mul(sat_mul(crop.width, layout.height), 16));
    staged = sat_add(staged, sat_mul(std::max(crop.width, crop.height), 32));
    staged = sat_add(staged, sat_mul(C, 16));
    const std::uint64_t with_background = sat_add(sat_mul(P, photo_bpp), std::max(sat_mul(sat_mul(B, b), 2), staged));
    // Preparing the background comes before composing, so the peak is the larger of the two
    // phases.
    total = std::max(total, with_background);
  }
  return BackdropEstimate{layout.width, layout.height, out_layout, total};
}

core::Result<core::IntakeRecord> snapshot_background_image(std::string_view path, core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  QV_TRY(core::job_report_stage(job, core::JobStage::Decode));
  core::PinnedInputs table = core::new_pinned_inputs(job.intake_limits);
  const std::uint64_t id = QV_TRY(core::inspect_input(table, path, core::IntakeMode::Strict));
  const core::IntakeRecord* record = core::find_pinned_input(table, id);
  if (record == nullptr) {
    return std::unexpected(imagetools_param_error(std::filesystem::path(path), "image",
                                                  "missing background image snapshot"));
  }
  // Returned by value because the table that owns the record is gone once this function returns.
  return *record;
}

// An empty function removes the hook again.
void set_backdrop_background_hook_for_tests(std::function<void(const std::filesystem::path&)> hook) {
  const std::lock_guard lock(hook_mutex());
  background_hook() = std::move(hook);
}

core::Result<core::PixelImage> render_add_background(const core::PixelImage& photo, const core::PlannedJob& request,
                                                     std::string_view format, core::JobContext& job,
                                                     const std::filesystem::path& source_path) {
  const BackdropParams params = parse_backdrop_params(request.params);
  const bool photo_deep = above_eight_bits(photo.layout);
  // Settled before the background file is opened, so an impossible canvas is refused without
  // decoding anything.
  const BackdropLayout layout = QV_TRY(backdrop_layout_canvas(params, photo.width, photo.height));
  std::optional<RgbaFloatImage> background;
  bool background_deep = false;
  if (params.mode == "image") {
    const core::ParamValue* value = core::params_lookup(request.params, "image");
    const std::filesystem::path* file = value != nullptr ? value->as_file_ref() : nullptr;
    if (file == nullptr) return std::unexpected(image_required_error(source_path));
    const core::IntakeRecord snapshot = QV_TRY(snapshot_background_image(file->string(), job));
    const std::filesystem::path& background_path = snapshot.path;
    const std::size_t notes_before = job.job_notes.size();
    core::SourceImage decoded = QV_TRY(imagetools_decode_input(snapshot, job));
    // The background's decoder speaks of metadata as the photo's did; one
    // note of each kind is enough.
    for (std::size_t i = job.job_notes.size(); i-- > notes_before;) {
      const core::ReportNote& note = job.job_notes[i];
      const auto same = [&](const core::ReportNote& other) {
        return other.code == note.code && other.message == note.message;
      };
      if (std::any_of(job.job_notes.begin(), job.job_notes.begin() + static_cast<std::ptrdiff_t>(i), same)) {
        job.job_notes.erase(job.job_notes.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    // Made once the background is decoded and its real size is known, but before the crop,
    // resampling and float buffers are allocated.
    const ToolEstimate estimate =
        QV_TRY(imagetools_estimate_working_set(request, image_spec_of(photo), image_spec_of(decoded.pixels), format,
                                               job.intake_limits.max_decode_alloc_bytes));
    QV_TRY(imagetools_check_pixel_budget(estimate, job, source_path));
    background_deep = above_eight_bits(decoded.pixels.layout);
    // Kept apart because the decoded image is emptied before the resampling.
    const std::uint32_t bw = decoded.pixels.width;
    const std::uint32_t bh = decoded.pixels.height;
    const AspectSize crop = fit_size_to_aspect(bw, bh, layout.width, layout.height);
    {
      core::PixelImage resampled;
      {
        // Cuts from the centre: a crop of 1000 by 1000 out of 1600 by 1000 starts at x = 300, y =
        // 0.
        core::PixelImage cut = crop_pixels(decoded.pixels, (bw - crop.width) / 2, (bh - crop.height) / 2,
                                           crop.width, crop.height);
        // Frees the full picture before resampling, and `cut` goes at the end of this block, so
        // these buffers do not add to the float copy made next.
        decoded.pixels = {};
        resampled = QV_TRY(core::resample_lanczos3(cut, layout.width, layout.height, job.cancel));
      }
      background = to_float(resampled);
    }
    QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
    {
      // Copied out under the lock and called after its release, so a hook that sets a new one does
      // not deadlock on the mutex.
      std::function<void(const std::filesystem::path&)> hook;
      {
        const std::lock_guard lock(hook_mutex());
        hook = background_hook();
      }
      // Runs between the decode and the check of the file's status, so a change the hook makes to
      // the file meets that check.
      if (hook) hook(background_path);
    }
    struct stat status {};
    if (::stat(background_path.c_str(), &status) != 0) {
      return std::unexpected(
          core::error_from_io("reinspect background", background_path, core::IoError::from_errno(errno), false));
    }
    // Compares the file as it is now with the snapshot taken before decoding, so a picture
    // replaced in between ends in an error instead of being composed.
    if (!core::pinned_status_matches(snapshot, status)) {
      return std::unexpected(imagetools_error(core::ErrorKind::SourceChanged, "check background unchanged",
                                              background_path, "background changed during decode"));
    }
  }
  RgbaFloatImage photo_float = to_float(photo);
  const RgbaFloatImage canvas = QV_TRY(compose_backdrop(photo_float, std::move(background), params, job));
  // Releases the photo's floats before from_float allocates the output, which is why the variable
  // is not const.
  photo_float = {};
  return from_float(canvas, photo_deep || background_deep);
}

}  // namespace quorvanta::engines::imagetools
