/*
 * Checks the widths, heights and shortened texts that the progress window is built from, without
 * needing a real font. Rows are filled in by the tests and passed with the fixed measure to the
 * layout functions; the results are compared with counted characters, summed pixels or each other.
 * Expected values therefore depend on font sizes, column width and padding together. The tests
 * share only the constant measure, so their order does not matter.
 */
#include "desktop/hud/hud_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/desktop/hud/fixed_measure.h"

namespace quorvanta::desktop::hud {
namespace {

using jobs::HudRowState;

const testing::FixedMeasure kMeasure;

HudRow finished_row(std::string title, std::string status) {
  HudRow row;
  row.state = HudRowState::Succeeded;
  row.title = std::move(title);
  row.status = std::move(status);
  row.anchor = jobs::HudRowKey::batch(1);
  return row;
}

TEST(HudLayout, TrailingWidthFollowsTheTrailingControl) {
  HudRow row = finished_row("Saved a.jpg", "beside the original");
  EXPECT_EQ(hud_trailing_width(row, kMeasure), 30.0F);
  row.state = HudRowState::Running;
  EXPECT_EQ(hud_trailing_width(row, kMeasure), 0.0F);
  row.cancel_message = jobs::CancelTarget{jobs::CancelTarget::Kind::Job, 3};
  EXPECT_EQ(hud_trailing_width(row, kMeasure), 6 * 6.5F + 20);  // "Cancel" at 13 px
}

TEST(HudLayout, TitleLosesTheMiddleOfTheFileNameOnly) {
  // Column 244 − 30 = 214 px; 14 px titles advance 7 px: 30 characters fit.
  HudRow row = finished_row("Converting to PNG · a-very-long-holiday-photo.heic", "");
  row.title_file_name = "a-very-long-holiday-photo.heic";
  const std::string fitted = hud_fit_title(row, kMeasure);
  // "Converting to PNG · " takes 20 of the 30 characters and leaves 10 for the name: 5 for
  // ".heic", one for the ellipsis and two from each end of the stem.
  EXPECT_EQ(fitted, "Converting to PNG · a-…to.heic");
  EXPECT_LE(testing::FixedMeasure::chars(fitted), 30u + 1);

  // The prefix alone has 43 characters, so nothing of the name fits. The name shrinks to a lone
  // ellipsis while the prefix stays whole, which means a fitted title can still be wider than its
  // column.
  row.title = "Converting a long prefix that never fits · .bashrc_long_name";
  row.title_file_name = ".bashrc_long_name";
  EXPECT_EQ(hud_fit_title(row, kMeasure), "Converting a long prefix that never fits · …");

  row.title = "Short · a.png";
  row.title_file_name = "a.png";
  EXPECT_EQ(hud_fit_title(row, kMeasure), "Short · a.png");

  // Without a file name the title keeps its start and loses whole words.
  row.title_file_name.reset();
  row.title = "Converting 5 holiday photos from the camera to JPEG";
  EXPECT_EQ(hud_fit_title(row, kMeasure), "Converting 5 holiday photos…");
  // At 31 characters the title is one too long, and "JPEG" goes as a whole word: 26 characters
  // stay, plus the ellipsis.
  row.title = "Converting 12345 photos to JPEG";
  EXPECT_EQ(hud_fit_title(row, kMeasure), "Converting 12345 photos to…");
}

TEST(HudLayout, StatusIsCutAtAWordIntoTwoOrThreeLines) {
  // 12 px text advances 6 px: 40 characters per 240 px line.
  const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen "
                            "fourteen fifteen sixteen seventeen eighteen nineteen twenty";
  const std::string two = hud_clamp_lines(words, 2, 240, kMeasure);
  EXPECT_TRUE(two.ends_with("…"));
  // Wrapped a second time because the added ellipsis must not push the text onto a third line.
  EXPECT_LE(kMeasure.wrap_lines(two, hud_font(12, ui::FontWeight::Regular), 240).size(), 2u);
  const std::string three = hud_clamp_lines(words, 3, 240, kMeasure);
  EXPECT_GT(three.size(), two.size());
  EXPECT_EQ(hud_clamp_lines("one two", 2, 240, kMeasure), "one two");
  // One word of 300 characters offers no word boundary within the two lines of 40, so only the
  // ellipsis is left.
  EXPECT_EQ(hud_clamp_lines(std::string(300, 'x'), 2, 240, kMeasure), "…");
}

TEST(HudLayout, ActionsDependOnStateRevealAndStatusLength) {
  HudRow active;
  active.state = HudRowState::Running;
  active.status = "photo.png";
  active.key = {1, 7};
  EXPECT_TRUE(hud_row_actions(active, kMeasure).empty());
  // Two of these words and a space make 61 characters, more than a 40-character line holds, so the
  // status needs three lines and "Details" appears.
  active.status = std::string(30, 'a') + " " + std::string(30, 'b') + " " + std::string(30, 'c');
  ASSERT_EQ(hud_row_actions(active, kMeasure).size(), 1u);
  EXPECT_EQ(hud_row_actions(active, kMeasure)[0].first, "Details");

  HudRow saved = finished_row("Saved a.jpg", "beside the original");
  saved.reveal_path = "/in/a.jpg";
  const auto actions = hud_row_actions(saved, kMeasure);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].second, HudMessage::reveal("/in/a.jpg"));
  saved.reveal_path.reset();
  EXPECT_TRUE(hud_row_actions(saved, kMeasure).empty());
  // The short status is unchanged: the failed state alone is enough to bring "Details".
  saved.state = HudRowState::Failed;
  EXPECT_EQ(hud_row_actions(saved, kMeasure)[0].first, "Details");

