/*
 * Checks the keyboard focus list of the redaction editor: which controls are in it, in what order,
 * and what some of them do when activated. The first two tests build an EditorState by hand and
 * read the list straight from redact_focus_targets. The others send Tab and Enter through
 * editor_update and read back focused_id. The list follows from the state, so a test changes a
 * flag and compares the whole list again; a control that is added, renamed or moved in the editor
 * has to change here too.
 */
#include <gtest/gtest.h>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_focus.h"
#include "desktop/editor/redact/redact_host.h"
#include "desktop/editor/redaction/redact_message.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using Named = ui::Key::Named;
using Ids = std::vector<std::string>;

Ids ids(const EditorState& state) {
  Ids out;
  for (const FocusRecord& r : redact_focus_targets(state)) out.push_back(r.id);
  return out;
}

// A target without an action and a target that is absent both come back as nullopt, so absence
// also records a test failure. That keeps the brush-size check below from passing on a missing
// control.
std::optional<Message> action_of(const EditorState& state, std::string_view id) {
  for (const FocusRecord& r : redact_focus_targets(state)) {
    if (r.id == id) return r.action ? std::optional<Message>(*r.action) : std::nullopt;
  }
  ADD_FAILURE() << "no target " << id;
  return std::nullopt;
}

// The plain editor on a 200 × 100 picture. The serial 3 ends up in the colour field's id, which is
// why the tests look for crop-3-width.
EditorState plain_state() {
  EditorState s = testing::loaded_state(200, 100);
  s.redact = editor::redact_state_new(false);
  s.widget_serial = 3;
  return s;
}

EditorState clean_state() {
  EditorState s = testing::loaded_state(200, 100);
  s.redact = editor::redact_state_new(true);
  return s;
}

// Builds a scan answer with one box per kind, in the order given. Each box starts 20 after the one
// before and is 10 wide, so three kinds start at 0, 20 and 40 and do not overlap.
RedactScanResult answer(std::initializer_list<RedactSuggestionKind> kinds) {
  RedactScanResult r;
  double x = 0;
  for (RedactSuggestionKind k : kinds) {
    r.suggestions.push_back({"found", 0, x, 0, 10, 10, static_cast<std::uint8_t>(k)});
    x += 20;
  }
  return r;
}

TEST(RedactFocus, PlainOrderFollowsTheState) {
  EditorState s = plain_state();
  s.inputs.push_back(std::filesystem::path("/photos/IMG_2.png"));
  RedactState& m = s.redact->model;
  // One input follows the current one, so skip is listed; nothing is drawn, so clear and save are
  // not.
  EXPECT_EQ(ids(s), (Ids{"redact-canvas", "rectangle", "brush", "solid", "pixelate", "blur", "black", "white",
                         "custom", "scan-faces", "scan-text", "scan-on-open", "names", "all-text", "reset",
                         "zoom-out", "fit", "zoom-in", "skip"}));
  // The open colour field adds crop-3-width, the brush adds brush-size and the drawn box adds
  // clear and save. The scan flag set further down takes the two scan buttons away again.
  m.hex_text = "#000000";
  m.brush = true;
  redact_update(m, DrawFromTo{{10, 10}, {30, 30}}, 200, 100);
  redact_update(m, Release{}, 200, 100);
  m.scan_running = kScanEverything;
  redact_apply_scan(m, answer({RedactSuggestionKind::Qr, RedactSuggestionKind::Face, RedactSuggestionKind::Qr}),
                    false);
  m.scanning = true;
  // Three suggestions make two groups, listed Face before Qr although a Qr came first.
  EXPECT_EQ(ids(s), (Ids{"redact-canvas", "rectangle", "brush", "solid", "pixelate", "blur", "black", "white",
                         "custom", "crop-3-width", "brush-size", "clear", "scan-on-open", "suggest-Face", "suggest-Qr",
                         "suggest-all", "names", "all-text", "reset", "save", "zoom-out", "fit", "zoom-in", "skip"}));
  EXPECT_EQ(action_of(s, "suggest-Qr"), Message(msg::Redact{AddSuggestionGroup{1}}));
  // A switch carries the value it would change to: scan-on-open is on, so its action turns it off,
  // while all-text is off and would be turned on.
  EXPECT_EQ(action_of(s, "scan-on-open"), Message(msg::Redact{SetScanOnOpen{false}}));
  EXPECT_EQ(action_of(s, "all-text"), Message(msg::Redact{SetSuggestAllText{true}}));
  EXPECT_EQ(action_of(s, "fit"), Message(msg::ResetView{}));
  EXPECT_EQ(action_of(s, "brush-size"), std::nullopt);

  m.style = RedactStyle::Blur;
  // Saving leaves the canvas as the only target, although the drawn box and the suggestions are
  // still in the model.
  s.saving = true;
  EXPECT_EQ(ids(s), (Ids{"redact-canvas"}));
  s.saving = false;
  s.preview.reset();
  s.status_text = "The picture could not be read";
  // With no preview and no further input to skip to, close is what remains beside the canvas.
  s.inputs.resize(1);
  EXPECT_EQ(ids(s), (Ids{"redact-canvas", "close"}));
}

