// The redaction preview render on synthetic pictures: the working size,
// Solid left alone, Pixelate in blocks, Blur against a Gaussian written
// here, the video editor's per-box blur, brush discs, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "desktop/editor/redaction/redact_render.h"

namespace quorvanta::desktop::editor::redact {
namespace {

// Noise makes filtering visible, since a flat picture would blur or pixelate to itself. The fixed
// seed gives the same bytes on every run, which lets two requests of one size be compared. Alpha
// is 255 throughout, and a side of 0 gives an empty buffer.
std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(rng() & 0xFF);
  return px;
}

// Without a style the region follows the request's style; with one it keeps its own.
RedactRegion box(double x, double y, double w, double h, std::optional<RedactStyle> style = std::nullopt) {
  RedactRegion r;
  r.rect = {x, y, w, h};
  r.style = style;
  return r;
}

// The source size equals the buffer size, so region coordinates are buffer pixels unless the
// render itself reduces the picture.
RedactPreviewRequest request(std::uint32_t w, std::uint32_t h, std::vector<RedactRegion> regions,
                             RedactStyle style = RedactStyle::Solid) {
  RedactPreviewRequest r;
  r.pixels = noise(w, h);
  r.width = w;
  r.height = h;
  r.source_width = w;
  r.source_height = h;
  r.regions = std::move(regions);
  r.style = style;
  return r;
}

struct SizeCase {
  std::uint32_t w, h, out_w, out_h;
};

TEST(RedactRenderPreview, WorksInside768KeepingTheAspect) {
  // The longer side is brought to 768: 500 × 768 / 1000 = 384, and 768 × 768 / 900 = 655.36, which
  // gives 655. A picture of 700 × 700 already fits and isn't enlarged.
  for (const SizeCase& c : {SizeCase{1000, 500, 768, 384}, SizeCase{768, 900, 655, 768}, SizeCase{700, 700, 700, 700}}) {
    auto out = redact_render_preview(request(c.w, c.h, {box(10, 10, 50, 50, RedactStyle::Blur)}));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->width, c.out_w) << c.w << "×" << c.h;
    EXPECT_EQ(out->height, c.out_h) << c.w << "×" << c.h;
    EXPECT_EQ(out->rgba.size(), std::size_t{c.out_w} * c.out_h * 4);
  }
}

TEST(RedactRenderPreview, SolidRegionsLeaveTheBaseImageByteForByte) {
  // One box is Solid by its own style, the other through the request's default, so both ways to
  // Solid are covered.
  RedactPreviewRequest r = request(300, 200, {box(10, 10, 100, 100, RedactStyle::Solid), box(50, 50, 20, 20)});
  const std::vector<std::uint8_t> base = r.pixels;
  auto out = redact_render_preview(r);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->rgba, base);
  // The same unstyled region follows the editor once its style is Blur.
  r.style = RedactStyle::Blur;
  out = redact_render_preview(r);
  ASSERT_TRUE(out);
  EXPECT_NE(out->rgba, base);
}

TEST(RedactRenderPreview, PixelateGivesBlocksOfOneColour) {
  auto out = redact_render_preview(request(400, 300, {box(0, 0, 400, 300, RedactStyle::Pixelate)}));
  ASSERT_TRUE(out);
  // 400 × 300 reduces to 20 × 15 and comes back in 20 × 20 blocks.
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) {
      const std::size_t i = (std::size_t{y} * 400 + x) * 4;
      // Integer division finds the block's top-left pixel: 37,45 is compared with 20,40.
      const std::size_t corner = (std::size_t{y / 20 * 20} * 400 + x / 20 * 20) * 4;
      ASSERT_TRUE(std::equal(out->rgba.begin() + i, out->rgba.begin() + i + 4, out->rgba.begin() + corner))
          << "pixel " << x << "," << y;
    }
  }
}

