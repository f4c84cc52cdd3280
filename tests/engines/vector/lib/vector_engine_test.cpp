// The vector engine: its descriptor, the dispatch refusals and raster tracing
// run as the framework runs it (a pinned input, a job context, the staged
// output and its validator).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/pixel_image.h"
#include "engines/vector/lib/raster_trace.h"
#include "engines/vector/lib/vector_engine.h"
#include "core/imaging/encode_image.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::vector {
namespace {

using core::ErrorKind;

TEST(VectorEngine, DescriptorServesTracingAndWithholdsSvgInput) {
  ::setenv("QUORVANTA_SVG_HELPER", "", 1);  // no helper
  // The descriptor is taken while the variable is set, which is then removed at once because the
  // environment is shared by the whole process. The expectations below no longer depend on it.
  const core::EngineDescriptor d = describe_vector_engine();
  ::unsetenv("QUORVANTA_SVG_HELPER");
  EXPECT_TRUE(d.display.starts_with("Quorvanta tracer ")) << d.display;
  EXPECT_NE(d.display.find(" / librsvg "), std::string::npos) << d.display;
  // The whole set is compared, so an operation added or dropped fails here. std::less<> is spelled
  // out because EXPECT_EQ needs a type comparable with the descriptor's own set.
  const std::set<std::string, std::less<>> served = {
      "tool.image.vectorize", "convert.png.svg",  "convert.jpg.svg", "convert.webp.svg",
      "convert.bmp.svg",      "convert.tiff.svg", "convert.gif.svg", "convert.jxl.svg",
      "convert.heic.svg",     "convert.avif.svg"};
  EXPECT_EQ(d.operations, served);
  // Driving the check from the catalogue means a new convert.svg. operation must have its note as
  // well. A record without one fails through at() instead of being passed over.
  for (const core::OperationRecord& record : core::operation_catalog()) {
    if (record.id.starts_with("convert.svg.")) {
      EXPECT_EQ(d.notes.at(std::string(record.id)), kHelperMissingNote) << record.id;
    }
  }
  EXPECT_FALSE(d.notes.contains("tool.image.vectorize"));
}

// Paints four flat, opaque quadrants. As RGB they are 220,40,200 top left, 30,40,20 top right,
// 220,160,20 bottom left and 30,160,200 bottom right. With an odd side the halves round down, so
// the right or bottom part gets the extra pixel.
core::PixelImage blocks(std::uint32_t width, std::uint32_t height) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.bytes()[(std::size_t{y} * width + x) * 4];
      const bool left = x < width / 2, top = y < height / 2;
      p[0] = left ? 220 : 30;
      p[1] = top ? 40 : 160;
      p[2] = left == top ? 200 : 20;
      p[3] = 255;
    }
  }
  return image;
}

// The one directory holds the source files and is also handed to the job, so a test can list a
// single place to see whether a refused job left anything behind.
class VectorTrace : public ::testing::Test {
 protected:
  // The file has to be complete before pin runs, because the engine later compares the source with
  // the state recorded here. Tests for a changed source alter the file after this call.
  core::IntakeRecord write_png(const std::string& name, const core::PixelImage& image) {
    const auto path = dir_ / name;
    testing::write_image(path, image, "png");
    return testing::pin(path, "png");
  }

