// The colour palette editor's keyboard: the focus chain in its order and
// with its conditions, Tab and Shift+Tab with wrapping, Enter and Space,
// the arrows, Escape and the zoom keys.
#include <gtest/gtest.h>

#include "tests/desktop/editor/colors/colors_fixture.h"
#include "desktop/editor/colors/colors_keys.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::colors;
using testing::ColorsHostTest;
namespace cm = colors_msg;
using Named = ui::Key::Named;

using ColorsKeys = ColorsHostTest;

std::vector<std::string> ids(const std::vector<FocusRecord>& chain) {
  std::vector<std::string> out;
  for (const FocusRecord& r : chain) out.push_back(r.id);
  return out;
}

ui::Key named(Named n) { return ui::Key::of(n); }

TEST_F(ColorsKeys, TheChainFollowsTheControlsInOrder) {
  // Three inputs with the middle one current, so that both previous and next belong to the chain.
  const ui::WindowId window = ready_window({{0.6f, 1, 2, 3}, {0.4f, 4, 5, 6}}, 3);
  at(window).current_index = 1;
  // The cache is keyed by input and count, and ready_window filled it only for input 0 at the
  // default count of 6. Without this copy input 1 would have no colours, and the colour, copy and
  // save entries would be absent.
  at(window).colors->colors_cache[{1, 6}] = at(window).colors->colors_cache.at({0, 6});
  EXPECT_EQ(ids(colors_focus_chain(at(window))),
            (std::vector<std::string>{"colors-canvas", "count-4", "count-6", "count-8", "count-10", "color-0", "color-1",
                                      "copy-all", "include-photo", "png", "svg", "reset", "save", "save-one", "zoom-out",
                                      "fit", "zoom-in", "previous", "next"}));
  // Positions in the list above: 8 is include-photo, 12 is save and 13 is save-one. Adding a
  // control before them shifts these indexes.
  const auto chain = colors_focus_chain(at(window));
  EXPECT_EQ(*chain[12].action, colors(cm::SaveAll{})) << "save with several inputs";
  EXPECT_EQ(*chain[13].action, Message(msg::Save{}));
  // The photo is included by default, so activating the control asks for the opposite value.
  EXPECT_EQ(*chain[8].action, colors(cm::SetIncludePhoto{false}));
}

TEST_F(ColorsKeys, ChainsWhileLoadingAndWithoutColours) {
  // No preview is loaded, so only the canvas and the step to the other input can take the focus.
  // Input 0 has no previous one.
  const ui::WindowId loading = open_colors(2);
  EXPECT_EQ(ids(colors_focus_chain(at(loading))), (std::vector<std::string>{"colors-canvas", "next"}));
  // The search has finished with an empty list: the settings and zoom controls are there, but
  // nothing that needs a colour, such as copy-all or save.
  const ui::WindowId none = ready_window({});
  EXPECT_EQ(ids(colors_focus_chain(at(none))),
            (std::vector<std::string>{"colors-canvas", "count-4", "count-6", "count-8", "count-10", "include-photo", "png",
                                      "svg", "reset", "zoom-out", "fit", "zoom-in"}));
  const ui::WindowId one = ready_window({{1, 1, 2, 3}});
  // Six entries up to color-0, then copy-all, then include-photo, png, svg and reset, which puts
  // save at index 11.
  EXPECT_EQ(*colors_focus_chain(at(one))[6 + 1 + 4].action, Message(msg::Save{})) << "save with one input";
}

TEST_F(ColorsKeys, TabWalksAndWrapsBothWays) {
  const ui::WindowId window = ready_window({{1, 1, 2, 3}}, 2);
  EditorState& s = at(window);
  const auto chain = ids(colors_focus_chain(s));
  // Tab sends no message: colors_key moves focused_id in the state itself. With nothing focused it
  // takes the first entry, and Shift+Tab takes the last.
  EXPECT_FALSE(colors_key(s, named(Named::Tab), 0));
  EXPECT_EQ(s.focused_id, "colors-canvas");
  EXPECT_FALSE(colors_key(s, named(Named::Tab), 0));
  EXPECT_EQ(s.focused_id, "count-4");
  s.focused_id.reset();
  (void)colors_key(s, named(Named::Tab), ui::kShift);
  EXPECT_EQ(s.focused_id, "next") << "the last entry";
  (void)colors_key(s, named(Named::Tab), 0);
  EXPECT_EQ(s.focused_id, "colors-canvas") << "wraps forward";
  (void)colors_key(s, named(Named::Tab), ui::kShift);
  EXPECT_EQ(s.focused_id, chain.back()) << "wraps back";
}

