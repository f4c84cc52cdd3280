// The shelf's update without a window: adding, selecting, removing, the Tab
// ring, keys, drops, refresh generations and the window's life.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include "shelf_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::shelf {
namespace {

using testing::A;
using testing::call_labels;
using testing::FakePlatform;
using testing::paths;
using testing::run_work;
using testing::shelf_with;
using Named = ui::Key::Named;
using WE = ui::WindowEvent::Type;

// Calls the update functions directly on one state and inspects the tasks they return. Nothing
// runs those tasks, so a test plays the platform's part itself and passes each answer in as the
// next message.
class ShelfUpdate : public ::testing::Test {
 protected:
  // Declared before s_ because members are initialised in this order and s_ is built from it. The
  // hooks share this object, so a test may change its answers after the state exists.
  std::shared_ptr<FakePlatform> fake_ = std::make_shared<FakePlatform>();
  ShelfState s_ = shelf_with(fake_);

  // Drops the returned task. A test that needs the window or refresh actions calls shelf_add_files
  // itself.
  void add(std::initializer_list<const char*> list) { (void)shelf_add_files(s_, paths(list)); }
  // The payload is the row index for Select; the other actions are sent with 0.
  ShelfTask act(ShelfAction a, std::uint64_t payload = 0) { return shelf_update(s_, message::Action{a, payload}); }
  ShelfTask key(ui::Key k, std::uint32_t modifiers = 0) { return shelf_keyboard(s_, k, modifiers); }
  // A Select message carries no modifiers, so they are put into the state first, as held keys
  // would be. They stay there until something sets them again; a plain select(i) resets them to 0.
  void select(std::size_t i, std::uint32_t modifiers = 0) {
    s_.modifiers = modifiers;
    act(ShelfAction::Select, i);
  }
  std::vector<Path> item_paths() const {
    std::vector<Path> out;
    for (const ShelfItem& i : s_.items) out.push_back(i.path);
    return out;
  }
  // EXPECT_EQ cannot take a bare braced list, so this gives the expected rows a type.
  std::set<std::size_t> sel(std::initializer_list<std::size_t> l) { return std::set<std::size_t>(l); }
};

TEST_F(ShelfUpdate, AddingSkipsRepeatsAndAppleDoubleFiles) {
  add({"/d/a.png", "/d/._a.png", "/d/b.png", "/d/a.png"});
  // Repeats are found across calls as well as within one: b.png is already listed from the first
  // add. A leading dot alone does not exclude a file, the "._" prefix does.
  add({"/d/b.png", "/d/c.png", "/d/.hidden"});
  EXPECT_EQ(item_paths(), paths({"/d/a.png", "/d/b.png", "/d/c.png", "/d/.hidden"}));
}

TEST_F(ShelfUpdate, FirstAddOpensAVisibleWindowWithoutPlacement) {
  const ShelfTask task = shelf_add_files(s_, paths({"/d/a.png"}));
  const auto* open = task.find<A::OpenWindow>();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->settings.width, 280);
  // This is not the one-item height, 64 + 176 = 240. Without placement the window opens at a fixed
  // size and gets its real height once the monitor's size is known.
  EXPECT_EQ(open->settings.height, 300);
  EXPECT_TRUE(open->settings.visible);
  EXPECT_TRUE(open->settings.always_on_top);
  EXPECT_FALSE(open->settings.decorations);
  EXPECT_FALSE(open->settings.resizable);
  EXPECT_TRUE(open->settings.program_handles_tab);
  EXPECT_EQ(task.count<A::Perform>(), 1u);  // the item refresh
  EXPECT_FALSE(s_.hidden_until_placed);
  ASSERT_TRUE(s_.window);
  EXPECT_EQ(open->id, *s_.window);
}