  // Opens the file a second time by its path, which leaves the read position of the job's own
  // descriptor alone. std::get throws if the output isn't a staged file.
  std::string staged_text(const core::EngineOutput& output) {
    const auto& staged = std::get<core::StagedFileOutput>(output);
    std::ifstream in(staged.file.file.path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::vector<std::string> notes(const core::JobContext& context) {
    std::vector<std::string> out;
    for (const core::ReportNote& n : context.job_notes) out.push_back(n.message);
    return out;
  }

  quorvanta::testing::TempDir dir_;
};

TEST_F(VectorTrace, PosterTracePublishesAValidatedSvg) {
  const core::IntakeRecord input = write_png("photo.png", blocks(120, 80));
  testing::RasterJob job(input, "tool.image.vectorize", dir_.path());
  job.plan().params = {{"preset", core::ParamValue::of_choice("poster")}};
  auto output = run_vector_operation(job.plan(), job.context());
  ASSERT_TRUE(output) << output.error().detail;
  const std::string svg = staged_text(*output);
  EXPECT_TRUE(svg.starts_with(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">\n<path"))
      << svg.substr(0, 200);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_EQ(notes(job.context()), (std::vector<std::string>{"Trace preset: poster; color_mode=color; mode=spline"}));
  const auto& staged = std::get<core::StagedFileOutput>(*output);
  const auto& report = std::get<core::ImageDetails>(staged.details).report;
  EXPECT_EQ(report.format.as_str(), "svg");
  EXPECT_EQ(report.width, 120u);
  EXPECT_EQ(report.icc, core::IccStatus::None);
  // The validator attached for publication accepts the staged file, and
  // refuses it once it no longer holds what was traced.
  const auto& validator = std::get<core::CustomValidator>(staged.file.validator).validator;
  // The intact file has to be validated first, as the next step empties it. The second call shows
  // that the validator reads the file again instead of keeping its earlier verdict.
  EXPECT_TRUE(validator->validate(staged.file.file.fd(), staged.file.file.path(), {}, {}));
  ASSERT_EQ(::ftruncate(staged.file.file.fd(), 0), 0);
  const auto emptied = validator->validate(staged.file.file.fd(), staged.file.file.path(), {}, {});
  ASSERT_FALSE(emptied);
}

TEST_F(VectorTrace, AutomaticPresetAndPixelBudgetNotes) {
  // Two colours: line art in binary mode; 0.25 MP turns 1000 x 500 into 707 x 353.
  core::PixelImage two = blocks(1000, 500);
  // Red is 220 in the left half and 30 in the right, so the threshold of 100 makes the left half
  // black and the right half white. Alpha stays at 255.
  for (std::size_t i = 0; i < two.bytes().size(); i += 4) {
    const std::uint8_t v = two.bytes()[i] > 100 ? 0 : 255;
    two.bytes()[i] = two.bytes()[i + 1] = two.bytes()[i + 2] = v;
  }
  const core::IntakeRecord input = write_png("drawing.png", two);
  // The source has 0.5 MP, so each side shrinks by the square root of 0.25 / 0.5, about 0.7071:
  // 707.1 and 353.55, both cut down to whole pixels. Rounding 353.55 up would give 707 x 354 =
  // 250,278 pixels, over the budget.
  for (const core::ParamValue& budget : {core::ParamValue::of_float(0.25)}) {
    testing::RasterJob job(input, "convert.png.svg", dir_.path());
    job.plan().params = {{"max_pixels", budget}};
    auto output = run_vector_operation(job.plan(), job.context());
    ASSERT_TRUE(output) << output.error().detail;
    EXPECT_EQ(notes(job.context()),
              (std::vector<std::string>{
                  "Tracing downscaled from 1000 × 500 to 707 × 353 pixels (max_pixels=0.25 MP).",
                  "Trace preset: line_art (Auto); color_mode=binary; mode=spline"}));
    EXPECT_NE(staged_text(*output).find("width=\"707\" height=\"353\""), std::string::npos);
  }
  // An Int budget means the same as a Float one.
  testing::RasterJob as_int(input, "convert.png.svg", dir_.path());
  // 2 MP is more than the 0.5 MP source, so neither run has to shrink anything. What counts is
  // that the integer is accepted and gives the same notes.
  as_int.plan().params = {{"max_pixels", core::ParamValue::of_int(2)}};
  testing::RasterJob as_float(input, "convert.png.svg", dir_.path());
  as_float.plan().params = {{"max_pixels", core::ParamValue::of_float(2.0)}};
  ASSERT_TRUE(run_vector_operation(as_int.plan(), as_int.context()));
  ASSERT_TRUE(run_vector_operation(as_float.plan(), as_float.context()));
  EXPECT_EQ(notes(as_int.context()), notes(as_float.context()));
}

TEST_F(VectorTrace, RefusalsNameTheirCause) {
  ::setenv("QUORVANTA_SVG_HELPER", "", 1);  // no helper for the SVG case
  const core::IntakeRecord input = write_png("a.png", blocks(20, 20));
  // Each case starts from the same tracing job with one image and lets setup change it before the
  // engine sees the plan, so the refusal can be put down to that change.
  struct Case {
    const char* name;
    std::function<void(testing::RasterJob&)> setup;
    ErrorKind kind;
    std::string detail;
  };
  const Case cases[] = {
      {"no input", [](testing::RasterJob& j) { j.plan().inputs.clear(); }, ErrorKind::InvalidOptions, "select one image"},
      {"two inputs", [&](testing::RasterJob& j) { j.plan().inputs.push_back(input); }, ErrorKind::UnsupportedConversion,
       "select a supported vector operation"},
      {"svg input", [](testing::RasterJob& j) { j.plan().operation = core::find_operation("convert.svg.png"); },
       ErrorKind::UnsupportedConversion, std::string(kHelperMissingNote)},
      {"empty trace", [&](testing::RasterJob& j) {
         // Fully transparent: every patch is keyed away.
         j.plan().inputs[0] = write_png("clear.png", core::PixelImage::blank(core::PixelLayout::Rgba8, 20, 20));
         j.plan().params = {{"preset", core::ParamValue::of_choice("poster")}};
       },
       ErrorKind::ValidationFailed,
       "traced SVG must contain paths and the expected dimensions/viewBox; try a lower speckle filter for an empty "
       "trace"},
  };
  for (const Case& c : cases) {
    testing::RasterJob job(input, "tool.image.vectorize", dir_.path());
    c.setup(job);
    const auto output = run_vector_operation(job.plan(), job.context());
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error().kind, c.kind) << c.name << ": " << output.error().detail;
    EXPECT_EQ(output.error().detail, c.detail) << c.name;
  }
  ::unsetenv("QUORVANTA_SVG_HELPER");
}

TEST_F(VectorTrace, GifUsesTheFirstFrameAndAReplacedSourceIsRefused) {
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff,
                                         0,   0,   0,   0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b};
  const auto path = dir_ / "one.gif";
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before pin looks at it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::ssize(gif));
  const core::IntakeRecord input = testing::pin(path, "gif");
  {
    testing::RasterJob job(input, "tool.image.vectorize", dir_.path());
    // pixel_art traces without a speckle filter; a filter could drop a shape of one pixel and the
    // trace would be empty, which the engine refuses.
    job.plan().params = {{"preset", core::ParamValue::of_choice("pixel_art")}};
    // A single white pixel traces into a path of its own.
    const auto output = run_vector_operation(job.plan(), job.context());
    ASSERT_TRUE(output) << output.error().detail;
    EXPECT_EQ(notes(job.context()).front(), kGifFrameNote);
  }
  // The same bytes in a new file put where the old one was, its time put
  // back: size and time agree, the inode does not.
  const auto other = dir_ / "other.gif";
  std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::ssize(gif));
  // utimensat takes the access time first and the modification time second; both get the intake
  // value, with its nanoseconds, so a comparison of times finds no difference.
  const struct timespec times[2] = {{input.modified.seconds, input.modified.nanoseconds},
                                    {input.modified.seconds, input.modified.nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  // The time is set before the rename, which keeps a file's inode and modification time. The old
  // path then leads to the other inode with the old size and time, so identity is the one sign
  // left.
  std::filesystem::rename(other, path);
  testing::RasterJob job(input, "tool.image.vectorize", dir_.path());
  const auto output = run_vector_operation(job.plan(), job.context());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(output.error().detail, "source changed since intake");
}

TEST_F(VectorTrace, BudgetsRefuseBeforeAnythingIsStaged) {
  const core::IntakeRecord input = write_png("b.png", blocks(800, 500));
  // 800 x 500 x 64 bytes of working memory against a smaller budget.
  testing::RasterJob memory(input, "tool.image.vectorize", dir_.path());
  // The product is 25,600,000 bytes, so this limit falls 600,000 short.
  memory.plan().limits.max_decode_alloc_bytes = 25'000'000;
  auto output = run_vector_operation(memory.plan(), memory.context());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(output.error().detail, kWorkingMemoryText);
  // A path over the point budget: a white field keeping 100,000 one-pixel
  // holes (cut out, no speckle filter), 400,000 points against
  // 26,000,000 / 4 / 128 = 50,781.
  core::PixelImage dots = core::PixelImage::blank(core::PixelLayout::Rgba8, 800, 500);
  for (std::uint32_t i = 0; i < 800 * 500; ++i) {
    // Dots sit where both coordinates are odd: 400 columns times 250 rows make 100,000. White
    // pixels separate them on each side and diagonally, so no two merge, and each adds four
    // corners to the path.
    const bool dot = (i % 800) % 2 == 1 && (i / 800) % 2 == 1;
    std::fill_n(&dots.bytes()[std::size_t{i} * 4], 3, dot ? 0 : 255);
    dots.bytes()[std::size_t{i} * 4 + 3] = 255;
  }
  testing::RasterJob points(write_png("dots.png", dots), "tool.image.vectorize", dir_.path());
  // Just above the 25,600,000 bytes that the working memory check needs at this size, so the job
  // gets past it and the point budget derived from the same limit is what stops it.
  points.plan().limits.max_decode_alloc_bytes = 26'000'000;
  points.plan().params = {{"preset", core::ParamValue::of_choice("pixel_art")},
                          {"hierarchical", core::ParamValue::of_choice("cutout")}};
  output = run_vector_operation(points.plan(), points.context());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(output.error().detail, kTooDetailedText);
  // A document over the output limit.
  testing::RasterJob small(input, "tool.image.vectorize", dir_.path());
  // The header and closing tag of an 800 x 500 document already take 95 bytes, which leaves 55 for
  // the paths of a picture in four colours.
  small.context().engine_limits.max_output_bytes = 150;
  output = run_vector_operation(small.plan(), small.context());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(output.error().detail, kTooDetailedText);
  // Runs after the three refusals and covers them together. The sources lie in the same directory,
  // but their names don't have the prefix searched for.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quorvanta-")) << entry.path();
  }
}

