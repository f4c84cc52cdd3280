// The add-background editor's focus chain and key map, and the keys as the
// host hands them over (after asking which field holds the focus).
#include <gtest/gtest.h>

#include "desktop/editor/backdrop/backdrop_keys.h"
#include "tests/desktop/editor/backdrop/backdrop_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace bm = backdrop_msg;
using Named = ui::Key::Named;

// Checks keys at two depths. `key` and `chr` ask the key map directly which message a key stands
// for, while `press` sends the key through the host, so its message is also applied. Tab differs
// from the other keys: the key map itself moves `focused_id` in the state and answers no message,
// so even a bare `key` call changes the state. Tests open a window first, because the helpers read
// its state.
class BackdropKeys : public testing::BackdropHost {
 protected:
  std::optional<Message> key(Named named, std::uint32_t modifiers = 0, bool text_focused = false) {
    return backdrop_key_message(state(), ui::Key::of(named), modifiers, text_focused);
  }
  // A character key has no name, only its text. Ctrl is held unless the caller says otherwise, as
  // the shortcuts need it.
  std::optional<Message> chr(std::string text, std::uint32_t modifiers = ui::kCtrl) {
    return backdrop_key_message(state(), ui::Key{Named::None, std::move(text)}, modifiers, false);
  }
  // The key as the window reports it, through the host.
  void press(Named named, std::uint32_t modifiers = 0, std::optional<std::string> field = std::nullopt) {
    (void)send_host(msg::KeyWithFocus{std::move(field), ui::Key::of(named), modifiers});
  }
};

// The pointer leads into the optional that was passed in. A caller that reads fields through it
// must first keep the optional in a variable, as the slider test does with `right_key`; a
// temporary lives only long enough for a comparison with null.
template <class T>
const T* backdrop_of(const std::optional<Message>& m) {
  if (!m) return nullptr;
  const auto* b = std::get_if<msg::Backdrop>(&m->value);
  return b ? std::get_if<T>(&b->message) : nullptr;
}

TEST_F(BackdropKeys, TheHexFieldAndItsDoneButtonAreTheWholeChain) {
  open(400, 300);
  (void)send(bm::EditColor{false});
  // The third argument is the field the window reports as focused. The chain has two members, so
  // the second Tab, sent without a field, wraps back to the hex field.
  press(Named::Tab, 0, "backdrop-color");
  EXPECT_EQ(state().focused_id, "color-done");
  press(Named::Tab);
  EXPECT_EQ(state().focused_id, "backdrop-color");
  EXPECT_NE(backdrop_of<bm::CloseColorEditor>(key(Named::Enter, 0, true)), nullptr);
  EXPECT_NE(backdrop_of<bm::CloseColorEditor>(key(Named::Escape)), nullptr);
  press(Named::Escape, 0, "backdrop-color");
  EXPECT_FALSE(backdrop().color_text);
  EXPECT_EQ(state().focused_id, "backdrop-canvas");
}

TEST_F(BackdropKeys, TabWrapsAroundTheChainOfTheMode) {
  open(400, 300);
  state().focused_id = "backdrop-canvas";
  // Shift+Tab on the first member goes to the last one. No message comes back, since the move has
  // already been made in the state.
  EXPECT_FALSE(key(Named::Tab, ui::kShift));
  EXPECT_EQ(state().focused_id, "zoom-in") << "one input: the zoom buttons end the chain";
  EXPECT_FALSE(key(Named::Tab));
  EXPECT_EQ(state().focused_id, "backdrop-canvas");
  // An id that is not in the chain counts as no position, so Tab starts at the first member.
  state().focused_id = "gone";
  (void)key(Named::Tab);
  EXPECT_EQ(state().focused_id, "backdrop-canvas");

  const auto ids = [&] {
    std::vector<std::string> out;
    for (const FocusRecord& r : backdrop_focus_targets(state())) out.push_back(r.id);
    return out;
  };
  const std::vector<std::string> plain = ids();
  // Index 4 is where the entries of the mode begin: the first colour swatch in plain mode, the
  // picture chooser in image mode.
  EXPECT_EQ(plain[4], "White");
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "save"), 1);
  backdrop().mode = "image";
  const std::vector<std::string> image = ids();
  EXPECT_EQ(image[4], "choose");
  EXPECT_EQ(std::count(image.begin(), image.end(), "save"), 0) << "no picture chosen";
  state().inputs.assign(3, std::filesystem::path("/photos/a.png"));
  EXPECT_EQ(ids().back(), "next");
  // Before the picture: the canvas and the input steps only.
  state().preview.reset();
  EXPECT_EQ(ids(), (std::vector<std::string>{"backdrop-canvas", "previous", "next"}));
}

TEST_F(BackdropKeys, ArrowsMoveTheFocusedSliderByOneOrTen) {
  open(400, 300);
  // The blur is put at its upper end. The key map adds one without looking at the range and
  // answers 101; only the handler of the message brings it back to 100.
  backdrop().blur = 100;
  state().focused_id = "blur";
  const auto right_key = key(Named::ArrowRight);
  const auto* right = backdrop_of<bm::SetSlider>(right_key);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->value, 101);
  press(Named::ArrowRight);
  EXPECT_EQ(backdrop().blur, 100) << "clamped when applied";
  state().focused_id = "gradient_angle";
  const auto left_key = key(Named::ArrowLeft, ui::kShift);
  const auto* left = backdrop_of<bm::SetSlider>(left_key);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->key, "gradient_angle");
  // Shift makes the step ten: the angle goes from its starting 45 to 35.
  EXPECT_EQ(left->value, 35);
  // Without a slider focused, Left steps back: nothing before the first input.
  state().focused_id = "Solid";
  const auto step_key = key(Named::ArrowLeft);
  const auto* step = backdrop_of<bm::StepInput>(step_key);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->step, -1);
  // A step to another input raises the generation, so an unchanged number shows that Left at the
  // first input started no load.
  const std::uint64_t generation = state().source_generation;
  press(Named::ArrowLeft);
  EXPECT_EQ(state().source_generation, generation);
}

TEST_F(BackdropKeys, ShortcutsAndTheSavingLock) {
  open(400, 300);
  EXPECT_NE(backdrop_of<bm::Undo>(chr("z")), nullptr);
  EXPECT_NE(backdrop_of<bm::Redo>(chr("Z", ui::kCtrl | ui::kShift)), nullptr);
  EXPECT_TRUE(std::holds_alternative<msg::ResetView>(chr("0")->value));
  // The two factors undo each other (0.8 × 1.25 = 1), so one step out and one step in give the
  // same zoom. Plus and equals both zoom in.
  EXPECT_EQ(std::get<msg::ZoomBy>(chr("-")->value).factor, 0.8);
  EXPECT_EQ(std::get<msg::ZoomBy>(chr("+")->value).factor, 1.25);
  EXPECT_EQ(std::get<msg::ZoomBy>(chr("=")->value).factor, 1.25);
  state().focused_id = "Gradient";
  EXPECT_NE(backdrop_of<bm::SetMode>(key(Named::Enter)), nullptr);
  press(Named::Enter);
  EXPECT_EQ(backdrop().mode, "gradient");

  state().saving = true;
  for (Named named : {Named::Tab, Named::Enter, Named::ArrowLeft}) EXPECT_FALSE(key(named));
  EXPECT_FALSE(chr("z"));
  // Tab answers no message even when it works, so the empty answers above prove nothing for it;
  // the unmoved focus does.
  EXPECT_EQ(state().focused_id, "Gradient");
  EXPECT_TRUE(std::holds_alternative<msg::Close>(key(Named::Escape)->value));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
