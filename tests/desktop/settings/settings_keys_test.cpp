// The settings window from the keyboard: the focus order of each page, the
// sidebar arrows, activation with Space, and the capture of a wheel key.
#include <gtest/gtest.h>

#include "settings_fixture.h"

namespace quorvanta::desktop::settings {
namespace {

using testing::SettingsTest;
using persist::WheelRing;
using Named = ui::Key::Named;

std::vector<std::string> ids(const SettingsView& view) {
  std::vector<std::string> out;
  for (const FocusTarget& t : view.targets) out.push_back(t.id);
  return out;
}

TEST_F(SettingsTest, TabWalksThePageAndWrapsBothWays) {
  // General: the disabled Feedback controls take no focus.
  const std::vector<std::string> general{"sidebar", "appearance-system", "appearance-light", "appearance-dark",
                                         "progress", "login"};
  EXPECT_EQ(ids(view()), general);
  std::vector<std::string> walked;
  // Notes the focus before each Tab, so the walk begins with the initial focus and the sixth Tab
  // leads from "login" back to "sidebar". The task must focus the widget of the new target, whose
  // id is the focus id with "settings-" in front.
  for (std::size_t i = 0; i < general.size(); ++i) {
    walked.push_back(state_.focus_id);
    const SettingsStep step = key(Named::Tab);
    EXPECT_EQ(focused_widget(step.task), "settings-" + state_.focus_id);
  }
  EXPECT_EQ(walked, general);
  EXPECT_EQ(state_.focus_id, "sidebar");  // wrapped
  key(Named::Tab, ui::kShift);
  EXPECT_EQ(state_.focus_id, "login");
  // A focus id the page does not hold starts again at the sidebar.
  state_.focus_id = "compress-zip";
  key(Named::Tab);
  EXPECT_EQ(state_.focus_id, "sidebar");
}

TEST_F(SettingsTest, ArrowsOnTheSidebarCycleThePages) {
  // Pages run from 0 to 4, so Up from 0 wraps to 4 and Down from 4 wraps to 0.
  key(Named::ArrowUp);
  EXPECT_EQ(state_.page, 4);
  key(Named::ArrowDown);
  EXPECT_EQ(state_.page, 0);
  key(Named::ArrowDown);
  EXPECT_EQ(state_.page, 1);
  // Elsewhere the arrows do nothing.
  state_.focus_id = "most-used-first";
  key(Named::ArrowDown);
  EXPECT_EQ(state_.page, 1);
}

TEST_F(SettingsTest, SpaceActivatesTheFocusedControl) {
  state_.focus_id = "appearance-dark";
  key(Named::Space);
  EXPECT_EQ(prefs_.appearance, persist::Appearance::Dark);
  // A toggle sends the opposite of what it shows.
  state_.page = 2;
  state_.focus_id = "reveal";
  ASSERT_TRUE(prefs_.reveal_after_convert);
  // The gestures are applied again for this setting too, not just for a changed wheel key.
  EXPECT_TRUE(key(Named::Space).effects.reapply_gestures);
  EXPECT_FALSE(prefs_.reveal_after_convert);
  key(Named::Space);
  EXPECT_TRUE(prefs_.reveal_after_convert);
  // Enter is not an activation key.
  key(Named::Enter);
  EXPECT_TRUE(prefs_.reveal_after_convert);
}

class CaptureTest : public SettingsTest {
 protected:
  // The wheel keys are on page 1. Reporting no modifiers gives the state a known starting point,
  // so that the next report can be read as a press or a release.
  void SetUp() override {
    state_.page = 1;
    modifiers(0);  // the window's first report
  }
  // Sends the start together with the focus on the ring's Change button, as the focused control
  // would.
  void capture(WheelRing ring) { send(focused(fmt_change(ring), msg::StartCapture{static_cast<std::uint8_t>(ring)})); }
  static std::string fmt_change(WheelRing ring) { return "change-" + std::string(ring_title(ring)); }
  // Reads the text the view shows in a ring's key box. A missing or empty box gives "", so the
  // comparison fails instead of the test crashing; shown must outlive box, which points into it.
  std::string key_box(const char* ring) {
    const SettingsView shown = view();
    const auto* box = shown.element.find(std::string("settings-key-") + ring);
    return box && !box->children.empty() ? box->children[0].props.text : "";
  }
};

TEST_F(CaptureTest, AnotherRingsKeySwapsWhenTheCapturedRingHadOne) {
  // Tools holds Ctrl, Convert Shift: Tools takes Shift on its release.
  capture(WheelRing::Tools);
  EXPECT_EQ(key_box("Tools"), "Press a key…");
  // Shift is not taken on the press, because it may be the start of Shift+Tab. It only becomes
  // pending, and the release without a Tab in between accepts it.
  EXPECT_TRUE(modifiers(ui::kShift).task.empty());
  EXPECT_TRUE(state_.shift_pending);
  const SettingsStep released = modifiers(0);
  EXPECT_EQ(prefs_.keys.shift, WheelRing::Tools);
  // On Linux keys.command is the Ctrl slot and keys.control the Alt slot. Tools gives up Ctrl for
  // Shift, so Convert, which had Shift, gets Ctrl and no ring loses its key.
  EXPECT_EQ(prefs_.keys.command, WheelRing::Convert);
  EXPECT_EQ(state_.notice, "Convert now uses Ctrl.");
  EXPECT_FALSE(state_.capture);
  EXPECT_EQ(state_.focus_id, "change-Tools");
  EXPECT_TRUE(released.effects.reapply_gestures);
  EXPECT_EQ(key_box("Tools"), "Shift");
  EXPECT_EQ(key_box("Convert"), "Ctrl");
}

TEST_F(CaptureTest, AnotherRingsKeyIsRefusedWhenTheCapturedRingHadNone) {
  const persist::KeySlots before = prefs_.keys;
  capture(WheelRing::Recipes);
  EXPECT_EQ(key_box("Recipes"), "Press a key…");
  // Recipes has no key to give in return, so taking Alt would leave Actions without one. The press
  // is refused and the capture goes on, ready for another key.
  const SettingsStep step = modifiers(ui::kAlt);
  EXPECT_EQ(prefs_.keys, before);
  EXPECT_EQ(state_.capture, WheelRing::Recipes);
  EXPECT_EQ(state_.notice, "Alt is used by Actions. Change Actions first, or choose another key.");
  EXPECT_FALSE(step.effects.reapply_gestures);
  const SettingsView shown = view();
  const auto* notice = shown.element.find("settings-notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->props.text, *state_.notice);
}

TEST_F(CaptureTest, TheKeyTheRingHoldsEndsTheCaptureUnchanged) {
  const persist::KeySlots before = prefs_.keys;
  capture(WheelRing::Tools);
  // Pressing the ring's own key counts as accepted, so the gestures are applied again although no
  // slot changed.
  EXPECT_TRUE(modifiers(ui::kCtrl).effects.reapply_gestures);
  EXPECT_EQ(prefs_.keys, before);
  EXPECT_FALSE(state_.capture);
  EXPECT_FALSE(state_.notice);
}

TEST_F(CaptureTest, ShiftTabMovesBetweenCancelAndTurnOffWithoutTakingShift) {
  const persist::KeySlots before = prefs_.keys;
  capture(WheelRing::Actions);
  EXPECT_EQ(state_.focus_id, "capture-cancel");
  // The order copies a real keyboard: Shift goes down before the first Tab and up after the last.
  // Each Tab uses Shift for moving, so the release must not assign it; otherwise Actions would
  // swap keys with Convert.
  modifiers(ui::kShift);
  key(Named::Tab, ui::kShift);
  EXPECT_EQ(state_.focus_id, "capture-off");
  key(Named::Tab, ui::kShift);
  EXPECT_EQ(state_.focus_id, "capture-cancel");
  // The third Shift+Tab leaves the focus on "capture-off", which the Space below activates.
  key(Named::Tab, ui::kShift);
  modifiers(0);
  EXPECT_EQ(prefs_.keys, before);
  EXPECT_EQ(state_.capture, WheelRing::Actions);
  // Space on "Turn off" empties the ring's key.
  const SettingsStep off = key(Named::Space);
  EXPECT_FALSE(prefs_.keys.control);
  EXPECT_FALSE(state_.capture);
  EXPECT_EQ(state_.focus_id, "change-Actions");
  EXPECT_TRUE(off.effects.reapply_gestures);
  EXPECT_EQ(key_box("Actions"), "Off");
}

TEST_F(CaptureTest, EscapeEndsWithoutANoticeAndOtherKeysAskForAModifier) {
  const persist::KeySlots before = prefs_.keys;
  capture(WheelRing::Convert);
  // Neither a letter nor the logo key can be a wheel key; both leave the capture running with a
  // hint.
  character("a");
  EXPECT_EQ(state_.notice, "Use Shift, Ctrl or Alt.");
  modifiers(ui::kLogo);
  EXPECT_EQ(state_.notice, "Use Shift, Ctrl or Alt.");
  EXPECT_EQ(state_.capture, WheelRing::Convert);
  const SettingsStep escaped = key(Named::Escape);
  EXPECT_FALSE(state_.capture);
  EXPECT_FALSE(state_.notice);
  EXPECT_EQ(prefs_.keys, before);
  EXPECT_FALSE(escaped.effects.reapply_gestures);
  EXPECT_EQ(state_.focus_id, "change-Convert");
  EXPECT_EQ(focused_widget(escaped.task), "settings-change-Convert");
}

TEST_F(CaptureTest, AfterTheWindowTookTheFocusTheKeyThatStartsACaptureTellsTheModifiers) {
  // Clears the known modifiers even though no capture is running, which undoes the report made in
  // SetUp.
  settings_end_capture(state_);  // the window was focused: nothing known
  state_.focus_id = "change-Recipes";
  // Space arrives with no modifiers held, and that stands in for the missing report. The Ctrl that
  // follows is then seen as a fresh press.
  key(Named::Space);
  ASSERT_EQ(state_.capture, WheelRing::Recipes);
  // Tools holds Ctrl by default and Recipes has no key, so the press would be refused unless the
  // slot is emptied first.
  prefs_.keys.command.reset();
  EXPECT_TRUE(modifiers(ui::kCtrl).effects.reapply_gestures);
  EXPECT_EQ(prefs_.keys.command, WheelRing::Recipes);
}

TEST_F(CaptureTest, EndingTheCaptureFromTheWindowForgetsTheModifiers) {
  capture(WheelRing::Tools);
  modifiers(ui::kShift);
  // The result tells whether a capture was running, so the second call below returns false. The
  // pending Shift is dropped as well, so its later release can't assign a key.
  EXPECT_TRUE(settings_end_capture(state_));
  EXPECT_FALSE(state_.capture);
  EXPECT_FALSE(state_.shift_pending);
  EXPECT_FALSE(state_.previous_modifiers);
  EXPECT_EQ(state_.focus_id, "change-Tools");
  EXPECT_FALSE(settings_end_capture(state_));
}

}  // namespace
}  // namespace quorvanta::desktop::settings
