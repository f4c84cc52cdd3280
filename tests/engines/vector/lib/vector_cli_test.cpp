// Tracing end to end through the built quorvanta executable: the published
// files, their first line, xmllint and a librsvg render of a flat-colour
// poster against the source, the notes in --json, and refusals that publish
// nothing and leave the source as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// Sorted, because directory order is unspecified. Hidden files and folders are listed too, so a
// comparison with the exact names also catches staging leftovers.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

core::PixelImage poster() {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, 240, 160);
  for (std::uint32_t y = 0; y < 160; ++y) {
    for (std::uint32_t x = 0; x < 240; ++x) {
      std::uint8_t* p = &image.bytes()[(std::size_t{y} * 240 + x) * 3];
      // A disc of radius 50 around (80, 80). The differences are unsigned and wrap left of or
      // above the centre, but their squares come out right modulo 2^32: x = 79 gives 1.
      const bool disc = (x - 80) * (x - 80) + (y - 80) * (y - 80) < 50 * 50;
      // Three flat colours: the disc, the background left of x = 160 and a band to its right. Flat
      // areas keep the later comparison with the traced result meaningful.
      p[0] = disc ? 30 : x < 160 ? 240 : 200;
      p[1] = disc ? 80 : x < 160 ? 220 : 40;
      p[2] = disc ? 160 : x < 160 ? 200 : 40;
    }
  }
  return image;
}

// Returns an empty string if the file is missing or empty, so a comparison with expected text
// simply fails.
std::string first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool tools_missing() {
  for (const char* tool : {"/usr/bin/rsvg-convert", "/usr/bin/compare", "/usr/bin/xmllint"}) {
    if (!std::filesystem::exists(tool)) return true;
  }
  return false;
}

TEST(VectorCli, TracesPublishCheckedSvgFiles) {
  // Skips instead of failing, since these tools belong to the machine and not to the program.
  if (tools_missing()) GTEST_SKIP() << "rsvg-convert, compare or xmllint is not installed";
  TempDir dir;
  // The same picture under two names, one for each way to start a trace, so that both results can
  // be checked side by side.
  write_image(dir / "photo.png", poster(), "png");
  write_image(dir / "logo.png", poster(), "png");
  CliRun run = CliProcess({"run", "tool.image.vectorize", "photo.png", "--param", "preset=poster"},
                          dir.path()).wait();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = CliProcess({"convert", "logo.png", "--to", "svg", "--json"}, dir.path()).wait();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // No preset was given, so this is the automatic choice: a small image with more than two colours
  // counts as pixel art.
  EXPECT_NE(run.out.find("\"Trace preset: pixel_art (Auto); color_mode=color; mode=pixels\""), std::string::npos) << run.out;
  // The two commands name their results differently: the tool adds " vector" and the conversion
  // only swaps the extension. The list must be read before r.png is written below.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"logo.png", "logo.svg", "photo vector.svg", "photo.png"}));
  for (const char* name : {"photo vector.svg", "logo.svg"}) {
    // The size is that of the source for both presets.
    EXPECT_EQ(first_line(dir / name),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"160\" viewBox=\"0 0 240 160\">");
    // xmllint prints nothing for a well-formed file, so the echo supplies output only after
    // success.
    EXPECT_TRUE(run_capture(fmt::format("cd '{}' && xmllint --noout '{}' && echo ok", dir.path().string(), name)));
  }
  // compare writes its metric to stderr, hence the redirection, and exits with 1 when images
  // differ at all, hence the closing "true".
  const auto rmse = run_capture(fmt::format(
      "cd '{}' && rsvg-convert 'photo vector.svg' -o r.png && compare -metric RMSE r.png photo.png null: 2>&1; true",
      dir.path().string()));
  ASSERT_TRUE(rmse);
  // The output looks like "1234.5 (0.0188)". The number in parentheses is scaled to 0..1, and
  // strtod stops at the closing one.
  const std::size_t open = rmse->find('(');
  ASSERT_NE(open, std::string::npos) << *rmse;
  // Allows an error of 8 percent of the full range, since traced edges do not match the source
  // pixel for pixel.
  EXPECT_LT(std::strtod(rmse->c_str() + open + 1, nullptr), 0.08) << *rmse;
}

TEST(VectorCli, RefusedSourcesPublishNothing) {
  TempDir dir;
  // An AVIF and a HEIC container header without an image: both fail in the decoder's words.
  for (const auto& [name, brand, text] :
       {std::tuple{"pic.avif", "avif", "Cannot read this AVIF image: "},
        std::tuple{"pic.heic", "heic", "Cannot read this HEIC image: "}}) {
    // The explicit lengths keep the zero bytes, which would otherwise end the literals. The ftyp
    // box is 0x18 = 24 bytes: size, type, brand, version and two compatible brands of 4 bytes
    // each. The mdat box has size 8, its header alone, so there is no image data.
    std::string bytes = std::string("\0\0\0\x18", 4) + "ftyp" + brand + std::string(4, '\0') + "mif1" + brand +
                        std::string("\0\0\0\x08", 4) + "mdat";
    std::ofstream(dir / name, std::ios::binary) << bytes;
    const CliRun run = CliProcess({"run", "tool.image.vectorize", name}, dir.path()).wait();
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    std::ifstream in(dir / name, std::ios::binary);
    // The source must be byte for byte what was written.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
  }
  // Neither a result nor a staging file may remain beside the two sources.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"pic.avif", "pic.heic"}));
}

