/*
 * Checks what messages do to the redaction model and which of them the editor lets through. The
 * first group calls redact_update on a bare RedactState and looks at regions, undo and redo
 * entries and scan requests. The key table asks redact_key_shortcut which message a key stands
 * for. The host tests then go through editor_update, where saving, a scan in the clean variant or
 * a missing preview keeps messages from changing the model. Undo counts are compared so often
 * because one editing step has to leave exactly one entry.
 */
#include <gtest/gtest.h>

#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_focus.h"
#include "desktop/editor/redact/redact_host.h"
#include "desktop/editor/redaction/redact_message.h"
#include "desktop/editor/redaction/redact_scan.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using Named = ui::Key::Named;
constexpr std::array<bool, kCategoryCount> kAllOn{true, true, true, true, true, true};

// The size is fixed at 200 × 100, so limits the tests expect, such as a width of 150 for a box
// starting at x 50, come from here.
void send(RedactState& s, const RedactMessage& m) { redact_update(s, m, 200, 100); }

// Release closes the drag, so the next message meets a finished box and not one still in progress.
void draw(RedactState& s, RedactPoint from, RedactPoint to) {
  send(s, DrawFromTo{from, to});
  send(s, Release{});
}

// SetBrush arrives with the drag still open and has to finish it. The start (10, 10) and the last
// point (60, 40) give 50 × 30; the point in between leaves no entry of its own. The single entry
// holds the state from before the press, hence no regions in it.
TEST(RedactMessages, AnyOtherMessageEndsADragWithOneEntry) {
  RedactState s;
  send(s, Press{{10, 10}, 0, HandleKind::None});
  send(s, Drag{{40, 30}});
  send(s, Drag{{60, 40}});
  send(s, SetBrush{true});
  EXPECT_FALSE(s.drag);
  ASSERT_EQ(s.regions.size(), 1u);
  EXPECT_EQ(region_rect(s.regions[0]), (CropRect{10, 10, 50, 30}));
  EXPECT_EQ(s.undo.size(), 1u);
  EXPECT_TRUE(s.undo[0].regions.empty());
}

TEST(RedactMessages, HandleDragFarOutsideIsClampedToTheEdge) {
  RedactState s;
  draw(s, {10, 10}, {20, 20});
  draw(s, {30, 10}, {40, 20});
  draw(s, {50, 10}, {60, 20});
  // Grabs the bottom-right corner of the third box, whose top left is (50, 10). x is held to 200,
  // which gives a width of 150; y goes above the top of the box, so the height stops at 1 and the
  // top stays at 10.
  send(s, Press{{60, 20}, 2, HandleKind::BottomRight});
  EXPECT_EQ(s.selected, 2u);
  send(s, Drag{{5000, -5000}});
  EXPECT_EQ(region_rect(s.regions[2]), (CropRect{50, 10, 150, 1}));
  send(s, Release{});
  // Three drawn boxes and one resize make four entries, however far the resize went.
  EXPECT_EQ(s.undo.size(), 4u);
  // A click and a drawn box through their own messages.
  send(s, ClickAt{{100, 50}});
  // The point (100, 50) lies below the flattened box, so the click adds neither a region nor an
  // entry.
  EXPECT_EQ(s.regions.size(), 3u);
  EXPECT_EQ(s.undo.size(), 4u);
}

TEST(RedactMessages, StyleChangesUndoAndRedoOneByOne) {
  RedactState s;
  draw(s, {10, 10}, {60, 40});
  send(s, SetStyle{RedactStyle::Pixelate});
  send(s, SetStyle{RedactStyle::Blur});
  send(s, SetStyle{RedactStyle::Solid});
  send(s, SetStyle{RedactStyle::Solid});  // no change, no entry
  // One entry for the box and one for each of the three real style changes. The model starts out
  // Solid, so undoing runs back through Blur and Pixelate to Solid.
  ASSERT_EQ(s.undo.size(), 4u);
  const RedactStyle undone[] = {RedactStyle::Blur, RedactStyle::Pixelate, RedactStyle::Solid};
  for (RedactStyle expected : undone) {
    send(s, Undo{});
    EXPECT_EQ(s.style, expected);
  }
  EXPECT_EQ(s.redo.size(), 3u);
  send(s, Redo{});
  EXPECT_EQ(s.style, RedactStyle::Pixelate);
  send(s, Redo{});
  EXPECT_EQ(s.style, RedactStyle::Blur);
  // A new change after an undo drops what could still be redone. At this point there are four
  // entries again: the box, Pixelate, Blur and white.
  send(s, SetColor{core::kParamWhite});
  EXPECT_TRUE(s.redo.empty());
  send(s, Undo{});
  send(s, Undo{});
  send(s, Undo{});
  send(s, Undo{});
  EXPECT_TRUE(s.regions.empty());
  send(s, Undo{});  // nothing left
  // The fifth undo finds no entry and must not push anything onto redo either.
  EXPECT_EQ(s.redo.size(), 4u);
}

