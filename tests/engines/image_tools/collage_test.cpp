// Collage: the layout numbers, placements and the rounded mask, and whole
// runs through the engine (pixel probes, refusals, a source replaced between
// the two passes, progress and cancellation).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/source_probe.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/collage.h"
#include "engines/imagetools/lib.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamMap;
using core::ParamValue;
using testing::TempDir;

std::vector<CollageInput> sized(
    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes) {
  std::vector<CollageInput> out;
  for (auto [w, h] : sizes) out.push_back({w, h, core::PixelLayout::Rgb8, 0});
  return out;
}

// Cells are doubles, so they are compared within a millionth of a pixel. A wrong count ends this
// helper before an index is used, but the calling test goes on.
void expect_cells(const std::vector<CollageCell>& got, const std::vector<CollageCell>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].x, want[i].x, 1e-6);
    EXPECT_NEAR(got[i].y, want[i].y, 1e-6);
    EXPECT_NEAR(got[i].width, want[i].width, 1e-6);
    EXPECT_NEAR(got[i].height, want[i].height, 1e-6);
  }
}

TEST(CollageLayoutTest, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<CollageInput> inputs;
    std::uint32_t w, h;
    double gap;
    const char* layout;
    std::vector<CollageCell> cells;
  };
  // Grid with gap: 230 - 3 x 10 leaves 200, so two columns of 100 at x 10 and 120, and 120 - 2 x
  // 10 leaves one row of 100. Three squares give 2 x 2 cells of 500, and the lone last one moves
  // to (1000 - 500) / 2 = 250. Two images of ratio 1.5 make a row of ratio 3: its height is 1920 /
  // 3 = 640 and its top (1080 - 640) / 2 = 220.
  const Case cases[] = {
      {"grid of two squares",
       sized({{1000, 1000}, {1000, 1000}}),
       1920,
       1080,
       0,
       "grid",
       {{0, 0, 960, 1080}, {960, 0, 960, 1080}}},
      {"three squares, last row centred",
       sized({{1000, 1000}, {1000, 1000}, {1000, 1000}}),
       1000,
       1000,
       0,
       "grid",
       {{0, 0, 500, 500}, {500, 0, 500, 500}, {250, 500, 500, 500}}},
      {"grid gap along the border",
       sized({{100, 100}, {100, 100}}),
       230,
       120,
       10,
       "grid",
       {{10, 10, 100, 100}, {120, 10, 100, 100}}},
      {"rows of ratio 1.5",
       sized({{1500, 1000}, {1500, 1000}}),
       1920,
       1080,
       0,
       "rows",
       {{0, 220, 960, 640}, {960, 220, 960, 640}}},
      // One row would be 9600 high: shrunk uniformly and centred.
      {"tall images shrink",
       sized({{100, 1000}, {100, 1000}}),
       1920,
       1080,
       0,
       "rows",
       {{852, 0, 108, 1080}, {960, 0, 108, 1080}}},
      // Two rows of 192 are nearest to 1080 and are never enlarged.
      {"wide images never grow",
       sized({{1000, 100}, {1000, 100}}),
       1920,
       1080,
       0,
       "rows",
       {{0, 348, 1920, 192}, {0, 540, 1920, 192}}},
  };
  // For the tall images the factor is 1080 / 9600 = 0.1125, so a width of 960 becomes 108 and the
  // pair starts at (1920 - 216) / 2 = 852. The two wide rows reach 384, which leaves 348 above
  // them; a single row would be 96 high.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cells = collage_layout(c.gap, c.inputs, c.w, c.h, c.layout, "a.png");
    ASSERT_TRUE(cells.has_value()) << cells.error().detail;
    expect_cells(*cells, c.cells);
  }
}

// Columns must equal rows on a transposed problem: swap the sides of the images and of the canvas,
// lay out rows, then swap the cells back. A change to one layout that is not mirrored in the other
// fails here.
TEST(CollageLayoutTest, ColumnsAreTransposedRows) {
  const auto inputs = sized({{1500, 1000}, {800, 1200}, {1000, 1000}, {3000, 1000}});
  std::vector<CollageInput> turned;
  for (const CollageInput& in : inputs) turned.push_back({in.height, in.width, in.layout, 0});
  const auto columns = collage_layout(7, inputs, 1920, 1080, "columns", "a.png");
  const auto rows = collage_layout(7, turned, 1080, 1920, "rows", "a.png");
  ASSERT_TRUE(columns.has_value() && rows.has_value());
  std::vector<CollageCell> mirrored;
  for (const CollageCell& c : *rows) mirrored.push_back({c.y, c.x, c.height, c.width});
  expect_cells(*columns, mirrored);
}

