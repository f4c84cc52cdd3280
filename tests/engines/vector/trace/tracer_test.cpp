/*
 * Traces generated images and checks the outcome at three levels: the pixel-edge loops of the
 * first phase, the fitted paths and the SVG text. Most tests change one setting and compare counts
 * of paths, segments or colours between runs, so they pin the direction of an effect rather than
 * exact shapes. Where the picture itself matters, coverage paints the paths back onto pixel
 * centres and compares them with the source. The remaining tests cover refused settings,
 * cancellation through the stop flag, the order of progress reports and identical output on every
 * run.
 */
#include <algorithm>
#include <cctype>
#include <set>
#include <thread>

#include "trace_support.h"

namespace quorvanta::vector::trace {
namespace {

using testing::Image;
using testing::trace_ok;

// The texts of every d attribute.
std::string all_path_data(const std::string& svg) {
  std::string d;
  // The leading space keeps attributes that merely end in d, such as id, from matching. The marker
  // is four characters long, so the value starts at at + 4.
  for (std::size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
    const std::size_t end = svg.find('"', at + 4);
    // The line break keeps the last number of one path from running into the first of the next.
    d += svg.substr(at + 4, end - at - 4) + "\n";
  }
  return d;
}

// The command letters in path data, and the decimals of its numbers.
std::set<char> commands_of(const std::string& d) {
  std::set<char> set;
  for (char c : d)
    if (std::isalpha(static_cast<unsigned char>(c))) set.insert(c);
  return set;
}
std::set<std::size_t> decimals_of(const std::string& d) {
  std::set<std::size_t> set;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // Each decimal point gives one entry, the number of digits behind it: "3.12" adds 2. Whole
    // numbers add nothing, so an empty set means that the data holds no fractions.
    if (d[i] != '.') continue;
    std::size_t n = 0;
    while (i + 1 + n < d.size() && std::isdigit(static_cast<unsigned char>(d[i + 1 + n]))) ++n;
    set.insert(n);
  }
  return set;
}

std::size_t segment_count(const std::vector<TracedPath>& paths) {
  std::size_t n = 0;
  for (const auto& p : paths)
    for (const auto& o : p.outlines) n += o.segments.size();
  return n;
}

std::size_t curve_count(const std::vector<TracedPath>& paths) {
  std::size_t n = 0;
  for (const auto& p : paths)
    for (const auto& o : p.outlines)
      for (const auto& s : o.segments) n += s.cubic ? 1 : 0;
  return n;
}

std::set<std::uint32_t> colours_of(const std::vector<TracedPath>& paths) {
  std::set<std::uint32_t> set;
  // Packs the colour as 0xRRGGBB, so that equal colours fall together in the set.
  for (const auto& p : paths) set.insert(std::uint32_t{p.color.r} << 16 | std::uint32_t{p.color.g} << 8 | p.color.b);
  return set;
}

// Per pixel centre: how many paths cover it, and the colour of the last one.
struct Coverage {
  std::vector<int> count;
  std::vector<Rgb> top;
};
// Sampling at pixel centres keeps the points off the pixel edges that outlines run along. A path
// counts once per pixel whatever its winding number, and later paths replace the colour, as they
// would when painted. The outlines must be straight, so callers trace in Pixels mode.
Coverage coverage(const std::vector<TracedPath>& paths, std::uint32_t w, std::uint32_t h) {
  Coverage c{std::vector<int>(std::size_t{w} * h, 0), std::vector<Rgb>(std::size_t{w} * h)};
  for (const auto& p : paths)
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (testing::winding(p, x + 0.5, y + 0.5) != 0) {
          ++c.count[std::size_t{y} * w + x];
          c.top[std::size_t{y} * w + x] = p.color;
        }
  return c;
}

// Red grows with x and green with y, so at 64 by 64 each pixel has a colour of its own. Both sides
// must be at least 2, since the divisors are w - 1 and h - 1.
Image gradient(std::uint32_t w, std::uint32_t h) {
  Image img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      img.set(x, y, {static_cast<std::uint8_t>(x * 255 / (w - 1)), static_cast<std::uint8_t>(y * 255 / (h - 1)), 128});
  return img;
}

TEST(TraceSettingsTable, SpeckleFilterRemovesSmallPatches) {
  Image img(64, 64);
  img.rect(10, 10, 50, 50, {200, 30, 30});
  std::uint32_t state = 11;
  for (int i = 0; i < 40; ++i) {
    // Positions end at 61, so the largest patch, 2 wide and 3 high, still fits into the 64 pixels.
    const std::uint32_t x = testing::next_random(state) % 62, y = testing::next_random(state) % 62;
    img.rect(x, y, x + 1 + i % 2, y + 1 + i % 3, {20, 20, 200});
  }
  TraceSettings s;
  std::vector<std::size_t> counts;
  for (std::uint64_t speckle : {0, 2, 4}) {
    s.filter_speckle = speckle;
    counts.push_back(trace_ok(img, s).paths.size());
  }
  EXPECT_GT(counts[0], counts[1]);
  EXPECT_GT(counts[1], counts[2]);
  EXPECT_EQ(counts[2], 2u);  // the background and the square
}

TEST(TraceSettingsTable, LowerColourPrecisionGivesFewerColours) {
  const Image img = gradient(64, 64);
  TraceSettings s;
  // Merging by colour distance and by size are both switched off, so the precision alone decides
  // how many colours remain.
  s.layer_difference = 0;
  s.filter_speckle = 0;
  s.mode = PathMode::Pixels;
  std::vector<std::size_t> colours;
  for (int precision : {6, 4, 2}) {
    s.color_precision = precision;
    colours.push_back(colours_of(trace_ok(img, s).paths).size());
  }
  EXPECT_GT(colours[0], colours[1]);
  EXPECT_GT(colours[1], colours[2]);
  // Two bits leave four levels of red and four of green, 16 pairs, while blue is the same
  // everywhere.
  EXPECT_LE(colours[2], 16u);  // two bits of red and green
}

TEST(TraceSettingsTable, LargerLayerDifferenceMergesColours) {
  const Image img = gradient(64, 64);
  TraceSettings s;
  // Full precision keeps all source colours apart, so any merging comes from the layer difference.
  s.color_precision = 8;
  s.filter_speckle = 0;
  s.mode = PathMode::Pixels;
  std::vector<std::size_t> colours;
  for (int difference : {0, 16, 64}) {
    s.layer_difference = difference;
    colours.push_back(colours_of(trace_ok(img, s).paths).size());
  }
  EXPECT_GT(colours[0], colours[1]);
  EXPECT_GT(colours[1], colours[2]);
}

TEST(TraceSettingsTable, CutoutLayersDoNotOverlapAndStackedLayersDo) {
  const Image img = testing::poster(96, 72);
  for (auto layering : {Hierarchical::Cutout, Hierarchical::Stacked}) {
    TraceSettings s = testing::settings_for(PathMode::Pixels);
    s.hierarchical = layering;
    const auto traced = trace_ok(img, s);
    const Coverage c = coverage(traced.paths, img.width, img.height);
    const int most = *std::max_element(c.count.begin(), c.count.end());
    const int least = *std::min_element(c.count.begin(), c.count.end());
    // No pixel is left uncovered in either layering, so neighbouring patches leave no gaps.
    EXPECT_EQ(least, 1);
    if (layering == Hierarchical::Cutout) {
      // Cutout patches carry holes where others lie, so each pixel belongs to exactly one path.
      EXPECT_EQ(most, 1);
    } else {
      EXPECT_GE(most, 3);  // the small disc lies on the large disc on the background
      // Stacked patches are drawn whole, without holes, and the later ones cover them.
      for (const auto& p : traced.paths) EXPECT_EQ(p.outlines.size(), 1u);
    }
    // What shows on top is the source colour everywhere.
    for (std::uint32_t y = 0; y < img.height; ++y)
      for (std::uint32_t x = 0; x < img.width; ++x) ASSERT_EQ(c.top[y * img.width + x], img.at(x, y)) << x << "," << y;
  }
}

TEST(TraceSettingsTable, PixelArtKeepsEveryPixelInPixelsMode) {
  const Image img = testing::pixel_art();
  const auto traced = trace_ok(img, testing::settings_for(PathMode::Pixels));
  const Coverage c = coverage(traced.paths, 16, 16);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) ASSERT_EQ(c.top[y * 16 + x], img.at(x, y)) << x << "," << y;
  // Corners lie on the pixel grid, so any decimal would mean that a point had moved.
  EXPECT_TRUE(decimals_of(all_path_data(traced.svg)).empty()) << "pixel edges are whole numbers";
}

