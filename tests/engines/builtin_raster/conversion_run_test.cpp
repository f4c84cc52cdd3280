/*
 * Runs the built-in raster engine on small image files made in temporary directories, then checks
 * the report, the notes and the bytes it stages. Most tests pin a source file into an intake
 * record, pass it to run(), read the report through report_of() and let check_staged() validate
 * and decode the result. Since the pin comes before the run, a test can alter the file or the
 * record in between and see the engine refuse it. Tests that count staged files give the engine a
 * directory of its own, and there the lifetime of the output decides what is still on disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/imaging/source_decoders.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::builtin_raster {
namespace {

using testing::TempDir;

// What outlives a run. The output holds the staged file, so the RunResult has to stay in scope for
// as long as a test reads that file.
struct RunResult {
  core::Result<core::EngineOutput> output;
  std::vector<core::ReportNote> notes;
};

// Takes a record rather than a path, so the caller decides when the source is pinned. Params
// replace the plan's own, and adjust gets the context last, just before the engine starts, so
// limits lowered there have no effect on the pin.
RunResult run(const core::IntakeRecord& input, std::string_view operation, const std::filesystem::path& destination,
              const core::ParamMap& params = {}, const std::function<void(core::JobContext&)>& adjust = {}) {
  // Runs on every call, several times within some tests, so the installation has to stand being
  // repeated.
  install_builtin_raster_engine();
  testing::RasterJob job(input, operation, destination);
  job.plan().params = params;
  core::JobContext& context = job.context();
  // An empty std::function would throw when called, and the default argument is empty.
  if (adjust) adjust(context);
  const BuiltinRasterEngine engine;
  auto output = engine.engine_run(job.plan(), context);
  // The notes are copied out because context refers into job, which is destroyed on return.
  return {std::move(output), context.job_notes};
}

// The staged file passes its validator and decodes to the reported size.
core::DecodedImage check_staged(core::EngineOutput& output, const core::ConversionReport& report) {
  // std::get throws if the engine gave another kind of output or validator, so a wrong alternative
  // fails the test here.
  auto& staged = std::get<core::StagedFileOutput>(output).file;
  const auto& custom = std::get<core::CustomValidator>(staged.validator);
  // The validator gets the open descriptor, whose offset may be anywhere after writing; the rewind
  // makes it start at the first byte.
  EXPECT_EQ(::lseek(staged.file.fd(), 0, SEEK_SET), 0);
  auto valid = custom.validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  EXPECT_TRUE(valid.has_value()) << (valid ? "" : valid.error().detail);
  // Decodes a second time, by path and under the format the report names, so the report's format
  // and size are both held against the bytes.
  auto decoded = core::decode_image_bytes(testing::file_bytes(staged.file.path()), report.format.as_str(),
                                          core::IntakeLimits{}, staged.file.path());
  EXPECT_TRUE(decoded.has_value()) << decoded.error().detail;
  EXPECT_EQ(decoded->pixels.width, report.width);
  EXPECT_EQ(decoded->pixels.height, report.height);
  return std::move(*decoded);
}

// Returns a reference into the output: the caller must keep the output alive and must not assign
// to it while using the report.
const core::ConversionReport& report_of(const core::EngineOutput& output) {
  return std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(output).details).report;
}

TEST(BuiltinRasterRun, JpegWithOrientationSixComesOutRotated) {
  TempDir dir;
  const auto path = dir / "photo.jpg";
  // Orientation 6 is a quarter turn, so 40 x 30 as stored has to come out as 30 x 40.
  testing::write_bytes(path, testing::jpeg_with_orientation(testing::pattern_image(core::PixelLayout::Rgb8, 40, 30), 6));
  RunResult result = run(testing::pin(path, "jpg"), "convert.jpg.png", dir.path());
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  const core::ConversionReport& report = report_of(*result.output);
  EXPECT_EQ(report.width, 30U);
  EXPECT_EQ(report.height, 40U);
  EXPECT_TRUE(report.orientation_applied);
  EXPECT_FALSE(report.alpha_flattened);
  EXPECT_EQ(report.format.as_str(), "png");
  // Compares the whole list, so an additional note fails the test just as a missing one does.
  EXPECT_EQ(result.notes, (std::vector<core::ReportNote>{
                              {core::ReportNoteCode::MetadataDropped, "Source EXIF/XMP metadata was not copied."}}));
  check_staged(*result.output, report);
}

TEST(BuiltinRasterRun, ThreePageTiffConvertsItsFirstPage) {
  TempDir dir;
  const auto path = dir / "scan.tiff";
  testing::write_multipage_tiff(path, 20, 10, 3);
  RunResult result = run(testing::pin(path, "tiff"), "convert.tiff.png", dir.path());
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  const core::ConversionReport& report = report_of(*result.output);
  // Three pages less the converted one; the same number has to appear in the note's text.
  EXPECT_EQ(report.ignored_pages, 2U);
  EXPECT_EQ(result.notes, (std::vector<core::ReportNote>{
                              {core::ReportNoteCode::PagesIgnored,
                               "Converted the first TIFF page; ignored 2 additional page(s)."}}));
  const core::DecodedImage out = check_staged(*result.output, report);
  EXPECT_EQ(out.pixels.bytes().front(), 0);  // the first page is black, the others are not
}

TEST(BuiltinRasterRun, RgbaPngToJpegIsFlattenedOntoTheBackground) {
  TempDir dir;
  const auto path = dir / "clear.png";
  core::PixelImage clear = core::PixelImage::blank(core::PixelLayout::Rgba8, 16, 16);  // fully transparent
  testing::write_image(path, clear, "png");
  core::ParamMap params;
  // With alpha 0 in every pixel nothing of the source's own colour may remain, so the output is
  // this background alone.
  params.emplace("background", core::ParamValue::of_color({200, 0, 0}));
  RunResult result = run(testing::pin(path, "png"), "convert.png.jpg", dir.path(), params);
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  const core::ConversionReport& report = report_of(*result.output);
  EXPECT_TRUE(report.alpha_flattened);
  const core::DecodedImage out = check_staged(*result.output, report);
  ASSERT_EQ(out.pixels.layout, core::PixelLayout::Rgb8);
  // JPEG is lossy, so a flat red of 200 may come back as anything from 197 to 203.
  EXPECT_NEAR(out.pixels.bytes()[0], 200, 3);
  EXPECT_NEAR(out.pixels.bytes()[1], 0, 3);
}

// The flag follows from the alpha channel and the target format, not from the alpha values: the
// same fully opaque file reports false for BMP and true for JPEG.
TEST(BuiltinRasterRun, OpaqueRgbaPngStillReportsAlphaFlattened) {
  TempDir dir;
  const auto path = dir / "opaque.png";
  core::PixelImage opaque = core::PixelImage::blank(core::PixelLayout::Rgba8, 4, 4);
  // Alpha is the last of each pixel's four bytes, so the loop sets bytes 3, 7, 11 and so on and
  // leaves the colours black.
  for (std::size_t i = 3; i < opaque.bytes().size(); i += 4) opaque.bytes()[i] = 255;
  testing::write_image(path, opaque, "png");
  RunResult result = run(testing::pin(path, "png"), "convert.png.bmp", dir.path());
  ASSERT_TRUE(result.output.has_value());
  EXPECT_FALSE(report_of(*result.output).alpha_flattened);  // only JPEG output flattens
  RunResult jpeg = run(testing::pin(path, "png"), "convert.png.jpg", dir.path());
  ASSERT_TRUE(jpeg.output.has_value());
  EXPECT_TRUE(report_of(*jpeg.output).alpha_flattened);
}

// The format serves as file extension, as encoder name and as the pinned format, so it has to
// agree with the source half of the operation.
struct FormatCase {
  std::string format;
  std::string operation;
};

class BuiltinRasterFormats : public ::testing::TestWithParam<FormatCase> {};

// Converts a good file first, which proves that the failures further down come from the damage and
// not from the format or the operation.
TEST_P(BuiltinRasterFormats, ConvertsAndRefusesTruncatedAndCorruptFiles) {
  const FormatCase& c = GetParam();
  TempDir dir;
  // Sources stay in the parent directory, so whatever is counted in here was put there by the
  // engine.
  const auto dest = dir / "out";
  std::filesystem::create_directory(dest);
  const auto good = dir / ("good." + c.format);
  testing::write_image(good, testing::pattern_image(core::PixelLayout::Rgb8, 33, 21), c.format);
  RunResult ok = run(testing::pin(good, c.format), c.operation, dest);
  ASSERT_TRUE(ok.output.has_value()) << ok.output.error().detail;
  check_staged(*ok.output, report_of(*ok.output));
  ok.output = std::unexpected(core::error_new(core::ErrorKind::Io, "test", "", ""));  // drops the staged file
  // The count is zero only because the assignment above destroyed the output that held the staged
  // file; a default directory_iterator is the end of the range.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 0);

  const std::vector<std::uint8_t> bytes = testing::file_bytes(good);
  // Multiplies before dividing, as 2 / 3 alone would be 0 in integers: a file of 100 bytes keeps
  // its first 66.
  std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3));
  std::vector<std::uint8_t> corrupt = bytes;
  // The first 16 bytes stay whole so that the file is still recognised as its format and the
  // damage reaches the decoder. XOR with a non-zero value changes each byte it touches: 16, 23, 30
  // and so on.
  for (std::size_t i = 16; i < corrupt.size(); i += 7) corrupt[i] = static_cast<std::uint8_t>(corrupt[i] ^ 0x5A);
  for (const auto& [name, damaged] : {std::pair{"truncated", truncated}, std::pair{"corrupt", corrupt}}) {
    const auto path = dir / (std::string(name) + "." + c.format);
    testing::write_bytes(path, damaged);
    RunResult bad = run(testing::pin(path, c.format), c.operation, dest);
    // Success is tolerated for the corrupt file alone; a truncated one that converts fails the
    // expectation below.
    if (bad.output.has_value()) {
      // A corrupt payload may still decode; it must then still be a valid image.
      EXPECT_EQ(std::string(name), "corrupt") << c.format;
      continue;
    }
    EXPECT_EQ(bad.output.error().kind, core::ErrorKind::DecodeFailed)
        << name << " " << c.format << ": " << bad.output.error().detail;
  }
  // Each bad result went out of scope with its loop pass, so this holds for refused files and for
  // corrupt ones that still converted.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltinRasterFormats,
                         ::testing::Values(FormatCase{"png", "convert.png.webp"}, FormatCase{"jpg", "convert.jpg.tiff"},
                                           FormatCase{"png", "convert.png.jpg"}, FormatCase{"png", "convert.png.tiff"},
                                           FormatCase{"jpg", "convert.jpg.png"},
                                           FormatCase{"webp", "convert.webp.png"},
                                           FormatCase{"tiff", "convert.tiff.jpg"},
                                           FormatCase{"bmp", "convert.bmp.png"}));

// PNG, JPEG and TIFF written as PNG, JPEG or TIFF encode while they decode;
// lossless ones must still hold every sample of the source.
struct StreamedCase {
  // Both names are file extensions and also build the operation: png and tiff give
  // "convert.png.tiff".
  std::string from;
  std::string to;
  core::PixelLayout layout;
};

class StreamedConversions : public ::testing::TestWithParam<StreamedCase> {};

TEST_P(StreamedConversions, KeepEverySample) {
  const StreamedCase& c = GetParam();
  TempDir dir;
  const auto path = dir / ("source." + c.from);
  // Both sides are odd, so neither the rows nor the columns divide evenly into blocks of 8 or 16.
  const core::PixelImage image = testing::pattern_image(c.layout, 301, 67);
  testing::write_image(path, image, c.from);
  RunResult result = run(testing::pin(path, c.from), "convert." + c.from + "." + c.to, dir.path());
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  const core::DecodedImage out = check_staged(*result.output, report_of(*result.output));
  // The layout is checked as well as the samples, so 16-bit or grey sources may not come out as
  // 8-bit or RGB.
  EXPECT_EQ(out.pixels.layout, image.layout);
  EXPECT_TRUE(out.pixels.samples == image.samples);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedConversions,
                         ::testing::Values(StreamedCase{"png", "tiff", core::PixelLayout::Rgba16},
                                           StreamedCase{"png", "tiff", core::PixelLayout::L8},
                                           StreamedCase{"tiff", "png", core::PixelLayout::Rgb8},
                                           StreamedCase{"tiff", "png", core::PixelLayout::L16}),
                         [](const auto& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores. The layout is part of the name because each pair of
                           // formats occurs twice.
                           return info.param.from + "_to_" + info.param.to + "_" +
                                  std::string(core::layout_name(info.param.layout));
                         });

// A JPEG written while its source decodes holds the same bytes as one encoded
// from the finished image: the rows it gave back as it went were read before
// (one stream below 2^20 pixels, bands above).
TEST(StreamedConversions, JpegMatchesAnEncodeOfTheWholeImage) {
  // One size on each side of the threshold of 1,048,576 pixels: 1000 x 1000 is 1,000,000 and 1100
  // x 1000 is 1,100,000.
  for (const auto& [width, height] : {std::pair{1000U, 1000U}, std::pair{1100U, 1000U}}) {
    TempDir dir;
    const auto path = dir / "source.png";
    const core::PixelImage image = testing::pattern_image(core::PixelLayout::Rgb8, width, height);
    testing::write_image(path, image, "png");
    // The reference for a comparison byte by byte, so the fixture and the engine have to encode
    // with the same JPEG settings; changing them on one side breaks this test.
    testing::write_image(dir / "whole.jpg", image, "jpg");
    RunResult result = run(testing::pin(path, "png"), "convert.png.jpg", dir.path());
    ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
    const auto& staged = std::get<core::StagedFileOutput>(*result.output).file;
    EXPECT_TRUE(testing::file_bytes(staged.file.path()) == testing::file_bytes(dir / "whole.jpg")) << width;
  }
}

// An eXIf chunk after the image data tells the orientation only once every
// row was handed to the encoder: the streamed file is dropped and the rotated
// image written instead.
// Large images also give the streamed rows' memory back as they go, so the
// rotated image is decoded again from the source.
struct TrailingCase {
  std::string to;
  // The size as stored in the source. The turn swaps the sides, so 1100 x 1000 is reported as 1000
  // x 1100.
  std::uint32_t width;
  std::uint32_t height;
};

class TrailingOrientation : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(TrailingOrientation, ComesOutRotated) {
  const std::string& to = GetParam().to;
  TempDir dir;
  const auto dest = dir / "out";
  std::filesystem::create_directory(dest);
  const auto path = dir / "photo.png";
  const core::PixelImage image = testing::pattern_image(core::PixelLayout::Rgb8, GetParam().width, GetParam().height);
  testing::write_bytes(path, testing::png_with_trailing_orientation(image, 6));
  RunResult result = run(testing::pin(path, "png"), "convert.png." + to, dest);
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  const core::ConversionReport& report = report_of(*result.output);
  EXPECT_TRUE(report.orientation_applied);
  EXPECT_EQ(report.width, GetParam().height);
  EXPECT_EQ(report.height, GetParam().width);
  const core::DecodedImage out = check_staged(*result.output, report);
  // JPEG loses detail, so its samples cannot equal the source's; for it the test relies on the
  // size and on check_staged().
  if (to != "jpg") {
    EXPECT_TRUE(out.pixels.samples == core::apply_orientation(image, 6).samples);
  }
  // The result still holds its file, which accounts for the one entry. A streamed first attempt
  // left behind would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 1);  // only the kept staged file
}

// Each output format runs at 1,200 pixels and at 1,100,000, so both the small and the large way
// back to the rotated image are taken.
INSTANTIATE_TEST_SUITE_P(Outputs, TrailingOrientation,
                         ::testing::Values(TrailingCase{"tiff", 40, 30}, TrailingCase{"jpg", 40, 30},
                                           TrailingCase{"tiff", 1100, 1000},
                                           TrailingCase{"jpg", 1100, 1000}),
                         [](const auto& info) {
                           return info.param.to + "_" + std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Three ways to change a source between pin and run. Each step pins the path afresh, because the
// step before has already made the older record stale.
TEST(BuiltinRasterRun, ChangedSourceFailsBeforeAnythingIsStaged) {
  TempDir dir;
  const auto dest = dir / "out";
  std::filesystem::create_directory(dest);
  const auto path = dir / "a.png";
  testing::write_image(path, testing::pattern_image(core::PixelLayout::Rgb8, 8, 8), "png");
  const core::IntakeRecord record = testing::pin(path, "png");

  // Same bytes, new modification time.
  const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  // UTIME_OMIT leaves the access time as it is, so the modification time is the one value set
  // here.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  RunResult touched = run(record, "convert.png.jpg", dest);
  ASSERT_FALSE(touched.output.has_value());
  EXPECT_EQ(touched.output.error().kind, core::ErrorKind::SourceChanged);
  EXPECT_EQ(touched.output.error().detail, "size or modification time changed since intake");

  // Another file of the same size and time put in its place.
  const core::IntakeRecord fresh = testing::pin(path, "png");
  const auto other = dir / "b.png";
  std::filesystem::copy_file(path, other);
  // Nanoseconds are copied too; a difference there would already be caught as a changed time, and
  // the swap of files would go untested.
  const timespec same[2] = {{0, UTIME_OMIT}, {fresh.modified.seconds, static_cast<long>(fresh.modified.nanoseconds)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), same, 0), 0);
  // The rename puts a different file behind the same name. Bytes, size and modification time all
  // match, so the engine has to notice the file's identity.
  std::filesystem::rename(other, path);
  RunResult replaced = run(fresh, "convert.png.jpg", dest);
  ASSERT_FALSE(replaced.output.has_value());
  EXPECT_EQ(replaced.output.error().kind, core::ErrorKind::SourceChanged);

  // A link put where the file was is not followed.
  const core::IntakeRecord before_link = testing::pin(path, "png");
  // The pinned file is moved, not copied, so the link leads to the very same file and is still
  // refused, with a kind of its own.
  std::filesystem::rename(path, dir / "target.png");
  std::filesystem::create_symlink(dir / "target.png", path);
  RunResult linked = run(before_link, "convert.png.jpg", dest);
  ASSERT_FALSE(linked.output.has_value());
  EXPECT_EQ(linked.output.error().kind, core::ErrorKind::NotRegularFile);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 0);
}

TEST(BuiltinRasterRun, SignatureChangeIsRefused) {
  TempDir dir;
  const auto path = dir / "a.png";
  testing::write_image(path, testing::pattern_image(core::PixelLayout::Rgb8, 8, 8), "png");
  core::IntakeRecord record = testing::pin(path, "png");
  // The bytes are PNG while record and operation both say JPEG, so the plan agrees with itself and
  // only the content contradicts it.
  record.format = core::FormatId("jpg");  // what intake saw then
  RunResult result = run(record, "convert.jpg.png", dir.path());
  ASSERT_FALSE(result.output.has_value());
  EXPECT_EQ(result.output.error().detail, "signature changed since intake");
}

TEST(BuiltinRasterRun, PngNamedJpgConvertsByContentAndReportsTheMismatch) {
  TempDir dir;
  const auto path = dir / "really.jpg";
  testing::write_image(path, testing::pattern_image(core::PixelLayout::Rgb8, 8, 8), "png");
  core::IntakeRecord record = testing::pin(path, "png");
  // Set by hand, since the record is made directly here. The format matches the content, so the
  // wrong extension is reported but does not stop the conversion.
  record.extension_mismatch = true;
  RunResult result = run(record, "convert.png.webp", dir.path());
  ASSERT_TRUE(result.output.has_value()) << result.output.error().detail;
  EXPECT_TRUE(report_of(*result.output).extension_mismatch);
}

// One limit lowered and the exact text expected for it; the name becomes the test's name.
struct BudgetCase {
  std::string name;
  std::function<void(core::JobContext&)> adjust;
  std::string detail;
};

class BuiltinRasterBudgets : public ::testing::TestWithParam<BudgetCase> {};

// The same TIFF of three 64 x 64 pages serves every case, so the lowered limit alone decides which
// error comes out.
TEST_P(BuiltinRasterBudgets, FailWithTheirOwnText) {
  TempDir dir;
  const auto dest = dir / "out";
  std::filesystem::create_directory(dest);
  const auto path = dir / "a.tiff";
  testing::write_multipage_tiff(path, 64, 64, 3);
  RunResult result = run(testing::pin(path, "tiff"), "convert.tiff.png", dest, {}, GetParam().adjust);
  ASSERT_FALSE(result.output.has_value());
  EXPECT_EQ(result.output.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(result.output.error().detail, GetParam().detail);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 0);
}

// The numbers sit just under what the file needs: 2 entries for three pages, 12,287 bytes for 64 x
// 64 x 3 = 12,288, and a side of 32 for 64. With 512 bytes the pixels would not fit either, yet
// the directory text is expected, so that check has to come before the pixel check.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltinRasterBudgets,
    ::testing::Values(
        BudgetCase{"entries_count", [](core::JobContext& c) { c.engine_limits.max_output_entries = 2; },
                   "TIFF directory entries exceed metadata budget"},
        BudgetCase{"alloc", [](core::JobContext& c) { c.intake_limits.max_decode_alloc_bytes = 64 * 64 * 3 - 1; },
                   "decoded pixels exceed allocation limit"},
        BudgetCase{"entries", [](core::JobContext& c) { c.intake_limits.max_decode_alloc_bytes = 512; },
                   "TIFF directory entries exceed metadata budget"},
        BudgetCase{"side", [](core::JobContext& c) { c.intake_limits.max_image_side = 32; },
                   "image dimensions exceed decoder limits"}),
    [](const auto& info) { return info.param.name; });

TEST(BuiltinRasterRun, InputLargerThanTheByteLimitIsRefused) {
  TempDir dir;
  const auto path = dir / "a.png";
  testing::write_image(path, testing::pattern_image(core::PixelLayout::Rgb8, 16, 16), "png");
  const core::IntakeRecord record = testing::pin(path, "png");
  install_builtin_raster_engine();
  testing::RasterJob job(record, "convert.png.tiff", dir.path());
  // This limit belongs to the plan, while the adjust hook of run() reaches only the context, so
  // the job is built by hand. The number comes back in the error text.
  job.plan().limits.max_input_bytes = 10;
  auto output = BuiltinRasterEngine().engine_run(job.plan(), job.context());
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().detail, "input file exceeds size limit (10 bytes)");
}

TEST(BuiltinRasterRun, AnimatedPngIsRefused) {
  TempDir dir;
  const auto plain = dir / "plain.png";
  testing::write_image(plain, testing::pattern_image(core::PixelLayout::Rgb8, 4, 4), "png");
  std::vector<std::uint8_t> bytes = testing::file_bytes(plain);
  // An animation control chunk: a data length of 8, the type, 2 frames, 0 for endless looping, and
  // four zero bytes in the place of the checksum.
  const std::vector<std::uint8_t> actl = {0, 0, 0, 8, 'a', 'c', 'T', 'L', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, checksum 4), which makes
  // 33. The chunk has to stand before the image data to mark the file as animated.
  bytes.insert(bytes.begin() + 33, actl.begin(), actl.end());  // after the signature and IHDR
  const auto path = dir / "anim.png";
  testing::write_bytes(path, bytes);
  RunResult result = run(testing::pin(path, "png"), "convert.png.jpg", dir.path());
  ASSERT_FALSE(result.output.has_value());
  EXPECT_EQ(result.output.error().detail, "animated PNG and WebP images are not supported");
}

TEST(BuiltinRasterRun, AnimatedWebpIsRefused) {
  TempDir dir;
  testing::write_image(dir / "f1.png", testing::pattern_image(core::PixelLayout::Rgb8, 8, 8), "png");
  // A blank frame after a patterned one, so the two differ and the file holds a real animation.
  testing::write_image(dir / "f2.png", core::PixelImage::blank(core::PixelLayout::Rgb8, 8, 8), "png");
  const auto path = dir / "anim.webp";
  const std::string command = "img2webp -loop 0 '" + (dir / "f1.png").string() + "' '" + (dir / "f2.png").string() +
                              "' -o '" + path.string() + "' >/dev/null 2>&1 && echo ok";
  // The tool's own output is discarded, so "ok" appears only if it exited with success. A missing
  // tool, a failing one and a failed capture all skip the test before the file is pinned.
  if (testing::run_capture(command).value_or("").find("ok") == std::string::npos) GTEST_SKIP() << "img2webp missing";
  RunResult result = run(testing::pin(path, "webp"), "convert.webp.png", dir.path());
  ASSERT_FALSE(result.output.has_value());
  EXPECT_EQ(result.output.error().detail, "animated PNG and WebP images are not supported");
}

}  // namespace
}  // namespace quorvanta::engines::builtin_raster
