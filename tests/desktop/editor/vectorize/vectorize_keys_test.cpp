// The vectorize editor's keyboard: arrow steps on sliders, the divider and
// the canvas, the Tab walk and its wrap, Enter and Space on focused
// controls, and the inspector's scroll offsets.
#include <gtest/gtest.h>

#include "desktop/editor/vectorize/vectorize_keys.h"
#include "tests/desktop/editor/vectorize/vectorize_fixture.h"

namespace quorvanta::desktop::editor::vectorize::testing {
namespace {

using Named = ui::Key::Named;
using VectorizeKeys = VectorizeHost;

// Asks vectorize_key_action which message a key stands for, and sends the same keys through the
// host to see the message take effect. The focused control decides the meaning of arrows, Enter
// and Space, so the tests set focused_id by hand first. A direct call only returns an edit and
// leaves the parameters as they were, whereas Tab changes focused_id in the state during the call.
// The focus order and the inspector's scroll offsets are likewise worked out from the current
// state.
ui::Key key(Named n) { return ui::Key::of(n); }

// Gives null both for no message and for one of the host's own, such as Save. The pointer leads
// into the optional passed in, so that optional has to outlive it.
const VectorizeMessage* inner(const std::optional<Message>& m) {
  if (!m) return nullptr;
  const auto* v = std::get_if<msg::Vectorize>(&m->value);
  return v ? &v->message : nullptr;
}

TEST_F(VectorizeKeys, ArrowsStepTheFocusedSliderByItsStep) {
  open();
  state().focused_id = "length_threshold";
  auto right = vectorize_key_action(state(), key(Named::ArrowRight), 0);
  ASSERT_TRUE(inner(right));
  EXPECT_NEAR(std::get<SetParam>(*inner(right)).value, 4.1, 1e-9);
  // Shift takes ten steps of 0.1. The plain arrow above was never applied, so this one also starts
  // from 4.0 and gives 5.0.
  auto shifted = vectorize_key_action(state(), key(Named::ArrowRight), ui::kShift);
  EXPECT_NEAR(std::get<SetParam>(*inner(shifted)).value, 5.0, 1e-9);

  // Through the host the edit lands rounded.
  send(msg::KeyPressed{key(Named::ArrowRight), 0});
  EXPECT_NEAR(*core::params_lookup(vec().params, "length_threshold")->as_float(), 4.1, 1e-9);
  state().focused_id = "color_precision";
  send(msg::KeyPressed{key(Named::ArrowUp), ui::kShift});
  // The larger step runs into the parameter's maximum, 8, and stops there.
  EXPECT_EQ(core::params_lookup(vec().params, "color_precision")->as_int(), 8);
}

TEST_F(VectorizeKeys, ShiftArrowMovesTheDividerByATenthAndStopsAtTheEdges) {
  open();
  state().focused_id = "divider";
  auto left = vectorize_key_action(state(), key(Named::ArrowLeft), ui::kShift);
  EXPECT_FLOAT_EQ(std::get<SetDivider>(*inner(left)).position, 0.4f);
  // From 0.5, five presses reach the left edge and three more push against it. The surplus also
  // removes any remainder left by repeated float subtraction, so exactly 0 is expected.
  for (int i = 0; i < 8; ++i) send(msg::KeyPressed{key(Named::ArrowLeft), ui::kShift});
  EXPECT_FLOAT_EQ(vec().divider, 0.0f);
  for (int i = 0; i < 12; ++i) send(msg::KeyPressed{key(Named::ArrowRight), ui::kShift});
  EXPECT_FLOAT_EQ(vec().divider, 1.0f);
}

TEST_F(VectorizeKeys, ArrowsOnTheCanvasMoveThePictureByAPixel) {
  open();
  state().focused_id = "vector-canvas";
  // No view has been stored yet, so this is the fitted one. The first arrow key starts from it and
  // stores the result as view_transform.
  const ViewTransform fit = vectorize_view_of(state(), 800, 600);
  send(msg::KeyPressed{key(Named::ArrowUp), 0});
  ASSERT_TRUE(state().view_transform);
  EXPECT_DOUBLE_EQ(state().view_transform->offset_y, fit.offset_y + 1);
  send(msg::KeyPressed{key(Named::ArrowLeft), ui::kShift});
  // The first key moved only y, so x is still the fitted value; Shift makes the move ten pixels.
  EXPECT_DOUBLE_EQ(state().view_transform->offset_x, fit.offset_x - 10);
}

TEST_F(VectorizeKeys, ArrowsDoNothingWithoutASourceOrWhileSaving) {
  open(false);
  state().focused_id = "divider";
  EXPECT_FALSE(vectorize_key_action(state(), key(Named::ArrowLeft), 0));
  // The source is now present, which leaves the running save as the only reason for the arrow to
  // do nothing.
  act(SourceLoaded{0, fake_source("photo")});
  state().saving = true;
  EXPECT_FALSE(vectorize_key_action(state(), key(Named::ArrowLeft), 0));
}

std::vector<std::string> ids(const std::vector<FocusRecord>& records) {
  std::vector<std::string> out;
  for (const FocusRecord& r : records) out.push_back(r.id);
  return out;
}

TEST_F(VectorizeKeys, TabWalksTheFocusOrderAndWrapsFromSave) {
  open();
  const auto order = ids(vectorize_focus_targets(state()));
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), "preset-auto");
  EXPECT_EQ(order.back(), "save");
  EXPECT_NE(std::find(order.begin(), order.end(), "divider"), order.end());
  EXPECT_EQ(std::find(order.begin(), order.end(), "length_threshold"), order.end());