TEST(TraceSettingsTable, PolygonHoldsOnlyStraightSegments) {
  Image img(80, 80);
  img.disc(40, 40, 30, {0, 0, 0});
  const auto pixels = trace_ok(img, testing::settings_for(PathMode::Pixels));
  const auto polygon = trace_ok(img, testing::settings_for(PathMode::Polygon));
  const auto spline = trace_ok(img, testing::settings_for(PathMode::Spline));
  EXPECT_EQ(curve_count(polygon.paths), 0u);
  EXPECT_EQ(commands_of(all_path_data(polygon.svg)), (std::set<char>{'M', 'L', 'Z'}));
  // The pixel outline of a disc is a staircase; the polygon has to replace it with less than half
  // as many segments.
  EXPECT_LT(segment_count(polygon.paths), segment_count(pixels.paths) / 2);
  EXPECT_GT(curve_count(spline.paths), 0u);
}

TEST(TraceSettingsTable, CurveSettingsActAsNamed) {
  // A large disc, a small disc and a bar: round shapes of two sizes and four sharp corners, so
  // that each curve setting below has something to act on.
  Image img(120, 60);
  img.disc(30, 30, 24, {0, 0, 0});
  img.disc(90, 30, 4, {0, 0, 0});
  img.rect(70, 45, 115, 58, {0, 0, 0});
  TraceSettings s = testing::settings_for(PathMode::Spline, ColorMode::Binary);
  s.corner_threshold = 0;  // every vertex is a corner: no curves
  EXPECT_EQ(curve_count(trace_ok(img, s).paths), 0u);
  s.corner_threshold = 60;
  const std::size_t at60 = curve_count(trace_ok(img, s).paths);
  EXPECT_GT(at60, 0u);
  s.corner_threshold = 180;  // the bar's corners round off too
  // The discs are already curved at 60, so the additional curves show that more vertices are now
  // treated as smooth.
  EXPECT_GT(curve_count(trace_ok(img, s).paths), at60);

  // The settings start afresh for each group of checks, so the corner threshold changed above
  // cannot influence the splice comparison.
  s = testing::settings_for(PathMode::Spline, ColorMode::Binary);
  s.splice_threshold = 20;
  const std::size_t fine = segment_count(trace_ok(img, s).paths);
  s.splice_threshold = 120;
  // A higher splice threshold lets a curve run further before it is cut, which leaves fewer
  // segments.
  EXPECT_LT(segment_count(trace_ok(img, s).paths), fine);

  s = testing::settings_for(PathMode::Spline, ColorMode::Binary);
  s.length_threshold = 3.5;
  const std::size_t short_curves = curve_count(trace_ok(img, s).paths);
  s.length_threshold = 10;
  EXPECT_LT(curve_count(trace_ok(img, s).paths), short_curves) << "short stretches stay straight";
}