TEST_F(ShelfUpdate, OnX11TheWindowOpensHiddenAtThePointerInsideTheWorkArea) {
  fake_->placement = true;
  fake_->pointer = ShelfPoint{1900, 1000};
  add({"/d/a.png", "/d/b.png", "/d/c.png"});
  // Three items need 3 × 64 + 176 = 368. At the pointer the window would pass both edges, so it is
  // pushed back to x = 1920 − 280 = 1640 and y = 1080 − 368 = 712.
  const ShelfRect expected{1640, 712, 280, 368};
  EXPECT_EQ(s_.frame, expected);
  EXPECT_TRUE(s_.hidden_until_placed);
  // The window opens hidden at the frame's size and is shown once placed.
  s_ = shelf_with(fake_);
  // The add above threw its task away, so a fresh state is filled again to look at the opening
  // action.
  const ShelfTask task = shelf_add_files(s_, paths({"/d/a.png", "/d/b.png", "/d/c.png"}));
  const auto* open = task.find<A::OpenWindow>();
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->settings.visible);
  EXPECT_EQ(open->settings.width, 280);
  EXPECT_EQ(open->settings.height, 368);
  const ui::WindowId w = *s_.window;
  // The first placement is a chain in which each answer starts the next step: Opened asks for the
  // scale, the scale leads to the placing call, and its Placed answer shows and focuses the
  // window. A lost step would leave the window hidden.
  EXPECT_EQ(call_labels(shelf_update(s_, message::Opened{w})), std::vector<std::string>{"shelf scale factor"});
  EXPECT_EQ(call_labels(shelf_update(s_, message::ScaleFactor{w, 1, PlacementReason::FirstPlacement})),
            std::vector<std::string>{"place shelf window"});
  const ShelfTask shown = shelf_update(s_, message::Placed{w, std::nullopt});
  EXPECT_FALSE(s_.hidden_until_placed);
  ASSERT_NE(shown.find<A::ShowWindow>(), nullptr);
  EXPECT_NE(shown.find<A::FocusWindow>(), nullptr);
  EXPECT_TRUE(s_.requests.notices.empty());
}

TEST_F(ShelfUpdate, AFailedFirstPlacementStillShowsTheWindowAndSaysWhyOnce) {
  fake_->placement = true;
  add({"/d/a.png"});
  const ui::WindowId w = *s_.window;
  const std::string why = "Place shelf window: no X11 display";
  const ShelfTask shown = shelf_update(s_, message::Placed{w, why});
  // The window was opened hidden, so an error must not keep it from being shown; it would stay
  // invisible otherwise.
  EXPECT_NE(shown.find<A::ShowWindow>(), nullptr);
  EXPECT_EQ(s_.requests.notices, std::vector<std::string>{why});
  // Closed and opened again, a second failure stays quiet.
  s_.requests = {};
  // Closing and the emptied requests must not forget that the reason was already given, so that
  // memory has to live elsewhere in the state.
  act(ShelfAction::Close);
  add({"/d/b.png"});
  // The id is read again because closing cleared s_.window and the second add opened a new window.
  shelf_update(s_, message::Placed{*s_.window, why});
  EXPECT_TRUE(s_.requests.notices.empty());
}

TEST_F(ShelfUpdate, WithoutAnyWorkAreaTheHiddenWindowIsShownUnplaced) {
  // X11 says it can place, but no work area is found at any point.
  fake_->placement = true;
  // From here work_area_at answers with nothing, while supports_placement still says yes.
  fake_->work_area.reset();
  add({"/d/a.png"});
  const ui::WindowId w = *s_.window;
  shelf_update(s_, message::ScaleFactor{w, 1, PlacementReason::FirstPlacement});
  // With no work area, the monitor's size serves as the fallback for the window's height.
  const ShelfTask task = shelf_update(s_, message::MonitorSize{w, std::pair{1024.0f, 768.0f}});
  ASSERT_NE(task.find<A::ResizeWindow>(), nullptr);
  // The failure comes back as a Placed message with an error, the same one a failed placing call
  // gives. The hidden window is therefore shown by the same branch, and the task here needs no
  // ShowWindow of its own.
  const auto* placed = task.find<A::Emit>();
  ASSERT_NE(placed, nullptr);
  ASSERT_TRUE(std::holds_alternative<message::Placed>(placed->message));
  EXPECT_EQ(std::get<message::Placed>(placed->message).error, "Place shelf window: no X11 work area");
}

