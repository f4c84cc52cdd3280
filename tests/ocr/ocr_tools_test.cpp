// Recognition through Debian's real tesseract and language packs: a page
// drawn with cairo in the embedded Inter at known positions comes back with
// its words where they were drawn; the tests' own tesseract read-backs run
// on one thread, as the product runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/hash/sha256.h"
#include "ocr/ocr_languages.h"
#include "ocr/ocr_recognition.h"
#include "ocr/ocr_service.h"
#include "tests/ocr/drawn_page.h"
#include "tests/ocr/ocr_fixture.h"
#include "tests/support/shell.h"

namespace quorvanta::ocr {
namespace {

using testing::draw_page;
using testing::DrawnPage;
using testing::DrawnWord;

// Runs the real recogniser end to end. A page is drawn with known words, handed to the service
// that the fixture configures, and the recognised tokens are compared with the drawn words by text
// and by corner positions. The fixture holds the temporary directory and the service together, so
// that teardown can drop the service and then look for leftovers. One test compares the installed
// model files with the built-in table, and the last one stands outside the fixture because it
// needs the program but no service.
const std::filesystem::path kTesseract = "/usr/bin/tesseract";
const std::filesystem::path kTessdata = "/usr/share/tesseract-ocr/5/tessdata";

// Flattens a page into its tokens in block, line, token order. The pointers lead into the page
// itself, so it must outlive the result and stay unchanged while they are used.
std::vector<const Token*> tokens_of(const OcrPage& page) {
  std::vector<const Token*> tokens;
  for (const Block& block : page.blocks) {
    for (const Line& line : block.lines) {
      for (const Token& token : line.tokens) tokens.push_back(&token);
    }
  }
  return tokens;
}

class OcrToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but teardown still runs, with the service
    // pointer still null.
    if (!std::filesystem::exists(kTesseract) || !std::filesystem::is_directory(kTessdata)) {
      GTEST_SKIP() << "tesseract and its language packs are not installed";
    }
  }
  void TearDown() override {
    // The service's probe report holds the models directory, so the fixture's reference goes
    // first; with the service alive, the directory check below would still find it.
    service.reset();
    EXPECT_TRUE(tmp.entries("quorvanta-ocr-page-").empty());
    EXPECT_TRUE(tmp.entries("quorvanta-ocr-models-").empty());
  }

  std::shared_ptr<const OcrService> configured() {
    OcrBackendConfig config;
    config.tesseract_program = kTesseract;
    config.tessdata_dir = kTessdata;
    return make_ocr_service(config);
  }

  testing::ScopedTmpdir tmp;
  std::shared_ptr<const OcrService> service;
};

TEST_F(OcrToolsTest, DebianModelsMatchTheBuiltInTable) {
  // The orientation model is kept apart from the language table, so it is added to a copy and held
  // to the same checks.
  std::vector<OcrModelRecord> records(ocr_model_table.begin(), ocr_model_table.end());
  records.push_back(ocr_orientation_model);
  for (const OcrModelRecord& record : records) {
    const auto path = kTessdata / (std::string(record.code) + ".traineddata");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(std::filesystem::file_size(path), record.size) << path;
    auto digest = core::sha256_file(path);
    ASSERT_TRUE(digest);
    EXPECT_EQ(core::sha256_hex(*digest), record.sha256) << path;
  }
}

TEST_F(OcrToolsTest, DrawnWordsComeBackWhereTheyWereDrawn) {
  service = configured();
  EXPECT_TRUE(service->is_available());
  const DrawnPage drawn = draw_page(1200, 400, {{"Quorvanta", "reads", "printed"}, {"words", "from", "pages"}}, 56);
  core::JobContext context = testing::test_context();
  const OcrPage page = service->recognize_page(drawn.image, OcrRequest{{"eng"}, false, 0}, context);
  ASSERT_EQ(page.outcome, OcrOutcome::complete) << (page.warnings.empty() ? "" : page.warnings.front());
  EXPECT_TRUE(page.warnings.empty());
  EXPECT_TRUE(std::get<TesseractBackend>(page.backend).version.starts_with("tesseract 5."));
  // The number starts at character 10, after "tesseract ", so "tesseract 5.x" is credited as
  // "Tesseract 5.x (Apache-2.0)".
  EXPECT_EQ(service->credit_text(), "Tesseract " + std::get<TesseractBackend>(page.backend).version.substr(10) +
                                        " (Apache-2.0)");
  const auto tokens = tokens_of(page);
  ASSERT_EQ(tokens.size(), drawn.words.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const DrawnWord& word = drawn.words[i];
    const Quad& quad = tokens[i]->quad;
    EXPECT_EQ(tokens[i]->text, word.text);
    // Corner 0 is the top left and corner 2 the bottom right; each edge may be off by up to 4
    // pixels from where it was drawn.
    EXPECT_NEAR(quad[0].x, word.left, 4) << word.text;
    EXPECT_NEAR(quad[0].y, word.top, 4) << word.text;
    EXPECT_NEAR(quad[2].x, word.right, 4) << word.text;
    EXPECT_NEAR(quad[2].y, word.bottom, 4) << word.text;
  }
  const auto& probe = *service->probe_report();
  EXPECT_EQ(probe.tesseract->languages.size(), 14U);
  EXPECT_EQ(probe.models->directory.path().parent_path(), tmp.path());
}

