/*
 * Builds the whole settings window from the state and the record, without changing either.
 * settings_view picks the page, and a PageBuilder makes its controls while adding the focus
 * targets to the same result, so what is drawn and what the keyboard can reach come from one pass.
 * Clicks on the builder's controls are wrapped in a focus message, while the targets hold the bare
 * message. The widget ids are a contract with settings_update, which focuses and scrolls by the
 * same strings.
 */
#include "desktop/settings/settings_view.h"

#include <fmt/format.h>

#include <array>

#include "desktop/look/builders.h"
#include "desktop/look/settings_item.h"
#include "desktop/settings/family_rows.h"
#include "desktop/settings/settings_toggles.h"
#include "desktop/settings/settings_update.h"

namespace quorvanta::desktop::settings {
namespace {

using Element = ui::Element<Message>;
using ui::FontWeight;
using ui::Length;
using persist::WheelRing;

// QV_VERSION has to be defined as a string when this is compiled; the About page shows it as it
// is.
constexpr std::string_view kVersion = QV_VERSION;
// The switch's own height with room for the 13 px label.
constexpr float kToggleHeight = 22;
constexpr std::string_view kNotOnLinux = "Not available on Linux yet";
constexpr std::string_view kNoSoundServer = "No sound server answered, so no sounds are played.";
constexpr std::string_view kWheelsUnavailable =
    "Wheels while dragging aren’t available in this session. Drop files on the Quorvanta window instead.";

// The icon is the number handed to lucide_icon by the sidebar.
struct PageInfo {
  std::string_view name;
  std::size_t icon;
  std::string_view description;
};
// The position is the page number: the sidebar sends it in SelectPage, page_name looks it up, and
// the switch in settings_view chooses the builder by it. Moving an entry here means moving its
// case there too.
constexpr std::array<PageInfo, kPageCount> kPages = {{
    {"General", 59, "How Quorvanta looks and shows progress."},
    {"Gesture", 60, "Choose how wheels open while you drag files."},
    {"Output and naming", 61, "Where wheel results go and how they’re named."},
    {"Formats and engines", 62, "See what’s available on this computer."},
    {"About and licenses", 63, "Version, engines and licenses."},
}};

// The marks of the format rows: info for a partly or wholly unavailable family, check for a
// complete one, alert for a missing engine program.
constexpr std::size_t kIconInfo = 63, kIconCheck = 64, kIconAlert = 78;

struct Ring {
  WheelRing ring;
  std::string_view description;
};
// The order of the rows on the Gesture page. Only the description is kept here; the title comes
// from ring_title, which settings_update also uses for its notices and focus ids.
constexpr std::array<Ring, 4> kRings = {{
    {WheelRing::Convert, "Change a file’s format."},
    {WheelRing::Tools, "Edit and prepare files."},
    {WheelRing::Actions, "Copy, move and share files."},
    {WheelRing::Recipes, "Prepare photos for a specific use."},
}};

// Indexed by the numeric value of CompressFormat, 0 to 4, the same range that settings_update
// accepts. A new format needs a label here and a wider check there.
constexpr std::array<std::string_view, 5> kCompressLabels = {"ZIP", "7Z", "TAR.GZ", "TAR.XZ", "TAR.ZST"};

// Long texts (errors, engine descriptions) broken at spaces into lines of
// about `columns` characters, so they fit the page at its usual width; a
// narrower window elides what is left.
std::string wrap_lines(std::string_view text, std::size_t columns) {
  std::string out;
  std::size_t line = 0;  // characters on the current line
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    std::size_t length = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes: "é" is two bytes and
    // counts as one. Counting bytes would break lines with accents or curly quotes too early.
    for (const char c : word) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    // The 1 is the space before the word. With 10 columns, "remove the background" keeps "the" on
    // the first line (6 + 1 + 3 = 10) and moves "background" to the next (10 + 1 + 10 = 21). The
    // test for a started line lets a word longer than the limit stand on a line of its own,
    // without an empty line before it.
    if (line > 0 && line + 1 + length > columns) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += length;
    // Steps over the space. After the last word this is one past the end of the text, which ends
    // the loop.
    at = end + 1;
  }
  return out;
}

// The limit for the 12 px help text; other sizes don't go through the wrapping.
constexpr std::size_t kHelpColumns = 72;

// Builds one page's controls and collects their focus targets in order.
class PageBuilder {
 public:
  // Keeps references to the input and the target list, so both must outlive the builder. The
  // palette is looked up once and copied.
  PageBuilder(const SettingsViewInput& input, std::vector<FocusTarget>& targets)
      : in_(input), s_(input.state), p_(look::app_theme_palette(input.theme)), targets_(targets) {}