TEST(CollageLayoutTest, Refusals) {
  const auto two = sized({{100, 100}, {100, 100}});
  struct Case {
    const char* layout;
    double gap;
    const char* detail;
  };
  // The canvas is 1000 x 1000. A gap of 500 on both outer sides uses up the whole length, and the
  // grid's 700 overshoots it with 1400. No pixel is left for an image, so the layout is refused
  // instead of returning empty cells.
  const Case cases[] = {
      {"mosaic", 0, "layout: unsupported collage layout"},
      {"", 0, "layout: unsupported collage layout"},
      {"grid", 700, "gap: canvas must leave at least one pixel per image after gaps"},
      {"rows", 500, "gap: canvas must leave at least one pixel per image after gaps"},
      {"columns", 500, "gap: canvas must leave at least one pixel per image after gaps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const auto cells = collage_layout(c.gap, two, 1000, 1000, c.layout, "a.png");
    ASSERT_FALSE(cells.has_value());
    EXPECT_EQ(cells.error().kind, core::ErrorKind::InvalidOptions);
    EXPECT_EQ(cells.error().operation, "edit image");
    EXPECT_EQ(cells.error().detail, c.detail);
    EXPECT_EQ(cells.error().path, std::filesystem::path("a.png"));
  }
}

TEST(CollagePlaceTest, ContainCoverAndTheEnlargeLimit) {
  const CollageCell square{0, 0, 1000, 1000};
  // Filling the cell would take a factor of 10, but enlargement stops at 4: 100 becomes 400,
  // centred at (1000 - 400) / 2 = 300. The cap holds for cover too, so cover can leave part of its
  // cell empty.
  for (bool cover : {false, true}) {
    SCOPED_TRACE(cover);
    const CollagePlacement small = collage_place_image(100, 100, square, cover);
    EXPECT_EQ(small.width, 400U);
    EXPECT_EQ(small.height, 400U);
    EXPECT_EQ(small.x, 300U);
    EXPECT_EQ(small.y, 300U);
  }
  // Contain: the whole source, drawn 960 x 960 centred in a 960 x 1080 cell.
  const CollagePlacement contain = collage_place_image(1000, 1000, {960, 0, 960, 1080}, false);
  // The scale is the smaller of 960 / 1000 and 1080 / 1000, so 0.96. The 120 spare rows are split,
  // which puts the image at y 60. The first four numbers show that nothing is cropped from the
  // source.
  EXPECT_EQ(contain, (CollagePlacement{0, 0, 1000, 1000, 0, 0, 960, 960, 960, 60, 960, 960}));
  // Cover: the centre of a wide source fills the cell; the mask is the cell.
  const CollagePlacement cover = collage_place_image(2000, 1000, {0, 0, 100, 100}, true);
  // A square cell takes a 1000 x 1000 piece of the 2000 x 1000 source, starting at (2000 - 1000) /
  // 2 = 500.
  EXPECT_EQ(cover, (CollagePlacement{500, 0, 1000, 1000, 0, 0, 100, 100, 0, 0, 100, 100}));
}

TEST(CollageMaskTest, RoundedCornerCoverage) {
  EXPECT_EQ(collage_corner_coverage(0, 0, 100, 100, 0), 1.0F);
  // The centre of pixel (0, 0) is about 33.2 from the arc centre at (24, 24), well beyond the
  // radius.
  EXPECT_EQ(collage_corner_coverage(0, 0, 100, 100, 24), 0.0F);
  EXPECT_EQ(collage_corner_coverage(50, 50, 100, 100, 24), 1.0F);
  EXPECT_EQ(collage_corner_coverage(0, 50, 100, 100, 24), 1.0F);
  // A pixel the arc crosses is partly covered.
  const float edge = collage_corner_coverage(7, 6, 100, 100, 24);
  // The pixel centre (7.5, 6.5) is about 24.05 from (24, 24), so an arc of radius 24 passes
  // through this pixel.
  EXPECT_GT(edge, 0.0F);
  EXPECT_LT(edge, 1.0F);
  // A radius of half the short side rounds the whole end.
  EXPECT_EQ(collage_corner_coverage(0, 25, 100, 50, 25),
            collage_corner_coverage(0, 24, 100, 50, 25));
  // Rows 24 and 25 have their centres half a pixel on either side of the middle, so they must
  // agree. Row 10 lies mostly outside: its centre is about 28.5 from (25, 25), with a radius of
  // 25.
  EXPECT_LT(collage_corner_coverage(0, 10, 100, 50, 25), 0.5F);
}

// Collects progress and can cancel the run from inside a report, which ties the moment of
// cancellation to progress and not to timing.
class RecordingSink final : public core::ProgressSink {
 public:
  void report(core::JobStage, float fraction) override {
    fractions.push_back(fraction);
    if (cancel && fraction > cancel_above) core::request_cancel(*cancel);
  }
  std::vector<float> fractions;
  // Filled in by run() with the flag of the job's own context; without it, report just records.
  std::optional<core::CancelFlag> cancel;
  // Higher than the fractions a run reports, so by default nothing is cancelled.
  float cancel_above = 2.0F;
};

// Holds what a test needs from the job context, which ends with run().
struct CollageRun {
  core::Result<core::EngineOutput> output;
  std::vector<core::ReportNote> notes;
  std::vector<float> fractions;
};

class CollageRunTest : public ::testing::Test {
 protected:
  // Ratios 2:1, 1:2 and 1:1 in pure red, blue and green, so a probed pixel tells which image was
  // drawn there.
  void SetUp() override {
    write_solid("a.png", 200, 100, {255, 0, 0});
    write_solid("b.png", 100, 200, {0, 0, 255});
    write_solid("c.png", 100, 100, {0, 255, 0});
  }
  // Hooks set by the tests capture the fixture, so they must not survive it.
  void TearDown() override { set_collage_between_passes_hook_for_tests({}); }

  void write_solid(const char* name, std::uint32_t w, std::uint32_t h,
                   std::array<std::uint8_t, 3> rgb) {
    core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, w, h);
    for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = rgb[i % 3];
    // Removing first makes a new file instead of rewriting the old one in place, which is what a
    // replaced source looks like.
    std::filesystem::remove(dir_ / name);
    testing::write_image(dir_ / name, image, "png");
  }

  // Pins the files, fills in missing parameters and runs the engine directly. Pinning happens at
  // each call, so a file changed before run() counts as unchanged; it takes the between-passes
  // hook to change a source after intake.
  CollageRun run(const std::vector<std::pair<std::string, std::string>>& files, ParamMap params,
                 std::shared_ptr<RecordingSink> sink = nullptr) {
    core::PlannedJob plan;
    for (const auto& [name, format] : files)
      plan.inputs.push_back(testing::pin(dir_ / name, format));
    plan.destination = dir_.path();
    plan.operation = core::find_operation("tool.image.collage");
    // On this 400 x 200 canvas two images in a grid get cells of 200 x 200, which the pixel probes
    // rely on. There is no default for order.
    for (auto [key, value] : std::initializer_list<std::pair<const char*, ParamValue>>{
             {"layout", ParamValue::of_choice("grid")},
             {"width", ParamValue::of_int(400)},
             {"height", ParamValue::of_int(200)},
             {"fit", ParamValue::of_choice("contain")},
             {"gap", ParamValue::of_int(0)},
             {"corners", ParamValue::of_float(0)},
             {"background", ParamValue::of_color({16, 32, 48})}}) {
      // emplace leaves an existing key alone, so the test's own value wins: a gap of 100 stays 100
      // and is not reset to 0.
      params.emplace(key, std::move(value));
    }
    plan.params = std::move(params);
    core::CancelFlag cancel = core::new_cancel_flag();
    // The sink and the context must share this flag, or a cancel from the sink would not reach the
    // engine.
    if (sink) sink->cancel = cancel;
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, cancel, sink);
    auto output = ImageToolsEngine().engine_run(plan, context);
    return {std::move(output), context.job_notes, sink ? sink->fractions : std::vector<float>{}};
  }

  static ParamMap params_of(const std::vector<std::pair<const char*, ParamValue>>& entries) {
    ParamMap params;
    for (const auto& [key, value] : entries) params.insert_or_assign(key, value);
    return params;
  }

  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
  }

  // Reads the staged file back through the engine's own decoder. A failed decode is recorded and
  // gives an empty image, so check the size before probing pixels.
  core::SourceImage decode_output(const core::EngineOutput& output) {
    const auto& staged = std::get<core::StagedFileOutput>(output).file;
    const core::IntakeRecord input = testing::pin(staged.file.path(), "png");
    core::PlannedJob plan;
    plan.inputs = {input};
    core::JobContext context =
        core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    auto image = imagetools_decode_input(input, context);
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : core::SourceImage{};
  }

  TempDir dir_;
};

