/*
 * Builds the progress window and the results page as element trees and inspects them without
 * showing a window. Each test fills a state or a job list, calls the view function and looks
 * elements up by id, by text or by position. Presses and hovers are checked through the message an
 * element carries, not by handling that message. Pointers found in a tree point into it, so a tree
 * that is inspected more than once is kept in a local variable.
 */
#include "desktop/hud/hud_view.h"

#include <gtest/gtest.h>

#include "desktop/hud/results_page.h"
#include "tests/desktop/hud/fixed_measure.h"
#include "tests/desktop/hud/test_look.h"

namespace quorvanta::desktop::hud {
namespace {

using jobs::HudRowState;

const testing::FixedMeasure kMeasure;

using testing::test_look;

// Every row gets the anchor of batch 1, even when a test shows several; the hover test expects
// exactly this anchor. Cancel target, badge and progress keep their defaults until a test sets
// them.
HudRow row_in(HudRowState state) {
  HudRow row;
  row.state = state;
  row.title = "Saved a.jpg";
  row.status = "beside the original";
  row.anchor = jobs::HudRowKey::batch(1);
  return row;
}

// Compares the whole text and adds up the element itself and all its descendants, so a result of 1
// also proves that a label is not drawn twice.
std::size_t count_texts(const HudElement& e, std::string_view text) {
  std::size_t n = e.props.kind == ui::Kind::Text && e.props.text == text ? 1 : 0;
  for (const auto& child : e.children) n += count_texts(child, text);
  return n;
}

// Searches depth first, parent before children, and returns the first text that starts with the
// prefix. The pointer is valid only as long as the tree passed in; with a temporary tree it may be
// compared with null in the same expression but not kept.
const HudElement* find_text(const HudElement& e, std::string_view prefix) {
  if (e.props.kind == ui::Kind::Text && e.props.text.starts_with(prefix)) return &e;
  for (const auto& child : e.children) {
    if (const auto* hit = find_text(child, prefix)) return hit;
  }
  return nullptr;
}

TEST(HudWindowView, FooterCountsTheHiddenRows) {
  const HudLook look = test_look();
  HudState hud;
  hud.rows.assign(3, row_in(HudRowState::Succeeded));
  EXPECT_EQ(hud_window_view(hud, look, kMeasure).find("hud-show-all"), nullptr);
  // Three rows fit without a footer. The fourth is hidden and counted in the singular, and with
  // five rows the label turns to the plural.
  hud.rows.assign(4, row_in(HudRowState::Succeeded));
  EXPECT_NE(find_text(hud_window_view(hud, look, kMeasure), "1 more job · Show all"), nullptr);
  hud.rows.assign(5, row_in(HudRowState::Succeeded));
  const HudElement view = hud_window_view(hud, look, kMeasure);
  EXPECT_NE(find_text(view, "2 more jobs · Show all"), nullptr);
  EXPECT_EQ(view.find("hud-show-all")->on_press, HudViewMessage(HudMessage::show_all()));
}

TEST(HudWindowView, TrailingControlsAndFading) {
  const HudLook look = test_look();
  HudState hud;
  HudRow done = row_in(HudRowState::Succeeded);
  done.opacity = 0.5F;
  hud.rows = {done};
  const HudElement view = hud_window_view(hud, look, kMeasure);
  const HudElement* dismiss = view.find("hud-dismiss");
  ASSERT_NE(dismiss, nullptr);
  EXPECT_EQ(dismiss->props.tooltip, "Dismiss");
  EXPECT_EQ(dismiss->on_press, HudViewMessage(HudMessage::dismiss(done.anchor)));
  EXPECT_FLOAT_EQ(view.find("hud-title")->props.text_color->a, 0.5F);
  // The card is reached by its position, so another wrapper around it in the view breaks this line
  // and the hover test.
  EXPECT_FLOAT_EQ(view.children[0].children[0].props.container.background->a, 0.5F);  // the card

  HudRow active = row_in(HudRowState::Running);
  active.badge = "PNG";
  hud.rows = {active};
  const HudElement running = hud_window_view(hud, look, kMeasure);
  // A running row without a cancel target has neither control, in line with the trailing width of
  // 0 that the layout gives it.
  EXPECT_EQ(running.find("hud-dismiss"), nullptr);
  EXPECT_EQ(count_texts(running, "Cancel"), 0u);
  EXPECT_EQ(count_texts(running, "PNG"), 1u);
  EXPECT_EQ(running.find("hud-progress")->props.kind, ui::Kind::Canvas);
  EXPECT_EQ(running.find("hud-progress")->props.height, ui::Length::fixed(6));
  EXPECT_EQ(running.find("hud-mark")->props.container.border.radius, 9.0F);

  active.cancel_message = jobs::CancelTarget{jobs::CancelTarget::Kind::Batch, 4};
  active.has_progress = true;
  // A progress beyond 1 must not stop the view from being built; what is checked afterwards is
  // only the "Cancel" label.
  active.progress = 1.5F;
  hud.rows = {active};
  const HudElement cancelable = hud_window_view(hud, look, kMeasure);
  EXPECT_EQ(count_texts(cancelable, "Cancel"), 1u);
}

TEST(HudWindowView, HoverReportsTheRowAnchor) {
  HudState hud;
  hud.rows = {row_in(HudRowState::Failed)};
  const HudElement view = hud_window_view(hud, test_look(), kMeasure);
  const HudElement& card = view.children[0].children[0];
  ASSERT_TRUE(card.on_hover);
  EXPECT_EQ(card.on_hover(true), HudViewMessage(HudRowHover{jobs::HudRowKey::batch(1), true}));
}

// Makes a list entry directly in the given state, so the page can be tested without a pool or any
// events.
jobs::JobEntry entry(jobs::JobId id, core::JobState state, std::vector<jobs::InputId> inputs = {}) {
  jobs::JobEntry e;
  e.job_id = id;
  e.state = std::move(state);
  e.inputs = std::move(inputs);
  return e;
}

core::JobSucceeded saved(std::vector<std::filesystem::path> outputs, std::vector<core::ReportNote> notes = {}) {
  core::JobSucceeded done;
  done.report.outputs = std::move(outputs);
  done.report.notes = std::move(notes);
  return done;
}

TEST(ResultsPage, SummaryAndOrder) {
  jobs::JobList list;
  jobs::JobGroup group;
  group.title = "Convert PNG to JPEG";
  // The running job is in neither count of the summary. On the page the order becomes 2, 3, 1: the
  // failure first, then the running job, and the clean save last.
  group.jobs = {entry(1, saved({"/o/a.jpg"}), {10}), entry(2, core::JobFailed{}), entry(3, core::JobRunning{})};
  list.groups = {group};
  EXPECT_EQ(results_summary(list), "1 saved · 1 failed");
  const HudElement page = results_page_view(list, {{10, "a.png"}}, test_look());
  const HudElement* rows = page.find("hud-result-list");
  ASSERT_EQ(rows->children.size(), 3u);
  EXPECT_EQ(rows->children[0].props.id, "hud-result-JobId(2)");
  EXPECT_EQ(rows->children[1].props.id, "hud-result-JobId(3)");
  EXPECT_EQ(rows->children[2].props.id, "hud-result-JobId(1)");
  EXPECT_NE(find_text(*rows, " → a.jpg"), nullptr);
  EXPECT_EQ(page.find("results-show-in-files")->on_press, HudViewMessage(HudMessage::reveal("/o/a.jpg")));
  EXPECT_EQ(page.find("results-title")->props.text, "Convert PNG to JPEG");

  struct Case {
    core::JobState state;
    std::string summary;
  };
  // With a single job the summary describes its state instead of only counting. A success without
  // outputs reads "Completed", because there is no saved file to count.
  for (const Case& c : {Case{core::JobFailed{}, "Nothing was saved · 1 failed"}, Case{saved({}), "Completed"},
                        Case{core::JobCommitting{}, "saving · cancellation is too late"},
                        Case{core::JobCancelled{}, "Canceled · nothing was saved"}}) {
    list.groups[0].jobs = {entry(1, c.state)};
    EXPECT_EQ(results_summary(list), c.summary);
  }
  list.groups.clear();
  EXPECT_EQ(results_summary(list), "0 saved");

  // "Details" of one batch counts that batch alone, not the earlier ones.
  jobs::JobGroup earlier;
  earlier.title = "Convert HEIC to JPEG";
  earlier.batch_id = 1;
  // Four saved files here and two in the second group give the 6 of the whole list; the one
  // failure belongs to the second group.
  for (jobs::JobId id = 1; id <= 4; ++id) earlier.jobs.push_back(entry(id, saved({fmt::format("/o/{}.jpg", id)})));
  jobs::JobGroup drop;
  drop.title = "Convert PNG to WebP";
  drop.batch_id = 2;
  drop.jobs = {entry(11, saved({"/d/a.webp"})), entry(12, saved({"/d/b.webp"})), entry(13, core::JobFailed{})};
  list.groups = {earlier, drop};
  EXPECT_EQ(results_summary(list), "6 saved · 1 failed");
  EXPECT_EQ(results_summary(list, 2), "2 saved · 1 failed");
  EXPECT_EQ(results_summary(list, 1), "4 saved");
  const HudElement one = results_page_view(list, {}, test_look(), 1);
  EXPECT_EQ(one.find("results-title")->props.text, "Convert HEIC to JPEG");
  EXPECT_EQ(one.find("hud-result-list")->children.size(), 4u);
  // With several outputs the button reveals the first one of the chosen batch.
  EXPECT_EQ(one.find("results-show-in-files")->on_press, HudViewMessage(HudMessage::reveal("/o/1.jpg")));
  // A batch cleared from the list meanwhile shows nothing of the others.
  EXPECT_EQ(results_summary(list, 9), "0 saved");
  // The list element itself must still exist for an unknown batch, since it is used here without a
  // null check.
  EXPECT_TRUE(results_page_view(list, {}, test_look(), 9).find("hud-result-list")->children.empty());
  list.groups.clear();
  EXPECT_EQ(results_page_view(list, {}, test_look()).find("results-title")->props.text, "Results");
  EXPECT_EQ(results_page_view(list, {}, test_look()).find("results-show-in-files"), nullptr);
}

TEST(ResultsPage, AttentionNotesComeBeforeCleanSavesInADisclosure) {
  jobs::JobList list;
  jobs::JobGroup group;
  const std::vector<core::ReportNote> notes = {{core::ReportNoteCode::ItemFailed, "one"},
                                               {core::ReportNoteCode::Other, "two"},
                                               {core::ReportNoteCode::Other, "three"}};
  // The job with notes is listed second but must be shown first, although both jobs succeeded.
  group.jobs = {entry(1, saved({"/o/a.csv"})), entry(2, saved({"/o/b.csv"}, notes))};
  list.groups = {group};
  const HudElement page = results_page_view(list, {}, test_look());
  const HudElement* rows = page.find("hud-result-list");
  EXPECT_EQ(rows->children[0].props.id, "hud-result-JobId(2)");
  // Three notes less the one shown outside the disclosure leave 2. Both labels are found in one
  // tree, so the element holds its closed and its open form at once.
  EXPECT_NE(find_text(*rows, "2 more notes"), nullptr);
  EXPECT_NE(find_text(*rows, "Show fewer notes"), nullptr);
}

TEST(ResultsScroll, ScrollsToARowOrToTheTop) {
  const auto top = results_scroll_task<int>(std::nullopt);
  ASSERT_NE(top.find<ui::Action<int>::ScrollTo>(), nullptr);
  EXPECT_EQ(top.find<ui::Action<int>::ScrollTo>()->widget_id, "hud-results");
  const auto to_row = results_scroll_task<int>(7);
  const auto* operate = to_row.find<ui::Action<int>::Operate>();
  ASSERT_NE(operate, nullptr);
  // Plays the widget walk by hand: first the scrollable with its bounds, then the row inside it,
  // and finish() last. The row's top at 80 lies 20 above the list's top at 100, yet the requested
  // offset is 0 and not -20.
  operate->operation->scrollable("hud-results", ui::Rect{0, 100, 300, 400}, ui::Point{});
  operate->operation->container("hud-result-JobId(7)", ui::Rect{0, 80, 300, 40});
  EXPECT_EQ(operate->operation->finish().scroll, (ui::ScrollRequest{"hud-results", 0, 0}));
}

}  // namespace
}  // namespace quorvanta::desktop::hud