  // Leaves the text on its own lines as given; long passages go through help instead.
  Element text(std::string value, float size, ui::Color color, FontWeight weight = FontWeight::Regular) const {
    return look::label<Message>(std::move(value), size, weight, color);
  }
  Element help(std::string_view value) const {
    return text(wrap_lines(value, kHelpColumns), 12, p_.text_secondary).width(Length::fill());
  }

  // A switch with its label; disabled: no message and no focus target.
  Element toggle(const std::string& id, std::string label, bool checked, ToggleCallback callback, bool enabled = true) {
    // Stays empty for a disabled toggle, so the control has no message to send.
    std::function<Message(bool)> on_toggle;
    if (enabled) {
      // The keyboard has no new state to report, so the target holds the message for the opposite
      // of what is shown: a toggle drawn on gets callback(false).
      targets_.push_back({id, callback(!checked)});
      // A click also moves the focus to this toggle. The id and the function pointer are copied
      // into the closure, because it runs long after this call has returned.
      on_toggle = [id, callback](bool on) { return focused(id, callback(on)); };
    }
    auto control = ui::toggle<Message>(std::move(label), checked, std::move(on_toggle))
                       .font(ui::Font{"Inter", FontWeight::Regular, 13, 1.3f})
                       .width(Length::fill())
                       .height(Length::fixed(kToggleHeight))
                       .enabled(enabled)
                       .toggle_style([theme = in_.theme](ui::ButtonStatus status, bool on) {
                         return look::style_settings_toggle(theme, status, on);
                       });
    return ring(id, std::move(control), 4);
  }

