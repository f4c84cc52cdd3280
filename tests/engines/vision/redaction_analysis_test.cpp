// Redaction suggestions over pages and images of the test's own: boxes,
// categories, merging, the regrouping of sparse-text lines, the text budget,
// the statuses and the locale's region.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engines/vision/redaction_analysis.h"

namespace quorvanta::engines::vision {
namespace {

using pii::PersonalDataCategory;

// Corners run clockwise from the top left. Nothing is sorted or clipped, so a case can pass a flat
// box or one that lies off the page.
pii::Polygon rect(double left, double top, double right, double bottom) {
  return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

TEST(RedactionAnalysisBoxes, RoundOutwardsClipAndDrop) {
  struct Case {
    std::string name;
    std::vector<pii::Polygon> polygons;
    std::optional<PixelBox> expected;
  };
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Expected boxes are x, y, width, height. In the first case the left and top go down to 1 and 2
  // and the right and bottom go up to 11 and 6, giving 10 by 4. In the clipped case the edges stop
  // at 0, 100 and 20, which leaves 100 by 18. "Wholly above" ends at -0.5, which rounds up to 0
  // and leaves no height.
  const Case cases[] = {
      {"outwards", {rect(1.2, 2.7, 10.1, 5.5)}, PixelBox{1, 2, 10, 4}},
      {"union of polygons", {rect(1, 1, 2, 2), rect(5, 6, 7, 8)}, PixelBox{1, 1, 6, 7}},
      {"clipped", {rect(-3.5, 2, 120.2, 30)}, PixelBox{0, 2, 100, 18}},
      {"wholly outside", {rect(101, 2, 130, 10)}, std::nullopt},
      {"wholly above", {rect(10, -30, 20, -0.5)}, std::nullopt},
      {"not finite", {{{1, 1}, {nan, 1}, {5, 5}}}, std::nullopt},
      {"infinite", {rect(1, 1, std::numeric_limits<double>::infinity(), 5)}, std::nullopt},
      {"flat", {rect(1, 3, 9, 3)}, std::nullopt},
      {"no points", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestion_box(c.polygons, 100, 20), c.expected) << c.name;
}

TEST(RedactionAnalysisBoxes, CategoryOfAFinding) {
  using enum PersonalDataCategory;
  // Pairs with two candidate numbers fix the precedence: email wins over phone, financial over
  // id_number, and both name and id_number over phone. An address alone gives no suggestion, and
  // beside text it does not hide the 7.
  const std::pair<pii::CategorySet, std::optional<std::uint8_t>> cases[] = {
      {{name, phone}, 8}, {{email, phone}, 3}, {{financial, id_number}, 5}, {{id_number, phone}, 6},
      {{phone}, 4},       {{text}, 7},         {{address}, std::nullopt},  {{address, text}, 7},
      {{}, std::nullopt},
  };
  for (const auto& [categories, expected] : cases) EXPECT_EQ(suggestion_category(categories), expected);
}

// The index 99 matches none of the expected results, so a merge that forgot to renumber its output
// would fail the comparisons.
RedactionSuggestion suggestion(std::string label, double x, double y, double w, double h, std::uint8_t category) {
  return RedactionSuggestion{std::move(label), 99, x, y, w, h, category};
}

// The chained case depends on a repeated search. Box a spans 0 to 10 and b spans 20 to 30, so they
// do not touch; c spans 0 to 30 and joins a first, and the joined box then covers b. That is why
// the label reads "a; c; b" although b is listed before c.
TEST(RedactionAnalysisMerging, SameCategoryOverlapsJoinInListOrder) {
  const auto cancel = core::new_cancel_flag();
  // 85 % of the smaller box: joined, union box, both labels, first place kept.
  auto merged = merge_suggestions({suggestion("Next to the label \u201cName\u201d", 0, 0, 100, 20, 8),
                                   suggestion("Value of an ID-document field", 15, 0, 100, 20, 8)},
                                  cancel);
  EXPECT_EQ(merged, (std::vector<RedactionSuggestion>{
                        {"Next to the label \u201cName\u201d; Value of an ID-document field", 0, 0, 0, 115, 20, 8}}));

  // Equal labels are not repeated; an empty label is replaced.
  EXPECT_EQ(merge_suggestions({suggestion("A; B", 0, 0, 10, 10, 6), suggestion("B", 0, 0, 10, 10, 6)}, cancel),
            (std::vector<RedactionSuggestion>{{"A; B", 0, 0, 0, 10, 10, 6}}));
  // The boxes share 9 of 10 columns and join into a width of 11. The empty label must not leave a
  // stray "; " in front of "B".
  EXPECT_EQ(merge_suggestions({suggestion("", 0, 0, 10, 10, 6), suggestion("B", 1, 0, 10, 10, 6)}, cancel),
            (std::vector<RedactionSuggestion>{{"B", 0, 0, 0, 11, 10, 6}}));

  // An e-mail box and a phone box in one place stay apart; 70 % stays apart.
  EXPECT_EQ(merge_suggestions({suggestion("e", 0, 0, 10, 10, 3), suggestion("p", 0, 0, 10, 10, 4),
                               suggestion("q", 3, 0, 10, 10, 4)},
                              cancel),
            (std::vector<RedactionSuggestion>{{"e", 0, 0, 0, 10, 10, 3}, {"p", 1, 0, 0, 10, 10, 4},
                                              {"q", 2, 3, 0, 10, 10, 4}}));

  // A joined box can join again; the result takes the place of its first member.
  EXPECT_EQ(merge_suggestions({suggestion("a", 0, 0, 10, 10, 8), suggestion("x", 50, 0, 10, 10, 3),
                               suggestion("b", 20, 0, 10, 10, 8), suggestion("c", 0, 0, 30, 10, 8)},
                              cancel),
            (std::vector<RedactionSuggestion>{{"a; c; b", 0, 0, 0, 30, 10, 8}, {"x", 1, 50, 0, 10, 10, 3}}));

  // Once cancelled, the rest is kept as it is.
  const auto cancelled = core::new_cancel_flag();
  core::request_cancel(cancelled);
  // Two identical boxes with the same label would surely join, so a size of 2 shows that the flag
  // stopped the merge and that no suggestion was lost.
  EXPECT_EQ(merge_suggestions({suggestion("a", 0, 0, 10, 10, 8), suggestion("a", 0, 0, 10, 10, 8)}, cancelled).size(),
            2U);
}

// Lays words out at 10 pixels per byte with 10 pixels between them. "Surname:" and "SMITH" from
// 100 take 80 and 50 pixels, the second starts at 190, and the line is 140 wide. At least one word
// is needed, or the width comes out as -10.
ocr::Line line_of(std::vector<std::string> words, double left, double top, double height = 10) {
  ocr::Line line;
  double x = left;
  for (std::string& word : words) {
    const double width = 10.0 * static_cast<double>(word.size());
    line.tokens.push_back(ocr::Token{word, ocr::quad_from_box(x, top, width, height), ocr::BoxPrecision::word});
    line.text += (line.text.empty() ? "" : " ") + word;
    x += width + 10;
  }
  // After the loop x stands one gap beyond the last word, so 10 is taken off again.
  line.quad = ocr::quad_from_box(left, top, x - 10 - left, height);
  return line;
}

// A tesseract page of one line per block, as the sparse-text layout gives.
ocr::OcrPage sparse_page(std::vector<ocr::Line> lines, std::uint32_t width = 2000, std::uint32_t height = 2000) {
  ocr::OcrPage page;
  page.backend = ocr::TesseractBackend{"tesseract 5.3.0"};
  page.outcome = ocr::OcrOutcome::complete;
  page.raster_width = width;
  page.raster_height = height;
  // Braced initialisers are evaluated from left to right, so the quad is read before the line is
  // moved from. A call with parentheses would not fix that order.
  for (ocr::Line& line : lines) page.blocks.push_back(ocr::Block{ocr::BlockKind::text, line.quad, {std::move(line)}});
  return page;
}

// Gives one key per token in page order, so comparing the result checks the number of tokens as
// well as their grouping.
std::vector<std::int64_t> block_keys(const pii::PersonalDataPage& page) {
  std::vector<std::int64_t> keys;
  for (const auto& token : page.tokens) keys.push_back(token.block_key);
  return keys;
}

TEST(RedactionAnalysisRegrouping, SparseLinesBecomeBlocks) {
  // Left-aligned 10-pixel lines: a 5-pixel gap joins, a 12-pixel gap does not.
  EXPECT_EQ(block_keys(scan_page_from_ocr(sparse_page({line_of({"one"}, 0, 0), line_of({"two"}, 0, 15)}), 1000)),
            (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(block_keys(scan_page_from_ocr(sparse_page({line_of({"one"}, 0, 0), line_of({"two"}, 0, 22)}), 1000)),
            (std::vector<std::int64_t>{0, 1}));
  // Joined lines keep their order as lines of the block.
  const pii::PersonalDataPage joined =
      scan_page_from_ocr(sparse_page({line_of({"b"}, 0, 15), line_of({"a", "z"}, 0, 0)}), 1000);
  ASSERT_EQ(joined.tokens.size(), 3U);
  EXPECT_EQ(joined.tokens[0].text, "a");
  EXPECT_EQ(joined.tokens[2].text, "b");
  EXPECT_EQ(joined.tokens[2].line_key, 1);
  EXPECT_EQ(joined.tokens[2].token_id, 2U);

  // 130 groups side by side: the first has left the window of 128, so a
  // line right below it starts a group of its own; below the last it joins.
  std::vector<ocr::Line> row;
  // With a pitch of 30, "under" spans 0 to 50 and lies below the first two words but short of the
  // third at 60. With 130 groups open, the window holds groups 2 to 129, so both of its neighbours
  // are out of reach.
  for (int i = 0; i < 130; ++i) row.push_back(line_of({"w"}, i * 30.0, 0));
  row.push_back(line_of({"under"}, 0, 14));
  row.push_back(line_of({"x"}, 129 * 30.0, 14));
  const pii::PersonalDataPage regrouped = scan_page_from_ocr(sparse_page(row), 100000);
  ASSERT_EQ(regrouped.tokens.size(), 132U);
  // The result of the search is dereferenced directly, so the text asked for must be on the page.
  // It should also occur once, because the first match is taken.
  const auto key_of = [&](std::string_view text) {
    return std::ranges::find(regrouped.tokens, text, &pii::PersonalDataToken::text)->block_key;
  };
  // Groups 0 to 129 belong to the row, so the new group gets 130. Starting it moves the window on
  // by one, which still leaves 129 open for "x".
  EXPECT_EQ(key_of("under"), 130);
  EXPECT_EQ(key_of("x"), 129);

  // Pages whose blocks hold several lines keep them; the character budget
  // stops at the first word that does not fit (each counts one more).
  ocr::OcrPage blocks = sparse_page({line_of({"abc", "de"}, 0, 0)});
  // The second line is 290 pixels below the first, far beyond a gap that would join. Sharing key 0
  // therefore shows that the block was kept as given.
  blocks.blocks.front().lines.push_back(line_of({"fgh"}, 0, 300));
  EXPECT_EQ(block_keys(scan_page_from_ocr(blocks, 1000)), (std::vector<std::int64_t>{0, 0, 0}));
  // "abc" costs 4 and "de" costs 3, so a budget of 7 is used up exactly by two words and "fgh" is
  // left out. With 6, "de" no longer fits.
  EXPECT_EQ(scan_page_from_ocr(blocks, 7).tokens.size(), 2U);
  EXPECT_EQ(scan_page_from_ocr(blocks, 6).tokens.size(), 1U);
}

// A fixed date and no region keep the results independent of the day and the locale of the
// machine.
RedactionAnalysisOptions options() { return redaction_analysis_options({2024, 6, 15}, std::nullopt); }

TEST(RedactionAnalysisText, FindingsAndFieldsBecomeSuggestions) {
  const ocr::OcrPage page = sparse_page({line_of({"Surname:", "SMITH"}, 100, 100),
                                         line_of({"Given", "Names:", "JOHN"}, 100, 200),
                                         line_of({"Mail", "john@example.com"}, 100, 300)});
  const auto cancel = core::new_cancel_flag();
  TextSuggestions found = text_suggestions(page, options(), cancel);
  EXPECT_EQ(found.status, DetectionStatus{});
  EXPECT_FALSE(found.repair_used);
  // The expected pairs are searched for rather than compared as a whole list, so further
  // suggestions on the page do not fail the test.
  std::vector<std::pair<std::uint8_t, std::string>> seen;
  for (const auto& s : found.suggestions) {
    seen.emplace_back(s.category, s.label);
    EXPECT_EQ(s.x, std::floor(s.x));
    EXPECT_GE(s.width, 1);
  }
  EXPECT_NE(std::ranges::find(seen, std::pair<std::uint8_t, std::string>{3, "Matches email format"}), seen.end());
  EXPECT_NE(std::ranges::find(seen, std::pair<std::uint8_t, std::string>{8, "Value of an ID-document field"}),
            seen.end());

  // Without the name category, name fields are left out.
  RedactionAnalysisOptions no_names = options();
  no_names.categories.erase(PersonalDataCategory::name);
  // The page is unchanged, so the name suggestion found above must vanish purely because its
  // category was removed from the options.
  for (const auto& s : text_suggestions(page, no_names, cancel).suggestions) EXPECT_NE(s.category, 8) << s.label;

  const auto cancelled = core::new_cancel_flag();
  core::request_cancel(cancelled);
  EXPECT_TRUE(text_suggestions(page, options(), cancelled).suggestions.empty());
}

TEST(RedactionAnalysisText, TextBeyondTheBudgetGivesTheFirstPartAndFails) {
  std::vector<ocr::Line> lines{line_of({"Mail", "john@example.com"}, 0, 0)};
  for (int i = 0; i < 1000; ++i) {
    lines.push_back(line_of(std::vector<std::string>(20, "word"), 0, 40.0 + i * 40));  // 100 characters a line
  }
  // This line lies at 40080 on a page 50000 high, so its absence from the result comes from the
  // budget and not from clipping.
  lines.push_back(line_of({"late@example.com"}, 0, 40.0 * 1002));
  const TextSuggestions found = text_suggestions(sparse_page(lines, 2000, 50000), options(), core::new_cancel_flag());
  EXPECT_EQ(found.status, (DetectionStatus{DetectionKind::failed, std::string(kCouldNotReadText)}));
  // A failed status does not empty the list: the address read before the budget ran out is still
  // suggested.
  ASSERT_EQ(found.suggestions.size(), 1U);
  EXPECT_EQ(found.suggestions.front().category, 3);
  EXPECT_EQ(found.suggestions.front().y, std::floor(found.suggestions.front().y));
}

// Builds an opaque white picture with limits far above its needs, so that a case can change one
// field and know what caused its status.
RedactionAnalysisRequest image_request(std::uint32_t width, std::uint32_t height) {
  RedactionAnalysisRequest request;
  request.width = width;
  request.height = height;
  // Widening the first factor makes the whole product size_t, so large sizes do not wrap in 32
  // bits.
  request.rgba.assign(std::size_t{width} * height * 4, 255);
  request.options = options();
  request.memory_limit = std::uint64_t{4} << 30;
  request.max_side = 16384;
  // Each request has a flag of its own, so cancelling one case leaves the others running.
  request.cancel = core::new_cancel_flag();
  return request;
}

TEST(RedactionAnalysisStatus, TableOfStatuses) {
  // Faces and codes are looked for and none is found on a blank picture.
  const DetectionStatus looked{};
  const DetectionStatus no_text{DetectionKind::unavailable, std::string(kCouldNotReadText)};
  const DetectionStatus text_failed{DetectionKind::failed, std::string(kCouldNotReadText)};
  const DetectionStatus too_big{DetectionKind::failed, std::string(kExceedsDetectionLimits)};
  // Requests hold a pointer to this report, so it has to outlive the cases.
  const ocr::OcrProbeReport without_tesseract;

  struct Case {
    std::string name;
    RedactionAnalysisRequest request;
    DetectionStatus faces, codes, text;
    bool cancelled = false;
  };
  std::vector<Case> cases;
  cases.push_back({"no report", image_request(40, 30), looked, looked, no_text});
  cases.push_back({"report without tesseract", image_request(40, 30), looked, looked, no_text});
  cases.back().request.ocr_report = &without_tesseract;
  cases.push_back({"30 megapixels", image_request(1, 1), looked, looked, text_failed});
  cases.back().request.width = 6000;
  cases.back().request.height = 5000;
  // The same report gives "unavailable" for the small picture above. Here the expected status is
  // "failed", so the size takes precedence over the missing tesseract.
  cases.back().request.ocr_report = &without_tesseract;
  cases.push_back({"over memory", image_request(40, 30), too_big, too_big, text_failed});
  // 40 * 30 * 64 is 76800 bytes, and the limit is one byte below it.
  cases.back().request.memory_limit = 40 * 30 * 64 - 1;
  cases.push_back({"over side", image_request(40, 30), too_big, too_big, text_failed});
  // The width of 40 is one pixel over this limit, while the height of 30 would pass.
  cases.back().request.max_side = 39;
  cases.push_back({"zero height", image_request(40, 0), too_big, too_big, text_failed});
  cases.push_back({"nothing asked", image_request(40, 30), {}, {}, {}});
  // Searches that were not asked for report the same default status as searches that found
  // nothing, so a caller has to look at the options to tell them apart.
  cases.back().request.options.find_faces = cases.back().request.options.find_codes = false;
  cases.back().request.options.find_text = false;
  cases.push_back({"cancelled before", image_request(40, 30), {}, {}, {}, true});
  // Cancellation also takes precedence over the missing tesseract: the text status stays at its
  // default instead of "unavailable".
  core::request_cancel(cases.back().request.cancel);
  cases.back().request.ocr_report = &without_tesseract;

  for (const Case& c : cases) {
    const RedactionAnalysis analysis = analyse_image(c.request);
    EXPECT_EQ(analysis.faces, c.faces) << c.name;
    EXPECT_EQ(analysis.codes, c.codes) << c.name;
    EXPECT_EQ(analysis.text, c.text) << c.name;
    EXPECT_TRUE(analysis.suggestions.empty()) << c.name;
    EXPECT_FALSE(analysis.ocr_repair_used) << c.name;
    EXPECT_EQ(analysis.cancelled, c.cancelled) << c.name;
  }
}

TEST(RedactionAnalysisOptionsTest, BuiltForEnglishSparseTextWithTheLocaleRegion) {
  const RedactionAnalysisOptions built = redaction_analysis_options({2025, 1, 2}, pii::kRegionGB);
  EXPECT_EQ(built.regions, std::vector<pii::RegionId>{pii::kRegionGB});
  EXPECT_EQ(built.languages, std::vector<std::string>{"eng"});
  EXPECT_EQ(built.layout, ocr::kLayoutSparse);
  EXPECT_FALSE(built.tesseract_only);
  EXPECT_EQ(built.max_canonical_characters, 100000U);
  EXPECT_EQ(built.candidate_budget, 2000U);
  EXPECT_EQ(built.max_lookalike_repairs, 2U);
  EXPECT_TRUE(built.find_faces && built.find_codes && built.find_text);
  EXPECT_TRUE(redaction_analysis_options({2025, 1, 2}, std::nullopt).categories.contains(
      PersonalDataCategory::id_number));
  EXPECT_TRUE(redaction_analysis_options({2025, 1, 2}, std::nullopt).regions.empty());

  struct SavedVariable {
    const char* name;
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string and is restored differently.
    std::optional<std::string> value;
  };
  std::vector<SavedVariable> saved;
  // LC_ALL and LC_TELEPHONE would override LANG, so all three are cleared to let the LANG set
  // below decide.
  for (const char* name : {"LC_ALL", "LC_TELEPHONE", "LANG"}) {
    const char* value = ::getenv(name);
    // The value is copied into a string at once, because the pointer from getenv may not survive
    // the changes to the environment that follow.
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    ::unsetenv(name);
  }
  ::setenv("LANG", "en_GB.UTF-8", 1);
  EXPECT_EQ(locale_region(), std::optional<pii::RegionId>(75));
  EXPECT_EQ(default_redaction_analysis_options().regions, std::vector<pii::RegionId>{75});
  ::setenv("LANG", "C", 1);
  // The "C" locale names no territory, so there is no region to derive.
  EXPECT_EQ(locale_region(), std::nullopt);
  // The checks above are EXPECTs, which do not leave the test on failure, so this loop still runs
  // and later tests see the former environment.
  for (const SavedVariable& variable : saved) {
    if (variable.value) {
      ::setenv(variable.name, variable.value->c_str(), 1);
    } else {
      ::unsetenv(variable.name);
    }
  }
}

}  // namespace
}  // namespace quorvanta::engines::vision
