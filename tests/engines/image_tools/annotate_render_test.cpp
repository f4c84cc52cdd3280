// Annotation rendering: the exact fragment texts, what a drawing does to the
// photo's pixels (magnifiers, transparency), and the limits of a run.
#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/fonts/embedded.h"
#include "core/svgdraw/svg_number.h"
#include "engines/imagetools/annotate_render.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::svgdraw::svg_number;

core::ParamMap params_of(std::string json) {
  core::ParamMap map;
  map.emplace("annotations", core::ParamValue::of_text(std::move(json)));
  return map;
}

// Holds the plan beside the context made from it, so a test can keep both alive in one variable
// and still adjust the context's limits afterwards.
struct AnnotateJob {
  core::PlannedJob plan;
  core::JobContext job;
  explicit AnnotateJob(core::EngineLimits limits = {}, core::MonotonicClock clock = {}) {
    // The operation has to be set first, because the context is created from the plan on the next
    // line.
    plan.operation = core::find_operation("tool.image.annotate");
    job = core::new_job_context(plan, limits, core::new_cancel_flag(), nullptr, std::move(clock));
  }
};

core::PixelImage filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, w, h);
  // Byte i belongs to channel i % 4. This holds only for a layout of four bytes a pixel with no
  // padding between rows.
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = rgba[i % 4];
  return image;
}