  // A styled button; kinds 1 to 3 have semibold labels.
  Element button(const std::string& id, std::string label, look::ButtonKind kind, Message message) {
    // Takes a copy of the message before it is moved into the click handler below; the other way
    // round the target would get a moved-from message.
    targets_.push_back({id, message});
    const std::uint8_t weight = kind >= 1 && kind <= 3 ? 1 : 0;
    auto control = look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(label), weight), in_.theme,
                                                   kind, focused_on(id), 1, focused(id, std::move(message)));
    // The button was already told whether it has the focus and draws that itself, so the container
    // adds no second ring and keeps the button's own width.
    return ring(id, std::move(control), 0, false);
  }

  // A row of options 4 px apart; the chosen one is kind 1, the others 5.
  Element choice(std::vector<std::tuple<std::string, std::string, bool, Message>> options) {
    std::vector<Element> buttons;
    for (auto& [id, label, chosen, message] : options) {
      buttons.push_back(button(id, std::move(label), chosen ? 1 : 5, std::move(message)));
    }
    return ui::row<Message>(std::move(buttons)).spacing(4);
  }

  // The label takes the spare width, which pushes the control to the right edge of the card.
  Element labelled(std::string label, Element control) const {
    std::vector<Element> items;
    items.push_back(text(std::move(label), 13, p_.text).width(Length::fill()).align_y(ui::Align::Center));
    items.push_back(std::move(control));
    return ui::row<Message>(std::move(items)).spacing(12).width(Length::fill()).align_y(ui::Align::Center);
  }

  // The title goes inside the card as its first item, so an id set on the section covers the title
  // and the controls together.
  Element section(std::string title, std::vector<Element> controls) const {
    std::vector<Element> items;
    items.push_back(text(std::move(title), 12, p_.text, FontWeight::SemiBold));
    for (Element& c : controls) items.push_back(std::move(c));
    return card(ui::column<Message>(std::move(items)).spacing(12).width(Length::fill()));
  }

  Element card(Element content) const {
    return ui::container<Message>(std::move(content))
        .padding(ui::Padding::all(16))
        .width(Length::fill())
        .style(ui::ContainerStyle{p_.surface, p_.text, ui::Border{p_.border, 1, 12}, std::nullopt});
  }

  // Without a notice this is an empty space that takes no room, but a column would still put its
  // spacing around it. The pages therefore test for a notice before adding the line.
  Element notice_line() const {
    if (!s_.notice) return ui::space<Message>(Length::shrink(), Length::shrink());
    return help(*s_.notice).id("settings-notice");
  }

  // Compares ids without the "settings-" prefix, the form in which the state and the targets hold
  // them.
  bool focused_on(std::string_view id) const { return s_.focus_id == id; }
  const look::AppPalette& palette() const { return p_; }

 private:
  // The control's own container, which takes the keyboard focus and shows
  // the focus ring (buttons draw their own).
  Element ring(const std::string& id, Element control, float padding, bool draw_ring = true) const {
    // The one place where the prefix is added to the id of a toggle or button. settings_focus_task
    // adds the same prefix, and a difference would break focusing and scrolling to the control.
    Element box = ui::container<Message>(std::move(control)).padding(ui::Padding::all(padding)).id("settings-" + id);
    if (!draw_ring) return box;
    // An unfocused control keeps the border style at width 0, so gaining the focus changes only
    // the width of the line.
    const ui::Border border{p_.accent, focused_on(id) ? 2.0f : 0.0f, 8};
    return std::move(box).width(Length::fill()).style(ui::ContainerStyle{std::nullopt, std::nullopt, border, std::nullopt});
  }

  const SettingsViewInput& in_;
  const SettingsWindowState& s_;
  // A copy, because the palette comes from a lookup by theme and not from the input.
  look::AppPalette p_;
  // Filled as toggle and button run, so a page has to build its controls in the order in which
  // they appear. Building one early and placing it later would put its target out of step with the
  // screen.
  std::vector<FocusTarget>& targets_;
};