// A separable Gaussian (radius ⌈3σ⌉, edges clamped) in doubles.
std::vector<double> reference_blur(const std::vector<std::uint8_t>& px, int w, int h, int channel, double sigma) {
  // A sigma of 8 gives a radius of 24, so 49 weights.
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel(2 * radius + 1);
  double sum = 0;
  for (int k = -radius; k <= radius; ++k) sum += kernel[k + radius] = std::exp(-(k * k) / (2 * sigma * sigma));
  // The weights must sum to 1, or the blur would brighten or darken the picture.
  for (double& v : kernel) v /= sum;
  std::vector<double> a(std::size_t(w) * h), b(a.size());
  for (int i = 0; i < w * h; ++i) a[i] = px[std::size_t(i) * 4 + channel];
  // The rows are blurred from a into b and the columns from b back into a. Writing a pass into its
  // own input would feed pixels already blurred into their neighbours.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0;
      for (int k = -radius; k <= radius; ++k) v += kernel[k + radius] * a[y * w + std::clamp(x + k, 0, w - 1)];
      b[y * w + x] = v;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0;
      for (int k = -radius; k <= radius; ++k) v += kernel[k + radius] * b[std::clamp(y + k, 0, h - 1) * w + x];
      a[y * w + x] = v;
    }
  return a;
}

TEST(RedactRenderPreview, BlurFollowsAGaussianOfSigma8InsideAndTouchesNothingOutside) {
  RedactPreviewRequest r = request(120, 90, {box(20, 10, 60, 40, RedactStyle::Blur)});
  for (std::size_t i = 3; i < r.pixels.size(); i += 4) r.pixels[i] = 200;  // outside keeps its alpha
  const std::vector<std::uint8_t> base = r.pixels;
  auto out = redact_render_preview(r);
  ASSERT_TRUE(out);
  std::array<std::vector<double>, 3> expected;
  // The reference blurs the whole picture, so near the box's edge the expected values mix in
  // pixels from outside the box. A blur that saw only the box's own pixels would differ there.
  for (int c = 0; c < 3; ++c) expected[c] = reference_blur(base, 120, 90, c, 8.0);
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 120; ++x) {
      const std::size_t i = (std::size_t(y) * 120 + x) * 4;
      const bool inside = x >= 20 && x < 80 && y >= 10 && y < 50;
      if (!inside) {
        ASSERT_TRUE(std::equal(out->rgba.begin() + i, out->rgba.begin() + i + 4, base.begin() + i)) << x << "," << y;
        continue;
      }
      // The 2 levels of tolerance leave room for rounding to bytes, which the reference in doubles
      // doesn't do.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out->rgba[i + c], expected[c][y * 120 + x], 2.0) << x << "," << y;
      // The input alpha was 200, so 255 shows that blurred pixels come out opaque.
      ASSERT_EQ(out->rgba[i + 3], 255);
    }
  }
}

TEST(RedactRenderPreview, VideoBlurStrengths) {
  // A 100 × 50 box: the shorter side times 0.08, 0.12 and 0.28, never below 4.
  EXPECT_DOUBLE_EQ(redact_box_blur_sigma(100, 50, 0, 1), 4.0);
  EXPECT_DOUBLE_EQ(redact_box_blur_sigma(100, 50, 20, 1), 6.0);
  EXPECT_DOUBLE_EQ(redact_box_blur_sigma(100, 50, 100, 1), 14.0);
  // The scale comes after the floor: 10 × 0.28 = 2.8 is raised to 4, then halved to 2.
  EXPECT_DOUBLE_EQ(redact_box_blur_sigma(10, 10, 100, 0.5), 2.0);
}

