// The settings view as a value tree, by widget id: the pages, their
// controls with their labels and states, and the focus list beside them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "desktop/look/builders.h"
#include "settings_fixture.h"

namespace quorvanta::desktop::settings {
namespace {

using testing::SettingsTest;
using Element = ui::Element<Message>;

// Every text in the subtree, depth first.
void texts(const Element& e, std::vector<std::string>& out) {
  // A toggle carries its label in its own text, so it counts as a text too. An element's own text
  // comes before those of its children, which is the order the exact comparisons below rely on.
  if (e.props.kind == ui::Kind::Text || e.props.kind == ui::Kind::Toggle) out.push_back(e.props.text);
  for (const Element& child : e.children) texts(child, out);
}
// A null element gives an empty list, so a widget that is not in the tree fails a comparison
// instead of crashing the test.
std::vector<std::string> texts_of(const Element* e) {
  std::vector<std::string> out;
  if (e) texts(*e, out);
  return out;
}
// The first text in the subtree, or an empty string when there is none or the element is null. A
// control may thus be a wrapper around its label.
std::string label_of(const Element* e) {
  const auto all = texts_of(e);
  return all.empty() ? "" : all.front();
}
// Looks at the element itself, then at its children depth first, and returns the first hit. It
// works whether the id sits on the control or on a box around it. The pointer belongs to the tree,
// so the view has to stay alive while it is used.
const Element* kind_in(const Element* e, ui::Kind kind) {
  if (e == nullptr) return nullptr;
  if (e->props.kind == kind) return e;
  for (const Element& child : e->children) {
    if (const Element* hit = kind_in(&child, kind)) return hit;
  }
  return nullptr;
}
// Compares whole texts: a part of a longer sentence does not count.
bool holds(const std::vector<std::string>& all, std::string_view text) {
  return std::find(all.begin(), all.end(), text) != all.end();
}
// A styled button's kind as its idle colours show it: selected (1) has the
// soft accent, primary (2) the accent, standard a surface, ghost nothing.
std::string look_of(const Element* control, const look::Theme& theme) {
  // "none" stands for a control without a button or with an unstyled one, so a comparison fails
  // with a readable value.
  const Element* button = kind_in(control, ui::Kind::Button);
  if (button == nullptr || !button->props.button_style) return "none";
  // The style is a function of the button's status, so it is asked for the idle one.
  const ui::ButtonStyle s = button->props.button_style(ui::ButtonStatus::Idle);
  const look::AppPalette p = look::app_theme_palette(theme);
  // The empty background has to be ruled out before the colours are read from it. Any colour other
  // than the two accents counts as "standard".
  if (!s.background) return "ghost";
  if (*s.background == p.accent_soft) return "chosen";
  if (*s.background == p.accent) return "primary";
  return "standard";
}

TEST_F(SettingsTest, EveryPageHasItsTitleDescriptionAndTheFixedIds) {
  const std::vector<std::pair<std::string, std::string>> pages{
      {"General", "How Quorvanta looks and shows progress."},
      {"Gesture", "Choose how wheels open while you drag files."},
      {"Output and naming", "Where wheel results go and how they’re named."},
      {"Formats and engines", "See what’s available on this computer."},
      {"About and licenses", "Version, engines and licenses."}};
  // The view builds one page at a time, so each round sets the page and takes a new view.
  for (std::uint8_t page = 0; page < 5; ++page) {
    state_.page = page;
    const SettingsView v = view();
    ASSERT_NE(v.element.find("settings-sidebar"), nullptr);
    const Element* area = v.element.find("settings-page");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->props.kind, ui::Kind::Scrollable);
    ASSERT_NE(v.element.find("settings-title"), nullptr);
    EXPECT_EQ(v.element.find("settings-title")->props.text, pages[page].first);
    EXPECT_EQ(v.element.find("settings-description")->props.text, pages[page].second);
    // The page name is the last text of its sidebar entry, so whatever is drawn before it does not
    // matter here.
    EXPECT_EQ(texts_of(v.element.find(fmt::format("settings-sidebar-{}", page))).back(), pages[page].first);
    EXPECT_EQ(v.targets.front().id, "sidebar");
  }
}

// One control on one page. The id has no prefix: the tree is searched for "settings-" plus the id,
// the focus list for the id alone.
struct ControlCase {
  std::uint8_t page;
  std::string id;
  std::string label;
  std::string look;  // "on"/"off" for toggles, the button look otherwise
};

TEST_F(SettingsTest, EachControlShowsItsLabelAndState) {
  prefs_.appearance = persist::Appearance::Light;
  prefs_.compress_format = persist::CompressFormat::TarGz;
  prefs_.show_wheels = false;
  prefs_.collision_style = persist::CollisionStyle::ParenNumber;
  prefs_.reveal_after_convert = false;
  prefs_.background_removal_cpu_only = true;
  // The login toggle is drawn from the status in the window's state, not from the stored record
  // like the settings above.
  state_.login_status = jobs::LoginItemStatus::On;
  // How a choice looks depends on its group. An unchosen appearance or mode is "ghost", an
  // unchosen output place or name style is "standard", and the chosen compress format is "primary"
  // instead of "chosen": with TarGz stored, TAR.GZ is primary while ZIP and TAR.ZST are ghost.
  const std::vector<ControlCase> cases{
      {0, "appearance-system", "System", "ghost"},
      {0, "appearance-light", "Light", "chosen"},
      {0, "appearance-dark", "Dark", "ghost"},
      {0, "progress", "Show progress while converting", "on"},
      {0, "login", "Open Quorvanta at login", "on"},
      {1, "wheels", "Show wheels while dragging files", "off"},
      {1, "mode-press", "Press", "chosen"},
      {1, "mode-tap", "Tap", "ghost"},
      {1, "change-Convert", "Change…", "standard"},
      {1, "compress-zip", "ZIP", "ghost"},
      {1, "compress-tar.gz", "TAR.GZ", "primary"},
      {1, "compress-tar.zst", "TAR.ZST", "ghost"},
      {1, "most-used-first", "Put my most-used choices first", "on"},
      {1, "reset-learned-order", "Reset learned order", "ghost"},
      {2, "beside", "Beside the original", "chosen"},
      {2, "folder", "Choose folder…", "standard"},
      {2, "collision-space", "photo 2.jpg", "standard"},
      {2, "collision-paren", "photo (2).jpg", "chosen"},
      {2, "reveal", "Show in Files after converting from a wheel", "off"},
      {3, "background-removal-cpu-only", "Use the processor only for background removal", "on"},
      {4, "check-updates", "Check for Updates…", "standard"},
  };
  // look_of compares colours, so this has to be the theme the view is drawn in. With another one a
  // chosen button would be read as "standard".
  const look::Theme theme = look::app_palette(1, 0);
  for (const ControlCase& c : cases) {
    state_.page = c.page;
    const SettingsView v = view();
    const Element* control = v.element.find("settings-" + c.id);
    ASSERT_NE(control, nullptr) << c.id;
    EXPECT_EQ(label_of(control), c.label) << c.id;
    // A toggle found inside the control decides how the look column is read: as on or off here, as
    // a button look otherwise.
    if (const Element* toggle = kind_in(control, ui::Kind::Toggle)) {
      EXPECT_EQ(toggle->props.checked ? "on" : "off", c.look) << c.id;
    } else {
      EXPECT_EQ(look_of(control, theme), c.look) << c.id;
    }
    // Each control also has to be in the focus list, or the keyboard could not reach it.
    EXPECT_TRUE(std::any_of(v.targets.begin(), v.targets.end(), [&](const FocusTarget& t) { return t.id == c.id; }))
        << c.id;
  }
}

// Sounds work where the session's sound server answered: the switch and the
// previews are live. Until that is known they show the stored value,
// disabled and out of the focus list; where none answered the switch is
// drawn off, as nothing will play. Haptics cannot be felt here: drawn off,
// disabled, whatever was stored.
TEST_F(SettingsTest, FeedbackControlsFollowTheSoundServerAndHapticsAreDrawnOff) {
  // What the view should show for one state of the answer. For example, an empty answer gives a
  // switch that is drawn on but not live, with no line about a missing server.
  struct Case {
    std::optional<bool> sound_available;
    bool live;
    bool drawn_on;
    int no_server_lines;
  };
  const Case cases[] = {{std::nullopt, false, true, 0}, {false, false, false, 1}, {true, true, true, 0}};
  for (const Case& c : cases) {
    // Both settings are stored as on, so a switch drawn off shows the view's own rule and not the
    // stored value.
    prefs_.sound_effects = true;
    prefs_.haptic_feedback = true;
    state_.sound_available = c.sound_available;
    const SettingsView v = view();
    const Element* sound = kind_in(v.element.find("settings-sound-effects"), ui::Kind::Toggle);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->props.checked, c.drawn_on);
    EXPECT_EQ(sound->props.enabled, c.live);
    // A disabled switch also has no handler, so it could not send a message even if a press
    // reached it.
    EXPECT_EQ(static_cast<bool>(sound->on_toggle), c.live);
    const Element* haptic = kind_in(v.element.find("settings-haptic-feedback"), ui::Kind::Toggle);
    ASSERT_NE(haptic, nullptr);
    EXPECT_FALSE(haptic->props.checked);
    EXPECT_FALSE(haptic->props.enabled);
    // The cue counts along with the ids: tick is 0, drop 1, done 2 and failed 3. The order of the
    // list is therefore part of what is checked.
    std::uint8_t cue = 0;
    for (const char* id : {"preview-tick", "preview-drop", "preview-done", "preview-failed"}) {
      const Element* button = kind_in(v.element.find(std::string("settings-") + id), ui::Kind::Button);
      ASSERT_NE(button, nullptr) << id;
      EXPECT_EQ(button->props.enabled, c.live) << id;
      const auto target = std::find_if(v.targets.begin(), v.targets.end(), [&](const FocusTarget& t) { return t.id == id; });
      EXPECT_EQ(target != v.targets.end(), c.live) << id;
      // The target exists in the live case. Its message has to carry the same cue number as the
      // button's place in the list, so the keyboard plays the right sound.
      if (target != v.targets.end()) {
        EXPECT_EQ(target->message, Message(msg::PreviewSound{cue})) << id;
      }
      ++cue;
    }
    EXPECT_EQ(std::any_of(v.targets.begin(), v.targets.end(), [](const FocusTarget& t) { return t.id == "sound-effects"; }),
              c.live);
    for (const FocusTarget& t : v.targets) EXPECT_NE(t.id, "haptic-feedback");
    const auto all = texts_of(&v.element);
    // Once in each of the three cases, as the haptics line does not depend on the sound server.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Not available on Linux yet"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "No sound server answered, so no sounds are played."),
              c.no_server_lines);
  }
}