TEST_F(OcrToolsTest, LayoutsAndTwoLanguages) {
  service = configured();
  const DrawnPage drawn = draw_page(900, 250, {{"Simple", "words"}}, 56);
  struct Case {
    std::vector<std::string> languages;
    std::uint8_t layout;
  };
  for (const Case& c : {Case{{"eng"}, kLayoutSparse}, Case{{"eng"}, kLayoutUniformBlock}, Case{{"eng", "rus"}, 0}}) {
    core::JobContext context = testing::test_context();
    const OcrPage page = service->recognize_page(drawn.image, OcrRequest{c.languages, false, c.layout}, context);
    ASSERT_EQ(page.outcome, OcrOutcome::complete) << int(c.layout);
    std::string text;
    // The space after each token makes the comparison cover order and count as well: a third token
    // would lengthen the text.
    for (const Token* token : tokens_of(page)) text += token->text + " ";
    EXPECT_EQ(text, "Simple words ") << int(c.layout);
  }
}

// Tesseract's orientation model finds how a drawn page was turned; the page
// is read upright, its words where they stand on the upright page.
TEST_F(OcrToolsTest, ATurnedPageIsReadUpright) {
  service = configured();
  std::vector<std::vector<std::string>> lines;
  // Eight lines of seven words give 56 words, since orientation detection needs a fair amount of
  // text to decide from.
  for (int i = 0; i < 8; ++i) lines.push_back({"Quorvanta", "reads", "printed", "words", "from", "turned", "pages"});
  const DrawnPage drawn = draw_page(1700, 1100, lines, 40);
  // The image is turned by the rest of the circle: for 90 it is turned by 270, so another 90
  // brings it upright, and for 0 the remainder of 360 by 360 leaves it as drawn.
  for (const std::uint16_t turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(turn);
    // The drawn page as a scanner that turned it shows it.
    const OcrPageImage shown = turn_ocr_page(drawn.image, static_cast<std::uint16_t>((360 - turn) % 360));
    core::JobContext context = testing::test_context();
    OcrRequest request{{"eng"}, false, 0};
    request.find_turn = true;
    const OcrPage page = service->recognize_page(shown, request, context);
    ASSERT_EQ(page.outcome, OcrOutcome::complete);
    EXPECT_EQ(page.turn, turn);
    // A quarter turn swaps the sides of the shown image to 1100 by 1700; the page still reports
    // the upright size.
    EXPECT_EQ(page.raster_width, 1700U);
    EXPECT_EQ(page.raster_height, 1100U);
    const auto tokens = tokens_of(page);
    EXPECT_EQ(tokens.size(), drawn.words.size());
    // Tesseract may take the repeated lines for columns: every word is
    // looked for where it was drawn, whatever the order.
    for (const DrawnWord& word : drawn.words) {
      const bool found = std::ranges::any_of(tokens, [&](const Token* token) {
        return token->text == word.text && std::abs(token->quad[0].x - word.left) <= 4 &&
               std::abs(token->quad[0].y - word.top) <= 4 && std::abs(token->quad[2].x - word.right) <= 4 &&
               std::abs(token->quad[2].y - word.bottom) <= 4;
      });
      EXPECT_TRUE(found) << word.text << " at " << word.left << ", " << word.top;
    }
  }
}

TEST_F(OcrToolsTest, BlankPageHasNoText) {
  service = configured();
  core::JobContext context = testing::test_context();
  const OcrPage page = service->recognize_page(testing::white_page(300, 200), OcrRequest{{"eng"}, false, 0}, context);
  EXPECT_EQ(page.outcome, OcrOutcome::no_text_detected);
}

// A read-back a test runs through the shell sees the product's thread limit
// in tesseract's own OpenMP runtime, which prints what it took in.
TEST(TesseractReadBack, RunsOnTheProductsThreadLimit) {
  if (!std::filesystem::exists(kTesseract)) GTEST_SKIP() << "tesseract is not installed";
  const core::CommandEnv product = tesseract_command_spec(std::chrono::seconds(1), kTesseractVersionCaptureLimit).env;
  ASSERT_TRUE(product.contains("OMP_THREAD_LIMIT"));
  // OMP_DISPLAY_ENV makes the OpenMP runtime print its settings on standard error as it starts,
  // which is why the streams are joined. The command names no thread limit itself, so the value
  // found comes from the environment the shell passes on.
  const auto shown = quorvanta::testing::shell("OMP_DISPLAY_ENV=true tesseract --version 2>&1");
  ASSERT_TRUE(shown);
  if (shown->find("OPENMP DISPLAY ENVIRONMENT") == std::string::npos) {
    GTEST_SKIP() << "this tesseract is built without OpenMP";
  }
  EXPECT_NE(shown->find("OMP_THREAD_LIMIT = '" + product.at("OMP_THREAD_LIMIT") + "'"), std::string::npos) << *shown;
}

}  // namespace
}  // namespace quorvanta::ocr