TEST_F(ColorsKeys, EnterAndSpaceActivateTheFocusedControl) {
  const ui::WindowId window = ready_window({{1, 1, 2, 3}, {1, 9, 9, 9}});
  EditorState& s = at(window);
  s.focused_id = "color-1";
  EXPECT_EQ(colors_key(s, named(Named::Enter), 0), colors(cm::CopyColor{1}));
  s.focused_id = "count-8";
  EXPECT_EQ(colors_key(s, named(Named::Space), 0), colors(cm::SetCount{8}));
  s.focused_id = "copy-all";
  // The cache holds only {0, 6}, so the chain, which is built from the state at each key, no
  // longer contains the focused id. Enter must then do nothing, and not fire a control that is
  // gone.
  s.colors->count = 8;  // no colours ready for 8 yet: copy-all left the chain
  EXPECT_EQ(colors_key(s, named(Named::Enter), 0), std::nullopt);
  (void)colors_key(s, named(Named::Tab), 0);
  EXPECT_EQ(s.focused_id, "colors-canvas") << "a vanished control starts the walk again";
}

TEST_F(ColorsKeys, NamedAndCommandKeys) {
  const ui::WindowId window = ready_window({{1, 1, 2, 3}}, 3);
  EditorState& s = at(window);
  struct Case {
    ui::Key key;
    std::uint32_t modifiers;
    std::optional<Message> expected;
  };
  // The left arrow answers a step of -1 even though input 0 is current: the key handler does not
  // check the ends, colors_update does. The zoom factors 0.8 and 1.25 are reciprocal, so one step
  // in and one out restore the scale. Shift leaves Escape and the arrows working, while Ctrl takes
  // the arrow's meaning away.
  const std::vector<Case> cases{
      {named(Named::Escape), ui::kShift, Message(msg::Close{})},
      {named(Named::ArrowLeft), 0, colors(cm::StepInput{-1})},
      {named(Named::ArrowRight), ui::kShift, colors(cm::StepInput{1})},
      {named(Named::ArrowLeft), ui::kCtrl, std::nullopt},
      {named(Named::ArrowUp), 0, std::nullopt},
      {ui::Key::character("0"), ui::kCtrl, Message(msg::ResetView{})},
      {ui::Key::character("-"), ui::kCtrl, Message(msg::ZoomBy{0.8})},
      {ui::Key::character("+"), ui::kCtrl, Message(msg::ZoomBy{1.25})},
      {ui::Key::character("="), ui::kCtrl, Message(msg::ZoomBy{1.25})},
      {ui::Key::character("0"), 0, std::nullopt},
      {ui::Key::character("w"), ui::kCtrl, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.text + std::to_string(static_cast<int>(c.key.named)));
    EXPECT_EQ(colors_key(s, c.key, c.modifiers), c.expected);
  }
}

// Sends through editor_update, the host's whole path, where the other tests call colors_key
// directly.
TEST_F(ColorsKeys, KeysReachTheEditorThroughTheHost) {
  const ui::WindowId window = ready_window({{1, 1, 2, 3}}, 3);
  (void)send(window, msg::KeyPressed{named(Named::ArrowRight), 0});
  EXPECT_EQ(at(window).current_index, 1u) << "the arrow stepped";
  (void)send(window, msg::KeyPressed{named(Named::Escape), 0});
  // Closing erases the window's state, so at(window) would throw from here on and only the map
  // itself may be asked.
  EXPECT_FALSE(editors.contains(window)) << "Escape closed the window";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