TEST_F(SettingsTest, WithoutTheGestureObserverTheGesturePageHoldsOnlyTheSentenceAndOrder) {
  wheels_ = false;
  state_.page = 1;
  const SettingsView v = view();
  // Read from the page area alone, so the sidebar's texts cannot satisfy or spoil the checks
  // below.
  const auto all = texts_of(v.element.find("settings-page"));
  EXPECT_TRUE(holds(all, "Wheels while dragging aren’t available in this session. Drop files on the Quorvanta "
                         "window instead."));
  EXPECT_TRUE(holds(all, "Order"));
  EXPECT_FALSE(holds(all, "Keys"));
  EXPECT_FALSE(holds(all, "Compress format"));
  EXPECT_EQ(v.element.find("settings-wheels"), nullptr);
  EXPECT_EQ(v.element.find("settings-key-Convert"), nullptr);
  // The whole list is compared, in order, so a leftover target of a hidden wheel control would
  // fail here too.
  const std::vector<std::string> order{"sidebar", "most-used-first", "reset-learned-order"};
  std::vector<std::string> got;
  for (const FocusTarget& t : v.targets) got.push_back(t.id);
  EXPECT_EQ(got, order);
}

TEST_F(SettingsTest, TheKeyRowsShowTheSlotOrOffAndTheCaptureButtons) {
  state_.page = 1;
  // The slot's name is not the label shown: emptying keys.control turns Actions to "Off" below,
  // while Tools still shows "Ctrl".
  prefs_.keys.control.reset();
  // Capture ring 3 is Recipes. Its box shows the prompt, and Cancel and Turn off take the place of
  // its Change button, while the other rows keep theirs.
  send(msg::StartCapture{3});
  const SettingsView v = view();
  auto box = [&](const char* ring) { return label_of(v.element.find(std::string("settings-key-") + ring)); };
  EXPECT_EQ(box("Convert"), "Shift");
  EXPECT_EQ(box("Tools"), "Ctrl");
  EXPECT_EQ(box("Actions"), "Off");
  EXPECT_EQ(box("Recipes"), "Press a key…");
  EXPECT_EQ(label_of(v.element.find("settings-capture-cancel")), "Cancel");
  EXPECT_EQ(label_of(v.element.find("settings-capture-off")), "Turn off");
  EXPECT_EQ(v.element.find("settings-change-Recipes"), nullptr);
  EXPECT_NE(v.element.find("settings-change-Actions"), nullptr);
  const auto all = texts_of(v.element.find("settings-page"));
  for (const char* text : {"Convert", "Change a file’s format.", "Tools", "Edit and prepare files.", "Actions",
                           "Copy, move and share files.", "Recipes", "Prepare photos for a specific use.",
                           "The wheel opens as soon as you press the key."}) {
    EXPECT_TRUE(holds(all, text)) << text;
  }
}

