// The painted model beside librsvg: for SVGs generated here, rsvg-convert's
// default size is the model's tree size rounded up, and the painted model
// matches rsvg-convert's picture within a small RMSE (ImageMagick compare,
// normalised to 0..1, alpha included).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/subprocess/capture_runner.h"
#include "core/fonts/system.h"
#include "engines/vector/svg/build.h"
#include "engines/vector/svg/font_select.h"
#include "engines/vector/svg/paint.h"
#include "engines/vector/svg/traced.h"
#include "model_support.h"
#include "tests/core/fonts/private_fonts.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::vector::svg {
namespace {

// Both draw through cairo; what differs is curve flattening and the odd edge
// pixel (measured up to 0.0011). A misplaced shape, a wrong colour or
// opacity, or a lost clip moves the RMSE to 0.02 and more.
constexpr double kRmseLimit = 0.005;
// Text: glyph edges are anti-aliased differently by cairo's glyph rendering
// and our paths (measured 0.0032 for the case below).
constexpr double kTextRmseLimit = 0.01;

// One document for both renderers. The name labels failures and also becomes the last part of the
// test's name.
struct PaintCase {
  std::string name;
  std::string svg;
};

// Fixture for the parameterized comparison and for the TEST_F tests below. The latter have no
// parameter, so they must not call GetParam().
class SvgModelPaint : public ::testing::TestWithParam<PaintCase> {
 protected:
  // Runs a script with the temporary directory as its working directory, which is why scripts use
  // bare file names. ASSERT_ macros need a void function and leave only this one: after a failure
  // the caller carries on, so it has to check the output files itself.
  void run_shell(const std::string& script) {
    core::CommandLimits limits;
    limits.capture_limit = 1 << 20;
    limits.line_limit = 4096;
    // The C locale keeps a point as the decimal separator in the number that compare prints and
    // strtod later reads.
    limits.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    limits.timeout = std::chrono::seconds(120);
    auto spec = core::validate_command("/bin/sh", std::move(limits));
    ASSERT_TRUE(spec.has_value());
    std::vector<core::CommandArg> args{core::text_arg("-c"), core::text_arg(script)};
    auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), dir_.path(), core::ignore_lines);
    ASSERT_TRUE(ran.has_value()) << core::process_failure_text(ran.error()) << "\n" << script;
  }

  // Reads a big-endian 32-bit number, the byte order of PNG: the bytes 0, 0, 1, 64 give 256 + 64 =
  // 320. The caller must make sure that four bytes exist from `at` on.
  static std::uint32_t be32(const std::string& s, std::size_t at) {
    // Without the cast to unsigned char, a byte of 128 or more could be sign-extended where char
    // is signed and set all the higher bits.
    return (std::uint32_t{static_cast<unsigned char>(s[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8) | static_cast<unsigned char>(s[at + 3]);
  }

  // The RMSE between rsvg-convert's picture of `svg` (run with `rsvg_env`
  // before it) and the painted model built with `options`.
  double rmse_against_rsvg(const std::string& name, const std::string& svg, const TreeBuildOptions& options,
                           const std::string& rsvg_env = "") {
    dir_.write("in.svg", svg);
    // rsvg_env is pasted straight in front of the command, so a non-empty value must end with a
    // space. As a shell assignment prefix it applies to this one command only.
    run_shell(rsvg_env + "rsvg-convert in.svg -o rsvg.png");
    const std::string png = quorvanta::testing::read_file(dir_ / "rsvg.png");
    EXPECT_GE(png.size(), 24u);
    // A function that returns double cannot use ASSERT_, so each failure is recorded by EXPECT_
    // and then returns 1. That is far above both limits, so the caller's comparison fails too.
    if (png.size() < 24) return 1;
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type.
    // The width therefore sits at byte 16 and the height at byte 20, which is why at least 24
    // bytes are required above.
    const std::uint32_t width = be32(png, 16), height = be32(png, 20);

    const Tree tree = testing::build_ok(svg, options);
    // The tree keeps fractional sizes while a picture has whole pixels. At 96 units per inch, a
    // width of 3cm is 113.39 and rounds up to 114.
    EXPECT_EQ(width, static_cast<std::uint32_t>(std::ceil(tree.width))) << name;
    EXPECT_EQ(height, static_cast<std::uint32_t>(std::ceil(tree.height))) << name;
    auto pixels = paint_tree(tree, 1, "in.svg");
    EXPECT_TRUE(pixels) << pixels.error().detail;
    // The short-circuit order matters: pixels may be dereferenced only once it is known to hold a
    // picture. Pictures of different sizes are not passed on to compare, as their RMSE would say
    // nothing about the drawing.
    if (!pixels || pixels->width != width || pixels->height != height) return 1;
    // PAM takes the painted bytes as they are: a text header, then raw samples. DEPTH 4 with
    // RGB_ALPHA matches the four bytes per pixel, and MAXVAL 255 means one byte per sample.
    std::string pam = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                  pixels->width, pixels->height);
    // The length is passed explicitly because pixel data contains zero bytes, which would end a C
    // string.
    pam.append(reinterpret_cast<const char*>(pixels->bytes.data()), pixels->bytes.size());
    dir_.write("model.pam", pam);
    // compare writes the metric to stderr, and null: discards the difference picture. It exits
    // with 1 when the pictures differ at all, so the trailing true keeps small differences from
    // counting as a failed script. A real failure of compare is hidden as well and shows up only
    // as output without a parenthesis.
    run_shell("compare -metric RMSE rsvg.png model.pam null: 2> rmse.txt; true");
    const std::string metric = quorvanta::testing::read_file(dir_ / "rmse.txt");
    // The output holds the absolute error first and the normalised one in parentheses, as in
    // "72.09 (0.0011)". The limits refer to the second, so parsing starts after the parenthesis
    // and strtod stops at the closing one.
    const std::size_t open = metric.find('(');
    EXPECT_NE(open, std::string::npos) << metric;
    if (open == std::string::npos) return 1;
    return std::strtod(metric.c_str() + open + 1, nullptr);
  }

  // Looks for the tools by absolute path, in the first directory of the PATH that run_shell sets.
  static bool tools_missing() {
    for (const char* tool : {"/usr/bin/rsvg-convert", "/usr/bin/compare"}) {
      if (!std::filesystem::exists(tool)) return true;
    }
    return false;
  }

  // GoogleTest creates a new fixture object for each test, so the fixed names such as in.svg and
  // rsvg.png do not collide between tests.
  quorvanta::testing::TempDir dir_;
};

TEST_P(SvgModelPaint, MatchesRsvgConvert) {
  if (tools_missing()) GTEST_SKIP() << "rsvg-convert or compare is not installed";
  const PaintCase& c = GetParam();
  // The default options set up no fonts, so the documents of this suite contain no text; text has
  // its own test below.
  const double rmse = rmse_against_rsvg(c.name, c.svg, {});
  EXPECT_LT(rmse, kRmseLimit) << c.name;
}

// Text set in DejaVu Sans, the only font of a private configuration that
// rsvg-convert reads as well: librsvg shapes with Pango and rasterises the
// glyphs through cairo, the model draws the same outlines as paths, so
// they differ only in the anti-aliasing of the edges.
TEST_F(SvgModelPaint, TextInDejaVuSansMatchesRsvgConvert) {
  if (tools_missing()) GTEST_SKIP() << "rsvg-convert or compare is not installed";
  // The configuration has to exist before the database is filled from fontconfig. Finding exactly
  // one font shows that the private configuration is in use and not the system's.
  const quorvanta::testing::PrivateFontConfig config({quorvanta::testing::kDejaVuDir / "DejaVuSans.ttf"});
  core::fonts::FontDatabase db;
  ASSERT_EQ(core::fonts::add_fontconfig_fonts(db), 1u);
  TreeBuildOptions options;
  // options keeps a pointer to db, so db must outlive every build that uses these options.
  options.font_database = &db;
  options.font = svg_font_callback(db);
  // With a single font available, the sans-serif family and the bold span have nothing else to
  // resolve to. "AV" and "fi" are pairs whose shaping can involve kerning or a ligature.
  const std::string svg = testing::svg_text(
      "<text x='10' y='40' font-family='DejaVu Sans' font-size='28' fill='#135'>Quorvanta</text>"
      "<text x='100' y='80' font-family='sans-serif' font-size='18' text-anchor='middle' fill='#a20'>"
      "Wave <tspan font-weight='bold'>AV</tspan> fi</text>",
      "width='200' height='100'");
  // Points rsvg-convert at the same fonts.conf; the final space separates the assignment from the
  // command.
  const double rmse = rmse_against_rsvg("text", svg, options,
                                        "FONTCONFIG_FILE=" + (config.config_file_folder() / "fonts.conf").string() + " ");
  EXPECT_LT(rmse, kTextRmseLimit);
  // Puts the measured value into the test report even when the test passes.
  RecordProperty("rmse", std::to_string(rmse));
}

// A traced-style document painted by the preview at twice its size, in two
// strips, beside rsvg-convert at the same size.
TEST_F(SvgModelPaint, PreviewPixelsMatchRsvgConvert) {
  if (tools_missing()) GTEST_SKIP() << "rsvg-convert or compare is not installed";
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"100\" viewBox=\"0 0 160 100\">"
      "<path d=\"M0 0H160V100H0Z\" fill=\"#f4e9d0\"/>"
      "<g transform=\"translate(10 5)\" opacity=\"0.8\">"
      "<path d=\"M10 10C40 0 60 40 90 20L120 80H20Z\" fill=\"#1f4e79\"/>"
      "<path d=\"M30 60Q70 30 110 60T140 70\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"3\"/></g>"
      "<path d=\"M100 10h40v30h-40z M110 20h20v10h-20z\" fill=\"#2e8b57\" fill-rule=\"evenodd\"/></svg>";
  dir_.write("in.svg", svg);
  // 320 by 200 is exactly twice 160 by 100 on both axes, so the proportions stay the same.
  run_shell("rsvg-convert -w 320 -h 200 in.svg -o rsvg.png");
  PreviewRenderRequest request;
  request.bytes.assign(svg.begin(), svg.end());
  request.source = "in.svg";
  // Canvas and target both repeat the size given to rsvg-convert, as compare needs two pictures of
  // equal size.
  request.canvas_width = 320;
  request.canvas_height = 200;
  request.target_width = 320;
  request.target_height = 200;
  const auto pixels = render_svg_preview_pixels(request);
  // The test body is void, so ASSERT_ can end the test here before pixels is dereferenced.
  ASSERT_TRUE(pixels) << pixels.error().detail;
  std::string pam = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                pixels->width, pixels->height);
  pam.append(reinterpret_cast<const char*>(pixels->bytes.data()), pixels->bytes.size());
  dir_.write("preview.pam", pam);
  // As in rmse_against_rsvg, true hides the exit status of compare, and the check for a
  // parenthesis below catches missing output.
  run_shell("compare -metric RMSE rsvg.png preview.pam null: 2> rmse.txt; true");
  const std::string metric = quorvanta::testing::read_file(dir_ / "rmse.txt");
  const std::size_t open = metric.find('(');
  ASSERT_NE(open, std::string::npos) << metric;
  const double rmse = std::strtod(metric.c_str() + open + 1, nullptr);
  EXPECT_LT(rmse, kRmseLimit);
  RecordProperty("rmse", std::to_string(rmse));
}