TEST(RedactFocus, CleanOrderFollowsTheFoundCategories) {
  EditorState s = clean_state();
  s.inputs.push_back(std::filesystem::path("/photos/IMG_2.png"));
  s.inputs.push_back(std::filesystem::path("/photos/IMG_3.png"));
  RedactState& m = s.redact->model;
  // Email and Face each bring a category switch and Text brings none; Faces is listed before
  // Contacts although Email came first. Unlike in the plain editor, clear is offered here with
  // nothing drawn.
  m.scan_running = kScanEverything;
  redact_apply_scan(m, answer({RedactSuggestionKind::Email, RedactSuggestionKind::Face, RedactSuggestionKind::Text}),
                    false);
  const Ids formats{"format-source", "format-jpg", "format-png", "format-webp", "format-tiff"};
  Ids expected{"redact-canvas", "clean-Faces", "clean-Contacts", "blur", "pixelate", "solid", "rectangle", "brush",
               "clear"};
  expected.insert(expected.end(), formats.begin(), formats.end());
  for (const char* id : {"reset", "save", "clean-all", "skip", "zoom-out", "fit", "zoom-in"}) expected.push_back(id);
  EXPECT_EQ(ids(s), expected);
  // Contacts is category 3 and is on, so activating it asks for off.
  EXPECT_EQ(action_of(s, "clean-Contacts"), Message(msg::Redact{SetCategory{3, false}}));
  EXPECT_EQ(action_of(s, "pixelate"), Message(msg::Redact{SetFaceStyle{RedactStyle::Pixelate}}));
  EXPECT_EQ(action_of(s, "format-webp"), Message(msg::OutputFormatChosen{"webp"}));

  s.current_index = 2;  // the last input: nothing left to clean after it
  const Ids last = ids(s);
  EXPECT_EQ(std::count(last.begin(), last.end(), "clean-all"), 0);
  EXPECT_EQ(std::count(last.begin(), last.end(), "skip"), 1);

  // The unary plus turns each lambda into a plain function pointer; two lambdas have different
  // types and could not share one braced list otherwise.
  for (auto blocked : {+[](EditorState& e) { e.redact->model.scanning = true; },
                       +[](EditorState& e) { e.save_all_remaining = true; }}) {
    // Each case changes its own copy, so the scan flag of the first does not carry over into the
    // second.
    EditorState b = s;
    blocked(b);
    EXPECT_EQ(ids(b), (Ids{"redact-canvas"}));
  }
}

class RedactFocusHost : public testing::HostTest {
 protected:
  RedactFocusHost() { redact_plug_seams(seams); }
  ui::WindowId open(EditorState state) {
    const ui::WindowId window = ui::WindowId::unique();
    editors.emplace(window, std::move(state));
    return window;
  }
  // The field is the text field reported as focused along with the key; when it is left out, the
  // walk has only focused_id to go by.
  EditorTask key(ui::WindowId window, Named named, std::uint32_t modifiers = 0,
                 std::optional<std::string> field = std::nullopt) {
    return editor_update(host, window, msg::KeyWithFocus{std::move(field), ui::Key::of(named), modifiers});
  }
  std::optional<std::string> focused(ui::WindowId window) { return editors.at(window).focused_id; }
};

