// QR reading: the analysis frame is prepared and checked, the codes are read
// in reading order and handed to the clipboard; the clipboard's failures.
#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/preview.h"
#include "engines/imagetools/decode_qr.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::imagetools {
namespace {

using testing::TempDir;

// The adjust callback runs after the context is built and before the job starts, which is where a
// test can lower the limits. The result goes nowhere near a real destination; the input's own
// folder is named in the plan.
core::Result<core::EngineOutput> run_qr(const core::IntakeRecord& input,
                                        const std::function<void(core::JobContext&)>& adjust = {}) {
  core::PlannedJob plan;
  plan.operation = core::find_operation("tool.image.decode_qr");
  plan.inputs = {input};
  plan.destination = input.path.parent_path();
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  if (adjust) adjust(context);
  return run_decode_qr(plan, context);
}

// Draws a QR code of `text` into `picture` (RGB8), `scale` pixels a module,
// its top left corner at (x, y).
void draw_qr(core::PixelImage& picture, const std::string& text, std::uint32_t x, std::uint32_t y, int scale) {
  // Size 0 x 0 asks the writer for its smallest picture, one cell per module, and the loops below
  // do the enlarging. The margin of two modules is part of that picture and is painted white.
  const ZXing::BitMatrix code = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(2).encode(text, 0, 0);
  for (int my = 0; my < code.height(); ++my) {
    for (int mx = 0; mx < code.width(); ++mx) {
      const std::uint8_t v = code.get(mx, my) ? 0 : 255;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          // The width is widened to size_t before the multiplication so that the offset is
          // computed in that type. Nothing here checks bounds: the caller must leave room for the
          // whole code at this position and scale.
          const std::size_t at = ((y + my * scale + dy) * std::size_t{picture.width} + x + mx * scale + dx) * 3;
          picture.bytes()[at] = picture.bytes()[at + 1] = picture.bytes()[at + 2] = v;
        }
      }
    }
  }
}

// The limit is on the pixel count, not on a side. 4032 x 3024 is 12192768 pixels and stays as it
// is, and 100000 x 1 stays too. The larger ones shrink in proportion to at most that count: 3491
// squared is 12187081, while 3492 squared would be 12194064.
TEST(DecodeQrTest, FrameSizes) {
  EXPECT_EQ(qr_analysis_frame(6000, 4000), (QrFrame{4276, 2851}));
  EXPECT_EQ(qr_analysis_frame(4032, 3024), (QrFrame{4032, 3024}));
  EXPECT_EQ(qr_analysis_frame(100000, 1), (QrFrame{100000, 1}));
  EXPECT_EQ(qr_analysis_frame(16384, 16384), (QrFrame{3491, 3491}));
}

TEST(DecodeQrTest, LargePhotoIsAveragedDownBeforeItIsRead) {
  TempDir dir;
  core::PixelImage photo = core::PixelImage::blank(core::PixelLayout::Rgb8, 6000, 4000);
  // Only red is set, to the same value in each pixel, so averaging must return exactly 200
  // wherever the frame is sampled.
  for (std::size_t i = 0; i < photo.bytes().size(); i += 3) photo.bytes()[i] = 200;
  testing::write_image(dir / "photo.png", photo, "png");
  // The 72 MB of samples are released before the job decodes its own copy.
  photo = {};
  std::optional<core::PixelImage> seen;
  // The hook holds a reference to a local, so it is removed right after the run and ahead of the
  // assertions, which may leave the test early.
  set_qr_frame_hook_for_tests([&](const core::PixelImage& frame) { seen = frame; });
  const auto result = run_qr(testing::pin(dir / "photo.png"));
  set_qr_frame_hook_for_tests(nullptr);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, core::ErrorKind::NotFound);
  EXPECT_EQ(result.error().operation, "process image tool");
  EXPECT_EQ(result.error().detail, kNoCodeText);
  EXPECT_EQ(result.error().path, dir / "photo.png");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->layout, core::PixelLayout::Rgba8);
  EXPECT_EQ(std::pair(seen->width, seen->height), std::pair(4276U, 2851U));
  // Byte offset of the pixel at column 2000, row 1400 of the RGBA frame; its fourth byte is the
  // alpha, which the RGB source did not have.
  const std::size_t middle = (std::size_t{1400} * 4276 + 2000) * 4;
  EXPECT_EQ(seen->bytes()[middle], 200);
  EXPECT_EQ(seen->bytes()[middle + 3], 255);
}

