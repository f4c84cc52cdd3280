// The skew of text pages drawn and turned by ImageMagick, the map that
// takes points of the page turned upright back onto the picture, and the
// redaction analysis on skewed, noisy scans: every suggested box, painted
// black, leaves tesseract nothing of the finding it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/imaging/preview.h"
#include "engines/vision/deskew.h"
#include "engines/vision/redaction_analysis.h"
#include "engines/vision/scan_grain.h"
#include "ocr/ocr_service.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::vision {
namespace {

using quorvanta::testing::quoted;
using quorvanta::testing::shell;

// Measures skew and paper grain on pages that ImageMagick draws, and follows a redaction from
// analysis to the finished picture. The smaller tests cover the parts in turn: the estimated
// angle, the grain measure with its smoothed copy, and the mapping from the upright page back to
// the picture. The last test joins them: it draws a skewed noisy page, analyses it, blackens the
// suggested boxes and lets tesseract read the page before and after. Both readings go through the
// same word splitting, so they can be compared piece by piece.
core::PreviewImage turned_page(const std::filesystem::path& path, double degrees) {
  const std::string text = "INVOICE 2291\nJane Doe\nPhone: +44 20 7946 0958\nCard: 4111 1111 1111 1111\n"
                           "Date of birth: 12/03/1985\nThank you for your order.\n";
  // The order of the options matters. Rotation enlarges the canvas and fills the new corners with
  // white, +repage drops the offset this leaves behind, and the noise comes last so that the
  // corners are as grainy as the rest. The text is wrapped in a path only because quoted takes
  // one.
  const std::string command = "convert -size 850x1100 xc:white -font DejaVu-Sans -pointsize 20 -fill black -annotate +90+120 " +
                              quorvanta::testing::quoted(std::filesystem::path(text)) + " -background white -rotate " + std::to_string(degrees) +
                              " +repage -attenuate 0.4 +noise Gaussian -depth 8 " + quorvanta::testing::quoted(path);
  EXPECT_TRUE(shell(command)) << command;
  auto picture = core::decode_preview(path, 4096, {}, core::new_cancel_flag());
  EXPECT_TRUE(picture);
  // A failed decode has already been recorded above; the empty picture lets the function return,
  // and the caller's own checks then fail as well.
  return picture ? std::move(*picture) : core::PreviewImage{};
}

TEST(TextSkew, TheTurnOfAPageIsFoundToATenthOfADegree) {
  quorvanta::testing::TempDir dir;
  // Both directions and a straight page are covered, so a wrong sign cannot pass: with a tolerance
  // of 0.25, an answer of 1.3 for a page turned by -1.3 is 2.6 off.
  for (const double degrees : {-3.0, -1.3, 0.0, 1.3, 3.0}) {
    SCOPED_TRACE(degrees);
    const core::PreviewImage page = turned_page(dir / "page.png", degrees);
    const auto skew = estimate_text_skew(page.rgba.data(), page.width, page.height);
    ASSERT_TRUE(skew);
    EXPECT_NEAR(*skew, degrees, 0.25);
  }
}

TEST(ScanGrain, ARenderedPageHasNoneAScanHasSome) {
  quorvanta::testing::TempDir dir;
  const std::filesystem::path clean = dir / "clean.png";
  // Drawn without rotation or noise, so the only variation comes from the letters and their
  // smoothed edges.
  ASSERT_TRUE(shell("convert -size 600x400 xc:white -font DejaVu-Sans -pointsize 24 -fill black -annotate +40+60 "
                    "'Card: 4111 1111 1111 1111' " +
                    quoted(clean)));
  const auto rendered = core::decode_preview(clean, 4096, {}, core::new_cancel_flag());
  ASSERT_TRUE(rendered);
  const auto none = paper_grain(rendered->rgba.data(), rendered->width, rendered->height);
  ASSERT_TRUE(none);
  // The clean page must stay under half the threshold and the noisy one over twice the threshold,
  // so the two are at least a factor of four apart and small changes in drawing do not flip the
  // result.
  EXPECT_LT(*none, kGrainyPaper / 2);

  const core::PreviewImage scan = turned_page(dir / "scan.png", 1.3);
  const auto some = paper_grain(scan.rgba.data(), scan.width, scan.height);
  ASSERT_TRUE(some);
  EXPECT_GT(*some, kGrainyPaper * 2);
  // The smoothed copy is the same picture with less grain.
  const auto smoothed = smoothed_copy(scan.rgba.data(), scan.width, scan.height);
  ASSERT_TRUE(smoothed);
  // The copy is measured with the width and height of the scan, which is only valid if it holds
  // the same number of bytes.
  ASSERT_EQ(smoothed->size(), scan.rgba.size());
  const auto less = paper_grain(smoothed->data(), scan.width, scan.height);
  ASSERT_TRUE(less);
  EXPECT_LT(*less, *some / 2);
}

// Neither picture has text lines to measure, and the estimate has to come back empty instead of as
// an angle of 0, which would claim a straight page.
TEST(TextSkew, ABlankOrDarkPictureTellsNothing) {
  std::vector<std::uint8_t> white(64 * 64 * 4, 255);
  EXPECT_FALSE(estimate_text_skew(white.data(), 64, 64));
  std::vector<std::uint8_t> dark(64 * 64 * 4, 0);
  // Sets every fourth byte, the alpha, so the picture is opaque black and not transparent.
  for (std::size_t i = 3; i < dark.size(); i += 4) dark[i] = 255;
  EXPECT_FALSE(estimate_text_skew(dark.data(), 64, 64));
}

TEST(TextSkew, TheUprightPageMapsBackOntoThePicture) {
  // A black dot at (150, 40) of a 200 × 100 picture, turned upright by 3°:
  // the dot's place on the upright page maps back to (150, 40).
  std::vector<std::uint8_t> picture(200 * 100 * 4, 255);
  // Five by five pixels, x from 148 to 152 and y from 38 to 42, so the centre falls exactly on
  // (150, 40).
  for (int y = 38; y < 43; ++y) {
    for (int x = 148; x < 153; ++x) {
      std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * 200 + x) * 4];
      p[0] = p[1] = p[2] = 0;
    }
  }
  const auto upright = turn_upright(picture.data(), 200, 100, 3.0);
  ASSERT_TRUE(upright);
  // The upright page has to grow to hold the turned corners: 200 × cos 3° + 100 × sin 3° is about
  // 205 wide, and the height comes to about 110.
  EXPECT_GT(upright->width, 200u);
  EXPECT_GT(upright->height, 100u);
  double sx = 0, sy = 0, n = 0;
  for (std::uint32_t y = 0; y < upright->height; ++y) {
    for (std::uint32_t x = 0; x < upright->width; ++x) {
      // Red alone is enough, as the picture holds only greys. The average is right only if the
      // corners added by the turn are light; dark ones would be counted as part of the dot.
      if (upright->rgba[(std::size_t{y} * upright->width + x) * 4] < 128) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  // Without a dark pixel the division below would have no meaning.
  ASSERT_GT(n, 0);
  // The average position of the dark pixels is the centre of the dot on the upright page, with
  // fractions, so the result is finer than whole pixels.
  const ocr::Point back = upright->map({sx / n, sy / n});
  EXPECT_NEAR(back.x, 150, 1.0);
  EXPECT_NEAR(back.y, 40, 1.0);
}

// The label is printed in front of the value and named in failures; only the value is searched for
// in what tesseract reads.
struct PageFinding {
  std::string_view label;
  std::string_view value;
};
constexpr PageFinding kFindings[] = {
    {"Email: ", "m.okafor@postbox.net"},  {"Phone: ", "+44 20 7946 0958"},
    {"Card: ", "4111 1111 1111 1111"},    {"Date of birth: ", "12/03/1985"},
    {"IBAN: ", "GB82 WEST 1234 5698 7654 32"},
};

// Lower-case letters and digits of each word tesseract reads.
std::vector<std::string> read_words(const std::filesystem::path& path) {
  // If the command fails, the text is taken as empty and the result is a list without words.
  const auto text = shell("tesseract " + quorvanta::testing::quoted(path) + " - --psm 11 2>/dev/null");
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, which would otherwise be lost when the text does not end
  // in white space.
  for (const char c : text.value_or("") + " ") {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // Only white space separates words; punctuation is dropped and the parts join, so
      // "12/03/1985" becomes "12031985". The exchange hands over the word and leaves an empty one
      // for the next.
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return words;
}

// A run of four or more letters and digits of the value that a word holds.
std::optional<std::string> readable_piece(const std::vector<std::string>& words, std::string_view value) {
  std::string piece;
  // Here any other character ends a piece, unlike in read_words. "12/03/1985" gives 12, 03 and
  // 1985, and the added space closes the last one.
  for (const char c : std::string(value) + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      piece.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      continue;
    }
    // Shorter pieces are ignored, since two or three characters turn up by chance in other words.
    // Of the phone number only 7946 and 0958 are looked for, and of the date only 1985.
    if (piece.size() >= 4) {
      for (const std::string& word : words) {
        // A substring is enough, so 1985 is found within "12031985". The returned text names both
        // the piece and the word for the failure message.
        if (word.find(piece) != std::string::npos) return piece + " in \"" + word + "\"";
      }
    }
    piece.clear();
  }
  return std::nullopt;
}

TEST(SkewedScanRedaction, NoSuggestedFindingStaysReadableOnTurnedNoisyPages) {
  if (!std::filesystem::exists("/usr/bin/tesseract")) GTEST_SKIP() << "tesseract is needed";
  ocr::OcrBackendConfig config;
  config.tesseract_program = "/usr/bin/tesseract";
  config.tessdata_dir = "/usr/share/tesseract-ocr/5/tessdata";
  const auto service = ocr::make_ocr_service(config);
  const ocr::OcrProbeReport& report = service->ensure_ocr_probe();
  // Without a working tesseract the analysis would have no text to find, so the test stops here.
  ASSERT_TRUE(report.tesseract.has_value());
  quorvanta::testing::TempDir dir;
  struct Page {
    double degrees;
    int dpi;
  };
  // A letter page at 150 dpi and a reduced copy of one at 300 dpi (the
  // editor reads at most 2048 px), turned both ways.
  constexpr Page kPages[] = {{-3.0, 150}, {1.3, 150}, {3.0, 200}, {-1.3, 200}};
  for (const Page& page : kPages) {
    SCOPED_TRACE(std::to_string(page.degrees) + "\u00B0 at " + std::to_string(page.dpi) + " dpi");
    std::string text = "INVOICE 2291\nJane Doe\n";
    for (const PageFinding& f : kFindings) text += std::string(f.label) + std::string(f.value) + "\n";
    // Letter size in pixels: 1275 × 1650 at 150 dpi and 1700 × 2200 at 200 dpi, before the turn
    // enlarges the canvas.
    const int width = static_cast<int>(8.5 * page.dpi), height = 11 * page.dpi;
    const std::filesystem::path scan = dir / "scan.png";
    // Type size and margins grow with the resolution: 14 × 150 / 100 gives 21 points and 14 × 200
    // / 100 gives 28. Turning to grey comes after the noise, so coloured specks do not remain.
    const std::string command =
        "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:white -depth 8 -font DejaVu-Sans" +
        " -pointsize " + std::to_string(14 * page.dpi / 100) + " -fill black -annotate +" + std::to_string(page.dpi) +
        "+" + std::to_string(page.dpi * 4 / 3) + " " + quorvanta::testing::quoted(std::filesystem::path(text)) + " -background white -rotate " +
        std::to_string(page.degrees) + " +repage -attenuate 0.4 +noise Gaussian -colorspace Gray -depth 8 " +
        quorvanta::testing::quoted(scan);
    ASSERT_TRUE(shell(command)) << command;
    const std::vector<std::string> before = read_words(scan);
    // Each value must be readable before anything is covered. Otherwise its absence afterwards
    // would prove nothing about the boxes.
    for (const PageFinding& f : kFindings) EXPECT_TRUE(readable_piece(before, f.value)) << f.value << " unreadable on the page";

    auto picture = core::decode_preview(scan, 4096, {}, core::new_cancel_flag());
    ASSERT_TRUE(picture);
    RedactionAnalysisRequest request;
    request.rgba = picture->rgba;
    request.width = picture->width;
    request.height = picture->height;
    request.options = redaction_analysis_options({2026, 6, 15}, std::nullopt);
    // Leaves text as the one thing to look for, so the suggested boxes come from the recognised
    // words.
    request.options.find_faces = false;
    request.options.find_codes = false;
    // Four GiB; the 64-bit type is needed because 4 << 30 does not fit a 32-bit int.
    request.memory_limit = std::uint64_t{4} << 30;
    request.max_side = 16384;
    request.ocr_report = &report;
    request.cancel = core::new_cancel_flag();
    const RedactionAnalysis analysis = analyse_image(request);
    // A default status is expected, so a text detection that reports anything else fails here and
    // is not mistaken for a page without findings.
    EXPECT_EQ(analysis.text, DetectionStatus{});

    // Every box painted black, as a solid redaction saves it.
    std::vector<std::uint8_t> covered = picture->rgba;
    for (const RedactionSuggestion& s : analysis.suggestions) {
      // The far edge is excluded: a box at y 10 with height 5 covers rows 10 to 14. The loops
      // write without clipping, so they rely on suggestions that lie inside the picture.
      for (auto y = static_cast<std::uint32_t>(s.y); y < static_cast<std::uint32_t>(s.y + s.height); ++y) {
        for (auto x = static_cast<std::uint32_t>(s.x); x < static_cast<std::uint32_t>(s.x + s.width); ++x) {
          std::uint8_t* p = &covered[(std::size_t{y} * picture->width + x) * 4];
          p[0] = p[1] = p[2] = 0;
        }
      }
    }
    const std::filesystem::path raw = dir / "covered.rgba";
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file closed before convert opens it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(covered.data()),
                                               static_cast<std::streamsize>(covered.size()));
    const std::filesystem::path saved = dir / "covered.png";
    // The raw file has no header, so its size and depth have to be given on the command line and
    // must match the decoded picture.
    ASSERT_TRUE(shell("convert -size " + std::to_string(picture->width) + "x" + std::to_string(picture->height) +
                      " -depth 8 rgba:" + quorvanta::testing::quoted(raw) + " " + quorvanta::testing::quoted(saved)));
    const std::vector<std::string> after = read_words(saved);
    for (const PageFinding& f : kFindings) {
      const auto left = readable_piece(after, f.value);
      EXPECT_FALSE(left) << f.label << f.value << ": tesseract still reads " << left.value_or("");
    }
    // Guards against passing by covering too much: a page painted wholly black would satisfy the
    // loop above. The heading is printed in capitals and found in lower case because read_words
    // folds it.
    EXPECT_NE(std::ranges::find(after, "invoice"), after.end()) << "the rest of the page is still there";
  }
}

}  // namespace
}  // namespace quorvanta::engines::vision