TEST_F(ShelfUpdate, WithoutPlacementAddingResizesButNeverMoves) {
  add({"/a"});
  const ui::WindowId w = *s_.window;
  // Looks at the labels of the interface-thread calls; a resize is a separate action and passes.
  auto never_moves = [](const ShelfTask& t) {
    for (const std::string& label : call_labels(t)) EXPECT_NE(label, "place shelf window");
  };
  never_moves(shelf_update(s_, message::Opened{w}));
  never_moves(shelf_update(s_, message::ScaleFactor{w, 1, PlacementReason::FirstPlacement}));
  const ShelfTask first = shelf_update(s_, message::MonitorSize{w, std::pair{1920.0f, 1080.0f}});
  never_moves(first);
  ASSERT_NE(first.find<A::ResizeWindow>(), nullptr);
  // One item gives 64 + 176 = 240, well under the cap of 0.6 × 1080 = 648.
  EXPECT_EQ(first.find<A::ResizeWindow>()->height, 240);
  const ShelfTask more = shelf_add_files(s_, paths({"/b", "/c"}));
  // A later add does not resize at once. It asks for the monitor's size again, and the answer
  // brings the new height, here 3 × 64 + 176 = 368.
  EXPECT_EQ(call_labels(more), std::vector<std::string>{"shelf monitor size"});
  const ShelfTask resized = shelf_update(s_, message::MonitorSize{w, std::pair{1920.0f, 1080.0f}});
  never_moves(resized);
  EXPECT_EQ(resized.find<A::ResizeWindow>()->height, 368);
  EXPECT_TRUE(s_.requests.notices.empty());
}