TEST(TraceSettingsTable, PathPrecisionSetsTheDecimals) {
  Image img(60, 60);
  img.disc(30, 30, 20, {0, 0, 0});
  TraceSettings s = testing::settings_for(PathMode::Spline, ColorMode::Binary);
  s.path_precision = 0;
  const auto whole = trace_ok(img, s);
  EXPECT_TRUE(decimals_of(all_path_data(whole.svg)).empty());
  s.path_precision = 3;
  const auto three = trace_ok(img, s);
  const auto decimals = decimals_of(all_path_data(three.svg));
  EXPECT_TRUE(decimals.contains(3));
  // Three is the upper limit and not a fixed width, so numbers with fewer decimals are allowed
  // beside those with three.
  EXPECT_LE(*decimals.rbegin(), 3u);
}

TEST(TraceSettingsTable, BinaryModeDrawsTheDarkPixelsInBlack) {
  Image img(40, 40, {250, 250, 250});
  img.rect(5, 5, 20, 20, {90, 20, 20});
  // This grey is darker than the background but still counts as light, so it must not appear in
  // the result.
  img.rect(25, 25, 35, 35, {200, 200, 200});
  const auto traced = trace_ok(img, testing::settings_for(PathMode::Pixels, ColorMode::Binary));
  ASSERT_EQ(traced.paths.size(), 1u);
  // The dark patch was a reddish brown; in binary mode it comes out as pure black.
  EXPECT_EQ(traced.paths[0].color, (Rgb{0, 0, 0}));
  // The limits of rect are exclusive, so pixels 5 to 19 give edges at 5 and 20. The loop runs
  // clockwise from the top left, and its last edge is written as Z.
  EXPECT_NE(traced.svg.find("M5 5 L20 5 L20 20 L5 20 Z"), std::string::npos) << traced.svg;
}

