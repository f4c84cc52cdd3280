/*
 * Runs the image tools engine in-process and checks what it declares about itself, how it crops
 * and how it refuses. A test puts a picture in a temporary folder, run() builds the job plan and
 * context by hand, and the engine's answer comes back as a ToolRun. From there report_of() reads
 * the conversion report while staged_image() decodes the written file again, so the engine's
 * claims and its pixels are checked apart. The staged file lasts as long as the engine output, so
 * the ToolRun has to stay alive until the file has been read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/source_decoders.h"
#include "engines/imagetools/lib.h"
#include "engines/imagetools/metadata_notes.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamMap;
using core::ParamValue;
using core::PixelLayout;
using testing::TempDir;

// What is left of one engine run. Notes and progress live in the job context, which ends with
// run(), so they are copied out here.
struct ToolRun {
  core::Result<core::EngineOutput> output;
  std::vector<core::ReportNote> notes;
  float fraction = 0;
};

// Builds the plan directly, with no option check in between, so a test can hand the engine two
// inputs or an output format that the engine itself has to refuse.
ToolRun run(std::vector<core::IntakeRecord> inputs, const std::filesystem::path& destination, ParamMap params,
            std::string_view operation = "tool.image.crop") {
  core::PlannedJob plan;
  plan.inputs = std::move(inputs);
  plan.destination = destination;
  plan.operation = core::find_operation(operation);
  plan.params = std::move(params);
  // The cancel flag is new and not kept, so a test cannot cancel a run started here.
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  const ImageToolsEngine engine;
  auto output = engine.engine_run(plan, context);
  return {std::move(output), context.job_notes, context.last_fraction};
}

// The rectangle is x, y, width, height in pixels of the upright image: {15, 0, 10, 10} on a
// picture 20 wide would end at 25 and is refused. The format and width keys are left out, and a
// test adds them when it needs them.
ParamMap crop(core::ParamRect rect, std::string aspect = "free") {
  ParamMap params;
  params.emplace("rect", ParamValue::of_rect(rect));
  params.emplace("aspect", ParamValue::of_choice(std::move(aspect)));
  return params;
}

// Returns a reference into output, which must outlive it. std::get throws if the output or its
// details are of another kind, and the test then fails.
const core::ConversionReport& report_of(const core::EngineOutput& output) {
  return std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(output).details).report;
}

// Compares whole messages, so a note that merely contains the text does not count.
bool has_note(const std::vector<core::ReportNote>& notes, std::string_view text) {
  return std::ranges::any_of(notes, [&](const core::ReportNote& n) { return n.message == text; });
}

// The staged output decoded back.
core::DecodedImage staged_image(const core::EngineOutput& output, std::string_view format) {
  const auto& staged = std::get<core::StagedFileOutput>(output).file;
  const auto bytes = testing::file_bytes(staged.file.path());
  auto decoded = core::decode_image_bytes(bytes, format, core::IntakeLimits{}, staged.file.path());
  // ASSERT cannot be used in a function that returns a value. After a failed decode the caller
  // gets an empty image, and its own size checks fail as well.
  EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().detail);
  return decoded ? std::move(*decoded) : core::DecodedImage{};
}

TEST(ImageToolsDescriptorTest, ServesTheBuiltToolsAndDescribesAllTwelve) {
  const core::EngineDescriptor descriptor = describe_image_tools_engine();
  EXPECT_EQ(descriptor.display, "image-tools (workspace image codecs)");
  EXPECT_EQ(descriptor.operations,
            (std::set<std::string, std::less<>>{"tool.image.collage", "tool.image.crop", "tool.image.fit", "tool.image.decode_qr",
                                                "tool.image.adjust_colors",
                                                "tool.image.redact", "tool.image.clean_for_sharing",
                                                "tool.image.optimize_png", "tool.image.compress", "tool.image.annotate",
                                                "tool.image.palette", "tool.image.add_background"}));
  // Seven notes are listed one by one below and five tools share one text, which makes up the
  // twelve. An extra note would be noticed only by this count.
  ASSERT_EQ(descriptor.notes.size(), 12U);
  const std::pair<const char*, const char*> texts[] = {
      {"tool.image.fit",
       "Fits photos to an exact canvas in sRGB, removes metadata and saves JPEG or PNG with an optional byte limit."},
      {"tool.image.palette",
       "Extracts dominant sRGB colors and saves a PNG or SVG color card. Invalid color "
       "profiles are ignored."},
      {"tool.image.collage",
       "JPEG, PNG, WebP and TIFF (first page) collages. HEIC and SVG decoding is unavailable. Saves an 8-bit RGB "
       "PNG."},
      {"tool.image.compress",
       "Same-format compression for JPEG, PNG, WebP and TIFF. HEIC compression is not available yet."},
      {"tool.image.decode_qr",
       "Reads QR codes and barcodes with ZXing-C++ and copies their text to the clipboard. SVG input is not read."},
      {"tool.image.optimize_png",
       "Pixel-lossless PNG optimization; color chunks kept. PNG input only; HEIC unsupported. Optional metadata "
       "removal and transparent-color cleaning. Animated PNG unsupported."},
      {"tool.image.clean_for_sharing",
       "Removes location, camera and other hidden details; applies the given regions. Detection runs in the "
       "desktop editor."},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(descriptor.notes.at(id), text) << id;
  const std::string pixel_tool =
      "PNG/JPEG/WebP/TIFF/HEIC. Output format is selectable; defaults to source "
      "format when encodable, otherwise PNG. JPEG quality 95; EXIF/XMP removed. Automatic detection unavailable.";
  for (const char* id : {"tool.image.crop", "tool.image.redact", "tool.image.annotate", "tool.image.adjust_colors",
                         "tool.image.add_background"}) {
    EXPECT_EQ(descriptor.notes.at(id), pixel_tool) << id;
  }
}

TEST(ImageToolsMetadataNotes, EachPixelToolSaysWhatItLeftOutAndWhy) {
  // A tool with nullopt gets no sentence from this function. The optionals are compared as a
  // whole, so an empty text would not pass for a missing one.
  const std::pair<const char*, std::optional<std::string_view>> table[] = {
      {"tool.image.crop",
       "The capture date, camera and location details were not copied, so nothing of what was cut away stays in "
       "the copy's details."},
      {"tool.image.annotate",
       "The capture date, camera and location details were not copied, so the annotated copy can be shared "
       "without them."},
      {"tool.image.add_background",
       "The capture date, camera and location details were not copied: the copy is a new picture made from the "
       "photo."},
      {"tool.image.redact",
       "The capture date, camera and location details were not copied, so the redacted copy holds nothing of the "
       "original but its pixels."},
      {"tool.image.fit", std::nullopt},
      {"tool.image.clean_for_sharing", std::nullopt},
  };
  for (const auto& [id, note] : table) EXPECT_EQ(metadata_left_out_note(id), note) << id;
}

TEST(ImageToolsDescriptorTest, MetadataReadingIsRefusedForEveryOperation) {
  const ImageToolsEngine engine;
  core::IntakeRecord input;
  // The test never creates this file. The expected error is about the operation, not about a path
  // that cannot be opened.
  input.path = "/in/p.jpg";
  const auto result = engine.engine_read_metadata(*core::find_operation("tool.image.crop"), input, {}, nullptr);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, core::ErrorKind::UnsupportedConversion);
  EXPECT_EQ(result.error().operation, "read metadata");
  EXPECT_EQ(result.error().detail, "Metadata reading is not supported for tool.image.crop");
}

TEST(ImageToolsCropRunTest, RotatedJpegIsCutUprightScaledAndSavedAsJpeg) {
  TempDir dir;
  // Orientation 6 turns the stored 300 x 200 into an upright 200 x 300.
  const auto jpeg = testing::jpeg_with_orientation(testing::pattern_image(PixelLayout::Rgb8, 300, 200), 6);
  testing::write_bytes(dir / "photo.jpg", jpeg);
  // The rectangle ends at 170 x 110, inside the upright 200 x 300. The requested width of 80 is
  // half of 160, so the height of 90 has to come out as 45.
  ParamMap params = crop({10, 20, 160, 90}, "wide");
  params.emplace("width", ParamValue::of_int(80));
  const ToolRun result = run({testing::pin(dir / "photo.jpg", "jpg")}, dir.path(), params);
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  const core::ConversionReport& report = report_of(*result.output);
  EXPECT_EQ(report.format.as_str(), "jpg");
  EXPECT_EQ(report.width, 80U);
  EXPECT_EQ(report.height, 45U);
  EXPECT_TRUE(report.orientation_applied);
  EXPECT_FALSE(report.alpha_flattened);
  EXPECT_TRUE(has_note(result.notes, "Saved as JPEG at quality 95."));
  EXPECT_TRUE(has_note(result.notes, *metadata_left_out_note("tool.image.crop")));
  EXPECT_FALSE(has_note(result.notes, "Source EXIF/XMP metadata was not copied.")) << "one sentence, the tool's own";
  // The last progress value the context kept. Checking a lower bound leaves the engine free to
  // report further steps after it.
  EXPECT_GE(result.fraction, 0.65F);
  const core::DecodedImage out = staged_image(*result.output, "jpg");
  EXPECT_EQ(out.pixels.width, 80U);
  EXPECT_EQ(out.pixels.height, 45U);
}

TEST(ImageToolsCropRunTest, CutWithoutScalingKeepsEveryPixel) {
  TempDir dir;
  // Sixteen-bit samples in a lossless format on both sides: a detour through 8 bits or a
  // resampling step would change the words compared below.
  const core::PixelImage source = testing::pattern_image(PixelLayout::Rgba16, 40, 30);
  testing::write_image(dir / "a.png", source, "png");
  const ToolRun result = run({testing::pin(dir / "a.png", "png")}, dir.path(), crop({5, 6, 10, 7}));
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  EXPECT_EQ(report_of(*result.output).format.as_str(), "png");
  const core::DecodedImage out = staged_image(*result.output, "png");
  // The loop below counts on 4 words a pixel and 10 pixels a row, so a wrong layout or width has
  // to stop the test before it indexes.
  ASSERT_EQ(out.pixels.layout, PixelLayout::Rgba16);
  ASSERT_EQ(out.pixels.width, 10U);
  for (std::uint32_t y = 0; y < 7; ++y) {
    for (std::uint32_t x = 0; x < 10 * 4; ++x) {
      // A source row has 40 x 4 = 160 words and a cut row 10 x 4 = 40. The first word of the cut
      // is therefore source word 6 x 160 + 5 x 4 = 980.
      ASSERT_EQ(out.pixels.words()[y * 40 + x], source.words()[(y + 6) * 160 + 5 * 4 + x]) << x << "," << y;
    }
  }
}

TEST(ImageToolsCropRunTest, OutputFormatFollowsSourceAndRequest) {
  TempDir dir;
  testing::write_image(dir / "w.webp", testing::pattern_image(PixelLayout::Rgb8, 20, 20), "webp");
  testing::write_image(dir / "a.png", testing::pattern_image(PixelLayout::Rgba8, 20, 20), "png");
  testing::write_bytes(dir / "j.jxl", testing::jxl_with_extra_channels(20, 20, {}));
  struct Case {
    const char* file;
    const char* format;
    // Null leaves the format key out of the params altogether, which is a different input from the
    // choice "source".
    const char* requested;
    const char* chosen;
    bool flattened;
  };
  // With no request WebP stays WebP, while JPEG XL falls back to PNG. JPEG has no alpha channel,
  // so the Rgba8 source is flattened for it but not for PNG or TIFF.
  for (const Case& c : {Case{"w.webp", "webp", nullptr, "webp", false}, Case{"j.jxl", "jxl", nullptr, "png", false},
                        Case{"a.png", "png", "source", "png", false}, Case{"a.png", "png", "jpg", "jpg", true},
                        Case{"a.png", "png", "tiff", "tiff", false}}) {
    SCOPED_TRACE(c.file);
    ParamMap params = crop({0, 0, 10, 10});
    if (c.requested != nullptr) params.emplace("format", ParamValue::of_choice(c.requested));
    const ToolRun result = run({testing::pin(dir / c.file, c.format)}, dir.path(), params);
    ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
    EXPECT_EQ(report_of(*result.output).format.as_str(), c.chosen);
    EXPECT_EQ(report_of(*result.output).alpha_flattened, c.flattened);
  }
}

TEST(ImageToolsCropRunTest, RefusalsNameTheirKeyAndWriteNothing) {
  TempDir dir;
  // The output folder is kept apart from the source picture, so is_empty() catches whatever a
  // refused run leaves behind.
  const std::filesystem::path out = dir / "out";
  std::filesystem::create_directory(out);
  testing::write_image(dir / "a.png", testing::pattern_image(PixelLayout::Rgb8, 20, 20), "png");
  const core::IntakeRecord input = testing::pin(dir / "a.png", "png");
  struct Case {
    const char* name;
    std::vector<core::IntakeRecord> inputs;
    ParamMap params;
    core::ErrorKind kind;
    const char* operation;
    const char* detail;
    // The path the error must carry: the input's own for a bad rectangle or a second input, the
    // destination for a bad output format or when there is no input to name.
    std::filesystem::path path;
  };
  ParamMap gif = crop({0, 0, 10, 10});
  gif.emplace("format", ParamValue::of_choice("gif"));
  const Case cases[] = {
      {"gif", {input}, gif, core::ErrorKind::InvalidOptions, "edit image", "format: unsupported output format", out},
      {"two inputs", {input, input}, crop({0, 0, 10, 10}), core::ErrorKind::InvalidOptions, "edit image",
       "operation: unsupported image tool", input.path},
      {"no input", {}, crop({0, 0, 10, 10}), core::ErrorKind::InvalidOptions, "edit image", "input: missing image", out},
      {"past the edge", {input}, crop({15, 0, 10, 10}), core::ErrorKind::InvalidOptions, "edit image",
       "rect: rectangle must be finite, positive and inside the oriented image", input.path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun result = run(c.inputs, out, c.params);
    ASSERT_FALSE(result.output.has_value());
    EXPECT_EQ(result.output.error().kind, c.kind);
    EXPECT_EQ(result.output.error().operation, c.operation);
    EXPECT_EQ(result.output.error().detail, c.detail);
    EXPECT_EQ(result.output.error().path, c.path);
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
  // The two-input case above ends in the same sentence, so the text alone does not tell an
  // unsupported tool from a wrong number of inputs.
  const ToolRun other = run({input}, out, {}, "tool.image.remove_background");
  ASSERT_FALSE(other.output.has_value());
  EXPECT_EQ(other.output.error().detail, "operation: unsupported image tool");
}

TEST(ImageToolsCropRunTest, ADamagedHeicFailsInTheDecodersWords) {
  TempDir dir;
  // The explicit length of 24 is needed because the text holds zero bytes, at which a plain C
  // string would end. The literal is split after \x18 because the f of ftyp is a hex digit and
  // would be read as part of the escape.
  const std::filesystem::path path = dir.write("p.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0heicmif1", 24));
  core::IntakeRecord input = testing::pin(path, "jpg");
  // Set after pinning, so that the record which reaches the engine says HEIC.
  input.format = core::FormatId("heic");
  const ToolRun result = run({input}, dir.path(), crop({0, 0, 1, 1}));
  ASSERT_FALSE(result.output.has_value());
  EXPECT_EQ(result.output.error().kind, core::ErrorKind::DecodeFailed);
  EXPECT_EQ(result.output.error().operation, "decode HEIC");
  EXPECT_TRUE(result.output.error().detail.starts_with("Cannot read this HEIC image: ")) << result.output.error().detail;
  // The destination is the source's own folder here, so a staged file left by the failed run would
  // show up in this listing.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"p.heic"});
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