std::array<std::uint8_t, 3> rgb_at(const core::PixelImage& image, std::uint32_t x,
                                   std::uint32_t y) {
  // Widening to size_t first keeps the product from overflowing 32 bits. The image must be Rgb8
  // with packed rows: (5, 56) at width 400 is byte (56 x 400 + 5) x 3 = 67215.
  const std::size_t i = (std::size_t{y} * image.width + x) * 3;
  return {image.bytes()[i], image.bytes()[i + 1], image.bytes()[i + 2]};
}

TEST_F(CollageRunTest, DrawsCellsWithRoundedCornersOnTheBackground) {
  ParamMap params;
  params.emplace("corners", ParamValue::of_float(20));
  const CollageRun r = run({{"a.png", "png"}, {"b.png", "png"}}, std::move(params));
  ASSERT_TRUE(r.output.has_value()) << r.output.error().detail;
  const auto& details =
      std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(*r.output).details);
  EXPECT_EQ(details.report.width, 400U);
  EXPECT_EQ(details.report.height, 200U);
  const core::SourceImage out = decode_output(*r.output);
  ASSERT_EQ(out.pixels.layout, core::PixelLayout::Rgb8);
  ASSERT_EQ(out.pixels.width, 400U);
  using Px = std::array<std::uint8_t, 3>;
  const Px bg{16, 32, 48};
  // a (2:1) drawn 200 x 100 at (0, 50); b (1:2) drawn 100 x 200 at (250, 0).
  EXPECT_EQ(rgb_at(out.pixels, 0, 0), bg);
  EXPECT_EQ(rgb_at(out.pixels, 0, 50), bg);  // rounded corner of a
  EXPECT_EQ(rgb_at(out.pixels, 100, 100), (Px{255, 0, 0}));
  EXPECT_EQ(rgb_at(out.pixels, 250, 0), bg);  // rounded corner of b
  EXPECT_EQ(rgb_at(out.pixels, 300, 100), (Px{0, 0, 255}));
  // Inside the second cell but beyond b, which ends at x 350.
  EXPECT_EQ(rgb_at(out.pixels, 399, 199), bg);
  // Where the arc crosses a pixel, it blends background and image.
  const Px blended = rgb_at(out.pixels, 5, 56);
  // Within a this is pixel (5, 6), whose centre is about 19.8 from the arc centre at (20, 20), so
  // the radius of 20 crosses it. Red must fall between the background's 16 and the image's 255.
  EXPECT_GT(blended[0], 16);
  EXPECT_LT(blended[0], 255);
  EXPECT_TRUE(r.notes.empty() || std::ranges::none_of(r.notes, [](const core::ReportNote& n) {
                return n.message.find("colour profiles") != std::string::npos;
              }));
}