// Brings together settings with different sources: the theme from the record, the progress switch
// from the shell, and the sound and login controls from what the background tasks have reported.
std::vector<Element> general_page(PageBuilder& b, const SettingsViewInput& in) {
  const SettingsWindowState& s = in.state;
  // The numbers compared below are those that SetAppearance carries and settings_update casts
  // back: 0 System, 1 Light, 2 Dark.
  const auto appearance = static_cast<std::uint8_t>(in.prefs.appearance);
  std::vector<Element> sections;
  {
    std::vector<std::tuple<std::string, std::string, bool, Message>> options;
    options.emplace_back("appearance-system", "System", appearance == 0, msg::SetAppearance{0});
    options.emplace_back("appearance-light", "Light", appearance == 1, msg::SetAppearance{1});
    options.emplace_back("appearance-dark", "Dark", appearance == 2, msg::SetAppearance{2});
    std::vector<Element> items;
    items.push_back(b.labelled("Theme", b.choice(std::move(options))));
    sections.push_back(b.section("Appearance", std::move(items)));
  }
  {
    std::vector<Element> items;
    // Shows the state passed in by the caller, not the value in the record.
    items.push_back(b.toggle("progress", "Show progress while converting", in.show_progress, toggle_show_progress));
    sections.push_back(b.section("Progress", std::move(items)));
  }
  {
    // Sounds play where the session's sound server answers; until that is
    // known the controls show the stored value, disabled; where none answered
    // the switch is drawn off, as no sound will play.
    const bool sound = s.sound_available.value_or(false);
    std::vector<Element> previews;
    // The cue is the position in the list below, from 0 for Tick to 3 for Failed, so reordering
    // the labels changes which number each button sends.
    std::uint8_t cue = 0;
    for (const auto& [id, label] : std::array<std::pair<std::string_view, std::string_view>, 4>{
             {{"preview-tick", "Tick"}, {"preview-drop", "Drop"}, {"preview-done", "Done"}, {"preview-failed", "Failed"}}}) {
      if (sound) {
        previews.push_back(b.button(std::string(id), std::string(label), 4, msg::PreviewSound{cue}));
      } else {
        // Made without the builder's button, which would add a focus target. The widget id stays
        // the same as in the enabled form.
        previews.push_back(look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::string(label), 0),
                                                           in.theme, 4, false, 1, std::nullopt)
                               .id("settings-" + std::string(id)));
      }
      ++cue;
    }
    std::vector<Element> sound_items;
    // An unknown answer counts as yes here but as no for enabling the controls. A stored "on" is
    // thus drawn on and disabled during the check, instead of flashing off first.
    const bool sound_on = in.prefs.sound_effects && s.sound_available.value_or(true);
    sound_items.push_back(b.toggle("sound-effects", "Sound effects", sound_on, toggle_sound_effects, sound));
    sound_items.push_back(ui::row<Message>(std::move(previews)).spacing(8));
    // True only when the answer is a known no; an empty optional doesn't equal false, so the line
    // stays away while the check is still running.
    if (s.sound_available == false) sound_items.push_back(b.help(std::string(kNoSoundServer)));
    std::vector<Element> haptic;
    // Nothing here can be felt: drawn off, whatever was stored.
    haptic.push_back(b.toggle("haptic-feedback", "Haptic feedback", false, toggle_haptic_feedback, false));
    haptic.push_back(b.help(std::string(kNotOnLinux)));
    std::vector<Element> blocks;
    // The nested columns keep a switch close to its help text, 4 px apart, and the two groups 12
    // px from each other.
    blocks.push_back(ui::column<Message>(std::move(sound_items)).spacing(4).width(Length::fill()));
    blocks.push_back(ui::column<Message>(std::move(haptic)).spacing(4).width(Length::fill()));
    std::vector<Element> items;
    items.push_back(ui::column<Message>(std::move(blocks)).spacing(12).width(Length::fill()));
    sections.push_back(b.section("Feedback", std::move(items)));
  }
  {
    std::vector<Element> items;
    // Follows the reported status, not the click, so it flips when the operation has answered.
    // While one runs the switch is disabled and has no focus target.
    items.push_back(b.toggle("login", "Open Quorvanta at login", s.login_status == jobs::LoginItemStatus::On,
                             toggle_launch_at_login, !s.login_busy));
    if (s.login_error) items.push_back(ui::container<Message>(b.help(*s.login_error)).width(Length::fill()).id("settings-login-error"));
    // Its id lets a failure bring the whole card, text and padding, into view.
    sections.push_back(b.section("Startup", std::move(items)).id("settings-startup"));
  }
  return sections;
}

// Used by both forms of the Gesture page, as the learned order doesn't depend on the wheels. It is
// added last in both, which keeps its focus targets last too.
Element order_section(PageBuilder& b, const SettingsViewInput& in) {
  std::vector<Element> items;
  items.push_back(b.toggle("most-used-first", "Put my most-used choices first", in.prefs.most_used_first,
                           toggle_most_used_first));
  items.push_back(b.button("reset-learned-order", "Reset learned order", 5, msg::ResetLearnedOrder{}));
  // Follows a flag in the record that ResetLearnedOrder sets, not the window state, so changing
  // pages doesn't hide the line.
  if (in.prefs.learned_order_cleared) items.push_back(b.help("Learned order cleared.").id("settings-learned-cleared"));
  return b.section("Order", std::move(items));
}

