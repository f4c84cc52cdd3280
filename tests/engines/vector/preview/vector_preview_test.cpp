// The vectorize live preview by direct calls: the GIF road of the source
// preview, the reduction to one megapixel, the trace with its budgets and
// estimate, and the render into the viewport.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engines/vector/lib/raster_trace.h"
#include "engines/vector/lib/vector_engine.h"
#include "engines/vector/preview/vector_preview.h"
#include "platform/files/entry_identity.h"
#include "tests/engines/vector/svg/safety_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::vector {
namespace {

using core::ErrorKind;
namespace fixtures = ::quorvanta::vector::svg::testing;

const std::filesystem::path kSource = "in.png";

void expect_error(const core::Error& error, ErrorKind kind, std::string_view detail) {
  EXPECT_EQ(error.kind, kind) << error.detail;
  EXPECT_EQ(error.detail, detail);
}

// Size, time and identity come from one stat call, so they describe one moment. EXPECT is used
// because ASSERT needs a function returning void. Without a format the record's field stays unset.
core::IntakeRecord pin(const std::filesystem::path& path, std::optional<std::string_view> format) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  core::IntakeRecord record;
  record.path = path;
  record.size = static_cast<std::uint64_t>(status.st_size);
  record.modified = {status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
  record.identity = platform::identity_from_stat(status);
  record.is_regular = true;
  if (format) record.format = core::FormatId(*format);
  return record;
}

// Rewrites an existing file in place, so its inode stays the same. The temporary stream is closed
// when the statement ends, so a stat afterwards sees the whole file.
void write_bytes(const std::filesystem::path& path, const fixtures::Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 std::ssize(bytes));
}

TEST(VectorPreview, GifSourceIsReadWholeAndProvedUnchanged) {
  quorvanta::testing::TempDir dir;
  const fixtures::Bytes png = fixtures::make_png(2, 2);
  fixtures::Bytes gif = fixtures::make_gif();
  // Were the GIF the longer one, the resize below would cut it instead of padding it.
  ASSERT_LT(gif.size(), png.size());
  gif.resize(png.size(), 0);  // bytes after the trailer are never read
  const auto path = dir / "anim.gif";
  write_bytes(path, gif);
  const core::IntakeRecord record = pin(path, "gif");
  const auto preview = open_vector_preview(record, 64, {}, core::new_cancel_flag());
  ASSERT_TRUE(preview) << preview.error().detail;
  EXPECT_EQ(preview->width, 1u);
  EXPECT_EQ(preview->rgba, (std::vector<std::uint8_t>{255, 255, 255, 255}));

  // Overwritten in place by a PNG of the same size, its time put back.
  write_bytes(path, png);
  const struct timespec times[2] = {{record.modified.seconds, record.modified.nanoseconds},
                                    {record.modified.seconds, record.modified.nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto refused = open_vector_preview(record, 64, {}, core::new_cancel_flag());
  ASSERT_FALSE(refused);
  // Size, time and inode all match the record at this point, so the refusal has to come from the
  // bytes that were read.
  expect_error(refused.error(), ErrorKind::SourceChanged, "signature changed since intake");
  // A changed time is caught before reading.
  write_bytes(path, gif);
  refused = open_vector_preview(record, 64, {}, core::new_cancel_flag());
  ASSERT_FALSE(refused);
  expect_error(refused.error(), ErrorKind::SourceChanged, "source changed since intake");
}

TEST(VectorPreview, SourcesTheEngineDoesNotTraceAreRefusedWithTheirReason) {
  quorvanta::testing::TempDir dir;
  const auto path = dir / "x.bin";
  write_bytes(path, fixtures::as_bytes("data"));
  struct Case {
    std::optional<std::string_view> format;
    std::string detail;
  };
  // The file is the same for both cases, and the record's format alone decides: one is missing,
  // the other isn't a raster image.
  for (const Case& c : {Case{std::nullopt, "Choose a supported raster image"},
                        Case{"pdf", "Choose a supported raster image"}}) {
    const auto refused = open_vector_preview(pin(path, c.format), 64, {}, core::new_cancel_flag());
    ASSERT_FALSE(refused);
    expect_error(refused.error(), ErrorKind::UnsupportedInput, c.detail);
  }
}

TEST(VectorPreview, InputIsReducedToAboutOneMegapixel) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // Area decides, not side length. 4000 x 1000 is four times a megapixel, so each side is halved
  // to 2000 x 500. 2000 x 500 is exactly a megapixel and stays, and so does 3000 x 1 despite its
  // long side. 4096 x 4096 shrinks by about 0.244 to 1000 x 1000.
  for (const Case c : {Case{2000, 500, 2000, 500}, Case{4000, 1000, 2000, 500}, Case{1000, 4000, 500, 2000},
                       Case{3000, 1, 3000, 1}, Case{4096, 4096, 1000, 1000}}) {
    const std::vector<std::uint8_t> rgba(std::size_t{c.w} * c.h * 4, 200);
    // The full source is given as twice the picture on each side, which makes source_pixels w * h
    // * 4; that four is 2 x 2, not the bytes of a pixel.
    const auto prepared = prepare_vector_preview_input(rgba, c.w, c.h, c.w * 2, c.h * 2, kSource, core::new_cancel_flag());
    ASSERT_TRUE(prepared) << c.w << "x" << c.h << ": " << prepared.error().detail;
    EXPECT_EQ(prepared->width, c.tw);
    EXPECT_EQ(prepared->height, c.th);
    EXPECT_EQ(prepared->rgba.size(), std::size_t{c.tw} * c.th * 4);
    EXPECT_EQ(prepared->source_pixels, std::uint64_t{c.w} * c.h * 4);
  }
  // One column more than the last case: 4097 x 4096 x 4 is 67,125,248 bytes, 16,384 over 64 MiB,
  // while 4096 x 4096 fills the limit exactly and was accepted.
  const std::vector<std::uint8_t> too_big(std::size_t{4097} * 4096 * 4);
  const auto refused = prepare_vector_preview_input(too_big, 4097, 4096, 4097, 4096, kSource, core::new_cancel_flag());
  ASSERT_FALSE(refused);
  expect_error(refused.error(), ErrorKind::LimitsExceeded, "preview input exceeds 64 MiB");
}

// Builds the prepared input by hand, so a trace can be tested without the preparing step. It has
// three vertical bands: 200,90,10 for ten columns, 200,90,160 for ten and 20,90,160 for twenty.
PreparedVectorPreview prepared_blocks(std::string auto_preset) {
  PreparedVectorPreview p;
  p.width = 40;
  p.height = 30;
  p.rgba.resize(40 * 30 * 4);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    const std::size_t x = (i / 4) % 40;
    p.rgba[i] = x < 20 ? 200 : 20;
    p.rgba[i + 1] = 90;
    p.rgba[i + 2] = x < 10 ? 10 : 160;
    p.rgba[i + 3] = 255;
  }
  p.auto_preset = std::move(auto_preset);
  p.source_pixels = 40 * 30 * 4;
  return p;
}