TEST(TraceSettingsTable, ConfigureRefusesWhatItCannotHonour) {
  struct Case {
    TraceSettings settings;
    const char* text;
  };
  std::vector<Case> cases;
  // Each case starts from the default settings and changes one field, so the message can only come
  // from that field.
  auto with = [](auto change) {
    TraceSettings s;
    change(s);
    return s;
  };
  cases.push_back({with([](TraceSettings& s) { s.color_precision = 0; }), "unsupported: color_precision must be 1 to 8"});
  cases.push_back({with([](TraceSettings& s) { s.color_precision = 9; }), "unsupported: color_precision must be 1 to 8"});
  cases.push_back({with([](TraceSettings& s) { s.layer_difference = -1; }), "unsupported: layer_difference must be 0 to 255"});
  cases.push_back({with([](TraceSettings& s) { s.corner_threshold = 181; }), "unsupported: corner_threshold must be 0 to 180"});
  cases.push_back({with([](TraceSettings& s) { s.splice_threshold = -5; }), "unsupported: splice_threshold must be 0 to 180"});
  // NaN compares false with everything, so a plain test for values below 0 would let it through.
  cases.push_back({with([](TraceSettings& s) { s.length_threshold = std::nan(""); }),
                   "unsupported: length_threshold must be a finite number not below 0"});
  cases.push_back({with([](TraceSettings& s) { s.max_iterations = 0; }), "unsupported: max_iterations must be 1 to 1000"});
  cases.push_back({with([](TraceSettings& s) { s.path_precision = 17; }), "unsupported: path_precision must be 0 to 16"});
  for (const Case& c : cases) {
    auto tracer = configure(c.settings);
    ASSERT_FALSE(tracer) << c.text;
    EXPECT_EQ(tracer.error().detail, c.text);
    EXPECT_EQ(tracer.error().kind, core::ErrorKind::InvalidOptions);
  }
}