TEST_F(CollageRunTest, CoverCropsTheCentreAndOrderPicksTheSequence) {
  {
    // Left and right thirds black: cover into a square cell keeps only the white centre.
    core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, 300, 100);
    for (std::uint32_t y = 0; y < 100; ++y) {
      for (std::uint32_t x = 100; x < 200; ++x) {
        for (int c = 0; c < 3; ++c) image.bytes()[(std::size_t{y} * 300 + x) * 3 + c] = 255;
      }
    }
    testing::write_image(dir_ / "stripes.png", image, "png");
  }
  ParamMap params;
  params.emplace("fit", ParamValue::of_choice("cover"));
  // Index 1 comes first, so stripes.png goes to the left cell although c.png is the first input.
  params.emplace("order", ParamValue::of_order({1, 0}));
  const CollageRun r = run({{"c.png", "png"}, {"stripes.png", "png"}}, std::move(params));
  ASSERT_TRUE(r.output.has_value()) << r.output.error().detail;
  const core::SourceImage out = decode_output(*r.output);
  using Px = std::array<std::uint8_t, 3>;
  // stripes first (left cell, 200 x 200, its centre 100 x 100 enlarged twice), then c.
  EXPECT_EQ(rgb_at(out.pixels, 2, 100), (Px{255, 255, 255}));
  // Close to the right side of the left cell and still white, like the probe near its left side:
  // no black from the outer thirds has been drawn there.
  EXPECT_EQ(rgb_at(out.pixels, 197, 100), (Px{255, 255, 255}));
  EXPECT_EQ(rgb_at(out.pixels, 300, 100), (Px{0, 255, 0}));
}