// Returns the slot numbers that slot_name turns into key names, so the order must match
// key_slots_of in settings_update. An empty slot matches no ring, and a ring found in no slot is
// shown as "Off".
std::optional<std::uint8_t> slot_of(const persist::KeySlots& keys, WheelRing ring) {
  if (keys.shift == ring) return 0;
  if (keys.command == ring) return 1;
  if (keys.control == ring) return 2;
  return std::nullopt;
}

// Builds the wheel, key and compress settings only where wheels can be used. Otherwise a short
// explanation and the order section make up the page.
std::vector<Element> gesture_page(PageBuilder& b, const SettingsViewInput& in) {
  const SettingsWindowState& s = in.state;
  const look::AppPalette& p = b.palette();
  std::vector<Element> sections;
  if (!in.wheels_available) {
    std::vector<Element> items;
    // Only without the gesture observer: in an X11 session the wheels work.
    items.push_back(b.text(std::string(kWheelsUnavailable), 13, p.text).id("settings-wheels-unavailable"));
    sections.push_back(b.section("Wheels", std::move(items)));
    sections.push_back(order_section(b, in));
    return sections;
  }
  {
    const bool tap = in.prefs.trigger_mode == persist::TriggerMode::Tap;
    std::vector<std::tuple<std::string, std::string, bool, Message>> options;
    // The numbers are cast to TriggerMode by settings_update: 0 Press, 1 Tap.
    options.emplace_back("mode-press", "Press", !tap, msg::SetTriggerMode{0});
    options.emplace_back("mode-tap", "Tap", tap, msg::SetTriggerMode{1});
    std::vector<Element> items;
    items.push_back(b.toggle("wheels", "Show wheels while dragging files", in.prefs.show_wheels, toggle_show_wheels));
    items.push_back(b.labelled("Open the wheel", b.choice(std::move(options))));
    items.push_back(b.help(tap ? "Press and release the key quickly to open the wheel."
                               : "The wheel opens as soon as you press the key."));
    sections.push_back(b.section("Wheels", std::move(items)));
  }
  {
    std::vector<Element> items;
    // Placed above the rows because it tells how a key choice ended: refused because another ring
    // has the key, or traded with that ring.
    if (s.notice) items.push_back(b.notice_line());
    for (const Ring& r : kRings) {
      const std::string name(ring_title(r.ring));
      // The state holds at most one captured ring, so no more than one row shows the prompt.
      const bool capturing = s.capture == r.ring;
      std::string shown = "Off";
      // The prompt comes before the stored key: a ring that has Shift shows "Press a key…" during
      // its capture, and Shift again if that is cancelled.
      if (capturing) {
        shown = "Press a key…";
      } else if (const auto slot = slot_of(in.prefs.keys, r.ring)) {
        shown = std::string(slot_name(*slot));
      }
      std::vector<Element> words;
      words.push_back(b.text(name, 13, p.text));
      words.push_back(b.text(std::string(r.description), 12, p.text_secondary));
      std::vector<Element> row;
      row.push_back(ui::column<Message>(std::move(words)).spacing(4).width(Length::fill()));
      row.push_back(ui::container<Message>(b.text(shown, 13, p.text))
                        .width(Length::fixed(104))
                        .padding(ui::Padding::symmetric(4, 8))
                        .style(look::style_settings_field(in.theme, capturing))
                        .id("settings-key-" + name));
      // These two take the place of the Change button. settings_update relies on it: StartCapture
      // focuses "capture-cancel", and ending the capture with either button focuses "change-" and
      // the title, which exists again in the next view.
      if (capturing) {
        row.push_back(b.button("capture-cancel", "Cancel", 4, msg::CancelCapture{}));
        row.push_back(b.button("capture-off", "Turn off", 5, msg::TurnKeyOff{}));
      } else {
        // The cast gives the number that StartCapture checks against 3 and casts back to a ring.
        row.push_back(b.button("change-" + name, "Change…", 4,
                               msg::StartCapture{static_cast<std::uint8_t>(r.ring)}));
      }
      items.push_back(ui::row<Message>(std::move(row)).spacing(8).width(Length::fill()).align_y(ui::Align::Center));
    }
    sections.push_back(b.section("Keys", std::move(items)));
  }
  {
    std::vector<Element> buttons;
    const auto current = static_cast<std::uint8_t>(in.prefs.compress_format);
    for (std::uint8_t f = 0; f < kCompressLabels.size(); ++f) {
      // The id is built from the format's stored name and not from its label, so the text on the
      // button can change without changing the id.
      const std::string stored(persist::compress_format_name(static_cast<persist::CompressFormat>(f)));
      buttons.push_back(b.button("compress-" + stored, std::string(kCompressLabels[f]), f == current ? 2 : 5,
                                 msg::SetCompressFormat{f}));
    }
    std::vector<Element> items;
    items.push_back(ui::row<Message>(std::move(buttons)).spacing(4));
    sections.push_back(b.section("Compress format", std::move(items)));
  }
  sections.push_back(order_section(b, in));
  return sections;
}