TEST(RedactMessages, ColourFieldAndBrushSize) {
  RedactState s;
  send(s, SetColor{{0x12, 0xAB, 0x0F}});
  send(s, EditHex{});
  EXPECT_EQ(s.hex_text, "#12AB0F");
  // Three digits stay in the field as typed but do not count as a colour yet, so the old one is
  // kept. Six digits do, even in lower case and without the #: 00ff80 gives 0, 255 and 128.
  send(s, HexChanged{"#FFF"});
  EXPECT_EQ(s.hex_text, "#FFF");
  EXPECT_EQ(s.color, (core::ParamColor{0x12, 0xAB, 0x0F}));
  send(s, HexChanged{"00ff80"});
  EXPECT_EQ(s.color, (core::ParamColor{0, 255, 128}));
  send(s, SetColor{core::kParamBlack});
  EXPECT_FALSE(s.hex_text);
  // The three entries are the two SetColor messages and the one complete hex text; opening the
  // field and the unfinished text add none. SetColor also closes the field.
  EXPECT_EQ(s.undo.size(), 3u);

  // Sizes are held to the range 4 to 200. The size is a tool setting and not part of the picture's
  // edits, so the undo count stays at 3.
  send(s, SetBrushSize{1});
  EXPECT_EQ(s.brush_size, 4);
  send(s, SetBrushSize{500});
  EXPECT_EQ(s.brush_size, 200);
  EXPECT_EQ(s.undo.size(), 3u);
}

TEST(RedactMessages, SelectionDeleteNudgeAndClear) {
  RedactState s;
  draw(s, {10, 10}, {60, 40});
  draw(s, {100, 10}, {150, 40});
  // There are two regions, so index 7 is out of range and must end with nothing selected; a kept
  // index would point past the list for the next nudge or delete.
  send(s, Select{7});
  EXPECT_FALSE(s.selected);
  send(s, Select{0});
  send(s, Nudge{-10, 5});
  // x goes from 10 to 0, exactly the left edge, and y from 10 to 15; the size is untouched.
  EXPECT_EQ(region_rect(s.regions[0]), (CropRect{0, 15, 50, 30}));
  send(s, DeleteSelected{});
  EXPECT_EQ(s.regions.size(), 1u);
  EXPECT_FALSE(s.selected);
  send(s, ClearAll{});
  EXPECT_TRUE(s.regions.empty());
  // Two boxes, the nudge, the delete and the clear; selecting adds no entry.
  EXPECT_EQ(s.undo.size(), 5u);
}

TEST(RedactMessages, ScanRequests) {
  RedactState s;
  send(s, Scan{kScanFacesAndCodes});
  EXPECT_EQ(s.scan_request, kScanFacesAndCodes);
  // Puts the model in the state of a running scan: the request is emptied and the flag is set. A
  // further Scan is now dropped, whereas the names switch still leaves its request for text.
  s.scan_request = kScanNone;
  s.scanning = true;
  send(s, Scan{kScanEverything});
  EXPECT_EQ(s.scan_request, kScanNone);
  send(s, SetSuggestNames{false});  // still queued behind the running scan
  EXPECT_TRUE(s.hide_names);
  EXPECT_EQ(s.scan_request, kScanText);
  send(s, SetSuggestNames{true});
  EXPECT_FALSE(s.hide_names);
  send(s, SetScanOnOpen{false});
  EXPECT_EQ(s.scan_on_open, false);
  // The flag records that the setting was touched, apart from its value. None of the messages in
  // this test is an undo step.
  EXPECT_TRUE(s.scan_on_open_changed);
  EXPECT_TRUE(s.undo.empty());
}