TEST_F(CollageRunTest, RefusalsWriteNothing) {
  write_solid("d.png", 10, 10, {1, 2, 3});
  testing::write_bytes(dir_ / "e.svg",
                       {'<', 's', 'v', 'g', ' ', 'x', 'm', 'l', 'n', 's', '=', '"', 'h', 't',
                        't', 'p', ':', '/', '/', 'w', 'w', 'w', '.', 'w', '3', '.', 'o', 'r',
                        'g', '/', '2', '0', '0', '0', '/', 's', 'v', 'g', '"', '/', '>'});
  testing::write_bytes(dir_ / "f.heic", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});
  // Taken after the extra inputs are written, so a later difference comes from a run.
  const auto before = folder();
  const std::vector<std::pair<std::string, std::string>> two = {{"a.png", "png"}, {"b.png", "png"}};
  std::vector<std::pair<std::string, std::string>> many;
  // One more than the maximum of 100. The same file can serve throughout, since the count is what
  // is refused.
  for (int i = 0; i < 101; ++i) many.push_back({"c.png", "png"});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<const char*, ParamValue>> params;
    core::ErrorKind kind;
    const char* operation;
    const char* detail;
    const char* path;
  };
  // The path shows which image is blamed: for a bad order it is the first one the order names, so
  // {1} reports b.png and {0, 0} reports a.png; for a source that cannot be decoded it is that
  // source. The gap of 100 takes 2 x 100, the full height of 200. The large canvas has 16384 x
  // 16384 = 268435456 pixels, or 805306368 bytes at three per pixel.
  const Case cases[] = {
      {"one input",
       {{"a.png", "png"}},
       {},
       core::ErrorKind::InvalidOptions,
       "edit image",
       "input: collage requires 2 to 100 images",
       "a.png"},
      {"101 inputs",
       many,
       {},
       core::ErrorKind::InvalidOptions,
       "edit image",
       "input: collage requires 2 to 100 images",
       "c.png"},
      {"order repeats",
       two,
       {{"order", ParamValue::of_order({0, 0})}},
       core::ErrorKind::InvalidOptions,
       "edit image",
       "order: expected a complete input permutation",
       "a.png"},
      {"order too short",
       two,
       {{"order", ParamValue::of_order({1})}},
       core::ErrorKind::InvalidOptions,
       "edit image",
       "order: expected a complete input permutation",
       "b.png"},
      {"layout",
       two,
       {{"layout", ParamValue::of_choice("spiral")}},
       core::ErrorKind::InvalidOptions,
       "edit image",
       "layout: unsupported collage layout",
       "a.png"},
      {"gap",
       two,
       {{"gap", ParamValue::of_int(100)}},
       core::ErrorKind::InvalidOptions,
       "edit image",
       "gap: canvas must leave at least one pixel per image after gaps",
       "a.png"},
      {"svg input",
       {{"a.png", "png"}, {"e.svg", "svg"}},
       {},
       core::ErrorKind::UnsupportedInput,
       "decode image",
       "image codec is unavailable",
       "e.svg"},
      // HEIC photos are read; a file that is only the start of one is not.
      {"cut heic input",
       {{"a.png", "png"}, {"f.heic", "heic"}},
       {},
       core::ErrorKind::UnsupportedInput,
       "sniff input",
       "unknown image signature",
       "f.heic"},
      {"canvas budget",
       two,
       {{"width", ParamValue::of_int(16384)}, {"height", ParamValue::of_int(16384)}},
       core::ErrorKind::LimitsExceeded,
       nullptr,
       nullptr,
       "a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CollageRun r = run(c.files, params_of(c.params));
    ASSERT_FALSE(r.output.has_value());
    EXPECT_EQ(r.output.error().kind, c.kind);
    // A null operation or detail means the case leaves that text unchecked, as for the canvas
    // budget.
    if (c.operation != nullptr) {
      EXPECT_EQ(r.output.error().operation, c.operation);
    }
    if (c.detail != nullptr) {
      EXPECT_EQ(r.output.error().detail, c.detail);
    }
    EXPECT_EQ(r.output.error().path.filename(), c.path);
    EXPECT_EQ(folder(), before);
  }
  // No input at all: the destination carries the error.
  const CollageRun none = run({}, {});
  ASSERT_FALSE(none.output.has_value());
  EXPECT_EQ(none.output.error().path, dir_.path());
}