  state().focused_id = "save";
  EditorTask task = send(msg::KeyPressed{key(Named::Tab), 0});
  EXPECT_EQ(state().focused_id, "preset-auto");
  // Changing the state is not enough: the returned task must also move the toolkit's focus to the
  // same widget.
  const auto* focus = task.find<ui::Action<Message>::FocusWidget>();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->widget_id, "preset-auto");
  // Backwards from the first target wraps to the last one.
  send(msg::KeyPressed{key(Named::Tab), ui::kShift});
  EXPECT_EQ(state().focused_id, "save");

  // The advanced sliders join once the section is open; no divider outside Split.
  act(ToggleAdvanced{});
  act(SetCompareMode{CompareMode::After});
  const auto open_order = ids(vectorize_focus_targets(state()));
  EXPECT_NE(std::find(open_order.begin(), open_order.end(), "hierarchical-cutout"), open_order.end());
  EXPECT_EQ(std::find(open_order.begin(), open_order.end(), "divider"), open_order.end());
}

TEST_F(VectorizeKeys, ABatchWindowStartsAtSkipAndAnUnloadedOneHasFewTargets) {
  open(true, 2);
  state().focused_id = "save";
  // The result is not needed, since the new focus is written into the state. With two inputs, skip
  // comes first in the order, so wrapping from save lands there.
  vectorize_key_action(state(), key(Named::Tab), 0);
  EXPECT_EQ(state().focused_id, "skip");

  // Opening again replaces the state of the same window, so nothing carries over from the batch.
  open(false, 1);
  EXPECT_EQ(ids(vectorize_focus_targets(state())), std::vector<std::string>{"vector-canvas"});
  // A failure text takes the canvas out of the order and leaves only close.
  state().status_text = "Couldn’t read it.";
  EXPECT_EQ(ids(vectorize_focus_targets(state())), std::vector<std::string>{"close"});
  open(false, 3);
  EXPECT_EQ(ids(vectorize_focus_targets(state())), std::vector<std::string>{"skip"});
}

TEST_F(VectorizeKeys, EnterActsOnTheFocusedControlOrSaves) {
  open();
  state().focused_id = "preset-photo";
  auto photo = vectorize_key_action(state(), key(Named::Enter), 0);
  ASSERT_TRUE(inner(photo));
  EXPECT_EQ(std::get<SelectPreset>(*inner(photo)).word, "photo");
  // Enter has no meaning of its own on a slider, so it saves; Space has no such fallback and does
  // nothing there.
  state().focused_id = "color_precision";
  auto enter = vectorize_key_action(state(), key(Named::Enter), 0);
  ASSERT_TRUE(enter);
  EXPECT_TRUE(std::holds_alternative<msg::Save>(enter->value));
  EXPECT_FALSE(vectorize_key_action(state(), key(Named::Space), 0));
  auto escape = vectorize_key_action(state(), key(Named::Escape), 0);
  EXPECT_TRUE(escape && std::holds_alternative<msg::Close>(escape->value));
  auto zoom = vectorize_key_action(state(), ui::Key::character("="), ui::kCtrl);
  ASSERT_TRUE(zoom);
  EXPECT_DOUBLE_EQ(std::get<msg::ZoomBy>(zoom->value).factor, 1.25);
}

TEST_F(VectorizeKeys, TabScrollsTheInspectorToTheFocusedControl) {
  open();
  // Neighbouring sliders lie 58 apart: 90, 148, 206, and again 264, 322, 380, 438. Controls of the
  // advanced section scroll to the end, and a preset button has no offset.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"color_mode-binary", 0},    {"color_precision", 90},     {"layer_difference", 148},
      {"filter_speckle", 206},     {"mode-pixels", 256},        {"corner_threshold", 264},
      {"length_threshold", 322},   {"splice_threshold", 380},   {"path_precision", 438},
      {"advanced", kScrollToEnd},  {"hierarchical-stacked", kScrollToEnd}, {"preset-auto", std::nullopt},
  };
  for (const auto& [id, offset] : cases) {
    state().focused_id = id;
    EXPECT_EQ(vectorize_field_offset(state()), offset) << id;
    const EditorTask task = vectorize_field_scroll_offset(state());
    const auto* scroll = task.find<ui::Action<Message>::ScrollTo>();
    // Having no offset must give no scroll at all. An offset of 0, as for color_mode-binary, is a
    // real target and does scroll.
    EXPECT_EQ(scroll != nullptr, offset.has_value()) << id;
    if (scroll) {
      EXPECT_EQ(scroll->widget_id, "vector-inspector");
      EXPECT_EQ(scroll->y, *offset);
    }
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor::vectorize::testing