TEST(RedactMessages, CleanVariantIgnoresTheEditorStyleAndScans) {
  RedactState s = redact_state_new(kAllOn, RedactStyle::Blur);
  // These act in the plain editor. With clean set, redact_update has to leave the style, colour,
  // field, scan request and undo list as they were at the start.
  const RedactMessage ignored[] = {SetStyle{RedactStyle::Blur}, SetColor{core::kParamWhite}, EditHex{},
                                   HexChanged{"#FFFFFF"},        Scan{kScanText},             SetSuggestNames{false},
                                   AddAllSuggestions{}};
  for (const RedactMessage& m : ignored) send(s, m);
  EXPECT_EQ(s.style, RedactStyle::Solid);
  EXPECT_EQ(s.color, core::kParamBlack);
  EXPECT_FALSE(s.hex_text);
  EXPECT_EQ(s.scan_request, kScanNone);
  EXPECT_FALSE(s.hide_names);
  EXPECT_TRUE(s.undo.empty());

  // A drawn box is Solid and is the user's own; ClearAll switches every
  // category off but keeps what was found.
  draw(s, {10, 10}, {60, 40});
  EXPECT_EQ(s.regions[0].style, RedactStyle::Solid);
  // The categories run parallel to the regions, one entry for one box. Both have to grow and empty
  // together, or a box would be read with another one's category.
  EXPECT_EQ(s.clean->region_categories, (std::vector<std::uint8_t>{kDrawnRegion}));
  // Puts in a found item by hand, so that ClearAll has something to keep.
  s.clean->items.push_back(RedactCleanItem{RedactCategory::Faces, s.regions[0]});
  send(s, ClearAll{});
  EXPECT_TRUE(s.regions.empty());
  EXPECT_TRUE(s.clean->region_categories.empty());
  EXPECT_EQ(s.clean->enabled, (std::array<bool, kCategoryCount>{}));
  EXPECT_EQ(s.clean->items.size(), 1u);
  send(s, Undo{});
  EXPECT_EQ(s.regions.size(), 1u);
  // Undo brings back the category switches together with the regions, in one step.
  EXPECT_EQ(s.clean->enabled, kAllOn);
}

TEST(RedactMessages, KeyTable) {
  struct Case {
    const char* name;
    ui::Key key;
    std::uint32_t modifiers;
    std::optional<Message> expected;
  };
  const auto redact = [](RedactMessage m) { return std::optional<Message>(msg::Redact{std::move(m)}); };
  const ui::Key right = ui::Key::of(Named::ArrowRight);
  // A row whose expected value is nullopt is a key the shortcuts leave alone. Ctrl and Super both
  // serve as the command modifier; the tool letters work plain or with Shift, but not with Ctrl or
  // Alt. Arrows nudge by 1, or by 10 with Shift. The zoom factors undo each other, as 1.25 × 0.8
  // is 1.
  const Case cases[] = {
      {"Ctrl+=", ui::Key::character("="), ui::kCtrl, msg::ZoomBy{1.25}},
      {"Ctrl++", ui::Key::character("+"), ui::kCtrl, msg::ZoomBy{1.25}},
      {"Super+-", ui::Key::character("-"), ui::kLogo, msg::ZoomBy{0.8}},
      {"Ctrl+0", ui::Key::character("0"), ui::kCtrl, msg::ResetView{}},
      {"Ctrl+z", ui::Key::character("z"), ui::kCtrl, redact(Undo{})},
      {"Ctrl+Shift+Z", ui::Key::character("Z"), ui::kCtrl | ui::kShift, redact(Redo{})},
      {"r", ui::Key::character("r"), 0, redact(SetBrush{false})},
      {"Shift+b", ui::Key::character("b"), ui::kShift, redact(SetBrush{true})},
      {"Alt+b", ui::Key::character("b"), ui::kAlt, std::nullopt},
      {"Ctrl+b", ui::Key::character("b"), ui::kCtrl, std::nullopt},
      {"=", ui::Key::character("="), 0, std::nullopt},
      {"Enter", ui::Key::of(Named::Enter), ui::kShift, msg::Save{}},
      {"Right", right, 0, redact(Nudge{1, 0})},
      {"Shift+Right", right, ui::kShift, redact(Nudge{10, 0})},
      {"Shift+Up", ui::Key::of(Named::ArrowUp), ui::kShift, redact(Nudge{0, -10})},
      {"Left", ui::Key::of(Named::ArrowLeft), 0, redact(Nudge{-1, 0})},
      {"Down", ui::Key::of(Named::ArrowDown), 0, redact(Nudge{0, 1})},
      {"Backspace", ui::Key::of(Named::Backspace), 0, redact(DeleteSelected{})},
      {"Delete", ui::Key::of(Named::Delete), 0, redact(DeleteSelected{})},
      {"Escape", ui::Key::of(Named::Escape), 0, msg::Close{}},  // with nothing to step back from
      {"Home", ui::Key::of(Named::Home), 0, std::nullopt},
  };
  const RedactState nothing_selected;
  for (const Case& c : cases) EXPECT_EQ(redact_key_shortcut(c.key, c.modifiers, nothing_selected), c.expected) << c.name;
  // Escape steps back from the selection first.
  RedactState selected;
  // The selection needs a region to point at; index 0 is valid once this one is in the list.
  selected.regions.push_back(RedactRegion{});
  selected.selected = 0;
  EXPECT_EQ(redact_key_shortcut(ui::Key::of(Named::Escape), 0, selected), redact(Select{std::nullopt}));
}