// Both folder buttons send the same message. With a folder set, pressing "Choose folder…" again
// opens the chooser, and the old folder stays until a new one is picked.
std::vector<Element> output_page(PageBuilder& b, const SettingsViewInput& in) {
  const look::AppPalette& p = b.palette();
  const bool folder = in.prefs.output_folder.has_value();
  std::vector<Element> items;
  {
    std::vector<Element> row;
    row.push_back(b.button("beside", "Beside the original", folder ? 0 : 1, msg::OutputBesideOriginal{}));
    row.push_back(b.button("folder", "Choose folder…", folder ? 1 : 0, msg::ChooseOutputFolder{}));
    items.push_back(ui::row<Message>(std::move(row)).spacing(8));
  }
  // Without a folder there is no path to show, and the Change button has no focus target either.
  if (folder) {
    std::vector<Element> row;
    row.push_back(b.text(*in.prefs.output_folder, 13, p.text).width(Length::fill()).id("settings-folder-path"));
    row.push_back(b.button("folder-change", "Change…", 4, msg::ChooseOutputFolder{}));
    items.push_back(ui::row<Message>(std::move(row)).spacing(8).width(Length::fill()).align_y(ui::Align::Center));
  }
  items.push_back(b.text("If the name exists:", 13, p.text));
  {
    const bool paren = in.prefs.collision_style == persist::CollisionStyle::ParenNumber;
    std::vector<Element> row;
    // The labels are samples of the result for a second "photo.jpg"; 0 stands for the space form
    // and 1 for the parentheses.
    row.push_back(b.button("collision-space", "photo 2.jpg", paren ? 0 : 1, msg::SetCollisionStyle{0}));
    row.push_back(b.button("collision-paren", "photo (2).jpg", paren ? 1 : 0, msg::SetCollisionStyle{1}));
    items.push_back(ui::row<Message>(std::move(row)).spacing(8));
  }
  items.push_back(b.toggle("reveal", fmt::format("{} after converting from a wheel", "Show in Files"),
                           in.prefs.reveal_after_convert, toggle_reveal_after_convert));
  // An error from the folder chooser is shown here.
  if (in.state.notice) items.push_back(b.notice_line());
  std::vector<Element> sections;
  sections.push_back(b.section("Wheel results", std::move(items)));
  return sections;
}