TEST(VectorPreview, TraceUsesTheAutomaticPresetAndEstimatesTheFullSize) {
  const auto cancel = core::new_cancel_flag();
  const auto automatic = trace_vector_preview(prepared_blocks("poster"), {}, kSource, cancel);
  ASSERT_TRUE(automatic) << automatic.error().detail;
  const auto named_auto =
      trace_vector_preview(prepared_blocks("poster"), {{"preset", core::ParamValue::of_choice("auto")}}, kSource, cancel);
  // The automatic preset is set to photo here, so equal output further down proves that a named
  // preset wins over it.
  const auto poster = trace_vector_preview(prepared_blocks("photo"), vectorize_settings_to_params("poster"), kSource, cancel);
  ASSERT_TRUE(named_auto && poster) << (poster ? named_auto.error().detail : poster.error().detail);
  EXPECT_EQ(automatic->svg, named_auto->svg);
  EXPECT_EQ(automatic->svg, poster->svg);
  EXPECT_TRUE(automatic->svg.starts_with(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\" viewBox=\"0 0 40 30\">\n"));
  EXPECT_EQ(automatic->paths, 3u);
  EXPECT_EQ(automatic->fill_colours, 3u);
  // 4,800 source pixels over 1,200 traced ones give the factor of four.
  EXPECT_EQ(automatic->estimated_full_bytes, automatic->svg.size() * 4);

  EXPECT_EQ(estimate_full_trace_bytes(1000, 4'000'000, 1000, 1000), 4000u);
  // Scaling by area alone would give 0.01 bytes; for a source smaller than the traced picture the
  // estimate stays at the traced size.
  EXPECT_EQ(estimate_full_trace_bytes(1000, 10, 1000, 1000), 1000u);
  EXPECT_TRUE(check_preview_path_points(1'000'000, kSource));
  const auto detailed = check_preview_path_points(1'000'001, kSource);
  ASSERT_FALSE(detailed);
  expect_error(detailed.error(), ErrorKind::LimitsExceeded, "preview path is too detailed");
}

TEST(VectorPreview, RenderChecksTheViewportAndStopsWhenCancelled) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" viewBox=\"0 0 4 4\">\n"
      "<path d=\"M0 0H4V4H0Z\" fill=\"#204080\"/></svg>\n";
  const auto cancel = core::new_cancel_flag();
  // NaN makes ordinary comparisons false, so a check such as x < 0 would let it through; the
  // geometry needs a test that catches it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint32_t w, h;
    PreviewTarget target;
    bool passes;
  };
  // 4000 x 4000 is exactly 16,000,000 pixels and passes; one more column fails although its target
  // is small. 8193 x 1 has few pixels and fails for its long side, not its area.
  for (const Case& c : {Case{4000, 4000, {0, 0, 4000, 4000}, true}, Case{4001, 4000, {0, 0, 10, 10}, false},
                        Case{8193, 1, {0, 0, 10, 1}, false}, Case{100, 100, {0, 0, 0, 10}, false},
                        Case{100, 100, {nan, 0, 10, 10}, false}}) {
    const auto pixels = render_vector_preview(svg, c.w, c.h, c.target, kSource, cancel);
    if (c.passes) {
      ASSERT_TRUE(pixels) << pixels.error().detail;
      // Byte 3 is the alpha of the first pixel: the path fills the view and the target fills the
      // viewport, so it must be opaque.
      EXPECT_EQ(pixels->bytes[3], 255);
      continue;
    }
    ASSERT_FALSE(pixels) << c.w << "x" << c.h;
    expect_error(pixels.error(), ErrorKind::LimitsExceeded, "preview viewport exceeds 16 MP or has invalid geometry");
  }
  // The flag is shared with the cases above and stays set, so this has to come after them.
  core::request_cancel(cancel);
  for (const auto& result :
       {render_vector_preview(svg, 10, 10, {0, 0, 10, 10}, kSource, cancel).error(),
        trace_vector_preview(prepared_blocks("poster"), {}, kSource, cancel).error(),
        prepare_vector_preview_input(std::vector<std::uint8_t>(4, 0), 1, 1, 1, 1, kSource, cancel).error()}) {
    expect_error(result, ErrorKind::Cancelled, kPreviewCancelledText);
  }
}

