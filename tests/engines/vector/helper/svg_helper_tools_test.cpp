// The helper's pixels beside rsvg-convert's picture of the same SVG at the
// same size: equal within rounding, transparency included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/imaging/source_decoders.h"
#include "tests/engines/vector/helper/helper_run.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

const char* const kDrawing = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 60 40">
  <defs>
    <linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#0a6"/><stop offset="1" stop-color="#fc0" stop-opacity="0.4"/></linearGradient>
    <clipPath id="c"><circle cx="30" cy="20" r="16"/></clipPath>
    <pattern id="p" width="4" height="4" patternUnits="userSpaceOnUse"><rect width="2" height="2" fill="#c03"/></pattern>
  </defs>
  <rect x="2" y="2" width="56" height="36" rx="6" fill="url(#g)" stroke="#234" stroke-width="1.5" stroke-dasharray="4 2"/>
  <g clip-path="url(#c)" opacity="0.7"><rect width="60" height="40" fill="url(#p)"/></g>
  <path d="M5 35 C 20 5, 40 5, 55 35" fill="none" stroke="#36c" stroke-width="3" stroke-linecap="round"/>
</svg>)svg";

// Renders `svg` through the helper and rsvg-convert at `scale`: the same
// size and the same pixels within rounding; answers how many pixels are
// translucent.
std::size_t expect_pixels_match(TempDir& tmp, const std::string& svg, const char* scale) {
  tmp.write("in.svg", svg);
  std::filesystem::remove(tmp / "out.rgba");
  SvgRequestText request;
  request.input_path = (tmp / "in.svg").string();
  request.output_path = (tmp / "out.rgba").string();
  request.scale = scale;
  const auto run = run_svg_helper_with({"--request-file", tmp.write("request.json", request.text()).string()});
  EXPECT_TRUE(run.out.ends_with("\"error\":null}")) << run.out;
  EXPECT_TRUE(shell("rsvg-convert -z " + std::string(scale) + " " + quoted(tmp / "in.svg") + " -o " +
                    quoted(tmp / "rsvg.png")));
  const std::string png = read_file(tmp / "rsvg.png");
  const auto decoded = core::decode_image_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), "png", core::IntakeLimits{},
      tmp / "rsvg.png");
  if (!decoded) {
    ADD_FAILURE() << decoded.error().detail;
    return 0;
  }
  const core::PixelImage& theirs = decoded->pixels;
  EXPECT_EQ(theirs.layout, core::PixelLayout::Rgba8);
  EXPECT_EQ(run.out, "{\"version\":1,\"width\":" + std::to_string(theirs.width) +
                         ",\"height\":" + std::to_string(theirs.height) + ",\"warnings\":[],\"error\":null}");
  const std::string ours = read_file(tmp / "out.rgba");
  if (ours.size() != theirs.bytes().size()) {
    ADD_FAILURE() << "sizes differ: " << ours.size() << " and " << theirs.bytes().size();
    return 0;
  }
  int worst = 0;
  std::size_t translucent = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int a = static_cast<unsigned char>(ours[i]);
    const int b = theirs.bytes()[i];
    // A colour channel of a nearly transparent pixel carries little
    // precision; compare colours where alpha says they matter.
    const int alpha = static_cast<unsigned char>(ours[i | 3]);
    if (i % 4 != 3 && alpha < 16) continue;
    worst = std::max(worst, std::abs(a - b));
    if (i % 4 == 3 && a != 0 && a != 255) ++translucent;
  }
  EXPECT_LE(worst, 1);
  return translucent;
}

TEST(SvgHelperTools, PixelsMatchRsvgConvertAtTheSameSize) {
  TempDir tmp;
  for (const char* scale : {"1", "0.5", "2.5"}) {
    SCOPED_TRACE(scale);
    EXPECT_GT(expect_pixels_match(tmp, kDrawing, scale), 0u);
  }
}

// Without a view box and an absolute size, a drawing is sized by the box
// around what it draws (its place kept), as rsvg-convert sizes it; with one
// of the two sizes alike.
TEST(SvgHelperTools, AnUnsizedDrawingTakesTheSizeOfItsBoundingBox) {
  TempDir tmp;
  for (const char* root : {"<svg xmlns=\"http://www.w3.org/2000/svg\">", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\">"}) {
    SCOPED_TRACE(root);
    expect_pixels_match(tmp,
                        std::string(root) +
                            "<rect x=\"50\" y=\"40\" width=\"200\" height=\"100\" fill=\"#c03\"/>"
                            "<circle cx=\"20\" cy=\"20\" r=\"10\" fill=\"#36c\" stroke=\"#000\" stroke-width=\"4\"/></svg>",
                        "1");
  }
}

// Entities, an attribute value given through one and one holding markup:
// whatever the XML parser inside librsvg keeps until the helper ends is not
// the helper's fault, and the picture is rsvg-convert's.
TEST(SvgHelperTools, EntitiesRenderAsRsvgConvertRendersThem) {
  TempDir tmp;
  const char* const cases[] = {
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY fill \"#c03\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
      "<rect x=\"5\" y=\"5\" width=\"20\" height=\"10\" fill=\"&fill;\"/></svg>",
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY box \"<rect x='5' y='5' width='20' height='10' "
      "fill='#36c'/>\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">&box;</svg>",
  };
  for (const char* svg : cases) {
    SCOPED_TRACE(svg);
    expect_pixels_match(tmp, svg, "1");
  }
}

}  // namespace
}  // namespace quorvanta::testing
