// Redaction suggestions with Debian's tesseract: a passport-like page drawn
// in DejaVu Sans Mono, with field labels, their values and a TD3 zone that
// repeats them. Assertions tolerate recognition: the expected words are
// found and each box overlaps where the word was drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/imaging/source_decoders.h"
#include "engines/vision/redaction_analysis.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"
#include "ocr/ocr_service.h"
#include "pii/fields.h"
#include "tests/ocr/drawn_page.h"
#include "tests/ocr/ocr_fixture.h"

namespace quorvanta::engines::vision {
namespace {

namespace fs = std::filesystem;

const fs::path kTesseract = "/usr/bin/tesseract";
const fs::path kTessdata = "/usr/share/tesseract-ocr/5/tessdata";
const fs::path kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

bool overlaps(const RedactionSuggestion& s, const ocr::testing::DrawnWord& word) {
  return s.x < word.right && word.left < s.x + s.width && s.y < word.bottom && word.top < s.y + s.height;
}

const ocr::testing::DrawnWord& drawn(const ocr::testing::DrawnPage& page, std::string_view text) {
  return *std::ranges::find(page.words, text, &ocr::testing::DrawnWord::text);
}

// The suggestions of `category` over the word drawn as `text`.
std::vector<const RedactionSuggestion*> over(const RedactionAnalysis& analysis, const ocr::testing::DrawnPage& page,
                                             std::string_view text, std::uint8_t category) {
  std::vector<const RedactionSuggestion*> found;
  for (const RedactionSuggestion& s : analysis.suggestions) {
    if (s.category == category && overlaps(s, drawn(page, text))) found.push_back(&s);
  }
  return found;
}

TEST(RedactionAnalysisTools, PassportFieldsAndZoneBecomeSuggestions) {
  if (!fs::exists(kTesseract) || !fs::is_directory(kTessdata) || !fs::exists(kMonoFont)) {
    GTEST_SKIP() << "tesseract, its English pack or DejaVu Sans Mono is not installed";
  }
  const ocr::testing::ScopedTmpdir tmp;
  // The specimen zone of ICAO 9303 issued by GBR rather than UTO, whose O
  // recognition reads as a zero (no check digit covers the state).
  const std::string zone_one = "P<GBRERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  const std::string zone_two = "L898902C36GBR7408122F1204159ZE184226B<<<<<10";
  const ocr::testing::DrawnPage page = ocr::testing::draw_page(
      1200, 420,
      {{"Surname:", "ERIKSSON"},
       {"Given", "Names:", "ANNA", "MARIA"},
       {"Date", "of", "Birth:", "12", "AUG", "1974"},
       {"Passport", "No.:", "L898902C3"},
       {zone_one},
       {zone_two}},
      // A size at which tesseract reads the filler runs of the zone exactly,
      // lines as close as a passport's.
      32, kMonoFont, 1.2);

  ocr::OcrBackendConfig config;
  config.tesseract_program = kTesseract;
  config.tessdata_dir = kTessdata;
  const auto service = ocr::make_ocr_service(config);
  const ocr::OcrProbeReport& report = service->ensure_ocr_probe();
  ASSERT_TRUE(report.tesseract.has_value());

  RedactionAnalysisRequest request;
  request.rgba = page.image.pixels;
  request.width = page.image.width;
  request.height = page.image.height;
  request.options = redaction_analysis_options({2024, 6, 15}, std::nullopt);
  request.memory_limit = std::uint64_t{4} << 30;
  request.max_side = 16384;
  request.ocr_report = &report;
  request.cancel = core::new_cancel_flag();
  const RedactionAnalysis analysis = analyse_image(request);

  EXPECT_EQ(analysis.faces, DetectionStatus{});
  EXPECT_EQ(analysis.codes, DetectionStatus{});
  EXPECT_EQ(analysis.text, DetectionStatus{});
  EXPECT_FALSE(analysis.cancelled);

  std::string listing;
  for (const RedactionSuggestion& s : analysis.suggestions) {
    listing += std::to_string(s.category) + " " + s.label + " @" + std::to_string(s.x) + "," + std::to_string(s.y) +
               "\n";
  }
  for (std::size_t i = 0; i < analysis.suggestions.size(); ++i) {
    const RedactionSuggestion& s = analysis.suggestions[i];
    EXPECT_EQ(s.index, i);
    for (const double v : {s.x, s.y, s.width, s.height}) EXPECT_EQ(v, std::floor(v)) << listing;
    EXPECT_GE(s.width, 1);
    EXPECT_GE(s.height, 1);
    EXPECT_LE(s.x + s.width, page.image.width);
    EXPECT_LE(s.y + s.height, page.image.height);
    EXPECT_GE(s.category, 3);
  }

  const auto surname = over(analysis, page, "ERIKSSON", kCategoryName);
  ASSERT_FALSE(surname.empty()) << listing;
  EXPECT_NE(surname.front()->label.find(std::string(pii::kZoneMatchReason)), std::string::npos) << listing;
  EXPECT_FALSE(over(analysis, page, "ANNA", kCategoryName).empty()) << listing;
  EXPECT_FALSE(over(analysis, page, "MARIA", kCategoryName).empty()) << listing;
  EXPECT_FALSE(over(analysis, page, "1974", kCategoryIdNumber).empty()) << listing;
  // The number is both a field value and the zone's: one box, both labels.
  const auto number = over(analysis, page, "L898902C3", kCategoryIdNumber);
  ASSERT_FALSE(number.empty()) << listing;
  EXPECT_EQ(number.front()->label,
            std::string(pii::kFieldValueReason) + "; " + std::string(pii::kZoneMatchReason)) << listing;
  EXPECT_FALSE(over(analysis, page, zone_one, kCategoryIdNumber).empty()) << listing;
  EXPECT_FALSE(over(analysis, page, zone_two, kCategoryIdNumber).empty()) << listing;

  EXPECT_TRUE(tmp.entries("quorvanta-ocr-page-").empty());
}

// Faces (OpenCV's cascade, opencv-data) and codes (ZXing-C++) with outside
// pictures: the astronaut photograph python3-skimage ships, and a QR code
// from qrencode put on a white page, turned by 10 degrees.
TEST(RedactionFacesAndCodes, BoxesOverTheFaceAndTheCode) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::run_capture("qrencode -s 4 -o '" + (dir / "code.png").string() +
                                   "' 'https://example.org/card' && convert -size 600x400 xc:white '" +
                                   (dir / "code.png").string() + "' -background white -rotate 10 -geometry +300+120 "
                                   "-composite '" + (dir / "page.png").string() + "' && echo made")
                  .has_value());
  struct Case {
    const char* name;
    fs::path picture;
    std::uint8_t category;
    // Where the face or code is, roughly: each box found must hold this point.
    double x, y;
  };
  const Case cases[] = {
      {"face", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png", kCategoryFace, 215, 125},
      {"QR code", dir / "page.png", kCategoryQr, 360, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::exists(c.picture));
    auto decoded = core::decode_image_bytes(testing::file_bytes(c.picture), "png", core::IntakeLimits{}, c.picture);
    ASSERT_TRUE(decoded.has_value());
    const core::PixelImage rgba = core::convert_layout(decoded->pixels, core::PixelLayout::Rgba8);
    RedactionAnalysisRequest request;
    request.rgba = rgba.bytes();
    request.width = rgba.width;
    request.height = rgba.height;
    request.options = redaction_analysis_options({2024, 6, 15}, std::nullopt);
    request.options.find_text = false;
    request.memory_limit = std::uint64_t{4} << 30;
    request.max_side = 16384;
    request.cancel = core::new_cancel_flag();
    const RedactionAnalysis analysis = analyse_image(request);
    EXPECT_EQ(analysis.faces, DetectionStatus{});
    EXPECT_EQ(analysis.codes, DetectionStatus{});
    std::size_t found = 0;
    for (const RedactionSuggestion& s : analysis.suggestions) {
      if (s.category != c.category) continue;
      ++found;
      EXPECT_LE(s.x, c.x);
      EXPECT_LE(s.y, c.y);
      EXPECT_GT(s.x + s.width, c.x);
      EXPECT_GT(s.y + s.height, c.y);
      for (const double v : {s.x, s.y, s.width, s.height}) EXPECT_EQ(v, std::floor(v));
    }
    EXPECT_EQ(found, 1U);
  }
}

}  // namespace
}  // namespace quorvanta::engines::vision