// SVG conversions through quorvanta and the helper beside it, each output
// read by an independent tool.
TEST(VectorCli, SvgConvertsToImagesAndOnePagePdfThroughTheHelper) {
  for (const char* tool : {"/usr/bin/vipsheader", "/usr/bin/pdfinfo", "/usr/bin/qpdf"}) {
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  dir.write("drawing.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">"
            "<circle cx=\"60\" cy=\"40\" r=\"30\" fill=\"#36c\" fill-opacity=\"0.6\"/></svg>");
  // Runs a command, expects exit status 0 and returns stdout and stderr together. The text goes
  // through one file that each call overwrites.
  const auto tool = [&](const std::string& command) {
    const std::string out = (dir / "tool.txt").string();
    EXPECT_EQ(std::system((command + " > '" + out + "' 2>&1").c_str()), 0) << command;
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Uses EXPECT because the ASSERT macros return without a value, which a lambda that returns the
  // run cannot do.
  const auto convert = [&](const std::vector<std::string>& args) {
    const CliRun run = run_cli(args, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run;
  };
  convert({"convert", "drawing.svg", "--to", "png"});
  // Four bands mean that the alpha channel was kept; the JPEG below has three.
  EXPECT_NE(tool("vipsheader '" + (dir / "drawing.png").string() + "'").find("120x80 uchar, 4 bands"), std::string::npos);
  convert({"convert", "drawing.svg", "--to", "jpg"});
  EXPECT_NE(tool("vipsheader '" + (dir / "drawing.jpg").string() + "'").find("120x80 uchar, 3 bands"), std::string::npos);
  convert({"run", "convert.svg.webp", "drawing.svg", "--param", "scale=2"});
  // Scale 2 turns 120x80 into 240x160.
  EXPECT_NE(tool("vipsheader '" + (dir / "drawing.webp").string() + "'").find("240x160"), std::string::npos);
  const CliRun pdf = convert({"convert", "drawing.svg", "--to", "pdf"});
  EXPECT_NE(pdf.out.find("SVG was rendered as a raster PDF (one page); vector paths were not retained."),
            std::string::npos)
      << pdf.out;
  const std::string info = tool("pdfinfo '" + (dir / "drawing.pdf").string() + "'");
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  // One pixel maps to one point, so the page repeats the size of the drawing.
  EXPECT_NE(info.find("Page size:       120 x 80 pts"), std::string::npos) << info;
  // The returned text is not needed: the exit status checked inside the lambda is the test.
  tool("qpdf --check '" + (dir / "drawing.pdf").string() + "'");
  const CliRun available = convert({"operations", "--available"});
  for (const char* id : {"convert.svg.png", "convert.svg.jpg", "convert.svg.webp", "convert.svg.tiff",
                         "convert.svg.avif", "convert.svg.bmp", "convert.svg.pdf", "convert.svg.heic"}) {
    EXPECT_NE(available.out.find(id), std::string::npos) << id;
  }
  // All conversions share this folder, so one pass at the end covers the leftovers of each of
  // them.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quorvanta-")) << entry.path();
  }
}

// Entities through the whole conversion: one that holds markup is expanded
// and drawn as rsvg-convert draws it; one that expands past the bounds is
// refused before the helper starts, and nothing is published.
TEST(VectorCli, EntitiesHoldingMarkupRenderAndExpansionAttacksAreRefused) {
  if (tools_missing()) GTEST_SKIP() << "rsvg-convert, compare or xmllint is not installed";
  TempDir dir;
  // One entity holds an element and is used as content, the other holds a colour and is used
  // inside an attribute. The element is quoted with apostrophes because the entity value itself
  // stands in double quotes.
  dir.write("boxes.svg",
            "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY box \"<rect x='10' y='10' width='60' height='30' "
            "fill='#36c'/>\"><!ENTITY tint \"#c03\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" "
            "height=\"80\"><rect width=\"120\" height=\"80\" fill=\"&tint;\"/>&box;</svg>");
  const CliRun run = run_cli({"convert", "boxes.svg", "--to", "png"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string metric = dir.path().string() + "/metric.txt";
  // AE counts the pixels that differ. If rsvg-convert fails, compare does not run, the metric file
  // is never created and the check below fails on an empty line.
  std::system(fmt::format("cd '{}' && rsvg-convert boxes.svg -o r.png && compare -metric AE r.png boxes.png null: "
                          "> '{}' 2>&1; true",
                          dir.path().string(), metric)
                  .c_str());
  // Zero differing pixels: the two renderings must be identical.
  EXPECT_EQ(first_line(metric), "0");

  std::string laughs = "<!DOCTYPE svg [<!ENTITY a0 \"<rect width='1' height='1'/>\">";
  // Each level refers ten times to the one before, so a7 stands for 10^7 rectangles. At 28
  // characters each that is 280 MB of markup from a source of less than 1 KB, so a limit on file
  // size alone would not stop it.
  for (int i = 1; i < 8; ++i) {
    std::string tenfold;
    for (int j = 0; j < 10; ++j) tenfold += fmt::format("&a{};", i - 1);
    laughs += fmt::format("<!ENTITY a{} \"{}\">", i, tenfold);
  }
  dir.write("laughs.svg", laughs + "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\">&a7;</svg>");
  const CliRun refused = run_cli({"convert", "laughs.svg", "--to", "png"}, dir.path());
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  // Both streams are searched, so the test does not depend on which one carries the message.
  EXPECT_NE((refused.out + refused.err).find("This SVG repeats too much content to open safely"), std::string::npos)
      << refused.out << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "laughs.png"));
}

}  // namespace
}  // namespace quorvanta::testing
