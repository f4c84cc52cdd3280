// The SVG-fragment reader and painter: what the element table accepts, what
// it refuses with which message, and the pixels it draws.
#include <gtest/gtest.h>

#include "core/svgdraw/svg_document.h"
#include "core/svgdraw/svg_paint.h"

namespace quorvanta::core::svgdraw {
namespace {

// Wraps a body in a root element with the SVG namespace. The text before the body has a fixed
// length that one expected message relies on: with the default root it takes 63 characters,
// "<rect" fills columns 64 to 68, and the "<" of the closing tag is the invalid token at column
// 69.
std::string doc(const std::string& body, const std::string& root = R"(width="20" height="10")") {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" )" + root + ">" + body + "</svg>";
}

// Each row holds one fault and the exact message for it. What counts is the place as well as the
// name: a rect is accepted under the root but refused inside another rect, and a root called svg
// is refused when it lacks the namespace.
TEST(SvgDocumentTest, RefusesWhatItsTableDoesNotHold) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {doc("<g/>"), "unsupported element g"},
      {doc(R"(<rect width="1" height="1" filter="f"/>)"), "unsupported attribute filter on rect"},
      {doc(R"(<rect width="1" height="1" fill="red"/>)"), "unsupported paint \"red\""},
      {doc(R"(<path d="M0 0 C1 1 2 2 3 3"/>)"), "unsupported path command \"C\""},
      {doc(R"(<path d="L0 0"/>)"), "path data must start with M"},
      {doc(R"(<rect width="x" height="1"/>)"), "invalid number \"x\" in attribute width"},
      {doc(R"(<text x="0" y="0"><tspan>a</tspan></text>)"), "unsupported element tspan"},
      {doc(R"(<rect width="1" height="1"><rect width="1" height="1"/></rect>)"), "unsupported element rect"},
      {R"(<svg width="1" height="1"/>)", "unsupported root element svg"},
      {doc("", ""), "the document has no size"},
      {doc("<rect"), "not well-formed (invalid token) at line 1, column 69"},
  };
  for (const auto& [text, message] : cases) {
    const auto read = read_svg_document(text);
    // The assertion has to end the test here, because reading error() from a result that holds a
    // document is undefined behaviour.
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), message) << text;
  }
}