// Through the host: what the editor window's messages reach.
class RedactHostTest : public testing::HostTest {
 protected:
  RedactHostTest() { redact_plug_seams(seams); }

  ui::WindowId open(bool clean) {
    EditorState state = testing::loaded_state(200, 100);
    state.redact = editor::redact_state_new(clean);
    const ui::WindowId window = ui::WindowId::unique();
    editors.emplace(window, std::move(state));
    return window;
  }
  EditorTask send(ui::WindowId window, Message m) { return editor_update(host, window, std::move(m)); }
  // Looks the model up anew on each call, so a test reads the current one even after a message has
  // replaced it.
  RedactState& model(ui::WindowId window) { return editors.at(window).redact->model; }
};

TEST_F(RedactHostTest, MessagesReachTheModelUnlessSavingOrTheCleanVariantScans) {
  const ui::WindowId plain = open(false);
  (void)send(plain, msg::Redact{DrawFromTo{{10, 10}, {60, 40}}});
  (void)send(plain, msg::Redact{Release{}});
  EXPECT_EQ(model(plain).regions.size(), 1u);
  // While a save is running the editor turns ClearAll away and the box stays. The same message
  // goes through during a scan, once saving is off.
  editors.at(plain).saving = true;
  (void)send(plain, msg::Redact{ClearAll{}});
  EXPECT_EQ(model(plain).regions.size(), 1u);
  editors.at(plain).saving = false;
  model(plain).scanning = true;  // the plain editor keeps working during a scan
  (void)send(plain, msg::Redact{ClearAll{}});
  EXPECT_TRUE(model(plain).regions.empty());

  const ui::WindowId clean = open(true);
  ASSERT_TRUE(model(clean).clean);
  // The clean variant turns messages away while it scans, so the same draw has no effect until the
  // flag is off again.
  model(clean).scanning = true;
  (void)send(clean, msg::Redact{DrawFromTo{{10, 10}, {60, 40}}});
  EXPECT_TRUE(model(clean).regions.empty());
  model(clean).scanning = false;
  (void)send(clean, msg::Redact{DrawFromTo{{10, 10}, {60, 40}}});
  (void)send(clean, msg::Reset{});
  EXPECT_TRUE(model(clean).regions.empty());
  // The draw was not released, so Reset meets an open drag: one entry is for the box and one for
  // the reset.
  EXPECT_EQ(model(clean).undo.size(), 2u);
}

TEST_F(RedactHostTest, KeysGoThroughTheShortcutsAndTheBrushSizeControl) {
  const ui::WindowId window = open(false);
  (void)send(window, msg::Redact{DrawFromTo{{10, 10}, {60, 40}}});
  (void)send(window, msg::KeyWithFocus{std::nullopt, ui::Key::of(Named::ArrowRight), ui::kShift});
  // The box is selected as soon as it is drawn, so the arrow finds it without a Select and moves
  // it from x 10 to 20.
  EXPECT_EQ(region_rect(model(window).regions[0]), (CropRect{20, 10, 50, 30}));
  (void)send(window, msg::KeyWithFocus{std::nullopt, ui::Key::character("b"), 0});
  EXPECT_TRUE(model(window).brush);
  // With this control focused the arrows change the size and leave the box where it is. The size
  // begins at 24, goes to 25 with Up and down to 23 with two presses of Left.
  editors.at(window).focused_id = "brush-size";
  (void)send(window, msg::KeyWithFocus{std::nullopt, ui::Key::of(Named::ArrowUp), 0});
  EXPECT_EQ(model(window).brush_size, 25);
  (void)send(window, msg::KeyWithFocus{std::nullopt, ui::Key::of(Named::ArrowLeft), 0});
  (void)send(window, msg::KeyWithFocus{std::nullopt, ui::Key::of(Named::ArrowLeft), 0});
  EXPECT_EQ(model(window).brush_size, 23);
  (void)send(window, msg::KeyWithFocus{std::nullopt, ui::Key::of(Named::Escape), 0});
  // Escape gives up the selection left by the draw before it would close the window.
  EXPECT_FALSE(model(window).selected);
}