// The first phase's pixel-edge loops of small drawings ('#' dark), binary
// mode without speckle filtering: outer loops clockwise from their top left
// corner, holes the other way, a vertex where a patch touches itself
// diagonally turning clockwise, patches that touch only diagonally apart.
TEST(TraceLayersOutlines, FollowThePixelEdges) {
  struct Case {
    std::vector<std::string> rows;
    std::string loops;
  };
  // In the third drawing the light middle pixel touches the outside at the corner (2, 1), so there
  // is no hole: a single loop passes that point twice. In the fourth, two dark pixels share only a
  // corner and form two regions. The fifth has two holes, listed from the top.
  const Case cases[] = {
      {{"....", ".##.", "...."}, "1 1,3 1,3 2,1 2\n"},
      {{".....", ".###.", ".#.#.", ".###.", "....."}, "1 1,4 1,4 4,1 4;2 2,2 3,3 3,3 2\n"},
      {{"##.", "#.#", "###"}, "0 0,2 0,2 1,1 1,1 2,2 2,2 1,3 1,3 3,0 3\n"},
      {{"#.", ".#"}, "0 0,1 0,1 1,0 1\n1 1,2 1,2 2,1 2\n"},
      {{"###", "#.#", "###", "#.#", "###"}, "0 0,3 0,3 5,0 5;1 1,1 2,2 2,2 1;1 3,1 4,2 4,2 3\n"},
  };
  for (const Case& c : cases) {
    // The first row sets the width, so all rows of a case must be equally long. Everything not
    // marked stays white.
    Image img(static_cast<std::uint32_t>(c.rows[0].size()), static_cast<std::uint32_t>(c.rows.size()));
    for (std::uint32_t y = 0; y < img.height; ++y)
      for (std::uint32_t x = 0; x < img.width; ++x)
        if (c.rows[y][x] == '#') img.set(x, y, {0, 0, 0});
    TraceSettings s = testing::settings_for(PathMode::Pixels, ColorMode::Binary);
    std::atomic<bool> stop{false};
    auto tracer = configure(s);
    ASSERT_TRUE(tracer);
    auto layers = trace_layers(*tracer, img.rgba, img.width, img.height, stop, {});
    ASSERT_TRUE(layers);
    std::string text;
    for (const TracedRegion& region : layers->regions) {
      for (std::size_t l = 0; l < region.loops.size(); ++l) {
        // In the text a comma separates vertices, a semicolon loops and a line break regions. The
        // outer loop comes first and its holes follow.
        if (l > 0) text += ';';
        for (std::size_t i = 0; i < region.loops[l].size(); ++i) {
          if (i > 0) text += ',';
          text += std::to_string(region.loops[l][i].x) + " " + std::to_string(region.loops[l][i].y);
        }
      }
      text += '\n';
    }
    EXPECT_EQ(text, c.loops) << c.rows[0];
  }
}

TEST(TraceFailures, EmptyImage) {
  std::atomic<bool> stop{false};
  auto tracer = configure({});
  ASSERT_TRUE(tracer);
  // Either side being zero is enough for the refusal, so each is tried with the other at 10.
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
    auto layers = trace_layers(*tracer, {}, w, h, stop, {});
    ASSERT_FALSE(layers);
    EXPECT_EQ(layers.error().detail, "input image is empty");
  }
}

TEST(TraceFailures, TransparencyNeedsAnUnusedKeyColour) {
  const auto candidates = key_color_candidates();
  // One pixel for each candidate key colour and a last one that is transparent. With every
  // candidate in use, no key is left to stand for transparency.
  Image img(static_cast<std::uint32_t>(candidates.size()) + 1, 1);
  for (std::uint32_t i = 0; i < candidates.size(); ++i) img.set(i, 0, candidates[i]);
  img.set(img.width - 1, 0, {0, 0, 0}, 0);
  std::atomic<bool> stop{false};
  auto tracer = configure(testing::settings_for(PathMode::Pixels));
  auto layers = trace_layers(*tracer, img.rgba, img.width, img.height, stop, {});
  ASSERT_FALSE(layers);
  EXPECT_EQ(layers.error().detail, "unable to find an unused color in image to use as key");

  // One candidate free: the transparent pixel is keyed and left undrawn.
  img.set(0, 0, {1, 2, 3});
  const auto traced = trace_ok(img, testing::settings_for(PathMode::Pixels));
  const Coverage c = coverage(traced.paths, img.width, 1);
  // The keyed pixel must not be drawn in the key colour, so no path may cover it.
  EXPECT_EQ(c.count.back(), 0);
  // Every other pixel is covered exactly once, so the key took nothing else with it.
  EXPECT_EQ(std::count(c.count.begin(), c.count.end(), 1), static_cast<long>(img.width) - 1);
  // Without transparency the same colours trace fine.
  img.set(img.width - 1, 0, candidates[0]);
  // Pixel 0 was recoloured above, so candidates[0] now appears once, at the end. All colours
  // differ, and each pixel becomes a path of its own.
  EXPECT_EQ(trace_ok(img, testing::settings_for(PathMode::Pixels)).paths.size(), img.width);
}