TEST_F(RedactFocusHost, TabWalksAndWrapsAndStartsOverWhenTheFocusVanished) {
  const ui::WindowId window = open(plain_state());
  // With nothing focused, Shift+Tab enters the list from its end and lands on zoom-in; Tab from
  // there wraps to the canvas.
  const EditorTask task = key(window, Named::Tab, ui::kShift);
  EXPECT_EQ(focused(window), "zoom-in");
  // Storing focused_id is not enough: the returned task must also carry a FocusWidget action for
  // the same id.
  const auto* focus = task.find<ui::Action<Message>::FocusWidget>();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->widget_id, "zoom-in");
  (void)key(window, Named::Tab);
  EXPECT_EQ(focused(window), "redact-canvas");
  (void)key(window, Named::Tab, ui::kShift);
  EXPECT_EQ(focused(window), "zoom-in");

  (void)editor_update(host, window, msg::Redact{DrawFromTo{{10, 10}, {60, 40}}});
  (void)editor_update(host, window, msg::Redact{Release{}});
  // The drawn box made save available, and zoom-out follows it. After ClearAll save is gone, so
  // the same starting id is no longer in the list and Tab goes to the first target.
  editors.at(window).focused_id = "save";
  (void)key(window, Named::Tab);
  EXPECT_EQ(focused(window), "zoom-out");
  editors.at(window).focused_id = "save";
  (void)editor_update(host, window, msg::Redact{ClearAll{}});
  (void)key(window, Named::Tab);
  EXPECT_EQ(focused(window), "redact-canvas");

  // From the open colour field the walk starts at the field.
  editors.at(window).redact->model.hex_text = "#00";
  // The stored focus says reset, whose successor would be zoom-out; arriving at scan-faces shows
  // that the reported field takes precedence.
  editors.at(window).focused_id = "reset";
  (void)key(window, Named::Tab, 0, "crop-3-width");
  EXPECT_EQ(focused(window), "scan-faces");
}

TEST_F(RedactFocusHost, EnterActivatesTheFocusedControlOrSaves) {
  const ui::WindowId window = open(plain_state());
  RedactState& m = editors.at(window).redact->model;
  editors.at(window).focused_id = "names";
  (void)key(window, Named::Enter);
  EXPECT_TRUE(m.hide_names);
  EXPECT_EQ(m.scan_request, kScanText);
  (void)key(window, Named::Enter);
  EXPECT_FALSE(m.hide_names);

  editors.at(window).focused_id = "pixelate";
  (void)key(window, Named::Enter);
  EXPECT_EQ(m.style, RedactStyle::Pixelate);

  // Without an action Enter is the save shortcut: with nothing drawn it
  // answers with the hint and saves nothing.
  for (const char* id : {"redact-canvas", "no-such-control"}) {
    editors.at(window).focused_id = id;
    // Cleared in each round, or the hint left by the canvas round would let the second id pass
    // without an answer of its own.
    editors.at(window).status_text.reset();
    (void)key(window, Named::Enter);
    EXPECT_FALSE(editors.at(window).saving);
    EXPECT_TRUE(editors.at(window).status_text) << id;
  }
}

TEST_F(RedactFocusHost, CleanVariantDuringAScanOnlyFocusesTheCanvas) {
  EditorState state = clean_state();
  state.redact->model.scanning = true;
  const ui::WindowId window = open(std::move(state));
  // A list of one wraps onto itself in both directions; the middle round goes backwards.
  for (int i = 0; i < 3; ++i) {
    (void)key(window, Named::Tab, i == 1 ? std::uint32_t{ui::kShift} : 0u);
    EXPECT_EQ(focused(window), "redact-canvas");
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