TEST_F(CollageRunTest, SourceReplacedBetweenPassesIsRefused) {
  const auto before = folder();
  // Replaced and pinned again, so only the layout comparison can notice.
  set_collage_between_passes_hook_for_tests([this](std::vector<core::IntakeRecord>& inputs) {
    write_solid("b.png", 120, 200, {0, 0, 255});
    inputs[1] = testing::pin(dir_ / "b.png", "png");
  });
  const CollageRun r = run({{"a.png", "png"}, {"b.png", "png"}}, {});
  ASSERT_FALSE(r.output.has_value());
  EXPECT_EQ(r.output.error().path.filename(), "b.png");
  EXPECT_EQ(r.output.error().kind, core::ErrorKind::SourceChanged);
  EXPECT_EQ(r.output.error().operation, "compose collage");
  EXPECT_EQ(r.output.error().detail, "image layout changed between decodes");
  EXPECT_EQ(folder(), before);

  // Replaced without pinning: the source re-check refuses it.
  set_collage_between_passes_hook_for_tests([this](std::vector<core::IntakeRecord>&) {
    // The record of a.png is now stale. b.png keeps its new size from the first half of the test,
    // which does not matter here, as run() pins it afresh.
    write_solid("a.png", 120, 200, {0, 0, 255});
  });
  const CollageRun unpinned = run({{"a.png", "png"}, {"b.png", "png"}}, {});
  ASSERT_FALSE(unpinned.output.has_value());
  EXPECT_EQ(unpinned.output.error().kind, core::ErrorKind::SourceChanged);
}

TEST_F(CollageRunTest, ProgressRisesAndCancellationWhileDrawingLeavesNothing) {
  auto sink = std::make_shared<RecordingSink>();
  const CollageRun r = run({{"a.png", "png"}, {"b.png", "png"}, {"c.png", "png"}}, {}, sink);
  ASSERT_TRUE(r.output.has_value()) << r.output.error().detail;
  ASSERT_FALSE(r.fractions.empty());
  // Repeated values are allowed, going back is not.
  EXPECT_TRUE(std::ranges::is_sorted(r.fractions));
  EXPECT_GE(r.fractions.front(), 0.15F);
  EXPECT_LE(r.fractions.back(), 0.94F);
  EXPECT_NE(std::ranges::find_if(r.fractions, [](float f) { return f > 0.74F && f < 0.76F; }),
            r.fractions.end());

  // Taken after the first run, whose output is still held, so the comparison shows what the
  // cancelled run alone leaves behind.
  const auto before = folder();
  auto cancelling = std::make_shared<RecordingSink>();
  // The flag is set by the first report above 0.56, partway through the run; the engine has to
  // notice it and remove what it has written so far.
  cancelling->cancel_above = 0.56F;
  const CollageRun cancelled =
      run({{"a.png", "png"}, {"b.png", "png"}, {"c.png", "png"}}, {}, cancelling);
  ASSERT_FALSE(cancelled.output.has_value());
  EXPECT_EQ(cancelled.output.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(folder(), before);
}

// The bytes of a JPEG with one APP2 "ICC_PROFILE" chunk holding `icc`, placed
// after SOI and any APP segments already there.
std::vector<std::uint8_t> jpeg_with_icc(std::vector<std::uint8_t> jpeg,
                                        const std::vector<std::uint8_t>& icc) {
  std::size_t at = 2;
  // Markers E0 to EF are the APP segments. The size is checked first, since up to four bytes are
  // read from here.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && (jpeg[at + 1] & 0xF0) == 0xE0) {
    // A segment's length counts its own two bytes but not the marker, hence the extra 2: a JFIF
    // segment of length 16 moves the position from 2 to 20.
    at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
  }
  // 2 for the length field, 12 for the tag with its closing zero, 2 for the chunk number and
  // count. The sum has to fit in 16 bits, so icc can hold at most 65519 bytes.
  const std::size_t length = 2 + 12 + 2 + icc.size();
  std::vector<std::uint8_t> segment = {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length)};
  const char tag[] = "ICC_PROFILE";
  segment.insert(segment.end(), tag, tag + sizeof(tag));
  segment.push_back(1);
  segment.push_back(1);
  segment.insert(segment.end(), icc.begin(), icc.end());
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  return jpeg;
}