TEST_F(VectorTrace, GifSourceOneByteOverTheLimitIsRefused) {
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff,
                                   0,   0,   0,   0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b};
  const auto path = dir_ / "limit.gif";
  quorvanta::testing::write_bytes(path, gif);
  const core::IntakeRecord input = testing::pin(path, "gif");
  // The limit itself is allowed: the file has 35 bytes, so 35 passes and 34 is refused, with 34 in
  // the message.
  for (const std::uint64_t limit : {gif.size(), gif.size() - 1}) {
    testing::RasterJob job(input, "tool.image.vectorize", dir_.path());
    job.plan().limits.max_input_bytes = limit;
    job.plan().params = {{"preset", core::ParamValue::of_choice("pixel_art")}};
    const auto output = run_vector_operation(job.plan(), job.context());
    if (limit == gif.size()) {
      EXPECT_TRUE(output) << output.error().detail;
      continue;
    }
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded);
    EXPECT_EQ(output.error().detail, "input exceeds the " + std::to_string(limit) + " byte limit");
  }
}

// Cancels the job as soon as tracing reports progress.
class CancelOnTracing : public core::ProgressSink {
 public:
  explicit CancelOnTracing(core::CancelFlag cancel) : cancel_(std::move(cancel)) {}
  void report(core::JobStage stage, float fraction) override {
    // Waits for a quarter of the Transform stage, so the cancel arrives with work under way and
    // not before the job starts.
    if (stage == core::JobStage::Transform && fraction >= 0.25F) core::request_cancel(cancel_);
  }