TEST_F(RedactHostTest, ANewInputKeepsOnlyTheCleanChoices) {
  const ui::WindowId window = open(true);
  editors.at(window).inputs.push_back(std::filesystem::path("/photos/IMG_2.png"));
  // Choices made for the first picture. They must survive the move to the next one, while its
  // regions and undo entries must not.
  model(window).clean->enabled[2] = false;
  model(window).clean->face_style = RedactStyle::Solid;
  (void)send(window, msg::Redact{DrawFromTo{{10, 10}, {60, 40}}});
  editors.at(window).save_all_remaining = true;  // the batch keeps its choices
  (void)send(window, msg::NextInput{});
  // Bound after NextInput, so that it refers to the new picture's model and not to the one before.
  const RedactState& next = model(window);
  EXPECT_TRUE(next.regions.empty());
  EXPECT_TRUE(next.undo.empty());
  EXPECT_FALSE(next.clean->enabled[2]);
  EXPECT_EQ(next.clean->face_style, RedactStyle::Solid);
}

// A picture whose copy the save would refuse for its working memory says so
// when it loads, in the job's own words, and nothing is spent on it: no
// scan, no picture to draw on, no save. One that fits loads and scans.
TEST_F(RedactHostTest, APictureTooLargeToSaveSaysSoWhenItLoads) {
  struct Case {
    std::string_view name;
    EditorOpenKind kind;
    std::uint32_t width, height;
    std::optional<std::string_view> refusal;
  };
  // The limit of 2147483648 bytes is 2 GiB; it reads 2.15 GB because the text counts in powers of
  // ten. The wording is compared in full, so a change to the message has to be made here too.
  constexpr std::string_view kTooLarge =
      "Image too large to edit: 16384 \u00d7 12640 px needs about 3.13 GB of working memory; the limit is 2.15 GB "
      "(2147483648 bytes). Try a smaller image.";
  const Case cases[] = {
      {"redaction", EditorOpenKind::ImageRedaction, 16384, 12640, kTooLarge},
      {"clean for sharing, in every format", EditorOpenKind::CleanForSharing, 16384, 12640, kTooLarge},
      {"redaction within the limit", EditorOpenKind::ImageRedaction, 8000, 6000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without windows, so nothing from the case before can affect the one opened
    // next.
    editors.clear();
    (void)open_editor(host, {std::filesystem::path("/photos/big.png")}, {}, std::nullopt, c.kind);
    const ui::WindowId window = *host.last_opened;
    jobs::EditorPreview loaded;
    // The preview itself is just 64 × 50 pixels of 4 bytes, 12800 in all. The source size set
    // beside it is what differs between refused and accepted pictures, so no huge picture is
    // needed here.
    loaded.picture.width = 64;
    loaded.picture.height = 50;
    loaded.picture.rgba.assign(64 * 50 * 4, 128);
    loaded.picture.source_width = c.width;
    loaded.picture.source_height = c.height;
    loaded.picture.source_layout = core::PixelLayout::Rgb8;
    loaded.record.path = "/photos/big.png";
    loaded.record.format = core::FormatId("png");
    (void)send(window, msg::PreviewLoaded{Shared<PreviewLoadResult>{std::make_shared<const PreviewLoadResult>(loaded)}, 0});
    EditorState& s = editors.at(window);
    // A picture that fits has its scan running as soon as it is loaded; the checks after this
    // branch are for refused ones.
    if (!c.refusal) {
      EXPECT_TRUE(s.preview);
      EXPECT_FALSE(s.status_text);
      EXPECT_TRUE(model(window).scanning);
      continue;
    }
    EXPECT_EQ(s.status_text, std::optional<std::string>(*c.refusal));
    EXPECT_FALSE(s.preview);
    EXPECT_FALSE(model(window).scanning);
    // Stays false, as no automatic scan took place for this picture.
    EXPECT_FALSE(model(window).auto_scan_done);
    (void)send(window, msg::Redact{DrawFromTo{{10, 10}, {60, 40}}});
    // Without a preview there is nothing to draw on, so the message must not leave a region
    // behind.
    EXPECT_TRUE(model(window).regions.empty());
    const EditorTask saved = send(window, msg::Save{});
    EXPECT_FALSE(s.saving);
    // The task handed back holds no Perform action and nothing is tracked, so Save started no
    // work.
    EXPECT_EQ(saved.count<ui::Action<Message>::Perform>(), 0u);
    EXPECT_TRUE(tracked.empty());
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