// The same input runs twice, first with a lowered allocation limit and then with the default one.
// The refusal speaks of background removal although a QR code is being read; that exact text is
// expected here.
TEST(DecodeQrTest, FrameLimitsUseTheVisionServiceTexts) {
  TempDir dir;
  testing::write_image(dir / "code.png", testing::pattern_image(core::PixelLayout::Rgb8, 1000, 1000), "png");
  const core::IntakeRecord input = testing::pin(dir / "code.png");
  // 1000 x 1000 x 64 bytes = 64 MB for the frame; the decode itself fits in 32 MB.
  const auto working = run_qr(input, [](core::JobContext& c) { c.intake_limits.max_decode_alloc_bytes = 32000000; });
  ASSERT_FALSE(working.has_value());
  EXPECT_EQ(working.error().kind, core::ErrorKind::EncodeFailed);
  EXPECT_EQ(working.error().detail, "background removal exceeds job limits: pixel working set");
  // An image already of its frame size: only converted.
  std::optional<core::PixelImage> seen;
  set_qr_frame_hook_for_tests([&](const core::PixelImage& frame) { seen = frame; });
  const auto plain = run_qr(input);
  set_qr_frame_hook_for_tests(nullptr);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().detail, kNoCodeText);
  // The run ends without a code, but the hook has been called by then, since the frame is handed
  // over before the failure is returned.
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->width, 1000U);
}

TEST(DecodeQrTest, CodesAreReadInReadingOrderAndTheChosenOneKept) {
  TempDir dir;
  core::PixelImage page = core::PixelImage::blank(core::PixelLayout::Rgb8, 400, 300);
  std::fill(page.bytes().begin(), page.bytes().end(), 255);
  // The lower code is drawn first and lies further left, so neither drawing order nor sorting by x
  // would give the expected result; the code higher on the page has to come first.
  draw_qr(page, "second: lower left", 20, 150, 4);
  draw_qr(page, "first: upper right", 250, 10, 4);
  testing::write_image(dir / "codes.png", page, "png");
  const core::IntakeRecord input = testing::pin(dir / "codes.png");
  std::string copied;
  // The first function answers whether the service can start and the second takes the text. The
  // replacement stays in force for the whole table and writes into the local above, so it is taken
  // out again after the loop.
  set_qr_clipboard_for_tests(ClipboardTextService{
      []() -> std::expected<void, std::string> { return {}; },
      [&](std::string text) -> std::expected<void, std::string> {
        copied = std::move(text);
        return {};
      }});
  struct Case {
    const char* name;
    std::optional<std::int64_t> selected;  // result=selected with this index; none: all
    bool choose = false;
    std::string text;       // what the clipboard and the result get
    std::string detail;     // or the parameter error
  };
  // Indexes count from 0 in reading order, so 1 is the lower code and 2 is already out of range
  // for two codes. With all codes wanted, their texts are joined by a line break.
  const Case cases[] = {
      {"all", std::nullopt, false, "first: upper right\nsecond: lower left", ""},
      {"selected", 1, true, "second: lower left", ""},
      {"no index", std::nullopt, true, "", "selected: choose a barcode index when result=selected"},
      {"out of range", 2, true, "", "selected: barcode index is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that text left from an earlier one cannot hide a refused job that
    // still wrote to the clipboard.
    copied.clear();
    core::PlannedJob plan;
    plan.operation = core::find_operation("tool.image.decode_qr");
    plan.inputs = {input};
    plan.destination = dir.path();
    if (c.choose) plan.params.emplace("result", core::ParamValue::of_choice("selected"));
    if (c.selected) plan.params.emplace("selected", core::ParamValue::of_int(*c.selected));
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    const auto result = run_decode_qr(plan, context);
    if (!c.detail.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, core::ErrorKind::InvalidOptions);
      EXPECT_EQ(result.error().detail, c.detail);
      EXPECT_EQ(copied, "");
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    const auto* outputs = std::get_if<core::ActionOutputs>(&*result);
    ASSERT_NE(outputs, nullptr);
    // The job's product is the copied text, so it lists no output path, and the folder must still
    // hold only the input at the end.
    EXPECT_TRUE(outputs->paths.empty());
    EXPECT_EQ(std::get<core::ClipboardDetails>(outputs->details).text, c.text);
    EXPECT_EQ(copied, c.text);
  }
  set_qr_clipboard_for_tests(std::nullopt);
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"codes.png"});
}

