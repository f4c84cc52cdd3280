// The bleep editor's passages without a window: adding at the playhead and
// by drag, the gaps and minimum lengths, moves between neighbours, the
// selection, typed times, the keys and the check before a save.
#include <gtest/gtest.h>

#include <cmath>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"
#include "desktop/editor/bleep/bleep.h"
#include "tests/desktop/editor/timeline/timeline_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using namespace bleep;

// One number serves as both the first and the third argument, so a test states no more than the
// length of its file.
MediaTimeline audio(double duration) { return testing::loaded_timeline(duration, 0, duration, true, std::nullopt); }

// Fills the two parallel lists directly instead of through bleep_update. That lets a test set up
// passages the update would refuse, such as the 0.05 s one in CheckBeforeSaving. Ids count from 0
// here and so equal the indexes; nothing is selected.
BleepState with_spans(std::vector<BleepSpan> spans) {
  BleepState s;
  for (const BleepSpan& span : spans) {
    s.bleeps.push_back(span);
    s.bleep_ids.push_back(s.next_bleep_id++);
  }
  return s;
}

// The size is asserted first because the loop indexes both lists. A failed ASSERT leaves only this
// helper, so the calling test carries on.
void expect_spans(const BleepState& s, const std::vector<BleepSpan>& expected) {
  ASSERT_EQ(s.bleeps.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(s.bleeps[i].start, expected[i].start, 1e-9) << i;
    EXPECT_NEAR(s.bleeps[i].end, expected[i].end, 1e-9) << i;
  }
}