// Wraps a body in a root of 120 by 90 unless the case brings its own size attributes, as the last
// two cases do.
std::string doc(std::string_view body, std::string_view size = "width='120' height='90'") {
  return testing::svg_text(body, size);
}

// Some cases depend on SVG defaults. The dash array 7 3 2 has an odd count, so it repeats as 7 3 2
// 7 3 2, and the offset of 4 leaves 3 units of the first dash. The star's 10 by 10 view box in a
// 40 by 30 use is scaled by the smaller factor, 3, and centred with 5 units free on either side.
INSTANTIATE_TEST_SUITE_P(
    SvgModelPaint, SvgModelPaint,
    ::testing::Values(
        PaintCase{"shapes",
                  doc("<rect x='5' y='5' width='50' height='30' rx='8' fill='#c03'/>"
                      "<circle cx='85' cy='25' r='18' fill='navy'/>"
                      "<ellipse cx='30' cy='65' rx='25' ry='12' fill='rgb(10,150,40)'/>"
                      "<polygon points='70,50 110,55 90,85' fill='orange' fill-rule='evenodd'/>")},
        PaintCase{"arcs",
                  doc("<path d='M10 60 A30 30 0 0 1 70 60 A20 40 30 1 0 110 80' fill='none' stroke='#333' stroke-width='3'/>"
                      "<path d='M20 20 a15 10 0 1 1 30 0 z' fill='teal'/>")},
        PaintCase{"strokes",
                  doc("<polyline points='10,80 30,20 50,80 70,20' fill='none' stroke='#048' stroke-width='8' "
                      "stroke-linejoin='round' stroke-linecap='round'/>"
                      "<path d='M80 20 L110 50 L80 80' fill='none' stroke='crimson' stroke-width='6' stroke-linejoin='bevel' "
                      "stroke-linecap='square'/>")},
        PaintCase{"dashes",
                  doc("<line x1='10' y1='20' x2='110' y2='20' stroke='black' stroke-width='4' stroke-dasharray='10 5'/>"
                      "<circle cx='60' cy='60' r='22' fill='none' stroke='#a0a' stroke-width='3' "
                      "stroke-dasharray='7 3 2' stroke-dashoffset='4'/>")},
        PaintCase{"markers",
                  doc("<marker id='arrow' viewBox='0 0 10 10' refX='5' refY='5' markerWidth='4' markerHeight='4' orient='auto'>"
                      "<path d='M0 0 L10 5 L0 10 z' fill='context-stroke'/></marker>"
                      "<marker id='dot' markerWidth='6' markerHeight='6' refX='3' refY='3' markerUnits='userSpaceOnUse'>"
                      "<circle cx='3' cy='3' r='3' fill='#e60'/></marker>"
                      "<polyline points='15,70 45,20 75,60 105,25' fill='none' stroke='#246' stroke-width='2' "
                      "marker-start='url(#dot)' marker-mid='url(#dot)' marker-end='url(#arrow)'/>")},
        PaintCase{"use and symbol",
                  doc("<defs><g id='tile'><rect width='20' height='20' fill='#396'/><circle cx='10' cy='10' r='6' fill='#fc0'/></g>"
                      "<symbol id='star' viewBox='0 0 10 10'><path d='M5 0 L6.5 3.5 L10 4 L7.5 6.5 L8 10 L5 8 L2 10 L2.5 6.5 L0 4 L3.5 3.5 z' fill='#c30'/></symbol></defs>"
                      "<use href='#tile' x='5' y='5'/><use xlink:href='#tile' x='30' y='5' opacity='0.6'/>"
                      "<use href='#star' x='60' y='10' width='50' height='50'/>"
                      "<use href='#star' x='10' y='40' width='40' height='30'/>")},
        PaintCase{"nested svg",
                  doc("<svg x='10' y='10' width='50' height='40' viewBox='0 0 10 10' preserveAspectRatio='xMidYMid meet'>"
                      "<circle cx='5' cy='5' r='7' fill='#39f'/></svg>"
                      "<svg x='65' y='10' width='40' height='60'><rect x='-10' y='-10' width='100' height='30' fill='#f39'/></svg>")},
        PaintCase{"transforms and opacity",
                  doc("<g transform='translate(60 45) rotate(30) scale(1.5 0.8)' opacity='0.7'>"
                      "<rect x='-20' y='-15' width='40' height='30' fill='#5a2'/>"
                      "<rect x='-10' y='-5' width='40' height='30' fill='#25a' opacity='0.5'/></g>"
                      "<path d='M5 5 h20 v20 z' transform='matrix(1 0.3 -0.2 1 80 50) skewX(10)' fill='#222' fill-opacity='0.4'/>")},
        PaintCase{"clip paths",
                  doc("<clipPath id='c'><circle cx='60' cy='45' r='30'/><rect x='0' y='0' width='20' height='20'/></clipPath>"
                      "<g clip-path='url(#c)'><rect width='120' height='45' fill='#804'/><rect y='45' width='120' height='45' fill='#048'/></g>")},
        PaintCase{"sizes in units and view box", doc("<rect x='10' y='10' width='80' height='40' fill='#777'/>",
                                                      "width='3cm' height='20mm' viewBox='0 0 100 60'")},
        PaintCase{"percentages and view box", doc("<circle cx='100' cy='50' r='40' fill='#396'/>",
                                                   "width='50%' height='25%' viewBox='0 0 200 100'")}),
    [](const ::testing::TestParamInfo<PaintCase>& info) {
      // GoogleTest allows no spaces in test names, so "use and symbol" becomes use_and_symbol.
      // Names must stay unique after this replacement.
      std::string name;
      // isalnum is undefined for negative values other than EOF, hence the cast.
      for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace quorvanta::vector::svg