// Draws the family rows as the state holds them; they are recomputed elsewhere, for example by
// settings_apply_engine_option after the toggle below is changed.
std::vector<Element> formats_page(PageBuilder& b, const SettingsViewInput& in) {
  const look::AppPalette& p = b.palette();
  std::vector<Element> rows;
  for (const FormatFamilyStatus& row : in.state.family_rows) {
    // Starts from the check mark and lets the problems override it, the missing program first. A
    // family with 5 available and 1 unavailable gets the info mark; with its engine program
    // missing as well, it gets the alert. One with nothing available gets the info mark even if no
    // other count is set.
    std::size_t icon = kIconCheck;
    ui::Color colour = p.success;
    if (row.engine_program_missing) {
      icon = kIconAlert;
      colour = p.warning;
    } else if (row.missing_engine != 0 || row.unavailable != 0 || row.available == 0) {
      icon = kIconInfo;
      colour = p.text_secondary;
    }
    std::vector<Element> words;
    words.push_back(b.text(std::string(family_name(row.family)), 13, p.text));
    words.push_back(b.text(settings_available_label(row), 12, p.text_secondary));
    for (const std::string& line : row.detail_lines) words.push_back(b.help(line));
    std::vector<Element> line;
    // The ids carry the family's number, so they stay with the family when the rows change places.
    line.push_back(look::lucide_icon<Message>(icon).color(colour).id(fmt::format("settings-family-icon-{}", row.family)));
    line.push_back(ui::column<Message>(std::move(words)).spacing(2).width(Length::fill()));
    rows.push_back(ui::row<Message>(std::move(line)).spacing(10).width(Length::fill()).id(
        fmt::format("settings-family-{}", row.family)));
  }
  std::vector<Element> sections;
  sections.push_back(b.section("Formats", std::move(rows)));
  std::vector<Element> items;
  items.push_back(b.toggle("background-removal-cpu-only", "Use the processor only for background removal",
                           in.prefs.background_removal_cpu_only, toggle_background_removal_cpu_only));
  items.push_back(b.help("Turn this on if removing backgrounds fails or makes the screen flicker. It is slower."));
  sections.push_back(b.section("Background removal", std::move(items)));
  return sections;
}

std::vector<Element> about_page(PageBuilder& b, const SettingsViewInput& in) {
  const look::AppPalette& p = b.palette();
  std::vector<Element> blocks;
  {
    std::vector<Element> items;
    items.push_back(b.text("Quorvanta", 18, p.text, FontWeight::SemiBold));
    items.push_back(b.text(fmt::format("Version {}", kVersion), 13, p.text).id("settings-version"));
    items.push_back(b.button("check-updates", "Check for Updates…", 4, msg::CheckForUpdates{}));
    if (in.state.notice) items.push_back(b.notice_line());
    blocks.push_back(b.card(ui::column<Message>(std::move(items)).spacing(4).width(Length::fill())));
  }
  {
    std::vector<Element> entries;
    // The index is needed for the widget id, which depends on the position in the list.
    for (std::size_t i = 0; i < in.state.engine_credits.size(); ++i) {
      const EngineCredit& credit = in.state.engine_credits[i];
      std::vector<Element> words;
      words.push_back(b.text(credit.title, 13, p.text));
      words.push_back(b.help(credit.display));
      words.push_back(b.help(credit.licence));
      entries.push_back(ui::column<Message>(std::move(words)).spacing(4).width(Length::fill()).id(
          fmt::format("settings-credit-{}", i)));
    }
    blocks.push_back(b.section("Engines", std::move(entries)));
  }
  {
    std::vector<Element> items;
    items.push_back(b.labelled("Inter", b.text("SIL OFL 1.1", 13, p.text_secondary)));
    items.push_back(b.labelled("Lucide icons", b.text("ISC", 13, p.text_secondary)));
    blocks.push_back(b.section("Credits", std::move(items)));
  }
  return blocks;
}