TEST(BleepState, BAtThePlayheadRespectsGapsAndTheEndOfTheFile) {
  struct Case {
    const char* name;
    double duration;
    std::vector<BleepSpan> before;
    double playhead;
    std::vector<BleepSpan> after;
  };
  // A new passage is 1 s long unless something cuts it. The gap to a neighbour is 0.05 s, so 2.03
  // is too close to a passage ending at 2, and one starting at 3.5 stops the new end at 3.45. At
  // 9.95 of 10 s just 0.05 s is left, under the 0.1 s minimum, and nothing is added.
  const Case cases[] = {
      {"inside the gap after a passage", 20, {{1, 2}}, 2.03, {{1, 2}}},
      {"a full second free", 20, {{1, 2}}, 2.5, {{1, 2}, {2.5, 3.5}}},
      {"cut short by the next passage", 20, {{1, 2}, {3.5, 4}}, 2.5, {{1, 2}, {2.5, 3.45}, {3.5, 4}}},
      {"cut short by the end", 10, {}, 9.5, {{9.5, 10}}},
      {"too little room at the end", 10, {}, 9.95, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BleepState s = with_spans(c.before);
    MediaTimeline t = audio(c.duration);
    t.playhead = c.playhead;
    bleep_update(s, AddBleepAtPlayhead{}, t);
    expect_spans(s, c.after);
    // A refused add leaves the size as it was, and then there is no new selection to check.
    if (s.bleeps.size() > c.before.size()) {
      ASSERT_TRUE(s.selected_bleep);
      EXPECT_NEAR(s.bleeps[*s.selected_bleep].start, c.playhead, 1e-9) << "the new passage is selected";
    }
  }
}

TEST(BleepState, DraggedPassagesCoverTheDragClippedToTheirGap) {
  struct Case {
    const char* name;
    std::vector<BleepSpan> before;
    double from, to;
    std::vector<BleepSpan> after;
  };
  // The two ends may come in either order. The gap is the one where the drag began: from 5 back to
  // 3 over the passage 3.5 to 4, the result lies after that neighbour and starts at 4 + 0.05 =
  // 4.05.
  const Case cases[] = {
      {"backwards on an empty list", {}, 5, 3, {{3, 5}}},
      {"over a neighbour", {{3.5, 4}}, 5, 3, {{3.5, 4}, {4.05, 5}}},
      {"from before the file", {}, -1, 2, {{0, 2}}},
      {"shorter than 0.1 s", {}, 4, 4.05, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BleepState s = with_spans(c.before);
    MediaTimeline t = audio(10);
    // A new passage has no target id, but the message must still carry the current revision or it
    // is dropped.
    bleep_update(s, BleepCanvasEdit{std::nullopt, s.edit_revision, EditNew{c.from, c.to}}, t);
    expect_spans(s, c.after);
  }
}

TEST(BleepState, EdgesAndMovesStayBetweenTheNeighbours) {
  // Passage 1 may lie between 2 + 0.05 = 2.05 and 4 - 0.05 = 3.95. That is 1.9 s of room, so the 2
  // s passage further down cannot be moved at all.
  const std::vector<BleepSpan> spans{{1, 2}, {2.5, 3.5}, {4, 5}};
  // A 1 s passage between neighbours ending at 2 and starting at 4.
  for (const double delta : {-5.0, 0.2, 5.0}) {
    // The delta counts from the start and end carried in the edit. A delta of 0.2 fits and gives
    // 2.7 to 3.7, -5 stops at 2.05 to 3.05 and 5 at 2.95 to 3.95, all still 1 s long.
    const auto moved = bleep_adjust({{1, 2}, {2.5, 3.5}, {4, 5}}, 1, EditMove{delta, 2.5, 3.5}, 10);
    ASSERT_TRUE(moved) << delta;
    EXPECT_GE(moved->start, 2.05 - 1e-12) << delta;
    EXPECT_LE(moved->end, 3.95 + 1e-12) << delta;
    EXPECT_NEAR(moved->end - moved->start, 1, 1e-9) << delta;
  }
  // The start stops 0.1 s before the end, the end 0.1 s after the start.
  EXPECT_NEAR(bleep_adjust(spans, 1, EditStart{3.49}, 10)->start, 3.4, 1e-9);
  EXPECT_NEAR(bleep_adjust(spans, 1, EditEnd{2.0}, 10)->end, 2.6, 1e-9);
  EXPECT_NEAR(bleep_adjust(spans, 1, EditStart{0}, 10)->start, 2.05, 1e-9);
  // The last passage has no neighbour after it, so the file's duration is its limit.
  EXPECT_NEAR(bleep_adjust(spans, 2, EditEnd{99}, 10)->end, 10, 1e-9);
  // A passage longer than its gap, a new-passage edit, or a bad number: no result.
  EXPECT_FALSE(bleep_adjust(spans, 1, EditMove{0.1, 1.9, 3.9}, 10));
  EXPECT_FALSE(bleep_adjust(spans, 1, EditNew{2, 3}, 10));
  EXPECT_FALSE(bleep_adjust(spans, 1, EditStart{std::nan("")}, 10));
  // Index 3 is one past the last of the three passages and must give no result instead of reading
  // beyond the list.
  EXPECT_FALSE(bleep_adjust(spans, 3, EditStart{1}, 10));

  // Through the update, an edit of the start moves the playhead there.
  BleepState s = with_spans(spans);
  MediaTimeline t = audio(10);
  // SetBleepStart names no passage; it acts on the selected one.
  s.selected_bleep = 1;
  bleep_update(s, SetBleepStart{3.49}, t);
  EXPECT_NEAR(s.bleeps[1].start, 3.4, 1e-9);
  EXPECT_NEAR(t.playhead, 3.4, 1e-9);
  // The stored start is 3.4 by now, yet the move counts from the 2.5 in the message: 2.5 - 1 =
  // 1.5, held at 2.05. Counting from 3.4 would have given 2.4.
  bleep_update(s, MoveBleep{2.5, 3.5, -1}, t);
  EXPECT_NEAR(s.bleeps[1].start, 2.05, 1e-9);
  EXPECT_NEAR(t.playhead, 3.4, 1e-9) << "a move leaves the playhead";
}

TEST(BleepState, RemovingAndClearingKeepTheSelectionAndIdsSound) {
  BleepState s = with_spans({{1, 2}, {3, 4}, {5, 6}});
  MediaTimeline t = audio(10);
  s.selected_bleep = 2;
  bleep_update(s, RemoveBleep{}, t);
  // Index 2 no longer exists after the removal, so the selection falls back to 1 and the time
  // fields are refilled from that passage.
  EXPECT_EQ(s.selected_bleep, 1u) << "the new last passage";
  EXPECT_EQ(s.bleep_start_text, "0:03.00");
  EXPECT_EQ(s.bleep_ids, (std::vector<std::uint64_t>{0, 1}));

  BleepState one = with_spans({{1, 2}});
  one.selected_bleep = 0;
  bleep_update(one, RemoveBleep{}, t);
  EXPECT_FALSE(one.selected_bleep);
  EXPECT_TRUE(one.bleep_start_text.empty());
  EXPECT_TRUE(one.bleep_end_text.empty());

  // Sound, limit flag and playhead are moved off their defaults first, so that the checks after
  // the clear prove a reset.
  s.bleep_sound = BleepSound::Silence;
  s.limit_reached = true;
  t.playhead = 7;
  bleep_update(s, ClearBleeps{}, t);
  EXPECT_TRUE(s.bleeps.empty());
  EXPECT_EQ(s.bleep_sound, BleepSound::Tone);
  EXPECT_FALSE(s.limit_reached);
  EXPECT_EQ(t.playhead, 0);
  bleep_update(s, AddBleep{1, 2}, t);
  // Ids 0, 1 and 2 were given out above, so the next is 3. A canvas message still naming an old id
  // cannot then hit the new passage.
  EXPECT_EQ(s.bleep_ids, (std::vector<std::uint64_t>{3})) << "ids keep growing after a clear";

  // Previous and next walk within the list.
  BleepState walk = with_spans({{1, 2}, {3, 4}});
  // With nothing selected, the step back lands on the last passage. Further steps stop at either
  // end and do not wrap around.
  bleep_update(walk, PreviousBleep{}, t);
  EXPECT_EQ(walk.selected_bleep, 1u);
  bleep_update(walk, NextBleep{}, t);
  EXPECT_EQ(walk.selected_bleep, 1u);
  bleep_update(walk, PreviousBleep{}, t);
  bleep_update(walk, PreviousBleep{}, t);
  EXPECT_EQ(walk.selected_bleep, 0u);
}

TEST(BleepState, TheFiftyFirstPassageIsRefusedAndRemembered) {
  BleepState s;
  MediaTimeline t = audio(100);
  // The passages fill 0 to 49.5 with half-second gaps. The one at 60 has plenty of room, so the
  // count alone refuses it.
  for (int i = 0; i < 50; ++i) bleep_update(s, AddBleep{i * 1.0, i * 1.0 + 0.5}, t);
  ASSERT_EQ(s.bleeps.size(), 50u);
  EXPECT_FALSE(s.limit_reached);
  bleep_update(s, AddBleep{60, 61}, t);
  EXPECT_EQ(s.bleeps.size(), 50u);
  EXPECT_TRUE(s.limit_reached);
  bleep_update(s, SetBleepSound{BleepSound::Silence}, t);
  EXPECT_TRUE(s.limit_reached) << "until a passage goes";
  bleep_update(s, RemoveBleep{}, t);
  EXPECT_FALSE(s.limit_reached);
}

TEST(BleepState, TypedTimesFollowLiveAndEnterShowsTheStoredValue) {
  BleepState s = with_spans({{80, 95}});
  MediaTimeline t = audio(200);
  s.selected_bleep = 0;
  // The flag picks the field, true for the start and false for the end. 1:30.5 is 90.5 s, which
  // fits before the end at 95.
  bleep_update(s, BleepTimeText{"1:30.5", true}, t);
  EXPECT_NEAR(s.bleeps[0].start, 90.5, 1e-9);
  EXPECT_EQ(s.bleep_start_text, "1:30.5") << "the field keeps the typed text";
  EXPECT_FALSE(t.keys_active);
  bleep_update(s, BleepTimeSubmit{true}, t);
  // Submitting rewrites the field from the stored value, with two decimals.
  EXPECT_EQ(s.bleep_start_text, "1:30.50");
  EXPECT_FALSE(t.keys_active);

  // Text that is no time stays in the field while the passage keeps its last good start.
  bleep_update(s, BleepTimeText{"abc", true}, t);
  EXPECT_EQ(s.bleep_start_text, "abc");
  EXPECT_NEAR(s.bleeps[0].start, 90.5, 1e-9);
  bleep_update(s, BleepTimeText{"9:00", false}, t);
  // 9:00 is 540 s, well past the 200 s file.
  EXPECT_NEAR(s.bleeps[0].end, 200, 1e-9) << "clamped into the file";
}

TEST(BleepState, CanvasMessagesNeedTheirRevisionAndTarget) {
  BleepState s = with_spans({{1, 2}, {3, 4}});
  MediaTimeline t = audio(10);
  const std::uint64_t rev = s.edit_revision;
  // A press on a passage selects it and leaves the revision.
  bleep_update(s, BleepCanvasPress{1, rev}, t);
  EXPECT_EQ(s.selected_bleep, 1u);
  EXPECT_EQ(s.edit_revision, rev);
  bleep_update(s, BleepCanvasPress{7, rev}, t);
  EXPECT_EQ(s.selected_bleep, 1u) << "an unknown id";
  // An edit of another passage than the selected one, or a stale one, is dropped.
  bleep_update(s, BleepCanvasEdit{0, rev, EditEnd{2.5}}, t);
  // The revision has to match exactly; a higher number is dropped like a lower one.
  bleep_update(s, BleepCanvasEdit{1, rev + 1, EditEnd{5}}, t);
  expect_spans(s, {{1, 2}, {3, 4}});
  bleep_update(s, BleepCanvasEdit{1, rev, EditEnd{5}}, t);
  expect_spans(s, {{1, 2}, {3, 5}});
  // An accepted edit raises the revision by one, so messages made before it no longer match.
  EXPECT_EQ(s.edit_revision, rev + 1);
  // Without media everything is dropped.
  MediaTimeline empty = media_timeline_new(true);
  bleep_update(s, ClearBleeps{}, empty);
  EXPECT_EQ(s.bleeps.size(), 2u);
}

TEST(BleepState, KeysMapOnlyWhileActive) {
  BleepState s = with_spans({{1, 2}});
  MediaTimeline t = audio(10);
  t.playhead = 4;
  // The lambda captures by reference, so each call sees the current selection, playhead and
  // keys_active. It returns the message a key stands for and applies nothing.
  const auto key = [&](ui::Key k, std::uint32_t mods = 0) { return bleep_key_message(s, t, k, mods); };
  EXPECT_EQ(key(ui::Key::character("B")), BleepKeyResult(BleepMessage(AddBleepAtPlayhead{}))) << "from the start";
  t.keys_active = false;
  EXPECT_FALSE(key(ui::Key::character("b"))) << "keys rest while a time is typed";
  t.keys_active = true;
  EXPECT_EQ(key(ui::Key::character("[")), BleepKeyResult(BleepMessage(PreviousBleep{})));
  // O without a selection runs backwards from the playhead: from 4 to 3, which the update puts in
  // order.
  EXPECT_EQ(key(ui::Key::character("o")), BleepKeyResult(BleepMessage(AddBleep{4, 3}))) << "none selected";
  s.selected_bleep = 0;
  EXPECT_EQ(key(ui::Key::character("o")), BleepKeyResult(BleepMessage(SetBleepEnd{4})));
  s.selected_bleep.reset();
  // Delete maps to a removal even with nothing selected; the mapping leaves that case to the
  // update.
  EXPECT_EQ(key(ui::Key::of(ui::Key::Named::Delete)), BleepKeyResult(BleepMessage(RemoveBleep{})));
  EXPECT_EQ(key(ui::Key::of(ui::Key::Named::Home)), BleepKeyResult(TimelineMessage(timeline::Seek{0})));
  s.selected_bleep = 0;
  // With a passage selected, End goes to that passage's end at 2, not to the end of the 10 s file.
  EXPECT_EQ(key(ui::Key::of(ui::Key::Named::End)), BleepKeyResult(TimelineMessage(timeline::Seek{2})));
  EXPECT_EQ(key(ui::Key::of(ui::Key::Named::ArrowRight), ui::kShift),
            BleepKeyResult(TimelineMessage(timeline::StepBy{1})));
  EXPECT_FALSE(key(ui::Key::character("b"), ui::kCtrl));
  EXPECT_FALSE(key(ui::Key::character("bb")));
}

// I and O need no B first: with no passage selected they mark one that
// starts or ends at the playhead; then they move the selected one's edges.
TEST(BleepState, IAndOMarkAPassageWhenNoneIsSelected) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> keys;  // key, playhead when pressed
    std::vector<BleepSpan> after;
  };
  const Case cases[] = {
      {"I starts one", {{"i", 4}}, {{4, 5}}},
      {"O ends one", {{"o", 4}}, {{3, 4}}},
      {"O near the start ends one there", {{"o", 0.5}}, {{0, 0.5}}},
      {"I then O at a later playhead", {{"i", 4}, {"o", 4.5}}, {{4, 4.5}}},
      {"O then I at an earlier playhead", {{"o", 4}, {"I", 3.5}}, {{3.5, 4}}},
      {"O at the very start has no room", {{"o", 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BleepState s;
    MediaTimeline t = audio(10);
    for (const auto& [text, at] : c.keys) {
      t.playhead = at;
      const auto meant = bleep_key_message(s, t, ui::Key::character(text), 0);
      // The key maps to a message even where no passage can follow, as for O at 0; the refusal
      // comes from bleep_update.
      ASSERT_TRUE(meant);
      bleep_update(s, std::get<BleepMessage>(*meant), t);
    }
    expect_spans(s, c.after);
  }
}

TEST(BleepState, CheckBeforeSaving) {
  // An empty list gets the hint on how to add a passage, not the text for bad times.
  EXPECT_EQ(check_bleeps(BleepState{}, 10).error(), kBleepDragHint);
  EXPECT_EQ(check_bleeps(with_spans({{0, 0.05}}), 10).error(), kBleepCheckText);
  // The gap is 0.02 s, under the 0.05 s minimum, although both passages are long enough.
  EXPECT_EQ(check_bleeps(with_spans({{0, 1}, {1.02, 2}}), 10).error(), kBleepCheckText) << "too close";
  EXPECT_EQ(check_bleeps(with_spans({{9, 11}}), 10).error(), kBleepCheckText) << "past the end";
  EXPECT_EQ(check_bleeps(with_spans({{1, 2}}), std::nan("")).error(), kBleepCheckText);

  const auto params = check_bleeps(with_spans({{0, 1}, {1.2, 2}}), 10);
  ASSERT_TRUE(params);
  // The times go out as one flat list, start and end of each passage in turn.
  EXPECT_EQ(*params->at("times").as_time_list(), (std::vector<double>{0, 1, 1.2, 2}));
  EXPECT_EQ(params->at("sound"), core::ParamValue::of_choice("tone"));
  const core::OperationRecord* tool = core::find_operation("tool.audio.bleep");
  ASSERT_TRUE(tool);
  // The result must also satisfy the catalog's own rules for the tool, so the two sets of limits
  // cannot drift apart unnoticed.
  EXPECT_TRUE(core::validate_tool_params("tool.audio.bleep", tool->params, *params));
  // Passages exactly 0.1 s long and 0.05 s apart pass despite rounding.
  EXPECT_TRUE(check_bleeps(with_spans({{0.3, 0.4}, {0.45, 0.55}}), 10));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