class CollageJpegTest : public CollageRunTest {
 protected:
  void SetUp() override {
    // The base files are needed too, as some cases mix PNG and JPEG inputs.
    CollageRunTest::SetUp();
    const core::PixelImage wide = testing::pattern_image(core::PixelLayout::Rgb8, 120, 80);
    testing::write_image(dir_ / "p.jpg", wide, "jpg");
    testing::write_image(dir_ / "q.jpg", testing::pattern_image(core::PixelLayout::Rgb8, 90, 90),
                         "jpg");
    testing::write_image(dir_ / "grey.jpg", testing::pattern_image(core::PixelLayout::L8, 64, 48),
                         "jpg");
    testing::write_bytes(dir_ / "turned.jpg", testing::jpeg_with_orientation(wide, 6));
    const std::vector<std::uint8_t> plain = testing::file_bytes(dir_ / "p.jpg");
    // icc.jpg and icc2.jpg carry the same profile bytes around different pictures, so their
    // profiles must count as equal.
    testing::write_bytes(dir_ / "icc.jpg", jpeg_with_icc(plain, testing::srgb_profile()));
    testing::write_bytes(dir_ / "icc2.jpg",
                         jpeg_with_icc(testing::file_bytes(dir_ / "q.jpg"), testing::srgb_profile()));
    testing::write_bytes(dir_ / "icc-turned.jpg",
                         jpeg_with_icc(testing::jpeg_with_orientation(wide, 8), testing::srgb_profile()));
    // The header and the first part of the scan: the pixels end early.
    testing::write_bytes(dir_ / "cut.jpg",
                         std::vector<std::uint8_t>(plain.begin(), plain.begin() + plain.size() / 2));
  }

  testing::RasterJob job_for(const core::IntakeRecord& input) {
    return testing::RasterJob(input, "tool.image.collage", dir_.path());
  }
};

