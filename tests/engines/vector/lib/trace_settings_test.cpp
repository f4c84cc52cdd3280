// The tracing parameters: presets, the parser of each key, the automatic
// preset, the pixel budget and the flattening onto white.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/vector/lib/raster_trace.h"

namespace quorvanta::engines::vector {
namespace {

using trace::ColorMode;
using trace::Hierarchical;
using trace::PathMode;

TEST(TraceSettings, PresetsGiveTheirRows) {
  // The columns that a preset can change; the remaining settings have fixed values and are checked
  // in the loop.
  struct Row {
    const char* preset;
    std::uint64_t speckle;
    std::int32_t precision, difference, corner;
    ColorMode color;
    PathMode mode;
  };
  const Row rows[] = {
      {"photo", 10, 8, 48, 180, ColorMode::Color, PathMode::Spline},
      {"poster", 4, 8, 16, 60, ColorMode::Color, PathMode::Spline},
      {"line_art", 4, 6, 16, 60, ColorMode::Binary, PathMode::Spline},
      {"pixel_art", 0, 6, 16, 60, ColorMode::Color, PathMode::Pixels},
      {"auto", 4, 6, 16, 60, ColorMode::Color, PathMode::Spline},
      {"Poster", 4, 6, 16, 60, ColorMode::Color, PathMode::Spline},
  };
  // Without parameters the result is the bare preset. "auto" and "Poster" give the same default
  // row, so names are matched with case and an unknown one is not an error.
  for (const Row& r : rows) {
    const TraceSettings s = build_trace_settings(r.preset, {});
    EXPECT_EQ(s.filter_speckle, r.speckle) << r.preset;
    EXPECT_EQ(s.color_precision, r.precision) << r.preset;
    EXPECT_EQ(s.layer_difference, r.difference) << r.preset;
    EXPECT_EQ(s.corner_threshold, r.corner) << r.preset;
    EXPECT_EQ(s.color_mode, r.color) << r.preset;
    EXPECT_EQ(s.mode, r.mode) << r.preset;
    // From here on the values are the same for all presets.
    EXPECT_EQ(s.hierarchical, Hierarchical::Stacked) << r.preset;
    EXPECT_EQ(s.length_threshold, 4.0);
    EXPECT_EQ(s.splice_threshold, 45);
    EXPECT_EQ(s.max_iterations, 10u);
    EXPECT_EQ(s.path_precision, 2u);
  }
}

TEST(TraceSettings, KeysSaturateTruncateAndIgnoreOtherKinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each number breaks its target type in another way: negative for unsigned, a fraction, too
  // large, or not a number. length_threshold gets an integer where a float is stored, and that is
  // accepted.
  core::ParamMap params = {
      {"color_mode", core::ParamValue::of_choice("binary")},
      {"hierarchical", core::ParamValue::of_choice("cutout")},
      {"mode", core::ParamValue::of_choice("polygon")},
      {"filter_speckle", core::ParamValue::of_float(-3)},
      {"color_precision", core::ParamValue::of_float(5.9)},
      {"layer_difference", core::ParamValue::of_float(1e12)},
      {"corner_threshold", core::ParamValue::of_float(nan)},
      {"length_threshold", core::ParamValue::of_int(7)},
      {"splice_threshold", core::ParamValue::of_float(-7.8)},
      {"max_iterations", core::ParamValue::of_float(1e30)},
      {"path_precision", core::ParamValue::of_float(-1)},
  };
  // The photo preset differs from the expected results (Color, Spline, 10, 8, 48 and 180), so a
  // key that was ignored would show.
  TraceSettings s = build_trace_settings("photo", params);
  EXPECT_EQ(s.color_mode, ColorMode::Binary);
  EXPECT_EQ(s.hierarchical, Hierarchical::Cutout);
  EXPECT_EQ(s.mode, PathMode::Polygon);
  EXPECT_EQ(s.filter_speckle, 0u);
  EXPECT_EQ(s.color_precision, 5);
  // 1e12 does not fit in 32 bits and stops at the largest value instead of wrapping.
  EXPECT_EQ(s.layer_difference, std::numeric_limits<std::int32_t>::max());
  // NaN is still a float, so it counts as given and becomes 0; the 180 of the preset is not kept.
  EXPECT_EQ(s.corner_threshold, 0);
  EXPECT_EQ(s.length_threshold, 7.0);
  // Cut toward zero: -7.8 gives -7, where rounding down would give -8.
  EXPECT_EQ(s.splice_threshold, -7);
  EXPECT_EQ(s.max_iterations, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.path_precision, 0u);

  // Values of another kind keep the preset's (or the fixed default).
  params = {{"color_mode", core::ParamValue::of_int(1)},
            {"mode", core::ParamValue::of_bool(true)},
            {"filter_speckle", core::ParamValue::of_choice("9")},
            {"hierarchical", core::ParamValue::of_choice("stacked")},
            {"path_precision", core::ParamValue::of_float(nan)}};
  s = build_trace_settings("line_art", params);
  EXPECT_EQ(s.color_mode, ColorMode::Binary);
  EXPECT_EQ(s.mode, PathMode::Spline);
  // The choice "9" is text and is not read as a number, so line_art keeps its 4.
  EXPECT_EQ(s.filter_speckle, 4u);
  // NaN again gives 0, not the fixed default of 2.
  EXPECT_EQ(s.path_precision, 0u);
  EXPECT_EQ(build_trace_settings("poster", {{"color_mode", core::ParamValue::of_choice("colour")}}).color_mode,
            ColorMode::Color);
  // An unknown word is not treated like a value of another kind: it selects Spline and overrides
  // the Pixels of the preset.
  EXPECT_EQ(build_trace_settings("pixel_art", {{"mode", core::ParamValue::of_choice("curves")}}).mode, PathMode::Spline);
}

// Paints square tiles that cycle through the given number of opaque colours, so colour count,
// image size and likeness of neighbours can be varied separately.
core::PixelImage tiles(std::uint32_t width, std::uint32_t height, std::uint32_t colours, std::uint32_t tile) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Numbers the tiles row by row. With width 200 and tile 50 a row counts 5, so the second row
      // starts at 5 % 2 = 1 and two colours form a checkerboard.
      const std::uint32_t k = ((y / tile) * (width / tile + 1) + x / tile) % colours;
      std::uint8_t* p = &image.bytes()[(std::size_t{y} * width + x) * 4];
      // Gives each k below 20 its own colour within a byte: k = 7 makes 100, 70, 84, and k = 19
      // makes 180, 190, 228.
      p[0] = static_cast<std::uint8_t>(40 * (k % 5) + 20);
      p[1] = static_cast<std::uint8_t>(60 * (k / 5) + 10);
      p[2] = static_cast<std::uint8_t>(k * 12);
      p[3] = 255;
    }
  }
  return image;
}

