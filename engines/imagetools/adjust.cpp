/*
 * Applies the slider adjustments to one image in a fixed order: exposure, contrast and saturation
 * per pixel, then haze, blur or sharpening, grain, and last a median filter. The colours are
 * processed in `work`, three linear floats a pixel, while `copy`, the RGBA float version of the
 * source, keeps the alpha and takes the encoded colours back at the end. The first pass also fills
 * the histogram from which the haze step derives its black level. The working-set estimate mirrors
 * these buffers and must change along with them.
 */
#include "engines/imagetools/adjust.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/imaging/gaussian_blur.h"

namespace quorvanta::engines::imagetools {

namespace {

// The identity check walks this list, so a slider that is missing here has no effect when it is
// the only one set.
constexpr std::array<std::string_view, 7> kSliders = {"exposure", "tonal_balance", "color", "sharpness",
                                                      "haze",     "grain",         "noise"};

// A missing or non-numeric value reads as 0, the neutral position of each slider.
float slider(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return 0.0F;
  if (auto i = value->as_int()) return static_cast<float>(*i);
  if (auto f = value->as_float()) return static_cast<float>(*f);
  return 0.0F;
}

// Shared by the estimate and the final conversion, so both agree on the size of the result.
core::PixelLayout output_layout(core::PixelLayout source) {
  const bool alpha = core::layout_has_alpha(source);
  if (core::layout_sample_bytes(source) == 1) return alpha ? core::PixelLayout::Rgba8 : core::PixelLayout::Rgb8;
  return alpha ? core::PixelLayout::Rgba16 : core::PixelLayout::Rgb16;
}

std::uint64_t pixel_bytes(core::PixelLayout layout) {
  return std::uint64_t{core::layout_channels(layout)} * core::layout_sample_bytes(layout);
}

// The sRGB transfer curve and its inverse for values in 0..1: an encoded 0.5 is about 0.214 in
// linear light.
inline float linearise(float c) { return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F); }
inline float encode_srgb(float l) { return l <= 0.0031308F ? 12.92F * l : 1.055F * std::pow(l, 0.41666666F) - 0.055F; }

core::Result<void> step(core::JobContext& job) { return core::job_report_stage(job, core::JobStage::Transform); }

// FNV-1a over the size and every stored sample, little-endian.
core::Result<std::uint64_t> grain_seed(const core::PixelImage& image, core::JobContext& job) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::uint64_t counted = 0;
  const auto feed = [&](std::uint8_t byte) {
    hash = (hash ^ byte) * 0x100000001b3ULL;
  };
  // The size goes in first, so the same samples arranged as 2x8 and 4x4 feed different bytes.
  for (std::uint32_t v : {image.width, image.height}) {
    for (int i = 0; i < 4; ++i) feed(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  QV_TRY(step(job));
  const auto bytes_of = [&](const auto& samples) -> core::Result<void> {
    for (const auto sample : samples) {
      using T = std::decay_t<decltype(sample)>;
      std::uint32_t raw = 0;
      if constexpr (std::is_same_v<T, float>) {
        // Floats are hashed by bit pattern, so 0.0 and -0.0 count as different samples.
        raw = std::bit_cast<std::uint32_t>(sample);
      } else {
        raw = sample;
      }
      for (std::size_t i = 0; i < sizeof(T); ++i) {
        feed(static_cast<std::uint8_t>(raw >> (8 * i)));
        if (++counted % 65536 == 0) QV_TRY(step(job));
      }
    }
    return {};
  };
  QV_TRY(std::visit(bytes_of, image.samples));
  // The seed starts a xorshift generator, which would stay at 0 forever if it began there.
  return hash == 0 ? 1 : hash;
}

}  // namespace

bool adjust_params_are_identity(const core::ParamMap* params) {
  if (params == nullptr) return true;
  if (const core::ParamValue* reset = core::params_lookup(*params, "reset"); reset && reset->as_bool() == true) {
    return true;
  }
  for (std::string_view key : kSliders) {
    const float v = slider(*params, key);
    if (v != 0.0F) return false;  // NaN is not 0 either
  }
  return true;
}

ToolEstimate adjust_estimate_working_set(const ImageSpec& image, const core::ParamMap& params) {
  const std::uint64_t n = sat_mul(image.width, image.height);
  if (adjust_params_are_identity(&params)) return {image, sat_mul(n, pixel_bytes(image.layout))};
  const core::PixelLayout out = output_layout(image.layout);
  // The 28 bytes a pixel are the RGBA float copy (4 x 4) and the linear RGB buffer (3 x 4).
  const std::uint64_t base = sat_add(sat_mul(n, pixel_bytes(image.layout)), sat_mul(28, n));
  std::uint64_t sharpen = 0;
  const float s = slider(params, "sharpness");
  if (s != 0.0F) {
    // k is eight times the sigma that the run uses, rounded up: 8 for sharpening with sigma 1, and
    // 12 for sharpness -50, where sigma is 1.5.
    const std::uint64_t k = s > 0 ? 8 : static_cast<std::uint64_t>(std::ceil(8.0 * (-3.0 * s / 100.0)));
    sharpen = sat_add(sat_add(sat_mul(36, n), sat_mul(12, sat_mul(sat_add(k, image.width + 3ULL), k + 5))),
                      sat_mul(128, k + 3));
  }
  const std::uint64_t denoise = slider(params, "noise") > 0 ? sat_mul(12, n) : 0;
  const std::uint64_t output = sat_mul(n, pixel_bytes(out));
  // The largest of the three is enough, because the sharpening buffers, the median's copy and the
  // output image are not held at the same time.
  return {{image.width, image.height, out}, sat_add(base, std::max({sharpen, denoise, output}))};
}

core::Result<core::PixelImage> adjust_image_colors(const core::PixelImage& image, const core::ParamMap& params,
                                                   core::JobContext& job) {
  if (adjust_params_are_identity(&params)) return image;
  // Taken from the source before any change, so the noise pattern is the same whatever the sliders
  // say.
  const std::uint64_t seed = QV_TRY(grain_seed(image, job));
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  const std::size_t n = std::size_t{w} * h;
  core::PixelImage rgba = core::convert_layout(image, core::PixelLayout::Rgba32F);
  std::vector<float>& copy = rgba.floats();
  std::vector<float> work(n * 3, 0.0F);
  std::vector<std::uint64_t> histogram(4096, 0);

  // Fifty units are one stop: +50 doubles the light and -100 leaves a quarter of it.
  const float E = std::exp2(slider(params, "exposure") / 50.0F);
  const float T = 1.0F + slider(params, "tonal_balance") / 100.0F;
  const float S = 1.0F + slider(params, "color") / 100.0F;
  const bool contrast = T != 1.0F;  // also true for NaN
  for (std::uint32_t y = 0; y < h; ++y) {
    QV_TRY(step(job));
    for (std::size_t i = std::size_t{y} * w; i < std::size_t{y + 1} * w; ++i) {
      float l[3];
      for (int c = 0; c < 3; ++c) {
        float v = std::clamp(linearise(std::clamp(copy[i * 4 + c], 0.0F, 1.0F)) * E, 0.0F, 1.0F);
        // Contrast pivots on encoded mid-grey: with T = 1.5 an encoded 0.7 becomes 0.8, while 0.5
        // stays put.
        if (contrast) v = linearise(std::clamp((encode_srgb(v) - 0.5F) * T + 0.5F, 0.0F, 1.0F));
        l[c] = v;
      }
      const float Y = 0.2126F * l[0] + 0.7152F * l[1] + 0.0722F * l[2];
      // Scales each channel's distance from the luminance Y, so S = 0 leaves pure grey.
      for (int c = 0; c < 3; ++c) work[i * 3 + c] = std::clamp(Y + (l[c] - Y) * S, 0.0F, 1.0F);
      const float lowest = std::min({work[i * 3], work[i * 3 + 1], work[i * 3 + 2]});
      // The clamp above keeps the value in 0..1 and therefore the bin in 0..4095.
      ++histogram[static_cast<std::size_t>(std::round(lowest * 4095.0F))];
    }
  }

  const float haze = slider(params, "haze");
  if (haze != 0.0F) {
    // One percent of the pixels, rounded up (250 pixels give 3); p becomes the first bin at which
    // that many have been counted.
    const std::uint64_t threshold = (n + 99) / 100;
    std::uint64_t running = 0;
    std::size_t p = 0;
    for (std::size_t bin = 0; bin < histogram.size(); ++bin) {
      running += histogram[bin];
      if (running >= threshold) {
        p = bin;
        break;
      }
    }
    // With haze 100 and p = 1024, e is about 0.2. Up to haze 100 it cannot exceed 0.8, so the
    // divisor 1 - e below stays well above 0.
    const float e = 0.8F * haze / 100.0F * static_cast<float>(p) / 4095.0F;
    const float a = 0.5F * haze / 100.0F;
    for (std::uint32_t y = 0; y < h; ++y) {
      QV_TRY(step(job));
      float* row = work.data() + std::size_t{y} * w * 3;
      for (std::size_t i = 0; i < std::size_t{w} * 3; ++i) {
        // Positive haze moves e to black and keeps 1 at 1. Negative haze makes `a` negative and
        // lifts towards white: at -100 a 0.2 becomes 0.6.
        row[i] = haze > 0 ? std::clamp((row[i] - e) / (1.0F - e), 0.0F, 1.0F) : row[i] - (1.0F - row[i]) * a;
      }
    }
  }

  const float sharpness = slider(params, "sharpness");
  if (sharpness != 0.0F) {
    QV_TRY(step(job));
    const double sigma = sharpness > 0 ? 1.0 : -3.0 * sharpness / 100.0;
    if (sharpness < 0) {
      QV_TRY(core::gaussian_blur(work, w, h, 3, sigma, [&] { return core::check_job_deadline(job); }));
      QV_TRY(step(job));
    } else {
      // The mask needs the blurred and the unblurred picture together, so the blur runs on a copy.
      std::vector<float> blurred = work;
      QV_TRY(core::gaussian_blur(blurred, w, h, 3, sigma, [&] { return core::check_job_deadline(job); }));
      QV_TRY(step(job));
      const float amount = 1.5F * sharpness / 100.0F;
      for (std::uint32_t y = 0; y < h; ++y) {
        QV_TRY(step(job));
        const std::size_t from = std::size_t{y} * w * 3;
        for (std::size_t i = from; i < from + std::size_t{w} * 3; ++i) {
          // Unsharp masking: at sharpness 100 a 0.6 whose blurred value is 0.5 becomes 0.75.
          work[i] = std::clamp(work[i] + (work[i] - blurred[i]) * amount, 0.0F, 1.0F);
        }
      }
    }
  }

  const float g = slider(params, "grain") * 0.08F / 100.0F;
  if (g > 0) {
    // One generator state runs through all pixels in row order, so splitting or reordering the
    // rows would change the output.
    std::uint64_t x = seed;
    for (std::uint32_t y = 0; y < h; ++y) {
      QV_TRY(step(job));
      for (std::size_t i = std::size_t{y} * w; i < std::size_t{y + 1} * w; ++i) {
        double sum = 0;
        for (int k = 0; k < 12; ++k) {
          x ^= x << 13;
          x ^= x >> 7;
          x ^= x << 17;
          // The top 24 bits give a uniform number strictly between 0 and 1. Twelve of them have
          // mean 6 and variance 1, so the sum minus 6 is close to a standard normal value.
          sum += (static_cast<double>(x >> 40) + 0.5) * 0x1p-24;
        }
        const float noise = static_cast<float>(sum - 6.0) * g;
        // All three channels get the same offset, which makes the grain vary in brightness rather
        // than in colour.
        for (int c = 0; c < 3; ++c) work[i * 3 + c] = std::clamp(work[i * 3 + c] + noise, 0.0F, 1.0F);
      }
    }
  }

  const float r = slider(params, "noise") / 100.0F;
  if (r > 0) {
    // The filter writes into `work`, so the neighbours must come from an unfiltered copy.
    const std::vector<float> source = work;
    for (std::uint32_t y = 0; y < h; ++y) {
      QV_TRY(step(job));
      for (std::uint32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
          std::array<float, 9> v{};
          int k = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            // Neighbours beyond the border repeat the edge pixel, so there are nine samples
            // everywhere.
            const std::uint32_t sy = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{y} + dy, 0, h - 1));
            for (int dx = -1; dx <= 1; ++dx) {
              const std::uint32_t sx =
                  static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{x} + dx, 0, w - 1));
              v[static_cast<std::size_t>(k++)] = source[(std::size_t{sy} * w + sx) * 3 + c];
            }
          }
          // Element 4 of nine is the median. strong_order ranks NaN too, which keeps the
          // comparison valid for nth_element.
          std::nth_element(v.begin(), v.begin() + 4, v.end(),
                           [](float a, float b) { return std::strong_order(a, b) < 0; });
          float& out = work[(std::size_t{y} * w + x) * 3 + c];
          // Moves the pixel towards the median by r: 0.8 with median 0.4 and r = 0.5 becomes 0.6.
          out += (v[4] - out) * r;
        }
      }
    }
  }

  for (std::uint32_t y = 0; y < h; ++y) {
    QV_TRY(step(job));
    for (std::size_t i = std::size_t{y} * w; i < std::size_t{y + 1} * w; ++i) {
      // Only the colours are written; the fourth float of each pixel, the alpha, stays as
      // converted.
      for (int c = 0; c < 3; ++c) copy[i * 4 + c] = encode_srgb(std::clamp(work[i * 3 + c], 0.0F, 1.0F));
    }
  }
  work = {};
  return core::convert_layout(rgba, output_layout(image.layout));
}

}  // namespace quorvanta::engines::imagetools
