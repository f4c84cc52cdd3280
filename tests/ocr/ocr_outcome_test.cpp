// Outcome sentences and the per-page text budget.
#include <gtest/gtest.h>

#include <string>

#include "ocr/ocr_outcome.h"

namespace quorvanta::ocr {
namespace {

using core::ErrorKind;

// Builds pages by hand and checks the error that ocr_error_user_text derives from them, without
// running any recognition. Failed outcomes give a fixed kind and sentence whatever text the page
// holds. Usable outcomes give no error until the text of the page passes the byte budget, which is
// tested at its exact edge.
OcrPage page_with(OcrOutcome outcome, std::vector<std::string> texts = {}) {
  OcrPage page;
  page.outcome = outcome;
  Block block;
  for (std::string& text : texts) block.lines.push_back(Line{std::move(text), {}, LineDirection::unknown, {}, {}});
  // The block is added even when there are no texts, so blocks.front() is valid in the test that
  // resizes its lines.
  page.blocks.push_back(std::move(block));
  return page;
}

TEST(OcrOutcomeTextTest, EachOutcomeHasItsSentenceAndKind) {
  struct Case {
    OcrOutcome outcome;
    // The language code only shows in the language pack sentences, as its display name; a code
    // outside the table, such as xx_yy, appears as it is.
    std::string language;
    ErrorKind kind;
    std::string detail;
  };
  const Case cases[] = {
      {OcrOutcome::missing_language_pack, "rus", ErrorKind::UnsupportedConversion,
       "Recognizing Russian needs the extra language pack, which isn't included in this build"},
      {OcrOutcome::unsupported_language, "jpn", ErrorKind::UnsupportedConversion,
       "Recognizing Japanese needs the extra language pack, which isn't included in this build"},
      {OcrOutcome::missing_language_pack, "chi_sim", ErrorKind::UnsupportedConversion,
       "Recognizing Simplified Chinese needs the extra language pack, which isn't included in this build"},
      {OcrOutcome::unsupported_language, "xx_yy", ErrorKind::UnsupportedConversion,
       "Recognizing xx_yy needs the extra language pack, which isn't included in this build"},
      {OcrOutcome::resource_limit, "eng", ErrorKind::LimitsExceeded, "Text recognition exceeded the page limit"},
      {OcrOutcome::cancelled, "eng", ErrorKind::Cancelled, "Text recognition cancelled"},
      {OcrOutcome::invalid_input, "eng", ErrorKind::UnsupportedInput, "Cannot recognize text in this raster"},
      {OcrOutcome::initialization_failure, "eng", ErrorKind::DecodeFailed,
       "Text recognition couldn't start: the configured backend is unavailable"},
      {OcrOutcome::engine_failure, "eng", ErrorKind::DecodeFailed, "Text recognition failed"},
  };
  for (const Case& c : cases) {
    // The page carries text on purpose: a failed outcome is reported even if some lines were read.
    const auto error = ocr_error_user_text(page_with(c.outcome, {"ignored"}), c.language, "/in/scan.png");
    ASSERT_TRUE(error.has_value()) << ocr_outcome_word(c.outcome);
    EXPECT_EQ(error->kind, c.kind) << ocr_outcome_word(c.outcome);
    EXPECT_EQ(error->operation, "recognize text");
    EXPECT_EQ(error->path, "/in/scan.png");
    EXPECT_EQ(error->detail, c.detail);
    EXPECT_FALSE(error->io_kind.has_value());
  }
  for (const OcrOutcome usable : {OcrOutcome::complete, OcrOutcome::partial, OcrOutcome::no_text_detected}) {
    EXPECT_FALSE(ocr_error_user_text(page_with(usable, {"text"}), "eng", "/in/scan.png")) << ocr_outcome_word(usable);
  }
}

TEST(OcrOutcomeTextTest, PageTextBudgetCountsBytesPlusTwoPerLine) {
  // Two lines: 4,194,300 bytes of text and 2 × 2 for the lines.
  const std::string big(4194296, 'a');
  for (const OcrOutcome outcome : {OcrOutcome::complete, OcrOutcome::partial, OcrOutcome::no_text_detected}) {
    // 4194296 + 4 bytes of text plus 2 for each of the two lines is 4194304, which still passes.
    // With "abcde" the sum is 4194305 and the page is refused, so the limit itself is allowed.
    EXPECT_FALSE(ocr_error_user_text(page_with(outcome, {big, "abcd"}), "eng", "/p"));
    const auto over = ocr_error_user_text(page_with(outcome, {big, "abcde"}), "eng", "/p");
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->kind, ErrorKind::LimitsExceeded);
    EXPECT_EQ(over->detail, "Recognized text exceeds the per-page limit");
  }
  // Empty lines count too.
  OcrPage empties = page_with(OcrOutcome::complete);
  // Each added line has empty text and costs only its 2 bytes. Half the budget plus one such lines
  // come to 2 bytes over it, so a page cannot grow without bound through empty lines.
  empties.blocks.front().lines.resize(kPageTextBudget / 2 + 1);
  EXPECT_TRUE(ocr_error_user_text(empties, "eng", "/p").has_value());
}

}  // namespace
}  // namespace quorvanta::ocr