TEST(SvgDocumentTest, ReadsTextsWithTheirWhiteSpaceRule) {
  // The first text uses the default white space rule and the second xml:space="preserve". The tab
  // is written as a character reference because an XML parser passes that on as a real tab.
  const auto read = read_svg_document(doc(
      R"(<text x="1" y="2" font-size="12" text-anchor="middle" font-family="'Inter', sans-serif">  a&#9;b &amp;
  c  </text><text xml:space="preserve" fill="white">  a&#9;b  </text>)"));
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->elements.size(), 2U);
  const auto& first = std::get<SvgText>(read->elements[0]);
  // Under the default rule the outer blanks go, the tab becomes a space, and the line break with
  // the blanks around it ends up as a single space.
  EXPECT_EQ(first.text, "a b & c");
  EXPECT_EQ(first.anchor, SvgTextAnchor::Middle);
  ASSERT_EQ(first.families.size(), 2U);
  // A family is a variant: a quoted name is held as a string without its quotes, and a generic
  // keyword as an enum value. std::get throws if the other kind is held, which fails the test.
  EXPECT_EQ(std::get<std::string>(first.families[0]), "Inter");
  EXPECT_EQ(std::get<fonts::GenericFamily>(first.families[1]), fonts::GenericFamily::SansSerif);
  const auto& second = std::get<SvgText>(read->elements[1]);
  // With preserve the tab still becomes a space, but nothing is trimmed or collapsed, so both
  // pairs of outer spaces stay.
  EXPECT_EQ(second.text, "  a b  ");
  EXPECT_EQ(second.style.fill.colour.red, 1.0);
}

TEST(SvgDocumentTest, DrawsFillsAndStrokesInDocumentOrder) {
  // The stroke is centred on y = 5 with width 2, so it covers rows 4 and 5 from x = 10 to 18 and
  // leaves row 6 clear. The circle of radius 0 must be accepted by the reader and leave no mark.
  const auto read = read_svg_document(
      doc(R"(<rect x="2" y="2" width="6" height="6" rx="0" fill="#ff0000" fill-opacity="0.4"/>)"
          R"(<path d="M10 5 L18 5" stroke="#0000ff" stroke-width="2" fill="none"/>)"
          R"(<circle cx="5" cy="5" r="0"/>)"));
  ASSERT_TRUE(read.has_value()) << read.error();
  auto canvas = canvas::Canvas::create(20, 10, "draw", "x.svg");
  ASSERT_TRUE(canvas.has_value());
  const auto options = embedded_inter_render_options();
  ASSERT_TRUE(options.has_value());
  SvgFaces faces(*options);
  draw_svg_document(*read, *canvas, faces);
  const canvas::RgbaPixels pixels = canvas->to_rgba8();
  const auto at = [&](int x, int y) {
    // Pixels are stored row by row with four bytes each, and the 20 must match the canvas width:
    // pixel (4, 4) starts at byte (4 * 20 + 4) * 4 = 336.
    const std::uint8_t* p = &pixels.bytes[(static_cast<std::size_t>(y) * 20 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Opacity 0.4 gives alpha 0.4 * 255 = 102, while red stays at 255, so the exported colours are
  // not multiplied by alpha.
  EXPECT_EQ(at(4, 4), (std::array<int, 4>{255, 0, 0, 102}));
  EXPECT_EQ(at(1, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(12, 4), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(12, 6), (std::array<int, 4>{0, 0, 0, 0}));
}

// Draws the same two letters under a known family, a generic one and an unknown one, and expects
// the same bytes each time. One set of faces serves all three rounds.
TEST(SvgDocumentTest, TextIsSetInTheEmbeddedFaceWhateverFamilyItNames) {
  const auto options = embedded_inter_render_options();
  ASSERT_TRUE(options.has_value());
  SvgFaces faces(*options);
  std::vector<canvas::RgbaPixels> drawn;
  for (const std::string family : {"Inter", "serif", "No Such Family"}) {
    const auto read = read_svg_document(
        doc(R"(<text x="2" y="16" font-size="16" font-family=")" + family + R"(">Hg</text>)",
            R"(width="40" height="20")"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_GT(svg_text_width(std::get<SvgText>(read->elements[0]), faces), 10.0);
    auto canvas = canvas::Canvas::create(40, 20, "draw", "x.svg");
    ASSERT_TRUE(canvas.has_value());
    draw_svg_document(*read, *canvas, faces);
    drawn.push_back(canvas->to_rgba8());
  }
  std::size_t inked = 0;
  // Starts at byte 3 and steps by 4 to look at alpha alone. Without this count, three blank
  // canvases would also compare equal and the test would prove nothing.
  for (std::size_t i = 3; i < drawn[0].bytes.size(); i += 4) inked += drawn[0].bytes[i] > 128 ? 1 : 0;
  EXPECT_GT(inked, 40U);
  EXPECT_EQ(drawn[0].bytes, drawn[1].bytes);
  EXPECT_EQ(drawn[0].bytes, drawn[2].bytes);
}

TEST(SvgDocumentTest, ImagesThroughClipPaths) {
  // The decoder sees the MIME type and the decoded base64 bytes ("abc").
  std::string seen;
  // Stands in for a real picture decoder: it records what it was handed, fails unless it gets
  // three bytes, and otherwise returns an opaque white picture of 2 by 2 pixels, which is 16 bytes
  // of 255.
  const SvgImageDecoder decoder = [&](std::string_view mime, std::span<const std::uint8_t> bytes)
      -> std::expected<canvas::RgbaPixels, std::string> {
    seen = std::string(mime) + ":" + std::string(bytes.begin(), bytes.end());
    if (bytes.size() != 3) return std::unexpected(std::string("broken picture"));
    return canvas::RgbaPixels{2, 2, std::vector<std::uint8_t>(16, 255)};
  };
  // The clip covers the top left quarter of the 20 by 20 image, so one pixel inside it and one
  // outside are enough to show that it applies.
  const std::string clip = R"(<defs><clipPath id="c"><rect x="0" y="0" width="10" height="10"/></clipPath></defs>)";
  const auto image = [](const std::string& href, const std::string& clip_ref) {
    return R"(<image x="0" y="0" width="20" height="20" clip-path=")" + clip_ref +
           R"(" xlink:href=")" + href + R"("/>)";
  };
  const std::string root = R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20")";
  const auto read = read_svg_document(doc(clip + image("data:image/png;base64,YWJj", "url(#c)"), root), {}, decoder);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(seen, "image/png:abc");
  auto canvas = canvas::Canvas::create(20, 20, "draw", "x.svg");
  ASSERT_TRUE(canvas.has_value());
  const auto options = embedded_inter_render_options();
  SvgFaces faces(*options);
  draw_svg_document(*read, *canvas, faces);
  const canvas::RgbaPixels pixels = canvas->to_rgba8();
  // The last 3 in the index picks the alpha byte. Pixel (5, 5) lies within the clip and is opaque;
  // pixel (15, 15) is covered by the image but cut off by the clip.
  EXPECT_EQ(pixels.bytes[(5 * 20 + 5) * 4 + 3], 255);
  EXPECT_EQ(pixels.bytes[(15 * 20 + 15) * 4 + 3], 0);

  // The first row decodes to the four bytes "abcd", so the decoder's own message must come through
  // unchanged. The GIF row carries the three bytes the decoder would accept, which shows that the
  // reader itself refuses the type.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {clip + image("data:image/png;base64,YWJjZA==", "url(#c)"), "broken picture"},
      {clip + image("data:image/gif;base64,YWJj", "url(#c)"), "unsupported image reference"},
      {clip + image("data:image/png;base64,YWJj", "url(#d)"), "unknown clip path \"url(#d)\""},
      {R"(<defs><g/></defs>)", "unsupported element g"},
  };
  for (const auto& [body, message] : refused) {
    const auto result = read_svg_document(doc(body, root), {}, decoder);
    ASSERT_FALSE(result.has_value()) << body;
    EXPECT_EQ(result.error(), message);
  }
  // Without a decoder the image element is refused like an unknown one.
  EXPECT_EQ(read_svg_document(doc(image("data:image/png;base64,YWJj", ""), root)).error(),
            "unsupported element image");
}

}  // namespace
}  // namespace quorvanta::core::svgdraw
