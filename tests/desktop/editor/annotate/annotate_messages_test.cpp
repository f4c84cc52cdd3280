/*
 * Drives the annotation model purely through messages and checks the resulting state, with no
 * window and no rendering. Each message goes through annotate_update together with the picture
 * size, which bounds where items may lie. The state carries items, selection, tool, style, undo
 * and redo between messages, so the order of sends matters: a tool must be selected before a
 * press, and a press must come before its drag and release. Some tests fill the items or the
 * selection directly to reach a situation that would be long to draw, and two call the key map and
 * the drag function on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/editor/annotate/annotate.h"

namespace quorvanta::desktop::editor {
namespace {

namespace am = annotate_msg;
using Named = ui::Key::Named;

class AnnotateMessages : public ::testing::Test {
 protected:
  AnnotateState state;
  // Read again on each send, so a test may change the picture size between messages.
  std::uint32_t width = 1000, height = 800;

  void send(AnnotateMessageVariant m) { annotate_update(state, AnnotateMessage{std::move(m)}, width, height); }
  // Selects the tool on each call because a finished shape puts the tool back to Select; without
  // that a second draw would select or move instead.
  void draw(AnnotationKind tool, AnnotationPoint from, AnnotationPoint to) {
    send(am::SelectTool{tool});
    send(am::Press{from, 0, 255, 0});
    send(am::Drag{to});
    send(am::Release{});
  }
  // Runs a whole text edit including FinishText, so the returned state has no open edit and empty
  // text is already gone.
  void type_text(AnnotationPoint at, std::string text) {
    send(am::SelectTool{AnnotationKind::Text});
    send(am::Press{at, 0, 255, 0});
    send(am::TextChanged{std::move(text)});
    send(am::FinishText{});
  }
  // at() throws for a missing index and std::get throws for another geometry, so a wrong item
  // fails the test instead of reading bad data. The reference points into state.items and must not
  // be kept across a send that adds or removes items.
  const AnnotationRect& rect(std::size_t i) { return std::get<geometry::Box>(state.items.at(i).geometry).rect; }
  const geometry::Loupe& loupe(std::size_t i) { return std::get<geometry::Loupe>(state.items.at(i).geometry); }
  // Collects the numbers in item order and skips other kinds, so the result shows both the
  // numbering and its sequence.
  std::vector<std::uint64_t> badges() {
    std::vector<std::uint64_t> out;
    for (const auto& item : state.items) {
      if (const auto* b = std::get_if<geometry::Badge>(&item.geometry)) out.push_back(b->number);
    }
    return out;
  }
};

TEST_F(AnnotateMessages, ALineWithoutLengthLeavesNothing) {
  send(am::SelectTool{AnnotationKind::Line});
  // Taken after the tool change, so the later comparison covers just the press and release.
  const std::size_t steps = state.undo.size();
  send(am::Press{{50, 50}, 0, 255, 0});
  send(am::Release{});
  EXPECT_TRUE(state.items.empty());
  EXPECT_EQ(state.undo.size(), steps);
  EXPECT_EQ(state.tool, AnnotationKind::Select);
}

TEST_F(AnnotateMessages, DrawingShapesAndTheirUndoSteps) {
  draw(AnnotationKind::Rectangle, {100, 100}, {40, 160});
  ASSERT_EQ(state.items.size(), 1u);
  // Dragging left and down is normalised: x runs from 40 to 100 and y from 100 to 160, which gives
  // origin (40, 100) and size 60 by 60.
  EXPECT_EQ(rect(0), (AnnotationRect{40, 100, 60, 60}));
  EXPECT_EQ(state.selection, 0u);
  EXPECT_EQ(state.tool, AnnotationKind::Select);
  // A drag past the picture stops at its edge.
  draw(AnnotationKind::Highlight, {900, 700}, {5000, -20});
  // The end point (5000, -20) is held to (1000, 0). From (900, 700) that leaves x 900 to 1000 and
  // y 0 to 700.
  EXPECT_EQ(rect(1), (AnnotationRect{900, 0, 100, 700}));
  const std::size_t steps = state.undo.size();
  send(am::Undo{});
  EXPECT_EQ(state.items.size(), 1u);
  send(am::Redo{});
  EXPECT_EQ(state.items.size(), 2u);
  EXPECT_EQ(state.undo.size(), steps);
}

TEST_F(AnnotateMessages, TwoHundredItemsRefuseDrawingButAllowSelecting) {
  for (int i = 0; i < 200; ++i) {
    state.items.push_back(AnnotationItem{geometry::Box{{1.0 * i, 10, 20, 20}}, AnnotationKind::Rectangle, {}});
  }
  send(am::SelectTool{AnnotationKind::Arrow});
  // Read after SelectTool, so an unchanged value afterwards means that the press, drag and release
  // left the model alone.
  const std::uint64_t revision = state.revision;
  send(am::Press{{500, 500}, 0, 255, 0});
  send(am::Drag{{600, 600}});
  send(am::Release{});
  EXPECT_EQ(state.items.size(), 200u);
  EXPECT_EQ(state.revision, revision);
  send(am::SelectTool{AnnotationKind::Select});
  // Here the press names item 5 and the Move handle, so it picks up an existing item, which the
  // full list must still permit.
  send(am::Press{{15, 15}, 5, static_cast<std::uint8_t>(AnnotationHandle::Move), 8});
  send(am::Drag{{25, 35}});
  send(am::Release{});
  EXPECT_EQ(state.selection, 5u);
  // Item 5 was pushed at (5, 10). The pointer travels from (15, 15) to (25, 35), so the box shifts
  // by (10, 20) to (15, 30) and keeps its size.
  EXPECT_EQ(rect(5), (AnnotationRect{15, 30, 20, 20}));
}

TEST_F(AnnotateMessages, BadgesRenumberAfterADelete) {
  send(am::SelectTool{AnnotationKind::Number});
  // One press places a badge without a drag, and the tool stays on Number, so three presses in a
  // row give three badges.
  for (const double x : {100.0, 200.0, 300.0}) send(am::Press{{x, 100}, 0, 255, 0});
  EXPECT_EQ(badges(), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(state.tool, AnnotationKind::Number);
  EXPECT_EQ(state.undo.size(), 3u) << "one step per badge";
  state.selection = 0;
  send(am::DeleteSelected{});
  // Removing badge 1 leaves the old 2 and 3, which move down to 1 and 2. The next badge therefore
  // gets 3, with no gap or duplicate.
  EXPECT_EQ(badges(), (std::vector<std::uint64_t>{1, 2}));
  send(am::SelectTool{AnnotationKind::Number});
  send(am::Press{{400, 100}, 0, 255, 0});
  EXPECT_EQ(badges(), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(AnnotateMessages, MagnifiersArePlacedBesideTheirSource) {
  struct PlaceCase { std::uint32_t w, h; AnnotationPoint from, to; double radius; AnnotationPoint centre; };
  // The first source is 100 by 60, so the radius is half its longer side, 50. The centre lies 60
  // past the right edge at 110, and its y is 50 because the source's middle, 40, would push the
  // circle over the top. In the next two cases the radius is held to half the picture's shorter
  // side, 400 and 200, and the centre is pulled in to fit. In the last one radius 8 cannot fit a
  // 10 by 10 picture, so the centre is the picture's middle.
  for (const PlaceCase& c : {PlaceCase{1000, 800, {10, 10}, {110, 70}, 50, {170, 50}},
                             PlaceCase{1000, 800, {0, 0}, {1000, 800}, 400, {600, 400}},
                             PlaceCase{600, 400, {0, 0}, {500, 300}, 200, {400, 200}},
                             PlaceCase{10, 10, {2, 2}, {9, 4}, 8, {5, 5}}}) {
    state = AnnotateState{};
    width = c.w;
    height = c.h;
    draw(AnnotationKind::Magnifier, c.from, c.to);
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_DOUBLE_EQ(loupe(0).radius, c.radius) << c.w << "x" << c.h;
    EXPECT_EQ(loupe(0).at, c.centre) << c.w << "x" << c.h;
  }
}

TEST_F(AnnotateMessages, TypedTextIsCleanedAndBudgeted) {
  type_text({10, 10}, "a\r\nb\rc\vd\fe\tf");
  ASSERT_EQ(state.items.size(), 1u);
  // CR LF and a lone CR each become one line feed, the vertical tab and form feed disappear, and
  // the tab stays.
  EXPECT_EQ(std::get<geometry::Text>(state.items[0].geometry).text, "a\nb\nc" "de\tf");

  state = AnnotateState{};
  // The text budget is shared by the items of the picture: 19500 characters are taken, so 500 of
  // the 700 typed ones fit under 20000.
  state.items.push_back(AnnotationItem{geometry::Text{{1, 1}, std::string(19500, 'x')}, AnnotationKind::Text, {}});
  type_text({10, 10}, std::string(700, 'y'));
  EXPECT_EQ(std::get<geometry::Text>(state.items.at(1).geometry).text, std::string(500, 'y'));

  state = AnnotateState{};
  state.items.push_back(AnnotationItem{geometry::Text{{1, 1}, std::string(20000, 'x')}, AnnotationKind::Text, {}});
  send(am::SelectTool{AnnotationKind::Text});
  send(am::Press{{10, 10}, 0, 255, 0});
  send(am::TextChanged{"more"});
  EXPECT_EQ(std::get<geometry::Text>(state.items.at(1).geometry).text, "");
  send(am::FinishText{});
  EXPECT_EQ(state.items.size(), 1u) << "an empty text is removed";
}

TEST_F(AnnotateMessages, EscapeOnANewEmptyTextRemovesItWithoutAStep) {
  send(am::SelectTool{AnnotationKind::Text});
  const std::size_t steps = state.undo.size();
  send(am::Press{{10, 10}, 0, 255, 0});
  ASSERT_TRUE(state.text_edit);
  send(am::Cancel{});
  EXPECT_TRUE(state.items.empty());
  EXPECT_FALSE(state.text_edit);
  EXPECT_EQ(state.undo.size(), steps);

  send(am::SelectTool{AnnotationKind::Text});
  send(am::Press{{10, 10}, 0, 255, 0});
  send(am::TextChanged{"kept"});
  send(am::SetColor{{0, 0, 255}});  // part of the text's step
  // Typing and the colour change have not added a step yet; the step is recorded when the edit
  // ends, so Cancel on a non-empty text raises the count by one.
  const std::size_t before = state.undo.size();
  send(am::Cancel{});
  ASSERT_EQ(state.items.size(), 1u);
  EXPECT_EQ(state.items[0].style.color, (AnnotationColor{0, 0, 255}));
  EXPECT_EQ(state.undo.size(), before + 1);
  send(am::Undo{});
  EXPECT_TRUE(state.items.empty()) << "one step for the text and its colour";
}

TEST_F(AnnotateMessages, APressWhileTypingFinishesTheTextAndSelects) {
  send(am::SelectTool{AnnotationKind::Text});
  send(am::Press{{10, 10}, 0, 255, 0});
  send(am::TextChanged{"one"});
  // This press lands on empty canvas. It ends the edit and clears the selection, and it must not
  // start a second text.
  send(am::Press{{500, 500}, 0, 255, 0});
  EXPECT_EQ(state.items.size(), 1u);
  EXPECT_FALSE(state.text_edit);
  EXPECT_FALSE(state.selection);
  EXPECT_EQ(state.tool, AnnotationKind::Select);
}

TEST_F(AnnotateMessages, HistoryKeepsTheLastHundredChanges) {
  // Alternating 0 and 2 makes successive messages differ. The 101st step pushes out the oldest, so
  // undoing all 100 stops at the width set by the first message, 0, and not at the initial style.
  for (int i = 0; i < 101; ++i) send(am::SetWidth{static_cast<std::uint64_t>(i % 2 == 0 ? 0 : 2)});
  EXPECT_EQ(state.undo.size(), 100u);
  int undone = 0;
  while (!state.undo.empty()) {
    send(am::Undo{});
    ++undone;
  }
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(state.style.width, 0u) << "the state after the first change";
  EXPECT_EQ(state.redo.size(), 100u);
  // A new change after undoing makes the undone steps unreachable, so redo must be emptied.
  send(am::SetFill{1});
  EXPECT_TRUE(state.redo.empty());
}

TEST_F(AnnotateMessages, Keys) {
  struct KeyCase { ui::Key key; std::uint32_t modifiers; std::optional<AnnotateMessage> message; };
  const auto text = [](std::string t) { return ui::Key{Named::None, std::move(t)}; };
  const auto named = [](Named n) { return ui::Key{n, {}}; };
  // Letters match in either case, as "M" and "v" show, but Ctrl decides between history and tools.
  // Shift+Z without Ctrl is nothing, and Shift turns an arrow's step from 1 into 10.
  for (const KeyCase& c : {
           KeyCase{text("z"), ui::kCtrl, AnnotateMessage{am::Undo{}}},
           KeyCase{text("Z"), ui::kCtrl | ui::kShift, AnnotateMessage{am::Redo{}}},
           KeyCase{text("Z"), ui::kShift, std::nullopt},
           KeyCase{text("a"), ui::kCtrl, std::nullopt},
           KeyCase{text("M"), 0, AnnotateMessage{am::SelectTool{AnnotationKind::Magnifier}}},
           KeyCase{text("v"), 0, AnnotateMessage{am::SelectTool{AnnotationKind::Select}}},
           KeyCase{text("q"), 0, std::nullopt},
           KeyCase{named(Named::ArrowRight), ui::kShift, AnnotateMessage{am::Nudge{10, 0}}},
           KeyCase{named(Named::ArrowUp), 0, AnnotateMessage{am::Nudge{0, -1}}},
           KeyCase{named(Named::Backspace), 0, AnnotateMessage{am::DeleteSelected{}}},
           KeyCase{named(Named::Escape), 0, AnnotateMessage{am::Cancel{}}},
           KeyCase{named(Named::Home), 0, std::nullopt}}) {
    EXPECT_EQ(annotate_key_message(c.key, c.modifiers), c.message) << c.key.text << " " << static_cast<int>(c.key.named);
  }
}

TEST_F(AnnotateMessages, NudgesStopAtTheEdge) {
  state.items.push_back(AnnotationItem{geometry::Box{{975, 10, 20, 20}}, AnnotationKind::Rectangle, {}});
  state.items.push_back(AnnotationItem{geometry::Text{{995, 10}, "t"}, AnnotationKind::Text, {}});
  for (std::size_t i = 0; i < 2; ++i) {
    state.selection = i;
    send(am::Nudge{10, 0});
  }
  // The box is 20 wide, so its left edge stops at 980 rather than 985. A text is limited by its
  // anchor point alone, which may reach 1000.
  EXPECT_EQ(rect(0).x, 980);
  EXPECT_EQ(std::get<geometry::Text>(state.items[1].geometry).at.x, 1000);
  state.selection = 0;
  send(am::Nudge{-3, 0});
  EXPECT_EQ(rect(0).x, 977);
}

TEST_F(AnnotateMessages, ResizingNeverTurnsABoxInsideOut) {
  state.items.push_back(AnnotationItem{geometry::Box{{100, 100, 50, 50}}, AnnotationKind::Ellipse, {}});
  // The pointer starts on the lower right corner and goes far left of the box and below the
  // picture. The left edge stays at 100, the width bottoms out at 0.01, and the bottom is held at
  // 800, giving height 700.
  const AnnotationItem dragged = annotate_drag_item(state.items[0], AnnotationHandle::Resize, 3, width, height,
                                                    {150, 150}, {20, 2000});
  EXPECT_EQ(std::get<geometry::Box>(dragged.geometry).rect.x, 100);
  EXPECT_NEAR(std::get<geometry::Box>(dragged.geometry).rect.width, 0.01, 1e-9);
  EXPECT_EQ(std::get<geometry::Box>(dragged.geometry).rect.height, 700);
}

TEST_F(AnnotateMessages, PresetsAreClampedAndMagnificationChecked) {
  state.items.push_back(AnnotationItem{geometry::Segment{{1, 1}, {9, 9}}, AnnotationKind::Arrow, {}});
  state.selection = 0;
  send(am::SetWidth{7});
  // Widths are preset indexes, so 7 falls back to the highest, 2. The selected item takes the same
  // value as the style for new items.
  EXPECT_EQ(state.style.width, 2u);
  EXPECT_EQ(state.items[0].style.width, 2u);
  send(am::SetMagnification{9});
  EXPECT_EQ(state.style.magnification, 4);
  send(am::SetMagnification{1});
  EXPECT_EQ(state.style.magnification, 1.5);
  const std::uint64_t revision = state.revision;
  // A clamp does not catch NaN because comparisons with it are false, so it has to be rejected
  // separately and must not count as a change.
  send(am::SetMagnification{std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(state.style.magnification, 1.5);
  EXPECT_EQ(state.revision, revision);
}

TEST_F(AnnotateMessages, TheColourField) {
  send(am::EditHex{});
  EXPECT_EQ(state.hex_field, "#FF3B30");
  // Half-typed input is kept in the field for further typing, while the colour stays at the last
  // complete value, #FF3B30 or (255, 59, 48).
  send(am::HexChanged{"#12"});
  EXPECT_EQ(state.hex_field, "#12");
  EXPECT_EQ(state.style.color, (AnnotationColor{255, 59, 48}));
  send(am::HexChanged{"#00ff00"});
  EXPECT_EQ(state.style.color, (AnnotationColor{0, 255, 0}));
  send(am::SetColor{{1, 2, 3}});
  EXPECT_FALSE(state.hex_field);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