// Black and white traces the picture flattened onto white: a translucent
// pixel anywhere, even only the last one, is flattened, so the trace equals
// that of the picture flattened by hand, not that of its pixels made opaque.
TEST(VectorPreview, BlackAndWhiteFlattensAnyTranslucentPixel) {
  const auto cancel = core::new_cancel_flag();
  core::ParamMap params = vectorize_settings_to_params("line_art");
  // last_only changes a single pixel, which a speckle filter could remove from the trace and so
  // hide the difference.
  params.insert_or_assign("filter_speckle", core::ParamValue::of_int(0));
  using Choice = bool (*)(std::size_t);
  const Choice left_columns = [](std::size_t i) { return i % 40 < 4; };
  // Index 1199, the bottom right pixel: a search for translucency that ends early would miss it.
  const Choice last_only = [](std::size_t i) { return i == 40 * 30 - 1; };
  for (const Choice chosen : {left_columns, last_only}) {
    PreparedVectorPreview picture = prepared_blocks("line_art");
    PreparedVectorPreview opaque = picture;
    for (std::size_t i = 0; i < 40 * 30; ++i) {
      if (!chosen(i)) continue;
      // Dark grey at alpha 130: dark as it is, light once flattened.
      for (int c = 0; c < 3; ++c) picture.rgba[i * 4 + c] = opaque.rgba[i * 4 + c] = 100;
      // Over white this grey becomes 100 * 130 / 255 + 125, about 176. The opaque copy gets the
      // same grey but keeps alpha 255, so alpha is the one difference between the two.
      picture.rgba[i * 4 + 3] = 130;
    }
    PreparedVectorPreview flat = picture;
    flatten_onto_white(flat.rgba);
    const auto traced = trace_vector_preview(picture, params, kSource, cancel);
    const auto expected = trace_vector_preview(flat, params, kSource, cancel);
    const auto unflattened = trace_vector_preview(opaque, params, kSource, cancel);
    ASSERT_TRUE(traced && expected && unflattened);
    EXPECT_EQ(traced->svg, expected->svg);
    // Keeps the equality above from passing for nothing: flattening must change the trace.
    EXPECT_NE(traced->svg, unflattened->svg);
  }
}

// A render written into an earlier render's buffer shows none of the earlier
// pixels: where the new picture is transparent, or outside its rectangle, the
// bytes are cleared, whatever buffer size came in.
TEST(VectorPreview, RenderIntoAnEarlierBufferLeavesNothingOfIt) {
  const std::string full =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" viewBox=\"0 0 4 4\">\n"
      "<path d=\"M0 0H4V4H0Z\" fill=\"#204080\"/></svg>\n";
  // Covers one sixteenth of the view, and the target used with it starts ten pixels in, so much of
  // the buffer has to come out cleared.
  const std::string corner =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" viewBox=\"0 0 4 4\">\n"
      "<path d=\"M0 0H1V1H0Z\" fill=\"#e0c010\"/></svg>\n";
  const auto cancel = core::new_cancel_flag();
  const auto fresh = render_vector_preview(corner, 60, 40, {10, 0, 40, 40}, kSource, cancel);
  ASSERT_TRUE(fresh) << fresh.error().detail;
  // At 40 rows and four bytes a pixel the earlier buffers have 9,600, 14,400 and 3,200 bytes: the
  // size needed, too large and too small. The comparison of whole vectors below checks the length
  // as well.
  for (const std::uint32_t earlier_width : {60u, 90u, 20u}) {
    auto earlier = render_vector_preview(full, earlier_width, 40, {0, 0, 40, 40}, kSource, cancel);
    ASSERT_TRUE(earlier) << earlier.error().detail;
    const auto again =
        render_vector_preview(corner, 60, 40, {10, 0, 40, 40}, kSource, cancel, std::move(earlier->bytes));
    ASSERT_TRUE(again) << again.error().detail;
    EXPECT_EQ(again->bytes, fresh->bytes) << "earlier width " << earlier_width;
  }
}

}  // namespace
}  // namespace quorvanta::engines::vector