TEST(TraceSettings, AutomaticPresetFollowsColoursSizeAndNeighbours) {
  // Two colours are enough for line art.
  EXPECT_EQ(choose_auto_preset(tiles(200, 100, 2, 50)), "line_art");
  EXPECT_EQ(choose_auto_preset(tiles(64, 64, 20, 8)), "pixel_art");
  // With 20 colours, 256 by 256 still counts as pixel art, while 300 by 300 below does not.
  EXPECT_EQ(choose_auto_preset(tiles(256, 256, 20, 8)), "pixel_art");
  // The same colours on a larger image: large tiles keep neighbours alike,
  // one-pixel tiles make them differ.
  EXPECT_EQ(choose_auto_preset(tiles(300, 300, 20, 60)), "poster");
  EXPECT_EQ(choose_auto_preset(tiles(300, 300, 20, 1)), "photo");
  core::PixelImage noise = core::PixelImage::blank(core::PixelLayout::Rgba8, 40, 40);
  // The pattern repeats after 251 pixels and so yields 251 colours. The image is smaller than the
  // pixel art above, so here the number of colours decides.
  for (std::size_t i = 0; i < noise.bytes().size(); ++i) noise.bytes()[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  EXPECT_EQ(choose_auto_preset(noise), "photo");
}

TEST(TraceSettings, PixelBudgetDownscalesToFit) {
  struct Case {
    std::uint32_t w, h;
    double budget;
    std::uint32_t tw, th;
  };
  // Both sides shrink by the square root of budget / pixels and are cut to whole numbers:
  // 4000x3000 has 12e6 pixels, the factor is 0.577, and 2309.4 by 1732.05 becomes 2309 by 1732. An
  // image exactly at its budget stays as it is. 4000000x2 would get a height of 0.35, which is
  // raised to 1, so a very thin image may keep more pixels than the budget.
  for (const Case c : {Case{4000, 3000, 4e6, 2309, 1732}, Case{2000, 2000, 4e6, 2000, 2000},
                       Case{6000, 4000, 4e6, 2449, 1632}, Case{6000, 4000, 16e6, 4898, 3265}, Case{4000, 4000, 16e6, 4000, 4000},
                       Case{100000, 1, 250000, 100000, 1}, Case{4'000'000, 2, 250000, 707106, 1}}) {
    const TracedSize size = traced_size(c.w, c.h, c.budget);
    EXPECT_EQ(size.width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.th) << c.w << "x" << c.h;
  }
}

TEST(TraceSettings, BinaryFlatteningPutsPixelsOnWhite) {
  // A clear pixel, a half-clear one and an opaque one. For alpha 128 the channel 100 becomes (100
  // * 128 + 255 * 127) / 255 = 177.2, cut to 177. Alpha ends at 255 everywhere.
  std::vector<std::uint8_t> px = {0, 0, 0, 0, 0, 100, 200, 128, 10, 20, 30, 255};
  flatten_onto_white(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 255, 255, 255, 127, 177, 227, 255, 10, 20, 30, 255}));
}

}  // namespace
}  // namespace quorvanta::engines::vector