TEST(TraceFailures, TransparentHolesStayOpenInStackedMode) {
  Image img(30, 30, {200, 0, 0});
  for (std::uint32_t y = 10; y < 20; ++y)
    for (std::uint32_t x = 10; x < 20; ++x) img.set(x, y, {0, 0, 0}, 0);
  const auto traced = trace_ok(img, testing::settings_for(PathMode::Pixels));
  const Coverage c = coverage(traced.paths, 30, 30);
  // The middle of the transparent square. Were the surrounding red patch drawn without its hole,
  // the count here would be 1.
  EXPECT_EQ(c.count[15 * 30 + 15], 0);
  EXPECT_EQ(c.count[5 * 30 + 5], 1);
}

// The stop flag, set from the progress callback, ends every phase before it
// reports again.
TEST(TraceStop, EndsThePhaseWithinOneRow) {
  const Image img = testing::photo(64, 48);
  // Phases 0 to 2 belong to trace_layers. With 3 its callback does not set the flag, so the layers
  // succeed and the stop falls into fit_paths instead.
  for (int stop_phase : {0, 1, 2, 3}) {
    std::atomic<bool> stop{false};
    int after_stop = 0;
    const TraceSettings settings;
    auto tracer = configure(settings);
    ASSERT_TRUE(tracer);
    auto layers = trace_layers(*tracer, img.rgba, img.width, img.height, stop, [&](int phase, double f) {
      // The flag is tested before it is set, so the call that sets it is not counted and any later
      // call is.
      if (stop) ++after_stop;
      // Waiting for a fraction above 0 places the stop inside the phase, after some work has been
      // done, and not at its first report.
      if (phase == stop_phase && f > 0) stop = true;
    });
    if (stop_phase < 3) {
      ASSERT_FALSE(layers) << stop_phase;
      EXPECT_EQ(layers.error().detail, "conversion cancelled");
      EXPECT_EQ(after_stop, 0);
      continue;
    }
    ASSERT_TRUE(layers);
    // This callback receives a fraction alone, since fitting is a single phase.
    auto paths = fit_paths(*layers, settings, stop, [&](double f) {
      if (stop) ++after_stop;
      if (f > 0) stop = true;
    });
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error().detail, "conversion cancelled");
    EXPECT_EQ(after_stop, 0);
  }
}

// While speckles merge the fraction stands still; it is reported again, so a
// stop set from the callback there ends the trace before its outlines.
TEST(TraceStop, IsHeardWhileSpecklesMerge) {
  Image img(64, 48, {255, 255, 255});
  // A checkerboard: each black pixel meets other black ones only at its corners, which leaves a
  // great many tiny patches to merge.
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = (y & 1); x < img.width; x += 2) img.set(x, y, {0, 0, 0});
  std::atomic<bool> stop{false};
  const TraceSettings settings;
  auto tracer = configure(settings);
  ASSERT_TRUE(tracer);
  double last = -1;
  bool outlines = false;
  auto layers = trace_layers(*tracer, img.rgba, img.width, img.height, stop, [&](int phase, double f) {
    if (phase == 2) outlines = true;
    // The same fraction twice in a row during phase 1 is the standstill that the test waits for.
    // The variable starts at -1, which no progress fraction equals.
    if (phase == 1 && f == last) stop = true;
    last = f;
  });
  ASSERT_FALSE(layers);
  EXPECT_EQ(layers.error().detail, "conversion cancelled");
  // The next phase must not have reported, which shows that the stop took effect during the
  // merging itself.
  EXPECT_FALSE(outlines);
}