// The first pass reads JPEG headers only: what it records must be what a
// full decode gives, or the drawing pass would refuse an unchanged file.
TEST_F(CollageJpegTest, HeaderMeasurementsEqualAFullDecode) {
  for (const char* name : {"p.jpg", "grey.jpg", "turned.jpg", "icc.jpg", "icc-turned.jpg"}) {
    SCOPED_TRACE(name);
    const core::IntakeRecord input = testing::pin(dir_ / name, "jpg");
    testing::RasterJob probing = job_for(input);
    const auto probe = core::probe_source_image(input, probing.context());
    ASSERT_TRUE(probe.has_value()) << probe.error().detail;
    // There are two levels: the outer result tells whether probing failed, and the inner optional
    // is empty when the file is left to a full decode.
    ASSERT_TRUE(probe->has_value());
    testing::RasterJob decoding = job_for(input);
    const auto decoded = imagetools_decode_input(input, decoding.context());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().detail;
    EXPECT_EQ((*probe)->width, decoded->pixels.width);
    EXPECT_EQ((*probe)->height, decoded->pixels.height);
    EXPECT_EQ((*probe)->layout, decoded->pixels.layout);
    EXPECT_EQ((*probe)->icc, decoded->icc);
    EXPECT_EQ((*probe)->orientation_applied, decoded->orientation_applied);
  }
  // Turned a quarter: upright it is taller than wide.
  const core::IntakeRecord turned = testing::pin(dir_ / "turned.jpg", "jpg");
  testing::RasterJob turned_job = job_for(turned);
  const auto probe = core::probe_source_image(turned, turned_job.context());
  ASSERT_TRUE(probe.has_value() && probe->has_value());
  EXPECT_EQ((*probe)->width, 80U);
  EXPECT_EQ((*probe)->height, 120U);
  // Other formats are left to a full decode.
  const core::IntakeRecord png = testing::pin(dir_ / "a.png", "png");
  testing::RasterJob png_job = job_for(png);
  const auto none = core::probe_source_image(png, png_job.context());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

// A JPEG whose pixels are damaged has a sound header; it must still fail the
// run with its decoder's error, ahead of any refusal a measuring decode would
// have preceded, and nothing is written.
TEST_F(CollageJpegTest, DamagedPixelsFailWithTheDecodersError) {
  const core::IntakeRecord cut = testing::pin(dir_ / "cut.jpg", "jpg");
  testing::RasterJob decoding = job_for(cut);
  // The expected error is taken from a real decode at run time, so the test follows the decoder's
  // wording.
  const auto expected = imagetools_decode_input(cut, decoding.context());
  ASSERT_FALSE(expected.has_value());
  testing::write_bytes(dir_ / "e.svg", {'<', 's', 'v', 'g', '/', '>'});
  const auto before = folder();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<const char*, ParamValue>> params;
  };
  // Three cases carry a second reason to refuse: a gap that uses the full height of 200, an SVG,
  // an unknown layout. The damaged photo must still be the one reported, so its pixels have to be
  // decoded before such a refusal is returned.
  const Case cases[] = {
      {"among valid photos", {{"p.jpg", "jpg"}, {"cut.jpg", "jpg"}, {"q.jpg", "jpg"}}, {}},
      {"last", {{"p.jpg", "jpg"}, {"a.png", "png"}, {"cut.jpg", "jpg"}}, {}},
      {"before a gap refusal",
       {{"p.jpg", "jpg"}, {"cut.jpg", "jpg"}},
       {{"gap", ParamValue::of_int(100)}}},
      {"before an unsupported input", {{"cut.jpg", "jpg"}, {"e.svg", "svg"}}, {}},
      {"before a layout refusal",
       {{"cut.jpg", "jpg"}, {"q.jpg", "jpg"}},
       {{"layout", ParamValue::of_choice("spiral")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CollageRun r = run(c.files, params_of(c.params));
    ASSERT_FALSE(r.output.has_value());
    EXPECT_EQ(r.output.error().kind, expected.error().kind);
    EXPECT_EQ(r.output.error().operation, expected.error().operation);
    EXPECT_EQ(r.output.error().detail, expected.error().detail);
    EXPECT_EQ(r.output.error().path.filename(), "cut.jpg");
    EXPECT_EQ(folder(), before);
  }
  // Sound photos meet the refusal itself.
  ParamMap params;
  // The same gap with sound files shows that the refusal was really pending in the case above.
  params.emplace("gap", ParamValue::of_int(100));
  const CollageRun refused = run({{"p.jpg", "jpg"}, {"q.jpg", "jpg"}}, std::move(params));
  ASSERT_FALSE(refused.output.has_value());
  EXPECT_EQ(refused.output.error().detail,
            "gap: canvas must leave at least one pixel per image after gaps");
}

TEST_F(CollageJpegTest, ProfilesAndOrientationComeFromTheHeaders) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool note;
    bool orientation_applied;
  };
  // A profile beside none counts as a difference, two equal profiles do not. The orientation flag
  // is set even when the turned photo is the second input.
  const Case cases[] = {
      {"one profile, one without", {{"icc.jpg", "jpg"}, {"q.jpg", "jpg"}}, true, false},
      {"the same profile", {{"icc.jpg", "jpg"}, {"icc2.jpg", "jpg"}}, false, false},
      {"a turned photo", {{"p.jpg", "jpg"}, {"turned.jpg", "jpg"}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CollageRun r = run(c.files, {});
    ASSERT_TRUE(r.output.has_value()) << r.output.error().detail;
    const auto& report =
        std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(*r.output).details).report;
    const bool noted = std::ranges::any_of(r.notes, [](const core::ReportNote& n) {
      return n.message == "These images use different colour profiles; colours may shift slightly.";
    });
    EXPECT_EQ(noted, c.note);
    EXPECT_EQ(report.icc == core::IccStatus::Dropped, c.note);
    EXPECT_EQ(report.orientation_applied, c.orientation_applied);
    const core::SourceImage out = decode_output(*r.output);
    // True just for the second case, where the shared profile is kept. In the first it was
    // dropped, and in the third there was none.
    EXPECT_EQ(out.icc.has_value(), !c.note && c.files[0].first == "icc.jpg");
  }
}

TEST_F(CollageJpegTest, JpegReplacedBetweenPassesIsRefused) {
  const auto before = folder();
  // Here the first pass measured the JPEG from its header. A width of 91 instead of 90 is enough
  // to be noticed, and the new pin makes the file match its record, so the layout comparison has
  // to catch it.
  set_collage_between_passes_hook_for_tests([this](std::vector<core::IntakeRecord>& inputs) {
    std::filesystem::remove(dir_ / "q.jpg");
    testing::write_image(dir_ / "q.jpg", testing::pattern_image(core::PixelLayout::Rgb8, 91, 90),
                         "jpg");
    inputs[1] = testing::pin(dir_ / "q.jpg", "jpg");
  });
  const CollageRun r = run({{"p.jpg", "jpg"}, {"q.jpg", "jpg"}}, {});
  ASSERT_FALSE(r.output.has_value());
  EXPECT_EQ(r.output.error().kind, core::ErrorKind::SourceChanged);
  EXPECT_EQ(r.output.error().detail, "image layout changed between decodes");
  EXPECT_EQ(r.output.error().path.filename(), "q.jpg");
  EXPECT_EQ(folder(), before);
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
