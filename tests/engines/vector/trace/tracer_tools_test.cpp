// The traced SVGs beside outside tools: xmllint parses every one-path
// document, rsvg-convert renders the assembled SVG at the source size and
// ImageMagick's compare measures it against the source (RMSE normalised to
// 0..1).
#include <fmt/format.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "core/subprocess/capture_runner.h"
#include "tests/support/temp_dir.h"
#include "trace_support.h"

namespace quorvanta::vector::trace {
namespace {

using testing::Image;

// Runs traced SVGs through command-line tools and checks what comes back. Test images are traced
// in process, the result is written into a temporary directory, and a shell script started in that
// directory turns it into numbers, pixels or an exit status. The helpers share that directory and
// reuse names such as out.svg and out.png, so the output of one call has to be read before the
// next call writes. When one of the four tools is absent, the tests are skipped, not failed.
class TracerTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/rsvg-convert", "/usr/bin/compare", "/usr/bin/xmllint", "/usr/bin/convert"}) {
      if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }

  std::string run_shell(const std::string& script) {
    // The small fixed environment keeps the outcome independent of the caller's shell: PATH finds
    // the tools by bare name, and the C locale keeps a point as the decimal sign in the numbers
    // that are parsed later.
    core::CommandLimits limits;
    limits.capture_limit = 1 << 20;
    limits.line_limit = 1 << 16;
    limits.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    limits.timeout = std::chrono::seconds(120);
    auto spec = core::validate_command("/bin/sh", std::move(limits));
    EXPECT_TRUE(spec.has_value());
    std::vector<core::CommandArg> args{core::text_arg("-c"), core::text_arg(script)};
    auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), dir_.path(), core::ignore_lines);
    EXPECT_TRUE(ran.has_value()) << (ran ? "" : core::process_failure_text(ran.error())) << "\n" << script;
    return ran ? ran->stdout : std::string();
  }

  void write_pam(const std::string& name, const Image& img) {
    // PAM carries the four RGBA bytes of a pixel unchanged after a short text header, so the
    // source reaches compare without going through an encoder. The header's DEPTH 4 and MAXVAL 255
    // have to match the layout of img.rgba.
    std::string pam = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                  img.width, img.height);
    pam.append(reinterpret_cast<const char*>(img.rgba.data()), img.rgba.size());
    dir_.write(name, pam);
  }

  // Renders the SVG at the source size and measures it against the source.
  double rmse(const Image& img, const std::string& svg) {
    dir_.write("out.svg", svg);
    write_pam("source.pam", img);
    run_shell(fmt::format("rsvg-convert -w {} -h {} -b white out.svg -o out.png", img.width, img.height));
    // compare prints its metric on stderr and exits with 1 when the pictures merely differ, so
    // stderr goes to a file and the trailing true ends the script with status 0.
    run_shell("compare -metric RMSE source.pam out.png null: 2> rmse.txt; true");
    const std::string metric = quorvanta::testing::read_file(dir_ / "rmse.txt");
    const auto open = metric.find('(');
    EXPECT_NE(open, std::string::npos) << metric;
    // The output looks like "1234.5 (0.0188)", and the number in brackets is the normalised one;
    // stod stops at the closing bracket. Without a bracket the result is 1.0, the worst value, so
    // a limit check fails too.
    return open == std::string::npos ? 1.0 : std::stod(metric.substr(open + 1));
  }

  // The rendered pixels, RGBA.
  std::vector<std::uint8_t> render(const Image& img, const std::string& svg) {
    dir_.write("out.svg", svg);
    // Unlike rmse, no background is given, so uncovered pixels keep their transparency and show up
    // in the alpha byte. The RGBA output has no header: width × height × 4 bytes and nothing else.
    run_shell(fmt::format("rsvg-convert -w {} -h {} out.svg -o out.png && convert out.png -depth 8 RGBA:out.rgba",
                          img.width, img.height));
    const std::string bytes = quorvanta::testing::read_file(dir_ / "out.rgba");
    return {bytes.begin(), bytes.end()};
  }

  quorvanta::testing::TempDir dir_;
};

// One row of the comparison, with its own upper limit. The slack above the measured value is
// smaller than the cost of a real defect: a stacked poster at 0.024 that loses 0.05 reaches 0.074,
// well over 0.04.
struct FidelityCase {
  const char* name;
  Image image;
  TraceSettings settings;
  // Measured: drawing 0.075 (most of it is the smooth edge against the
  // source's hard pixels), posters 0.024 and 0.030, photo 0.048. A lost
  // shape, a wrong colour or a shifted layer costs 0.05 and more.
  double limit;
};

TEST_F(TracerTools, RendersCloseToTheSource) {
  TraceSettings binary = testing::settings_for(PathMode::Spline, ColorMode::Binary);
  TraceSettings stacked;
  stacked.color_precision = 8;
  // Copied after the colour precision is set, so the two poster runs differ in the hierarchical
  // setting alone.
  TraceSettings cutout = stacked;
  cutout.hierarchical = Hierarchical::Cutout;
  TraceSettings photo;
  photo.filter_speckle = 10;
  photo.color_precision = 8;
  photo.layer_difference = 48;
  photo.corner_threshold = 180;
  const FidelityCase cases[] = {
      {"binary drawing", testing::drawing(320, 240), binary, 0.09},
      {"poster stacked", testing::poster(320, 240), stacked, 0.04},
      {"poster cutout", testing::poster(320, 240), cutout, 0.045},
      {"photo", testing::photo(160, 120), photo, 0.075},
  };
  for (const auto& c : cases) {
    const auto traced = testing::trace_ok(c.image, c.settings);
    const double value = rmse(c.image, traced.svg);
    EXPECT_LT(value, c.limit) << c.name;
    std::cout << c.name << ": RMSE " << value << ", " << traced.paths.size() << " paths\n";
  }
}

TEST_F(TracerTools, PixelArtRendersEveryPixelCentreInItsColour) {
  const Image img = testing::pixel_art();
  const auto traced = testing::trace_ok(img, testing::settings_for(PathMode::Pixels));
  const auto pixels = render(img, traced.svg);
  // The sizes must agree before the loop indexes both pictures with the same offsets.
  ASSERT_EQ(pixels.size(), img.rgba.size());
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      // Four bytes per pixel, row by row: in a picture 8 wide, pixel (2, 1) starts at (8 + 2) × 4
      // = 40.
      const std::size_t at = (std::size_t{y} * img.width + x) * 4;
      const Rgb want = img.at(x, y);
      ASSERT_EQ((Rgb{pixels[at], pixels[at + 1], pixels[at + 2]}), want) << x << "," << y;
      ASSERT_EQ(pixels[at + 3], 255);
    }
}

TEST_F(TracerTools, EveryOnePathDocumentParses) {
  const Image img = testing::poster(96, 72);
  std::size_t n = 0;
  for (auto mode : {PathMode::Pixels, PathMode::Polygon, PathMode::Spline}) {
    for (const auto& path : testing::trace_ok(img, testing::settings_for(mode)).paths) {
      // The counter runs on across the three modes, so no document overwrites one from an earlier
      // mode.
      dir_.write(fmt::format("p{}.svg", n++), one_path_document(path, img.width, img.height));
    }
  }
  // Makes sure the next check has something to look at; with no files the shell would hand xmllint
  // the pattern itself.
  ASSERT_GT(n, 10u);
  run_shell("xmllint --noout p*.svg");
}

}  // namespace
}  // namespace quorvanta::vector::trace