TEST_F(SettingsTest, AnOutputFolderIsShownWithItsChangeButton) {
  state_.page = 2;
  // With no folder stored, neither the path nor its change button is in the tree.
  EXPECT_EQ(view().element.find("settings-folder-path"), nullptr);
  EXPECT_EQ(view().element.find("settings-folder-change"), nullptr);
  prefs_.output_folder = "/srv/wheel results";
  // Built after the folder was stored, since a view is a value and does not follow later changes
  // to the record.
  const SettingsView v = view();
  EXPECT_EQ(label_of(v.element.find("settings-folder-path")), "/srv/wheel results");
  EXPECT_EQ(label_of(v.element.find("settings-folder-change")), "Change…");
  const look::Theme theme = look::app_palette(1, 0);
  // The stored folder swaps the two looks: without one, "beside" is the chosen button and "folder"
  // the standard one.
  EXPECT_EQ(look_of(v.element.find("settings-folder"), theme), "chosen");
  EXPECT_EQ(look_of(v.element.find("settings-beside"), theme), "standard");
  EXPECT_TRUE(holds(texts_of(&v.element), "If the name exists:"));
}

TEST_F(SettingsTest, TheAboutPageShowsTheVersionTheCreditsAndTheFonts) {
  state_.page = 4;
  // The fields are given as name, license and version text, but the row shows the version text
  // before the license, as the comparison below expects.
  state_.engine_credits = {{"FFmpeg (Debian’s build)", "GPL 2.0 or later", "ffmpeg version 5.1.6"}};
  const SettingsView v = view();
  EXPECT_EQ(label_of(v.element.find("settings-version")), "Version 1.1.0");
  EXPECT_EQ(texts_of(v.element.find("settings-credit-0")),
            (std::vector<std::string>{"FFmpeg (Debian’s build)", "ffmpeg version 5.1.6", "GPL 2.0 or later"}));
  const auto all = texts_of(&v.element);
  for (const char* text : {"Quorvanta", "Engines", "Credits", "Inter", "SIL OFL 1.1", "Lucide icons", "ISC"}) {
    EXPECT_TRUE(holds(all, text)) << text;
  }
  EXPECT_FALSE(holds(all, "Third-party licenses"));
}