  // A notice belongs to no job: the results page has nothing to show for it.
  HudState hud;
  jobs::hud_show_notice(hud, std::string(300, 'n'));
  EXPECT_TRUE(hud_row_actions(*hud.notice, kMeasure).empty());
}

TEST(HudLayout, WindowHeightSumsTheFirstThreeRows) {
  HudState hud;
  EXPECT_EQ(hud_window_height(hud, kMeasure), 32.0F);
  HudRow row = finished_row("Saved a.jpg", "beside the original");
  hud.rows = {row};
  // title 18.2 + 4 + status 15.6 = 37.8; + 32 padding + 32 window padding.
  EXPECT_EQ(hud_window_height(hud, kMeasure), std::ceil(37.8F + 32 + 32));
  const float one = hud_window_height(hud, kMeasure);
  hud.rows = {row, row, row};
  const float three = hud_window_height(hud, kMeasure);
  hud.rows = {row, row, row, row, row};
  // Rows four and five add no height of their own; a single 48 px footer stands for both.
  EXPECT_EQ(hud_window_height(hud, kMeasure), three + 48);
  row.more_failures = 1;
  hud.rows = {row};
  EXPECT_EQ(hud_window_height(hud, kMeasure), one + 34);
}

TEST(FitFileName, KeepsTheExtensionAndTreatsALeadingDotAsStem) {
  const ui::Font font = hud_font(14, ui::FontWeight::SemiBold);  // 7 px a character
  EXPECT_EQ(fit_file_name("holiday.heic", font, 200, kMeasure), "holiday.heic");
  EXPECT_EQ(fit_file_name("holiday-photo.heic", font, 70, kMeasure), "ho…to.heic");
  // The leading dot starts no extension, so the 7 characters that fit in 49 px are the ellipsis
  // and three from each end.
  EXPECT_EQ(fit_file_name(".bashrc_local", font, 49, kMeasure), ".ba…cal");
  EXPECT_EQ(fit_file_name("a.png", font, 0, kMeasure), "");
}

}  // namespace
}  // namespace quorvanta::desktop::hud