TEST(RedactRenderPreview, OverlappingVideoBoxesBlurTheBasePixelsOnce) {
  RedactPreviewRequest both = request(200, 120, {box(10, 10, 100, 60, RedactStyle::Blur), box(60, 30, 100, 60, RedactStyle::Blur)});
  both.per_box_blur = true;
  both.strength = 100;
  RedactPreviewRequest later = both;
  // Only the second box remains. The two results must agree over all of it, including the overlap
  // from 60,30 to 110,70, which holds only if the second box reads the base pixels and not the
  // first box's output.
  later.regions.erase(later.regions.begin());
  auto a = redact_render_preview(both), b = redact_render_preview(later);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  for (int y = 30; y < 90; ++y) {
    for (int x = 60; x < 160; ++x) {
      const std::size_t i = (std::size_t(y) * 200 + x) * 4;
      ASSERT_TRUE(std::equal(a->rgba.begin() + i, a->rgba.begin() + i + 4, b->rgba.begin() + i)) << x << "," << y;
    }
  }
}

TEST(RedactRenderPreview, AOnePointStrokeCoversADiscClippedToThePicture) {
  // The second centre lies 2 pixels from the left edge and 3 from the bottom, so its box runs from
  // x = -8 and down to y = 107, past the picture on both sides.
  for (const RedactPoint centre : {RedactPoint{50, 50}, RedactPoint{2, 97}}) {
    RedactPreviewRequest r = request(100, 100, {});
    // With a transparent input, an alpha of 255 marks exactly the pixels the stroke covered.
    for (std::size_t i = 3; i < r.pixels.size(); i += 4) r.pixels[i] = 0;
    RedactRegion stroke;
    stroke.stroke = RedactStroke{{centre}, 20};
    stroke.rect = {centre.x - 10, centre.y - 10, 20, 20};
    stroke.style = RedactStyle::Blur;
    r.regions = {stroke};
    auto out = redact_render_preview(r);
    ASSERT_TRUE(out);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        // Distance is taken from the pixel's centre. For the centre 50,50 the pixel 59,50 is about
        // 9.5 away and covered, while 60,50 is about 10.5 away and not.
        const double d = std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y);
        const std::uint8_t alpha = out->rgba[(std::size_t(y) * 100 + x) * 4 + 3];
        ASSERT_EQ(alpha, d <= 10 ? 255 : 0) << x << "," << y;
      }
    }
  }
}

TEST(RedactRenderPreview, RefusalsAndEmptyPictures) {
  RedactPreviewRequest canceled = request(50, 50, {box(1, 1, 10, 10, RedactStyle::Blur)});
  canceled.cancel = core::new_cancel_flag();
  // The flag is set before the call, so the render has to notice it without any other thread.
  core::request_cancel(canceled.cancel);
  EXPECT_EQ(redact_render_preview(canceled).error(), kRenderCanceled);

  RedactPreviewRequest short_buffer = request(50, 50, {});
  short_buffer.pixels.resize(50 * 50 * 4 - 1);
  EXPECT_EQ(redact_render_preview(short_buffer).error(), kRenderInvalidPixels);
  RedactPreviewRequest empty_buffer = request(10, 10, {});
  // An empty buffer is refused here because 10 × 10 needs 400 bytes. Below, 0 × 1000 needs none,
  // so the same empty buffer is the right size.
  empty_buffer.pixels.clear();
  EXPECT_EQ(redact_render_preview(empty_buffer).error(), kRenderInvalidPixels);

  // A side of 0 answers an empty image, never a reduction of no pixels.
  RedactPreviewRequest flat = request(0, 1000, {box(0, 0, 10, 10, RedactStyle::Pixelate)});
  flat.pixels.clear();
  auto out = redact_render_preview(flat);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 0u);
  EXPECT_TRUE(out->rgba.empty());
  RedactPreviewRequest no_source = request(20, 20, {box(0, 0, 10, 10, RedactStyle::Blur)});
  // The pixels are complete and only the source width is 0. That too counts as an empty picture
  // and succeeds, instead of being reported as an error.
  no_source.source_width = 0;
  out = redact_render_preview(no_source);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->rgba.empty());
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