TEST(TraceProgress, EachPhaseRisesToItsEnd) {
  const Image img = testing::poster(80, 60);
  std::atomic<bool> stop{false};
  const TraceSettings settings;
  auto tracer = configure(settings);
  std::vector<std::vector<double>> seen(3);
  auto layers = trace_layers(*tracer, img.rgba, img.width, img.height, stop, [&](int phase, double f) {
    // A failed ASSERT returns from the callback here, before the phase is used as an index into
    // the three lists.
    ASSERT_GE(phase, 0);
    ASSERT_LE(phase, 2);
    seen[static_cast<std::size_t>(phase)].push_back(f);
  });
  ASSERT_TRUE(layers);
  std::vector<double> fit;
  ASSERT_TRUE(fit_paths(*layers, settings, stop, [&](double f) { fit.push_back(f); }));
  seen.push_back(fit);
  for (const auto& fractions : seen) {
    ASSERT_FALSE(fractions.empty());
    // Equal neighbours are allowed, since a fraction may be reported again while work goes on.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // The last report has to be exactly 1.0, so a rounded sum just below it would fail.
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_GE(fractions.front(), 0.0);
  }
}

TEST(TraceOutput, SameBytesOnEveryRunAndThread) {
  // Grain gives many small patches and near ties, where a result that depends on memory layout or
  // on iteration order would show.
  const Image img = testing::photo(90, 70);
  TraceSettings s;
  s.filter_speckle = 10;
  s.color_precision = 8;
  s.layer_difference = 48;
  s.corner_threshold = 180;
  const std::string first = trace_ok(img, s).svg;
  std::string other;
  // The thread is joined at once, so the two traces do not overlap and other is complete before it
  // is read.
  std::thread([&] { other = trace_ok(img, s).svg; }).join();
  EXPECT_EQ(first, other);
  // Guards against a hollow success: two failed traces would both give an empty string and compare
  // equal.
  EXPECT_GT(first.size(), 1000u);
}

TEST(TraceOutput, PathsStayInsideTheImage) {
  const Image images[] = {testing::photo(50, 40), testing::poster(64, 48), testing::drawing(64, 48)};
  for (const Image& img : images)
    for (auto mode : {PathMode::Pixels, PathMode::Polygon, PathMode::Spline})
      for (auto layering : {Hierarchical::Stacked, Hierarchical::Cutout}) {
        TraceSettings s = testing::settings_for(mode);
        s.hierarchical = layering;
        // The highest corner threshold rounds the most vertices, so curves have the best chance of
        // reaching past the border.
        s.corner_threshold = 180;
        for (const auto& p : trace_ok(img, s).paths)
          for (const auto& o : p.outlines) {
            std::vector<Point> points{o.start};
            // Control points are checked along with the ends. A Bézier curve stays within the hull
            // of its four points, so limits on these points hold for the whole curve.
            for (const auto& seg : o.segments) points.insert(points.end(), {seg.c1, seg.c2, seg.end});
            for (const Point& pt : points) {
              ASSERT_GE(pt.x, 0);
              ASSERT_GE(pt.y, 0);
              ASSERT_LE(pt.x, img.width);
              ASSERT_LE(pt.y, img.height);
            }
          }
      }
}

TEST(TraceOutput, OnePathDocumentHoldsExactlyThatPath) {
  TracedPath path;
  path.color = {255, 16, 1};
  path.precision = 2;
  // A line, a cubic and a closing line back to the start. The closing line has no L of its own in
  // the output: Z stands for it.
  path.outlines.push_back({{1, 2}, {{false, {}, {}, {3.125, 2}}, {true, {3, 3}, {2, 4}, {1, 4}}, {false, {}, {}, {1, 2}}}});
  // The coordinate 3.125 is exactly halfway at two decimals and comes out as 3.12, the even
  // neighbour. Colour channels are padded to two hex digits, so 1 is written as 01.
  EXPECT_EQ(one_path_document(path, 7, 5),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"5\" viewBox=\"0 0 7 5\">"
            "<path d=\"M1 2 L3.12 2 C3 3 2 4 1 4 Z\" fill=\"#ff1001\"/>\n</svg>\n");
  EXPECT_EQ(path.outlines[0].point_count(), 6u);
}

}  // namespace
}  // namespace quorvanta::vector::trace