 private:
  core::CancelFlag cancel_;
};

TEST_F(VectorTrace, CancellingWhileTracingEndsWithTheFrameworksError) {
  const core::IntakeRecord input = write_png("c.png", blocks(120, 80));
  testing::RasterJob job(input, "tool.image.vectorize", dir_.path());
  const core::CancelFlag cancel = core::new_cancel_flag();
  // Replaces the context the job was built with. The flag goes in twice, once for the job to watch
  // and once for the sink to set.
  job.context() = core::new_job_context(job.plan(), core::EngineLimits{}, cancel, std::make_shared<CancelOnTracing>(cancel));
  const auto output = run_vector_operation(job.plan(), job.context());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::Cancelled);
  EXPECT_NE(output.error().detail, "conversion cancelled");
}

TEST_F(VectorTrace, IccProfileIsDroppedWithANoteAndPixelArtIsChosen) {
  // 64 x 64 with 20 colours in 8-pixel tiles, as a JPEG-free PNG carrying a profile.
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, 64, 64);
  for (std::uint32_t i = 0; i < 64 * 64; ++i) {
    // Numbers the 8 x 8 tiles row by row and wraps at 20. The pixel at x = 20, y = 9 lies in tile
    // row 1, column 2, so k = 10, which gives red 0 and green 160. The 64 tiles are enough for all
    // 20 colours to occur.
    const std::uint32_t k = ((i / 64) / 8 * 8 + (i % 64) / 8) % 20;
    std::uint8_t* p = &image.bytes()[i * 4];
    p[0] = static_cast<std::uint8_t>(50 * (k % 5));
    p[1] = static_cast<std::uint8_t>(80 * (k / 5));
    p[2] = 128;
    p[3] = 255;
  }
  const std::vector<std::uint8_t> profile = quorvanta::testing::srgb_profile();
  const auto path = dir_ / "tiles.png";
  {
    quorvanta::testing::TestJob encoder;
    quorvanta::testing::StagedTestFile staged(dir_ / ".staged-tiles.png");
    ASSERT_TRUE(core::encode_image(image, std::span<const std::uint8_t>(profile), "png", core::EncodeOptions{},
                                   staged, encoder.context()));
    std::filesystem::copy_file(dir_ / ".staged-tiles.png", path);
  }
  testing::RasterJob job(testing::pin(path, "png"), "tool.image.vectorize", dir_.path());
  const auto output = run_vector_operation(job.plan(), job.context());
  ASSERT_TRUE(output) << output.error().detail;
  // The profile is reported before the preset, and 20 flat colours lead the automatic choice to
  // pixel_art where the two-colour drawing got line_art.
  EXPECT_EQ(notes(job.context()), (std::vector<std::string>{std::string(kIccNote),
                                                            "Trace preset: pixel_art (Auto); color_mode=color; mode=pixels"}));
  EXPECT_EQ(std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(*output).details).report.icc,
            core::IccStatus::Dropped);
}

}  // namespace
}  // namespace quorvanta::engines::vector
