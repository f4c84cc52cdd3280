// The colour card: its geometry, the exact body text, the rasterised pixels
// and the output check of a staged SVG card.
#include <gtest/gtest.h>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#include "core/catalog/operation_catalog.h"
#include "core/fonts/embedded.h"
#include "core/svgdraw/svg_number.h"
#include "engines/imagetools/colour_card.h"
#include "engines/imagetools/palette_tool.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::svgdraw::svg_number;

// Shares are equal and add up to about 1. The grey level is i * 20 cast to a byte, so n must stay
// at 13 or below: i = 12 gives 240, while i = 13 would wrap from 260 to 4. With n = 0 the loop
// never runs, so the division is never reached.
std::vector<PaletteColour> greys(std::size_t n) {
  std::vector<PaletteColour> colours;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 20);
    colours.push_back({1.0F / static_cast<float>(n), {v, v, v}});
  }
  return colours;
}

// Holds the plan beside the job context built from it. The operation has to be set on the plan
// before new_job_context reads the plan.
struct CardJob {
  core::PlannedJob plan;
  core::JobContext job;
  CardJob() {
    plan.operation = core::find_operation("tool.image.palette");
    job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  }
};

TEST(ColourCardTest, Geometry) {
  // The card is 1200 wide with margins of 48, which leaves 1104 for swatches and gaps of 16. Six
  // swatches get (1104 - 5 * 16) / 6 = 170.67 each, so the second starts at 48 + 170.67 + 16 =
  // 234.67. Ten get (1104 - 9 * 16) / 10 = 96.
  EXPECT_EQ(svg_number(card_swatch_width(6)), "170.66666666666666");
  EXPECT_EQ(card_swatch_x(6, 0), 48);
  EXPECT_EQ(svg_number(card_swatch_x(6, 1)), "234.66666666666666");
  EXPECT_EQ(card_swatch_width(1), 1104);
  EXPECT_EQ(card_swatch_width(10), 96);

  const auto six = build_colour_card_body(greys(6), std::nullopt, "p.jpg");
  ASSERT_TRUE(six.has_value());
  EXPECT_EQ(six->height, 363U);  // labels at their cap of 26
  const auto photo = build_colour_card_body(greys(6), std::pair{1104U, 600U}, "p.jpg");
  ASSERT_TRUE(photo.has_value());
  // A photo pushes everything down by its height plus a gap of 32: 362.2 + 632 = 994.2, rounded up
  // to 995. The swatches then start at 48 + 600 + 32 = 680.
  EXPECT_EQ(photo->height, 995U);
  EXPECT_NE(photo->body.find(R"(<rect x="48" y="680" width="170.66666666666666" height="200" rx="12" fill="#000000"/>)"),
            std::string::npos);

  // Ten colours: each label fits its swatch, measured from the font itself.
  const double a = core::fonts::embedded_ascent_share(assets::FontFace::InterRegular);
  const auto ten = build_colour_card_body(greys(10), std::nullopt, "p.jpg");
  ASSERT_TRUE(ten.has_value());
  double tallest = 0;
  for (const PaletteColour& c : greys(10)) {
    const std::string hex = colour_hex(c.rgb);
    // The advance is measured at size 1, so 96 divided by it is the size at which the label
    // exactly fills its swatch. The cap of 26 applies when that size would be larger.
    const double fs = std::min(96 / core::fonts::embedded_advance_width(hex, 1, assets::FontFace::InterRegular), 26.0);
    EXPECT_NE(ten->body.find(R"(font-size=")" + svg_number(fs) + R"(" fill="#1D2533">)" + hex), std::string::npos) << hex;
    EXPECT_NE(ten->body.find(R"(y=")" + svg_number(264 + fs * a) + R"(")"), std::string::npos) << hex;
    // The RGB line is 0.7 of the hex size but never below 11. Labels differ in width and so in
    // size, and the tallest pair sets the card height.
    tallest = std::max(tallest, std::max(0.7 * fs, 11.0) + fs + 6);
  }
  EXPECT_EQ(ten->height, static_cast<std::uint32_t>(std::ceil(48 + 264 + tallest)));

  // A wide photo is scaled down to the 1104 available, keeping its ratio: 3000 * 1104 / 4000 =
  // 828. A smaller one is not enlarged.
  EXPECT_EQ(palette_photo_size(4000, 3000), (std::pair<std::uint32_t, std::uint32_t>{1104, 828}));
  EXPECT_EQ(palette_photo_size(300, 200), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
}

TEST(ColourCardTest, BodyTextOfOneColour) {
  const auto card = build_colour_card_body(std::vector<PaletteColour>{{1.0F, {0x1d, 0x25, 0x33}}}, std::nullopt, "p");
  ASSERT_TRUE(card.has_value());
  const double a = core::fonts::embedded_ascent_share(assets::FontFace::InterRegular);
  // The whole body is compared, so element order, attribute order and number format are all fixed
  // here. The outline is inset by 0.5 on each side (48.5, 1103 wide, radius 11.5), which keeps its
  // 1-wide stroke inside the swatch. Text y is a baseline: the top of the line plus font size
  // times ascent share. The colour's share of 1.0 is not printed.
  EXPECT_EQ(card->body,
            R"(<rect width="1200" height="363" fill="#FFFFFF"/>)"
            R"(<rect x="48" y="48" width="1104" height="200" rx="12" fill="#1D2533"/>)"
            R"(<rect x="48.5" y="48.5" width="1103" height="199" rx="11.5" fill="none" stroke="black" stroke-opacity="0.08" stroke-width="1"/>)"
            R"(<text x="48" y=")" + svg_number(264 + 26 * a) +
                R"(" font-family="Inter, sans-serif" font-size="26" fill="#1D2533">#1D2533</text>)"
                R"(<text x="48" y=")" + svg_number(26 + 264.0 + 6 + 0.7 * 26 * a) +
                R"(" font-family="Inter, sans-serif" font-size=")" + svg_number(0.7 * 26) +
                R"(" fill="#5E6B7D">RGB 29 37 51</text>)");
  EXPECT_EQ(format_colour_card_svg("<x/>", 363),
            R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="1200" height="363" viewBox="0 0 1200 363"><x/></svg>)");
}

TEST(ColourCardTest, Base64AndCorners) {
  // Lengths 0 to 4 cover each padding case: one leftover byte gives two equals signs, two give
  // one, three give none. The last input has bytes above 0x7f, which must be read as unsigned, and
  // yields the slash character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size())), out);
  }
  EXPECT_EQ(rounded_rect_coverage(0, 0, 100, 100), 0.0);
  EXPECT_EQ(rounded_rect_coverage(50, 0, 100, 100), 1.0);
  EXPECT_EQ(rounded_rect_coverage(99, 50, 100, 100), 1.0);
  // With a radius of 16 the arc is centred on (16, 16). The centre of pixel (4, 4) lies 11.5 *
  // 1.414 = 16.26 away, so the arc crosses that pixel and its coverage is partial.
  EXPECT_GT(rounded_rect_coverage(4, 4, 100, 100), 0.0);
  EXPECT_LT(rounded_rect_coverage(4, 4, 100, 100), 1.0);
  // A photo 10 pixels high is rounded by 5, not 16.
  EXPECT_EQ(rounded_rect_coverage(20, 0, 100, 10), 1.0);
  // Both shapes are 10 high and get radius 5, so their first corner pixel must match whatever the
  // width.
  EXPECT_EQ(rounded_rect_coverage(0, 0, 100, 10), rounded_rect_coverage(0, 0, 10, 10));
}

TEST(ColourCardTest, RasterHoldsTheColoursAndAPhotoOnWhite) {
  CardJob run;
  core::PixelImage photo = core::PixelImage::blank(core::PixelLayout::Rgba8, 100, 60);
  for (std::size_t i = 0; i < photo.bytes().size(); i += 4) {
    photo.bytes()[i] = 200;
    // i / 4 is the pixel index and % 100 its column. The transparent half keeps red 200, so it
    // turns white only if alpha is applied.
    photo.bytes()[i + 3] = i / 4 % 100 < 50 ? 255 : 0;  // right half transparent
  }
  const std::vector<PaletteColour> colours = {{0.5F, {255, 0, 0}}, {0.5F, {0, 0, 255}}};
  const auto body = build_colour_card_body(colours, std::pair{100U, 60U}, "p");
  ASSERT_TRUE(body.has_value());
  const auto raster = rasterise_colour_card(*body, &photo, run.job, "p");
  ASSERT_TRUE(raster.has_value()) << raster.error().detail;
  ASSERT_EQ(raster->layout, core::PixelLayout::Rgb8);
  ASSERT_EQ(raster->height, body->height);
  // Reads a pixel from packed RGB rows 1200 wide. It has no bounds check of its own; the layout
  // and height assertions above must hold first.
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &raster->bytes()[(std::size_t{y} * 1200 + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Swatches start at 48 + 60 + 32 = 140. Each is (1104 - 16) / 2 = 544 wide, covering x from 48
  // to 592 and from 608 to 1152, so the samples at x = 324 and x = 884 fall well inside.
  const std::uint32_t top = 60 + 80;
  EXPECT_EQ(at(48 + 276, top + 100), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(48 + 552 + 8 + 276, top + 100), (std::array<int, 3>{0, 0, 255}));
  // The photo is centred, with its left edge at (1200 - 100) / 2 = 550. Column 25 is in the opaque
  // half, column 75 in the transparent one.
  EXPECT_EQ(at(550 + 25, 48 + 30), (std::array<int, 3>{200, 0, 0}));
  EXPECT_EQ(at(550 + 75, 48 + 30), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(at(550, 48), (std::array<int, 3>{255, 255, 255}));  // a rounded corner
  EXPECT_EQ(at(5, 5), (std::array<int, 3>{255, 255, 255}));
}

TEST(ColourCardTest, ParsesListedColours) {
  const auto red = parse_palette_colour_item(" #ff0000 ", 0.5F, "p");
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(*red, (PaletteColour{0.5F, {255, 0, 0}}));
  // In turn: no hash sign, four digits, a digit that is not hexadecimal, and eight digits. The
  // error repeats the item as given.
  for (const char* bad : {"ff0000", "#ff00", "#gg0000", "#ff0000ff"}) {
    const auto refused = parse_palette_colour_item(bad, 1, "p");
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error().detail, std::string("colors: ") + bad);
  }
}

TEST(ColourCardTest, OutputCheckOfAStagedSvgCard) {
  testing::TempDir dir;
  const auto body = build_colour_card_body(greys(3), std::nullopt, "p");
  ASSERT_TRUE(body.has_value());
  const std::string good = format_colour_card_svg(body->body, body->height);
  // The height argument is what the validator expects, separate from the height written in the
  // text, so the two can be made to disagree. Each call rewrites the same card.svg.
  const auto check = [&](const std::string& text, std::uint32_t height) {
    const std::filesystem::path path = dir.write("card.svg", text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    const auto result = colour_card_svg_validator(height)->validate(fd, path, core::IntakeLimits{}, {});
    ::close(fd);
    return result;
  };
  EXPECT_TRUE(check(good, body->height).has_value());
  // The gzip prefix needs its explicit length of 4, because its last byte is zero and a plain C
  // string would stop before it. Cutting three characters leaves the closing tag unfinished; that
  // message stops before the column number, which depends on the body's length, hence the prefix
  // comparison below.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {format_colour_card_svg(body->body, body->height + 1), "card: unexpected dimensions"},
      {std::string("\x1f\x8b\x08\x00", 4) + good, "card: compressed SVG is not accepted"},
      {good.substr(0, good.size() - 3), "card: unclosed token at line 1, column "},
      {format_colour_card_svg(body->body + "<g/>", body->height), "card: unsupported element g"},
  };
  for (const auto& [text, message] : refused) {
    const auto result = check(text, body->height);
    ASSERT_FALSE(result.has_value()) << message;
    EXPECT_EQ(result.error().kind, core::ErrorKind::InvalidOptions);
    EXPECT_TRUE(result.error().detail.starts_with(message)) << result.error().detail << " / " << message;
  }
  // A photo fragment is decoded and drawn; a broken one is refused.
  const std::string broken = format_colour_card_svg(
      body->body + colour_card_photo_fragment(10, 10, "png", std::vector<std::uint8_t>{1, 2, 3}), body->height);
  // The bytes 1, 2, 3 lack the PNG signature, while the card's height is the expected one. Only
  // the refusal is asserted, not its message.
  EXPECT_FALSE(check(broken, body->height).has_value());
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