// Works for four-byte layouts only and checks no bounds. The row is widened to size_t before the
// multiplication, so a large image cannot overflow 32 bits. At width 120, pixel (55, 35) starts at
// byte (35 * 120 + 55) * 4 = 17,020.
std::array<std::uint8_t, 4> pixel(const core::PixelImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.bytes()[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Expected widths are measured with the embedded font instead of being written into the tests. At
// size 1 the result is the width per unit of font size, which the marker test divides by.
double inter_width(std::string_view text, double size) {
  return core::fonts::embedded_advance_width(text, size, assets::FontFace::InterRegular);
}

TEST(AnnotationRenderTest, NumbersAreShortestAndPositional) {
  // Exponents are written out in full for tiny and huge values, negative zero loses its sign, and
  // 1024 / 6 shows the fewest digits that still read back as the same double.
  const std::vector<std::pair<double, std::string>> cases = {
      {12, "12"}, {12.5, "12.5"}, {-3, "-3"}, {0.4, "0.4"}, {-0.0, "0"}, {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"}, {1024.0 / 6, "170.66666666666666"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(svg_number(value), text);
}

TEST(AnnotationRenderTest, FragmentTexts) {
  const AnnotationColor red{255, 0, 0, 255};
  const AnnotationColor black{0, 0, 0, 255};
  // The shaft runs all the way to the tip at x = 200, and the head is a separate filled triangle
  // over its end. For width 6 the base lies 24 back, at x = 176, and reaches 12 to each side, y =
  // 22 and y = -2. Negative coordinates are written as they are.
  EXPECT_EQ(write_annotation_svg(LineAnnotation{{10, 10}, {200, 10}, red, 6, true}),
            R"(<path d="M10 10 L200 10" stroke="#ff0000" stroke-opacity="1" stroke-width="6" stroke-linecap="round" fill="none"/>)"
            R"(<path d="M200 10 L176 22 L176 -2 Z" fill="#ff0000" fill-opacity="1"/>)");
  // With the flag off there is only the stroke and no second path.
  EXPECT_EQ(write_annotation_svg(LineAnnotation{{0, 0.5}, {3, 4}, black, 1, false}),
            R"(<path d="M0 0.5 L3 4" stroke="#000000" stroke-opacity="1" stroke-width="1" stroke-linecap="round" fill="none"/>)");
  EXPECT_EQ(write_annotation_svg(ShapeAnnotation{{1, 2, 30, 40}, black, 2, std::nullopt, 0, false}),
            R"(<rect x="1" y="2" width="30" height="40" rx="0" stroke="#000000" stroke-opacity="1" stroke-width="2" fill="none"/>)");
  // An alpha of 128 becomes 128 / 255 = 0.50196..., written with every digit needed, so no
  // precision is lost on the way to the renderer.
  EXPECT_EQ(write_annotation_svg(ShapeAnnotation{{1, 2, 30, 40}, black, 2, AnnotationColor{0, 0, 255, 128}, 5, false}),
            R"(<rect x="1" y="2" width="30" height="40" rx="5" stroke="#000000" stroke-opacity="1" stroke-width="2" fill="#0000ff" fill-opacity="0.5019607843137255"/>)");
  // The ellipse fills its rectangle: a box of 10 x 20 at the origin gives centre (5, 10) and radii
  // 5 and 10.
  EXPECT_EQ(write_annotation_svg(ShapeAnnotation{{0, 0, 10, 20}, black, 3, std::nullopt, 0, true}),
            R"(<ellipse cx="5" cy="10" rx="5" ry="10" stroke="#000000" stroke-opacity="1" stroke-width="3" fill="none"/>)");
  EXPECT_EQ(write_annotation_svg(HighlightAnnotation{{0, 0, 10, 10}, {255, 255, 0, 102}}),
            R"(<rect x="0" y="0" width="10" height="10" rx="0" fill="#ffff00" fill-opacity="0.4"/>)");
  // Only the ring comes out as SVG. The source rectangle and the magnification leave no trace
  // here, so the enlarged pixels have to be put on the canvas by another step.
  EXPECT_EQ(write_annotation_svg(MagnifierAnnotation{{0, 0, 10, 10}, {50, 60}, 20, 2, black, 3}),
            R"(<circle cx="50" cy="60" r="20" fill="none" stroke="#000000" stroke-opacity="1" stroke-width="3"/>)");
}

TEST(AnnotationRenderTest, TextWithBackgroundAndEscapes) {
  const TextAnnotation two_lines{{10, 20}, "Wide line\nab", {0, 0, 0, 255}, 20, AnnotationColor{255, 255, 255, 255}};
  const double widest = std::max(inter_width("Wide line", 20), inter_width("ab", 20));
  // The background reaches 6 beyond the text on every side: it starts at (4, 14) for text at (10,
  // 20), is 12 wider than the widest line, and is 2 * 24 + 12 = 60 high. The first baseline lies
  // one font size below the top, at 40, and the second 1.2 sizes further, at 64.
  EXPECT_EQ(write_annotation_svg(two_lines),
            R"(<rect x="4" y="14" width=")" + svg_number(widest + 12) +
                R"(" height="60" rx="3" fill="#ffffff" fill-opacity="1"/>)"
                R"(<text x="10" y="40" font-family="Inter" font-size="20" xml:space="preserve" fill="#000000" fill-opacity="1">Wide line</text>)"
                R"(<text x="10" y="64" font-family="Inter" font-size="20" xml:space="preserve" fill="#000000" fill-opacity="1">ab</text>)");
  // Text that already looks escaped is escaped again: "&amp;" becomes "&amp;amp;", so the reader
  // sees exactly the characters that were typed.
  const TextAnnotation escaped{{0, 0}, "<a & \"b\" 'c'> &amp;", {0, 0, 0, 255}, 10, std::nullopt};
  EXPECT_EQ(write_annotation_svg(escaped),
            R"(<text x="0" y="10" font-family="Inter" font-size="10" xml:space="preserve" fill="#000000" fill-opacity="1">)"
            R"(&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt; &amp;amp;</text>)");
  // "a\r\nb\rc" as the parser normalises it: three lines, 1.2 sizes apart.
  const std::string three = write_annotation_svg(TextAnnotation{{0, 0}, "a\nb\nc", {0, 0, 0, 255}, 10, std::nullopt});
  for (const char* line : {R"(y="10")", R"(y="22")", R"(y="34")"}) EXPECT_NE(three.find(line), std::string::npos) << line;
  // The search starts inside the third text element, past its opening tag, so any further match
  // would be a fourth line.
  EXPECT_EQ(three.find("<text", three.find(R"(y="34")")), std::string::npos);
  // A trailing line feed gives a last, empty line.
  const std::string trailing = write_annotation_svg(TextAnnotation{{0, 0}, "a\n", {0, 0, 0, 255}, 10, std::nullopt});
  // The empty line still gets its own element, at baseline 10 + 12 = 22.
  EXPECT_NE(trailing.find(R"(y="22" font-family="Inter" font-size="10" xml:space="preserve" fill="#000000" fill-opacity="1"></text>)"),
            std::string::npos)
      << trailing;
}

TEST(AnnotationRenderTest, NumberMarkersPickReadableDigits) {
  const auto marker = [](AnnotationColor colour) {
    return write_annotation_svg(NumberAnnotation{{100, 50}, 7, colour, 40});
  };
  // The digits take the smaller of two sizes: 0.6 of the marker's diameter, here 24, or the size
  // at which they fill 0.75 of it, here 30 divided by their width at size 1.
  const double f = std::min(0.6 * 40, 0.75 * 40 / inter_width("7", 1));
  // The baseline is placed 0.36 of the font size below the centre, so the digits look centred
  // vertically; at size 24 that is 50 + 8.64 = 58.64. The horizontal centring is left to
  // text-anchor.
  EXPECT_EQ(marker({255, 255, 0, 255}),
            R"(<circle cx="100" cy="50" r="20" fill="#ffff00" fill-opacity="1"/><text x="100" y=")" +
                svg_number(50 + 0.36 * f) + R"(" text-anchor="middle" font-family="Inter" font-size=")" + svg_number(f) +
                R"(" fill="black">7</text>)");
  EXPECT_NE(marker({0, 0, 128, 255}).find(R"(fill="white">7</text>)"), std::string::npos);
  // Four wide digits are limited by the marker's width, not its height.
  const std::string wide = write_annotation_svg(NumberAnnotation{{0, 0}, 8888, {0, 0, 0, 255}, 40});
  // Expects the width rule alone: at 0.6 of the diameter four digits would be wider than 30, three
  // quarters of the marker.
  EXPECT_NE(wide.find("font-size=\"" + svg_number(30 / inter_width("8888", 1)) + "\""), std::string::npos) << wide;
}

TEST(AnnotationRenderTest, ArrowChangesOnlyPixelsWithinItsStrokeExtent) {
  AnnotateJob run;
  // A flat photo with no red in the arrow's strength, so every drawn pixel differs from its
  // background.
  const core::PixelImage photo = filled(120, 80, {40, 80, 120, 255});
  const auto out = rasterize_annotations(
      photo, params_of(R"([{"type":"arrow","from":[10,10],"to":[100,60],"color":"#ff0000","width":6}])"), run.job,
      "photo.png");
  ASSERT_TRUE(out.has_value()) << out.error().detail;
  // pixel() reads four bytes a pixel, so the layout has to be certain before the loop.
  ASSERT_EQ(out->layout, core::PixelLayout::Rgba8);
  std::size_t changed = 0;
  for (std::uint32_t y = 0; y < 80; ++y) {
    for (std::uint32_t x = 0; x < 120; ++x) {
      if (pixel(*out, x, y) == pixel(photo, x, y)) continue;
      ++changed;
      // The line with its round caps and the head, widened by half the stroke and a pixel.
      EXPECT_TRUE(x >= 10 - 4 && x <= 100 + 4 && y >= 10 - 4 && y <= 60 + 4) << x << "," << y;
    }
  }
  // The shaft is about 103 long and 6 wide, some 600 pixels, so this fails if little or nothing
  // was drawn.
  EXPECT_GT(changed, 400U);
  // The midpoint of the shaft from (10, 10) to (100, 60). It is covered completely, so the colour
  // is exact, with no blending at an edge.
  EXPECT_EQ(pixel(*out, 55, 35), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST(AnnotationRenderTest, MagnifierEnlargesWhatWasDrawnBeforeIt) {
  AnnotateJob run;
  const core::PixelImage photo = filled(200, 100, {255, 255, 255, 255});
  // The order of the list matters: the arrow lies in the magnifier's source and comes first, so it
  // must appear enlarged, while the blue line comes after and must lie on top of the disc.
  const std::string json =
      R"([{"type":"arrow","from":[20,50],"to":[60,50],"color":"#ff0000","width":4},)"
      R"({"type":"magnifier","source":{"x":10,"y":30,"width":60,"height":40},"at":[150,50],"radius":30,"magnification":2,"color":"#000000","width":1},)"
      R"({"type":"line","from":[150,20],"to":[150,80],"color":"#0000ff","width":4}])";
  const auto out = rasterize_annotations(photo, params_of(json), run.job, "photo.png");
  ASSERT_TRUE(out.has_value()) << out.error().detail;
  const auto enlarged = pixel(*out, 135, 50);  // the red line, three times as thick
  EXPECT_GT(enlarged[0], 200);
  // White has full red as well, so the red channel alone proves nothing; low green is what tells
  // the arrow from the photo. Bounds are used because resampling may blend colours slightly.
  EXPECT_LT(enlarged[1], 60);
  // Three pixels above the centre. A line of width 4 at its original size reaches only 2 to each
  // side, so red here is proof of the enlargement.
  EXPECT_LT(pixel(*out, 135, 47)[1], 60);
  // The blue stroke covers x from 148 to 152, so this pixel is fully inside it.
  EXPECT_EQ(pixel(*out, 149, 50), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));  // drawn over the disc
  // Inside the disc, about 27 from its centre with a radius of 30, but clear of the enlarged
  // arrow, so it shows the white of the source.
  EXPECT_EQ(pixel(*out, 140, 25), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*out, 5, 5), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(AnnotationRenderTest, TransparentPixelsKeepTheirColoursUnlessDrawnOn) {
  AnnotateJob run;
  // The pixels have colour but zero alpha. Premultiplied drawing turns such colours to zero, so
  // they survive only if untouched pixels keep their original bytes.
  const core::PixelImage photo = filled(60, 40, {10, 20, 30, 0});
  const auto out = rasterize_annotations(
      photo, params_of(R"([{"type":"highlight","rect":{"x":20,"y":10,"width":20,"height":20},"color":"#ff0000"}])"),
      run.job, "photo.png");
  ASSERT_TRUE(out.has_value()) << out.error().detail;
  EXPECT_EQ(pixel(*out, 2, 2), (std::array<std::uint8_t, 4>{10, 20, 30, 0}));
  // Over a fully transparent pixel the highlight has nothing to blend with: its red stays pure and
  // the alpha is its own default of 102.
  EXPECT_EQ(pixel(*out, 30, 20), (std::array<std::uint8_t, 4>{255, 0, 0, 102}));
}

TEST(AnnotationRenderTest, LimitsOfARun) {
  const core::PixelImage photo = filled(40, 30, {0, 0, 0, 255});
  const std::string two = R"([{"type":"line","from":[1,1],"to":[5,5],"color":"#ff0000","width":2},)"
                          R"({"type":"line","from":[1,1],"to":[5,5],"color":"#ff0000","width":2}])";
  core::EngineLimits one_entry;
  // The limit on output entries is applied to the number of annotations, so two lines exceed a
  // limit of one.
  one_entry.max_output_entries = 1;
  AnnotateJob entries(one_entry);
  auto out = rasterize_annotations(photo, params_of(two), entries.job, "photo.png");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(out.error().operation, "annotate image");
  EXPECT_EQ(out.error().detail, "annotation count exceeds entry limit");

  AnnotateJob small;
  // This equals the fixed part of the working-set estimate. Any photo adds to that, here 40 * 30 *
  // 16 = 19,200 bytes for its buffers, so even a tiny image goes over the budget.
  small.job.intake_limits.max_decode_alloc_bytes = 50331648;
  out = rasterize_annotations(photo, params_of(two), small.job, "photo.png");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().operation, "allocate annotation buffers");
  EXPECT_EQ(out.error().detail, "annotation pixmap, SVG and resampler exceed allocation budget");

  AnnotateJob empty;
  // An image of size zero leaves 0 as the only coordinate in range, so both points are put there.
  // The parameters then pass, and the refusal is about the dimensions.
  out = rasterize_annotations(core::PixelImage::blank(core::PixelLayout::Rgba8, 0, 0),
                              params_of(R"([{"type":"line","from":[0,0],"to":[0,0],"color":"#ff0000","width":2}])"),
                              empty.job,
                              "photo.png");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().detail, "image: invalid dimensions");
}

TEST(AnnotationRenderTest, RendererRefusalsAndTheRenderTimeGuard) {
  AnnotateJob run;
  auto pixmap = core::canvas::Canvas::create(20, 20, "annotate image", "photo.png");
  ASSERT_TRUE(pixmap.has_value());
  // One renderer and one pixmap serve all the calls below, so the last one also shows that they
  // still work after refusals.
  AnnotationRenderer renderer(*core::svgdraw::embedded_inter_render_options());

  // One byte over the limit. Spaces are enough, because the size is refused before the content
  // matters.
  std::string big(kAnnotationSvgLimit + 1, ' ');
  auto drawn = render_annotation_svg(big, *pixmap, renderer, run.job, "photo.png");
  ASSERT_FALSE(drawn.has_value());
  EXPECT_EQ(drawn.error().detail, "annotations[0]: SVG exceeds size limit");

  // Fragments are held in variables because the function takes a string it can change: a
  // successful call empties it, as the end of this test checks.
  std::string foreign = R"(<g/>)";
  drawn = render_annotation_svg(foreign, *pixmap, renderer, run.job, "photo.png");
  ASSERT_FALSE(drawn.has_value());
  // Even an empty group is refused by name: the renderer accepts a limited set of elements and
  // does not skip those it does not know.
  EXPECT_EQ(drawn.error().detail, "annotations[0]: cannot build overlay: unsupported element g");

  std::string empty;
  // Nothing to draw counts as success, so a caller need not check for an empty fragment first.
  EXPECT_TRUE(render_annotation_svg(empty, *pixmap, renderer, run.job, "photo.png").has_value());

  // A clock that moves a second at every reading, and a job with five
  // seconds: the deadline checks pass, but the drawing used up what was left.
  auto ticks = std::make_shared<int>(0);
  const core::MonotonicInstant origin{};
  core::EngineLimits five;
  five.wall_clock_limit = std::chrono::seconds(5);
  AnnotateJob slow(five, [ticks, origin] { return origin + std::chrono::seconds((*ticks)++); });
  std::string rect = R"(<rect x="1" y="1" width="5" height="5" rx="0" fill="#ff0000" fill-opacity="1"/>)";
  drawn = render_annotation_svg(rect, *pixmap, renderer, slow.job, "photo.png");
  ASSERT_FALSE(drawn.has_value());
  EXPECT_EQ(drawn.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(drawn.error().operation, "render annotations");
  // This detail belongs to the time measured around the drawing. It is how the test knows that the
  // guard fired and not one of the ordinary deadline checks.
  EXPECT_EQ(drawn.error().detail, "render time exceeds job deadline");

  // The same fragment as before, now with the first job, so only the clock can have caused the
  // refusal.
  std::string again = rect;
  EXPECT_TRUE(render_annotation_svg(again, *pixmap, renderer, run.job, "photo.png").has_value());
  // An emptied buffer lets the caller collect the next fragments in the same string without
  // drawing these twice.
  EXPECT_TRUE(again.empty());
}

TEST(AnnotationRenderTest, MagnifierErrorRenamesTheOperation) {
  // Only the operation and path are replaced: "check job deadline" becomes "magnify annotation"
  // and "x" becomes the photo. The kind has to survive, or a cancelled job would no longer be
  // recognised as cancelled.
  const core::Error error = magnifier_error(
      core::error_new(core::ErrorKind::Cancelled, "check job deadline", "x", "cancellation requested"), "photo.png");
  EXPECT_EQ(error.operation, "magnify annotation");
  EXPECT_EQ(error.kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(error.path, "photo.png");
  EXPECT_EQ(error.detail, "cancellation requested");
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