// The limit counts characters, not bytes. Each accented letter takes two bytes in UTF-8, so 240 of
// them are the first 480 bytes, and a cut by bytes would keep only 120. The ellipsis is added on
// top of the 240 and only when something was cut off.
TEST(DecodeQrTest, TheNoteShowsTheFirst240Characters) {
  EXPECT_EQ(qr_display_text("short"), "short");
  const std::string accented(300, 'a');
  std::string long_text;
  for (int i = 0; i < 250; ++i) long_text += "\u00e9";
  EXPECT_EQ(qr_display_text(accented), std::string(240, 'a') + "\u2026");
  EXPECT_EQ(qr_display_text(long_text), long_text.substr(0, 480) + "\u2026");
}

TEST(DecodeQrTest, AveragingInTheSourceLayoutMatchesAveragingRgba) {
  // The frame of an 8-bit image is averaged in its own layout and widened
  // afterwards; that must give what averaging its RGBA form gives.
  for (const core::PixelLayout layout : {core::PixelLayout::Rgb8, core::PixelLayout::L8, core::PixelLayout::La8}) {
    SCOPED_TRACE(core::layout_name(layout));
    // 257 x 131 does not divide evenly into 100 x 51, so output pixels cover fractions of source
    // pixels and a difference in rounding between the two routes would show.
    const core::PixelImage image = testing::pattern_image(layout, 257, 131);
    const core::PixelImage direct =
        core::area_resize(core::convert_layout(image, core::PixelLayout::Rgba8), 100, 51);
    const core::PixelImage widened = core::convert_layout(core::area_resize(image, 100, 51), core::PixelLayout::Rgba8);
    EXPECT_EQ(widened, direct);
  }
}

TEST(DecodeQrTest, ClipboardFailuresCarryTheServiceText) {
  struct Case {
    const char* name;
    ClipboardTextService service;
    // No value means that the copy must succeed.
    std::optional<std::string> detail;
  };
  // Declared ahead of the table because the last service captures it by reference.
  std::string received;
  // In the first case the sending function would accept the text, so the failure can only come
  // from the start step, whose result must be checked before anything is sent.
  const Case cases[] = {
      {"cannot start",
       {[]() -> std::expected<void, std::string> { return std::unexpected("no display"); },
        [](std::string) -> std::expected<void, std::string> { return {}; }},
       "no display"},
      {"refuses the text",
       {[]() -> std::expected<void, std::string> { return {}; },
        [](std::string) -> std::expected<void, std::string> {
          return std::unexpected("Clipboard ownership service stopped");
        }},
       "Clipboard ownership service stopped"},
      {"takes it",
       {[]() -> std::expected<void, std::string> { return {}; },
        [&](std::string text) -> std::expected<void, std::string> {
          received = std::move(text);
          return {};
        }},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is passed in directly here, so the test does not need the override used for
    // whole jobs.
    const auto copied = copy_text_to_clipboard("https://example.org\nSKU 42", "/in/code.png", c.service);
    if (!c.detail) {
      EXPECT_TRUE(copied.has_value());
      continue;
    }
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().kind, core::ErrorKind::EncodeFailed);
    EXPECT_EQ(copied.error().operation, "process image tool");
    EXPECT_EQ(copied.error().path, "/in/code.png");
    EXPECT_EQ(copied.error().detail, *c.detail);
  }
  // Only the accepting service stores the text, which must arrive whole, line break included.
  EXPECT_EQ(received, "https://example.org\nSKU 42");
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