// The whole sidebar is one focus target, added by settings_view, so its entries add none of their
// own. They send SelectPage without a focus wrapper because that message puts the focus on the
// sidebar itself.
Element sidebar(const SettingsViewInput& in) {
  const SettingsWindowState& s = in.state;
  const look::AppPalette p = look::app_theme_palette(in.theme);
  // This id is set by SelectPage and is also the first entry in the target list; all three must
  // stay the same string.
  const bool focused = s.focus_id == "sidebar";
  std::vector<Element> entries;
  for (std::uint8_t i = 0; i < kPageCount; ++i) {
    const bool selected = s.page == i;
    std::vector<Element> content;
    content.push_back(look::lucide_icon<Message>(kPages[i].icon).font(ui::Font{"lucide", FontWeight::Regular, 16, 1.3f}));
    content.push_back(look::label<Message>(std::string(kPages[i].name), 13, FontWeight::Medium, selected ? p.accent : p.text));
    auto inner = ui::container<Message>(ui::row<Message>(std::move(content)).spacing(8).align_y(ui::Align::Center))
                     .padding(ui::Padding{0, 10, 0, 10})
                     .align_y(ui::Align::Center)
                     .height(Length::fill());
    entries.push_back(ui::button<Message>(std::move(inner), Message(msg::SelectPage{i}))
                          .width(Length::fill())
                          .height(Length::fixed(34))
                          .button_style([theme = in.theme, selected, active = selected && focused](ui::ButtonStatus st) {
                            return look::style_settings_item(theme, st, selected, active);
                          })
                          .id(fmt::format("settings-sidebar-{}", i)));
  }
  return ui::container<Message>(ui::column<Message>(std::move(entries)).spacing(8).width(Length::fill()))
      .padding(ui::Padding::all(12))
      .width(Length::fixed(220))
      .height(Length::fill())
      .style(ui::ContainerStyle{p.surface_muted, p.text, ui::Border{p.border, 0, 0}, std::nullopt})
      .id("settings-sidebar");
}

}  // namespace

// An unknown page gives an empty view, so callers can pass a number they haven't checked.
std::string_view page_name(std::uint8_t page) { return page < kPageCount ? kPages[page].name : std::string_view{}; }

SettingsView settings_view(const SettingsViewInput& in) {
  SettingsView out;
  // The sidebar comes before the page's controls and has no message of its own. It must be added
  // before the page is built, as the builder appends to the same list.
  out.targets.push_back({"sidebar", std::nullopt});
  PageBuilder b(in, out.targets);
  // An out-of-range page is drawn as General, which also keeps the kPages lookups below within
  // bounds.
  const std::uint8_t page = in.state.page < kPageCount ? in.state.page : 0;
  std::vector<Element> sections;
  switch (page) {
    case 0: sections = general_page(b, in); break;
    case 1: sections = gesture_page(b, in); break;
    case 2: sections = output_page(b, in); break;
    case 3: sections = formats_page(b, in); break;
    // Page 4, About, lands here; larger numbers were already turned into 0 above.
    default: sections = about_page(b, in); break;
  }
  const look::AppPalette& p = b.palette();
  std::vector<Element> column;
  column.push_back(b.text(std::string(kPages[page].name), 22, p.text, FontWeight::SemiBold).id("settings-title"));
  column.push_back(b.text(std::string(kPages[page].description), 13, p.text_secondary).id("settings-description"));
  column.push_back(ui::column<Message>(std::move(sections)).spacing(16).width(Length::fill()));
  auto area = ui::container<Message>(ui::column<Message>(std::move(column)).spacing(8).width(Length::fill()))
                  .padding(ui::Padding::all(32))
                  .width(Length::fill());
  std::vector<Element> window;
  window.push_back(sidebar(in));
  // SelectPage scrolls to the top by this id, so a new page doesn't open at the old page's
  // position. The sidebar is outside the area and stays in place.
  window.push_back(look::ui_scroll_area<Message>(std::move(area), "settings-page"));
  out.element = ui::container<Message>(ui::row<Message>(std::move(window)).width(Length::fill()).height(Length::fill()))
                    .width(Length::fill())
                    .height(Length::fill())
                    .style(ui::ContainerStyle{p.background, p.text, {}, std::nullopt});
  return out;
}

}  // namespace quorvanta::desktop::settings