TEST_F(ShelfUpdate, SelectionFollowsShiftCtrlAndPlainClicks) {
  add({"/0", "/1", "/2", "/3", "/4", "/5", "/6"});
  select(5);
  // Shift takes the range between the anchor and the clicked row in either direction and leaves
  // the anchor at 5, so a further Shift click would start from the same row.
  select(2, ui::kShift);
  EXPECT_EQ(s_.selection, sel({2, 3, 4, 5}));
  EXPECT_EQ(s_.anchor, 5u);
  // Ctrl+Shift adds the range to what was selected.
  select(0);
  // The plain click on 0 moved the anchor there, so this adds rows 0 to 6. The Ctrl click that
  // follows takes 5 out again.
  select(6, ui::kShift | ui::kCtrl);
  select(5, ui::kCtrl);  // toggles off, moves the anchor
  EXPECT_EQ(s_.selection, sel({0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(s_.anchor, 5u);
  select(5, ui::kCtrl);
  EXPECT_EQ(s_.selection, sel({0, 1, 2, 3, 4, 5, 6}));
  select(3);
  EXPECT_EQ(s_.selection, sel({3}));
  EXPECT_EQ(s_.focus, (ShelfFocus{ShelfAction::Select, 3}));
  // Beyond the list: nothing changes but the last control used.
  select(7);
  // Seven rows have the indexes 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(s_.selection, sel({3}));
}

TEST_F(ShelfUpdate, RemoveWithNothingSelectedStillReplacesTheWindow) {
  add({"/a", "/b"});
  select(1);
  // Emptied by hand, which leaves the anchor on row 1. Remove must drop it even though no item
  // goes away.
  s_.selection.clear();
  const ShelfTask task = act(ShelfAction::Remove);
  EXPECT_EQ(s_.items.size(), 2u);
  EXPECT_FALSE(s_.anchor);
  // Without placement the re-place asks the monitor's size first.
  EXPECT_EQ(call_labels(task), std::vector<std::string>{"shelf monitor size"});
  const ShelfTask placed = shelf_update(s_, message::MonitorSize{*s_.window, std::pair{1920.0f, 1080.0f}});
  const auto* resize = placed.find<A::ResizeWindow>();
  ASSERT_NE(resize, nullptr);
  // Both items are still there: 2 × 64 + 176 = 304.
  EXPECT_EQ(resize->height, 2 * 64 + 176);
}

TEST_F(ShelfUpdate, RemoveKeepsTheOthersInOrderAndFocusesTheFirst) {
  add({"/a", "/b", "/c", "/d"});
  select(1);
  select(3, ui::kCtrl);
  // Backspace acts as Remove on rows 1 and 3. The remaining rows move up, so the old indexes in
  // the selection would point at other files and must be cleared.
  key(ui::Key::of(Named::Backspace));
  EXPECT_EQ(item_paths(), paths({"/a", "/c"}));
  EXPECT_TRUE(s_.selection.empty());
  EXPECT_EQ(s_.focus, (ShelfFocus{ShelfAction::Select, 0}));
  select(0);
  select(1, ui::kShift);
  act(ShelfAction::Remove);
  // With the last rows gone there is no first row to focus, so the focus goes back to none.
  EXPECT_EQ(s_.focus, ShelfFocus{});
}

// The last entry of forward repeats the first, which is how each case shows that the ring wraps.
struct RingCase {
  const char* name;
  bool placement;
  std::size_t items;
  bool with_selection;
  std::vector<ShelfFocus> forward;  // focus after each Tab from none
};

// The fixture is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShelfTabRing : public ShelfUpdate, public ::testing::WithParamInterface<RingCase> {};

TEST_P(ShelfTabRing, TabWalksTheRingAndWraps) {
  const RingCase& c = GetParam();
  fake_->placement = c.placement;
  for (std::size_t i = 0; i < c.items; ++i) s_.items.push_back(ShelfItem{std::nullopt, fmt::format("/{}", i)});
  // The items were put in directly and no window was opened, so the flag that brings Pin into the
  // ring is set by hand.
  s_.placement_capable = c.placement;
  if (c.with_selection) s_.selection = {0};
  for (const ShelfFocus& want : c.forward) {
    key(ui::Key::of(Named::Tab));
    EXPECT_EQ(s_.focus, want);
  }
  // Shift+Tab goes back the same way.
  for (std::size_t i = c.forward.size() - 1; i-- > 0;) {
    // The loop condition compares before it lowers i, so the body starts at the last but one entry
    // and ends at 0 without the unsigned index wrapping. With three entries it checks 1, then 0.
    key(ui::Key::of(Named::Tab), ui::kShift);
    EXPECT_EQ(s_.focus, c.forward[i]);
  }
}

using F = ShelfFocus;
constexpr auto kPin = ShelfAction::Pin;
constexpr auto kClear = ShelfAction::Clear;
constexpr auto kClose = ShelfAction::Close;
constexpr auto kSel = ShelfAction::Select;

// The order is the header's buttons, then the rows, then the three selection actions. Pin is there
// only with placement, and the selection actions only with a selection.
INSTANTIATE_TEST_SUITE_P(
    Rings, ShelfTabRing,
    ::testing::Values(
        RingCase{"empty_without_pin", false, 0, false, {F{kClear, 0}, F{kClose, 0}, F{kClear, 0}}},
        RingCase{"empty_with_pin", true, 0, false, {F{kPin, 0}, F{kClear, 0}, F{kClose, 0}, F{kPin, 0}}},
        RingCase{"items_and_selection", false, 2, true,
                 {F{kClear, 0}, F{kClose, 0}, F{kSel, 0}, F{kSel, 1}, F{ShelfAction::OpenInApp, 0},
                  F{ShelfAction::Remove, 0}, F{ShelfAction::Reveal, 0}, F{kClear, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShelfUpdate, TabOntoARowScrollsItToTheBottomOfTheList) {
  for (int i = 0; i < 10; ++i) s_.items.push_back(ShelfItem{std::nullopt, fmt::format("/{}", i)});
  struct Case {
    double height;
    std::size_t row;
    double offset;
  };
  // max(0, (i + 1) × 64 − max(h − 176, 64))
  for (const Case c : {Case{368, 0, 0}, Case{368, 2, 0}, Case{368, 5, 192}, Case{200, 3, 192}, Case{648, 9, 168}}) {
    // Height 368 leaves 192 for the list, so row 5 gives 6 × 64 − 192 = 192 and row 2 gives 0.
    // Height 200 would leave 24, which is raised to 64: row 3 gives 256 − 64 = 192. Height 648
    // leaves 472: row 9 gives 640 − 472 = 168.
    s_.frame.height = c.height;
    // The focus starts on the row before the wanted one, so a single Tab lands on it. Row 0 has no
    // row before it and is reached from Close instead.
    s_.focus = F{kSel, c.row - (c.row > 0 ? 1 : 0)};
    if (c.row == 0) s_.focus = F{kClose, 0};
    const ShelfTask task = key(ui::Key::of(Named::Tab));
    ASSERT_EQ(s_.focus, (F{kSel, c.row}));
    const auto* scroll = task.find<A::ScrollTo>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget_id, "shelf-items");
    EXPECT_DOUBLE_EQ(scroll->y, c.offset) << c.height << " " << c.row;
  }
}

TEST_F(ShelfUpdate, KeysActOnTheFocusAndTheSelection) {
  add({"/a", "/b", "/c"});
  // Enter without a focus opens the selection (nothing when none).
  key(ui::Key::of(Named::Enter));
  EXPECT_FALSE(s_.requests.open_in_app);
  // Ctrl shortcuts work with the capital letter too, as sent with Caps Lock or Shift.
  key(ui::Key::character("A"), ui::kCtrl);
  EXPECT_EQ(s_.selection, sel({0, 1, 2}));
  // Enter acts on the focused control first, so the focus is cleared to reach the selection.
  s_.focus = {};
  key(ui::Key::of(Named::Enter));
  ASSERT_TRUE(s_.requests.open_in_app);
  EXPECT_EQ(*s_.requests.open_in_app, paths({"/a", "/b", "/c"}));
  // Space activates the focused row: a plain click on it.
  s_.focus = F{kSel, 1};
  key(ui::Key::character(" "));
  EXPECT_EQ(s_.selection, sel({1}));
  // Enter on Close closes; Escape closes too.
  s_.focus = F{kClose, 0};
  const ShelfTask closed = key(ui::Key::of(Named::Enter));
  EXPECT_NE(closed.find<A::CloseWindow>(), nullptr);
  EXPECT_FALSE(s_.window);
  EXPECT_EQ(s_.items.size(), 3u);  // the files stay for the next opening
  // Closing cleared the window, and adding a file opens one again for Escape to close.
  add({"/d"});
  EXPECT_NE(key(ui::Key::of(Named::Escape)).find<A::CloseWindow>(), nullptr);
}

TEST_F(ShelfUpdate, CopyTakesTheSelectedFilesThatAreNotMissing) {
  quorvanta::testing::TempDir dir;
  const Path a = dir.write("a.txt", "a"), b = dir.write("b.txt", "b"), c = dir.write("c.txt", "c");
  (void)shelf_add_files(s_, {a, b, c});
  // The file exists on disk, so it is the flag in the state that keeps it out of the copy.
  s_.items[1].missing = true;
  EXPECT_TRUE(key(ui::Key::character("c"), ui::kCtrl).empty());  // nothing selected
  key(ui::Key::character("a"), ui::kCtrl);
  const ShelfTask copy = key(ui::Key::character("C"), ui::kCtrl);
  // The copy happens in the task's background work, so the fake clipboard stays empty until that
  // work is run here.
  const std::vector<Message> answers = run_work(copy);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Message(message::TaskDone{}));
  ASSERT_EQ(fake_->copied.size(), 1u);
  EXPECT_EQ(fake_->copied[0], (std::vector<Path>{a, c}));
}

TEST_F(ShelfUpdate, OpenAndRevealTakeMissingFilesAlong) {
  add({"/a", "/b"});
  // Unlike a copy, these two hand the paths on through the requests whether or not an item is
  // marked missing.
  s_.items[0].missing = true;
  key(ui::Key::character("a"), ui::kCtrl);
  act(ShelfAction::Reveal);
  EXPECT_EQ(s_.requests.reveal, paths({"/a", "/b"}));
  act(ShelfAction::OpenInApp);
  EXPECT_EQ(*s_.requests.open_in_app, paths({"/a", "/b"}));
}

TEST_F(ShelfUpdate, DragOutHandsTheRowOrTheSelection) {
  add({"/a", "/b", "/c"});
  select(0);
  select(1, ui::kCtrl);
  // A row outside the selection drags alone; a selected row drags the
  // selection; both end in the platform's (empty) file drag.
  EXPECT_EQ(call_labels(shelf_update(s_, message::DragOut{2})), std::vector<std::string>{"shelf drag out"});
  s_.items[0].missing = true;
  s_.items[1].missing = true;
  // Row 1 is selected, so the drag takes rows 0 and 1, and neither has a file left to hand over.
  // Row 3 in the next check is past the end of the list.
  EXPECT_TRUE(shelf_update(s_, message::DragOut{1}).empty());  // only missing files
  EXPECT_TRUE(shelf_update(s_, message::DragOut{3}).empty());
}

TEST_F(ShelfUpdate, OlderRefreshAnswersAreDropped) {
  add({"/a"});
  // Clearing and adding the same path again starts a newer refresh. Both answers below name that
  // path and say missing, so the generation alone decides which one counts.
  const std::uint64_t old = s_.refresh_generation;
  act(ShelfAction::Clear);
  add({"/a"});
  shelf_update(s_, message::Refreshed{old, {ShelfItem{std::nullopt, "/a", true, false}}});
  EXPECT_FALSE(s_.items[0].missing);
  shelf_update(s_, message::Refreshed{s_.refresh_generation, {ShelfItem{std::nullopt, "/a", true, false}}});
  EXPECT_TRUE(s_.items[0].missing);
}

TEST_F(ShelfUpdate, ThreeFilesDroppedInOneGesturePlayTheFeedbackOnce) {
  auto event = [&](WE type, const char* path = "") { return shelf_drop_files(s_, ui::WindowEvent{type, path}); };
  event(WE::FileHovered, "/a");
  EXPECT_TRUE(s_.hovering);
  for (const char* p : {"/a", "/b", "/c"}) {
    event(WE::FileDropped, p);
    if (std::string(p) == "/a") {
      EXPECT_TRUE(s_.requests.drop_feedback);
      // Lowered by hand after the first drop, so that a second or third drop raising it again
      // would show after the loop.
      s_.requests.drop_feedback = false;
    }
  }
  EXPECT_FALSE(s_.requests.drop_feedback);
  EXPECT_EQ(s_.items.size(), 3u);
  // The next gesture plays it again.
  event(WE::FileHovered, "/d");
  event(WE::FileDropped, "/d");
  EXPECT_TRUE(s_.requests.drop_feedback);
}

TEST_F(ShelfUpdate, MessagesForAnotherWindowAreIgnored) {
  fake_->placement = true;
  add({"/a"});
  const ui::WindowId other = ui::WindowId::unique();
  EXPECT_TRUE(shelf_update(s_, message::Opened{other}).empty());
  EXPECT_TRUE(shelf_update(s_, message::Placed{other, std::nullopt}).empty());
  // The other window's Placed message must not reveal this one.
  EXPECT_TRUE(s_.hidden_until_placed);
  // A scale that is not a positive normal number is ignored.
  for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()}) {
    // Zero, a negative number, infinity and a subnormal are all refused before they reach the
    // state; positions are multiplied and divided by the scale.
    EXPECT_TRUE(shelf_update(s_, message::ScaleFactor{*s_.window, bad, PlacementReason::FirstPlacement}).empty());
  }
  EXPECT_FALSE(s_.scale);
}

TEST_F(ShelfUpdate, PinReadsTheFrameAndPinsToTheNearestEdge) {
  fake_->placement = true;
  add({"/a", "/b", "/c"});
  const ui::WindowId w = *s_.window;
  shelf_update(s_, message::Placed{w, std::nullopt});
  s_.scale = 1;
  // Pinning does not trust the stored frame, because the user may have moved the window. It asks
  // for the scale, then for the real frame, and only then places.
  EXPECT_EQ(call_labels(act(ShelfAction::Pin)), std::vector<std::string>{"shelf scale factor"});
  EXPECT_EQ(call_labels(shelf_update(s_, message::ScaleFactor{w, 1, PlacementReason::PinNearest})),
            std::vector<std::string>{"shelf frame"});
  // The user had moved it near the right edge.
  const ShelfTask placed = shelf_update(s_, message::Frame{ShelfRect{1600, 100, 280, 368}, w, PlacementReason::PinNearest});
  // The gaps are 1920 − 1880 = 40 on the right, 100 at the top, 612 at the bottom and 1600 on the
  // left. The pinned frame touches the right edge at x = 1640 and is centred in height: (1080 −
  // 368) / 2 = 356.
  EXPECT_EQ(s_.pin_edge, PinEdge::Right);
  EXPECT_EQ(s_.frame, (ShelfRect{1640, 356, 280, 368}));
  EXPECT_EQ(call_labels(placed), std::vector<std::string>{"place shelf window"});
  // Pin again unpins; a header drag unpins and moves the window.
  act(ShelfAction::Pin);
  EXPECT_FALSE(s_.pin_edge);
  s_.pin_edge = PinEdge::Left;
  EXPECT_EQ(call_labels(shelf_update(s_, message::DragWindow{})), std::vector<std::string>{"move window"});
  EXPECT_FALSE(s_.pin_edge);
  // A user move only records the frame.
  EXPECT_TRUE(shelf_update(s_, message::Frame{ShelfRect{10, 20, 280, 368}, w, PlacementReason::Moved}).empty());
  // No task comes back, since placing the window in answer to its own move would work against the
  // user's drag.
  EXPECT_EQ(s_.frame, (ShelfRect{10, 20, 280, 368}));
}

TEST_F(ShelfUpdate, WithoutPlacementPinDoesNothing) {
  add({"/a"});
  EXPECT_TRUE(act(ShelfAction::Pin).empty());
  EXPECT_FALSE(s_.pin_edge);
}

TEST_F(ShelfUpdate, FocusRefreshesAndLosingItClearsTheModifiers) {
  add({"/a"});
  const std::uint64_t before = s_.refresh_generation;
  const ShelfTask task = shelf_window_event(s_, ui::WindowEvent{WE::Focused});
  // Each refresh takes the next generation, which makes answers still under way from earlier ones
  // stale.
  EXPECT_EQ(s_.refresh_generation, before + 1);
  EXPECT_EQ(task.count<A::Perform>(), 1u);
  // A key released while another window has the focus is not reported here. A Shift left in the
  // state would turn the next plain click into a range.
  s_.modifiers = ui::kShift;
  shelf_window_event(s_, ui::WindowEvent{WE::Unfocused});
  EXPECT_EQ(s_.modifiers, 0u);
}

}  // namespace
}  // namespace quorvanta::desktop::shelf