TEST_F(SettingsTest, AFamilyMissingAnEngineProgramShowsTheAlertIcon) {
  state_.page = 3;
  // A family with nothing available, 12 entries missing an engine, and the program itself absent.
  // The other family below has 16 available and nothing missing, so the two should get different
  // icons.
  FormatFamilyStatus media;
  media.family = 5;
  media.available = 0;
  media.missing_engine = 12;
  media.engine_program_missing = true;
  media.detail_lines = {"Video and audio need FFmpeg, which isn’t installed."};
  FormatFamilyStatus sheets;
  sheets.family = 2;
  sheets.available = 16;
  // Family 5 stands second in this list, yet its widgets are found under 5: the ids follow the
  // family's number, not its position.
  state_.family_rows = {sheets, media};
  const SettingsView v = view();
  EXPECT_EQ(label_of(v.element.find("settings-family-icon-5")), look::icon_text(78));  // circle-alert
  EXPECT_EQ(label_of(v.element.find("settings-family-icon-2")), look::icon_text(64));  // circle-check
  // The icon is itself a text, so it comes first, followed by the name, the count and the detail
  // line. With available at 0 the count still appears, as "0 available".
  EXPECT_EQ(texts_of(v.element.find("settings-family-5")),
            (std::vector<std::string>{look::icon_text(78), "Video and audio", "0 available",
                                      "Video and audio need FFmpeg, which isn’t installed."}));
}

}  // namespace
}  // namespace quorvanta::desktop::settings
