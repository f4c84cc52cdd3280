// The annotation window's content built from states and read by widget id
// and text, the in-place text entry's place and look, and the keyboard:
// focus order, Tab, Enter, Escape and the magnifier and zoom keys.
#include <gtest/gtest.h>

#include "desktop/app/boot.h"
#include "desktop/editor/annotate/annotate.h"
#include "desktop/editor/annotate/annotate_focus.h"
#include "desktop/editor/annotate/annotate_view.h"
#include "engines/imagetools/annotate_render.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace am = annotate_msg;
using Named = ui::Key::Named;

// Shared by view() and the canvas model, so expected colours and built widgets come from the same
// theme.
const look::Theme kLight = look::app_palette(1, 0);

// A loaded picture with a fresh annotation state: no items, no selection, no open edit. Tests
// change the returned copy and build the view again, since a view is a snapshot of the state it
// was given.
EditorState annotating(std::uint32_t width = 1000, std::uint32_t height = 800) {
  EditorState state = testing::loaded_state(width, height);
  state.source_name = "photo.png";
  state.annotate = AnnotateState{};
  state.viewport_size = {1000, 800};
  return state;
}

AnnotationItem text_item(AnnotationPoint at, std::string text) {
  AnnotationItem item;
  item.kind = AnnotationKind::Text;
  item.geometry = geometry::Text{at, std::move(text)};
  return item;
}

AnnotationItem box_item(AnnotationKind kind) {
  AnnotationItem item;
  item.kind = kind;
  item.geometry = geometry::Box{{10, 10, 50, 50}};
  return item;
}

// Every text shown anywhere in the tree.
void texts_of(const EditorElement& e, std::vector<std::string>& out) {
  // Collects the labels of texts and checkboxes alone; placeholders and typed values are checked
  // through their own properties.
  if (e.props.kind == ui::Kind::Text || e.props.kind == ui::Kind::Checkbox) out.push_back(e.props.text);
  // Visits a parent before its children and the children in order, so the first entry is the first
  // text in the tree.
  for (const EditorElement& child : e.children) texts_of(child, out);
}

// Matches a whole label, so "1 item" is not found inside "1 items" and "TEXT" not inside a longer
// heading.
bool shows(const EditorElement& e, std::string_view text) {
  std::vector<std::string> all;
  texts_of(e, all);
  return std::find(all.begin(), all.end(), text) != all.end();
}

std::string text_under(const EditorElement& root, std::string_view id) {
  const EditorElement* e = root.find(id);
  // The marker keeps an absent widget apart from one that is there without text, which gives an
  // empty string.
  if (!e) return "<missing>";
  std::vector<std::string> all;
  texts_of(*e, all);
  return all.empty() ? std::string() : all.front();
}

EditorElement view(const EditorState& s, int width = 1400) { return annotate_view(s, kLight, {width, 900}); }

class AnnotateView : public ui::testing::QtTest {
 protected:
  // This static function hides the base class's, so the base has to be called by name, and first,
  // before the fonts are registered.
  static void SetUpTestSuite() {
    ui::testing::QtTest::SetUpTestSuite();
    app::register_embedded_fonts();
  }
};

TEST_F(AnnotateView, TitleGivesUpTheNameWhenNoRoomIsLeft) {
  EditorState s = annotating();
  EXPECT_EQ(text_under(view(s), "annotate-title"), "Annotate \u00B7 photo.png");
  // At 400 px the file name is given up, while the word and its separator stay.
  EXPECT_EQ(text_under(view(s, 400), "annotate-title"), "Annotate \u00B7 ");
}

TEST_F(AnnotateView, BatchShowsItsPlaceAndSkip) {
  EditorState s = annotating();
  EXPECT_EQ(view(s).find("skip"), nullptr);
  EXPECT_EQ(view(s).find("annotate-batch"), nullptr);
  // The loaded state already holds one input, so this second one turns it into a batch and gives
  // "1 of 2".
  s.inputs.push_back(std::filesystem::path("/photos/IMG_2.png"));
  const EditorElement v = view(s);
  EXPECT_EQ(text_under(v, "annotate-batch"), "1 of 2");
  ASSERT_NE(v.find("skip"), nullptr);
  EXPECT_TRUE(v.find("skip")->on_press);
}

TEST_F(AnnotateView, InspectorSectionsFollowTheKind) {
  struct Case {
    AnnotationKind kind;
    std::vector<std::string_view> shown, hidden;
  };
  const std::vector<Case> cases = {
      {AnnotationKind::Highlight, {"COLOR", "ITEMS"}, {"WIDTH", "FILL", "TEXT", "MAGNIFIER"}},
      {AnnotationKind::Rectangle, {"COLOR", "WIDTH", "FILL", "ITEMS"}, {"TEXT", "MAGNIFIER"}},
      {AnnotationKind::Text, {"COLOR", "TEXT", "Background", "ITEMS"}, {"WIDTH", "FILL", "MAGNIFIER"}},
      {AnnotationKind::Number, {"TEXT"}, {"WIDTH", "Background"}},
      {AnnotationKind::Magnifier, {"WIDTH", "MAGNIFIER"}, {"FILL", "TEXT"}},
  };
  for (const Case& c : cases) {
    EditorState s = annotating();
    // Nothing is selected, so the inspector takes its sections from the tool. That lets one state
    // stand for each kind without drawing an item.
    s.annotate->tool = c.kind;
    const EditorElement v = view(s);
    for (std::string_view t : c.shown) EXPECT_TRUE(shows(v, t)) << t << " for " << static_cast<int>(c.kind);
    for (std::string_view t : c.hidden) EXPECT_FALSE(shows(v, t)) << t << " for " << static_cast<int>(c.kind);
    // The heading texts could match by chance elsewhere, so the checkbox itself is also looked up
    // by id.
    EXPECT_EQ(v.find("background") != nullptr, c.kind == AnnotationKind::Text);
  }
  // A selection outside the list follows the current tool.
  EditorState s = annotating();
  s.annotate->tool = AnnotationKind::Highlight;
  // The list is empty, so index 3 points at nothing. The view must not read that item; it falls
  // back to Highlight, which has no WIDTH section.
  s.annotate->selection = 3;
  EXPECT_FALSE(shows(view(s), "WIDTH"));
}

TEST_F(AnnotateView, MagnificationLabelAndClampedSlider) {
  EditorState s = annotating();
  s.annotate->tool = AnnotationKind::Magnifier;
  // Above the slider's range on purpose: the label reports the stored 5.0, while the slider's
  // handle is held at its end, 4.0.
  s.annotate->style.magnification = 5.0;
  const EditorElement v = view(s);
  EXPECT_TRUE(shows(v, "5.0\u00D7"));
  const EditorElement* slider = v.find("magnifier-zoom");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->props.value, 4.0);
  // The slider still sends while saving.
  s.saving = true;
  const EditorElement busy = view(s);
  ASSERT_TRUE(busy.find("magnifier-zoom")->on_change);
  // A control's message comes wrapped with its id, so the receiver knows which control sent it.
  // The inner message here is a new object, so the comparison has to go by content and not by
  // pointer.
  EXPECT_EQ(busy.find("magnifier-zoom")->on_change(2.5),
            Message(msg::FieldSubmitted{"magnifier-zoom", std::make_shared<const Message>(
                                                               msg::Annotate{AnnotateMessage{am::SetMagnification{2.5}}})}));
}

TEST_F(AnnotateView, ZoomLabel) {
  EditorState s = annotating();
  EXPECT_EQ(text_under(view(s), "fit"), "Fit");
  // 1.5625 is 156.25 percent, shown without decimals. With no transform at all the label is "Fit"
  // instead of a number.
  s.view_transform = ViewTransform{1.5625, 0, 0};
  EXPECT_EQ(text_under(view(s), "fit"), "156%");
}

TEST_F(AnnotateView, CountsHintsAndSave) {
  EditorState s = annotating();
  EditorElement v = view(s);
  EXPECT_TRUE(shows(v, "0 items"));
  EXPECT_TRUE(shows(v, "Pick a tool and draw on the picture."));
  // A control is disabled by having no handler. With no items there is nothing to clear or to
  // save.
  EXPECT_FALSE(v.find("clear")->on_press);
  EXPECT_FALSE(v.find("save")->on_press);
  EXPECT_EQ(text_under(v, "annotate-hint"), "Pick a tool, then drag on the picture. V selects; Delete removes.");

  s.annotate->items.push_back(box_item(AnnotationKind::Rectangle));
  // With the canvas focused the hint changes from the general advice to the list of shortcut keys.
  s.focused_id = "annotate-canvas";
  v = view(s);
  EXPECT_TRUE(shows(v, "1 item"));
  EXPECT_FALSE(shows(v, "Pick a tool and draw on the picture."));
  EXPECT_TRUE(v.find("clear")->on_press);
  EXPECT_EQ(v.find("save")->on_press, Message(msg::FieldSubmitted{"save", std::make_shared<const Message>(msg::Save{})}));
  EXPECT_EQ(text_under(v, "annotate-hint"), "V select \u00B7 A arrow \u00B7 R rectangle \u00B7 T text \u00B7 N number \u00B7 Ctrl+Z undo");

  s.annotate->items.push_back(text_item({100, 100}, "Hi"));
  // The edit refers to its item by index, here the text just pushed at 1.
  s.annotate->text_edit = AnnotateTextEdit{{}, 1};
  EXPECT_EQ(text_under(view(s), "annotate-hint"), "Ctrl+Enter finishes text \u00B7 Esc cancels an empty item");
  s.annotate->items.resize(200, box_item(AnnotationKind::Rectangle));
  // Index 1 has to remain a text because the edit is still open on it. The limit hint therefore
  // wins over the typing hint.
  s.annotate->items[1] = text_item({100, 100}, "Hi");
  EXPECT_EQ(text_under(view(s), "annotate-hint"), "Up to 200 annotations per image.");
}

TEST_F(AnnotateView, SavingShowsTheSpinnerAndDisablesControls) {
  EditorState s = annotating();
  s.annotate->items.push_back(box_item(AnnotationKind::Rectangle));
  s.inputs.push_back(std::filesystem::path("/photos/IMG_2.png"));
  s.saving = true;
  const EditorElement v = view(s);
  const EditorElement* save = v.find("save");
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(shows(*save, "Saving annotated copy\u2026"));
  // The lambda calls itself, which needs a named std::function captured by reference; it searches
  // the button's subtree, where a canvas can only be part of the button.
  std::function<bool(const EditorElement&)> has_canvas = [&](const EditorElement& e) {
    if (e.props.kind == ui::Kind::Canvas) return true;
    return std::any_of(e.children.begin(), e.children.end(), has_canvas);
  };
  EXPECT_TRUE(has_canvas(*save)) << "the spinner";
  EXPECT_FALSE(save->on_press);
  // Drawn in its active colours, not the disabled ones.
  EXPECT_EQ(save->props.button_style(ui::ButtonStatus::Disabled),
            look::style_button_colors(kLight, ui::ButtonStatus::Idle, 2, false));
  // The controls stay in the tree, so the layout keeps its shape; they just lose their handlers.
  // The second input pushed above is what makes "skip" exist.
  for (std::string_view id : {"skip", "Arrow", "color-0", "clear", "reset", "zoom-in"}) {
    ASSERT_NE(v.find(id), nullptr) << id;
    EXPECT_FALSE(v.find(id)->on_press) << id;
  }
}

TEST_F(AnnotateView, LoadingAndFailedPlaceholders) {
  EditorState s = annotating();
  // Without a picture the status text decides: none means still loading, and a text means that
  // loading failed.
  s.preview.reset();
  EXPECT_TRUE(shows(view(s), "Loading image\u2026"));
  EXPECT_EQ(view(s).find("annotate-canvas"), nullptr);
  s.status_text = "Couldn\u2019t read photo.png";
  const EditorElement failed = view(s);
  EXPECT_TRUE(shows(failed, "Can\u2019t preview this image"));
  EXPECT_EQ(text_under(failed, "annotate-error"), "Couldn\u2019t read photo.png");
  // This Close button belongs to the failure placeholder.
  EXPECT_EQ(failed.find("close")->on_press,
            Message(msg::FieldSubmitted{"close", std::make_shared<const Message>(msg::Close{})}));
}

TEST_F(AnnotateView, OutputLineDropsOnlyTheBesideWords) {
  EditorState s = annotating();
  s.output_name_label = "photo annotated.png beside the original";
  EXPECT_EQ(text_under(view(s), "annotate-output"), "photo annotated.png");
  // Dropping the words here would leave an empty line, so a label made of nothing else is kept as
  // it is.
  s.output_name_label = " beside the original";
  EXPECT_EQ(text_under(view(s), "annotate-output"), " beside the original");
}

// ---- the text entry ----

TEST_F(AnnotateView, TextEntryFollowsTheItemAndTheEdges) {
  EditorState s = annotating();
  // Scale 1 with no offset makes canvas coordinates equal to picture coordinates, so the expected
  // places can be read from the item's position.
  s.view_transform = ViewTransform{1, 0, 0};
  const double size = 40;  // medium text on a 1000 px picture, at scale 1
  const double g = annotation_baseline_ratio();
  struct Case {
    AnnotationPoint at;
    std::string text;
    double left, top, width;
  };
  // An empty entry is as wide as its placeholder, so that "Type here" isn't cut off.
  const double placeholder = engines::imagetools::annotation_text_width("Type here", size);
  // The width is the measured text plus 16, and the top is one text height below the item's y less
  // the baseline share. At x 990 the entry moves left to 960 and shrinks to 32, ending 8 short of
  // the 1000 px edge. At y 790 the top is held at 800 - 40 - 12 = 748. The last case has two
  // lines.
  const std::vector<Case> cases = {
      {{100, 100}, "", 100, 100 + size - g * size, placeholder + 16},
      {{990, 100}, "", 960, 100 + size - g * size, 32},
      {{100, 790}, "", 100, 800 - size - 12, placeholder + 16},
      {{100, 100}, "a\nb", 100, 100 + size - g * size,
       engines::imagetools::annotation_text_width("a\nb", size) + 16},
  };
  for (const Case& c : cases) {
    s.annotate->items = {text_item(c.at, c.text)};
    s.annotate->text_edit = AnnotateTextEdit{{}, 0};
    const auto place = annotate_text_entry_place(annotate_canvas_model(s, kLight), 1000, 800);
    ASSERT_TRUE(place);
    EXPECT_NEAR(place->left, c.left, 1e-9) << c.at.x << "," << c.at.y;
    EXPECT_NEAR(place->top, c.top, 1e-9) << c.at.x << "," << c.at.y;
    // Narrow text never takes the entry below 32, which would leave no room to type.
    EXPECT_NEAR(place->width, std::max(c.width, 32.0), 1e-9) << c.at.x << "," << c.at.y;
  }
}

TEST_F(AnnotateView, TextEntryShowsThePlateAndTheColour) {
  EditorState s = annotating();
  struct Case {
    AnnotationColor color;
    bool plate;
    ui::Color background;
  };
  // The plate contrasts with the text: black letters get a white plate and red ones a black plate,
  // both at 0.7 opacity. With the plate off, the background is fully transparent.
  for (const Case c : {Case{{0, 0, 0}, true, ui::Color{1, 1, 1, 0.7f}}, Case{{0xFF, 0x3B, 0x30}, true, ui::Color{0, 0, 0, 0.7f}},
                       Case{{0xFF, 0x3B, 0x30}, false, ui::Color{0, 0, 0, 0}}}) {
    AnnotationItem item = text_item({100, 100}, "");
    item.style.color = c.color;
    item.style.text_background = c.plate;
    s.annotate->items = {item};
    s.annotate->text_edit = AnnotateTextEdit{{}, 0};
    const EditorElement v = view(s);
    const EditorElement* entry = v.find("annotate-text");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->props.placeholder, "Type here");
    EXPECT_EQ(entry->props.container.background, c.background);
    EXPECT_EQ(entry->props.text_color, ui::Color::rgb8(c.color.red, c.color.green, c.color.blue));
    // Input and submit go out as annotation messages directly, without the wrapper with the
    // control's id that buttons use.
    EXPECT_EQ(entry->on_input("Hi"), Message(msg::Annotate{AnnotateMessage{am::TextChanged{"Hi"}}}));
    EXPECT_EQ(entry->on_submit, Message(msg::Annotate{AnnotateMessage{am::FinishText{}}}));
  }
  s.annotate->text_edit.reset();
  EXPECT_EQ(view(s).find("annotate-text"), nullptr);
}

// ---- keys ----

using AnnotateKeys = AnnotateView;

// Calls the key handler as the window would. It may move s.focused_id and it returns the message
// to send, but it doesn't apply that message; field names the focused text field, if there is one.
std::optional<Message> key(EditorState& s, ui::Key k, std::uint32_t modifiers = 0,
                           std::optional<std::string> field = std::nullopt) {
  return annotate_key_press(s, k, modifiers, field);
}
const ui::Key kTab = ui::Key::of(Named::Tab);
const ui::Key kEnter = ui::Key::of(Named::Enter);

TEST_F(AnnotateKeys, TabWalksAFreshEditorAndWraps) {
  EditorState s = annotating();
  std::vector<std::string> visited;
  // There are 27 stops, so the 28th press shows the wrap back to the canvas.
  for (int i = 0; i < 28; ++i) {
    // Tab changes the focus in the state and sends nothing.
    EXPECT_FALSE(key(s, kTab));
    visited.push_back(s.focused_id.value_or(""));
  }
  // "clear" and "save" are missing because an empty editor gives them nothing to do, and no fill
  // choices appear with the Select tool.
  const std::vector<std::string> expected = {
      "annotate-canvas", "Select", "Arrow", "Line", "Rectangle", "Ellipse", "Highlight", "Text", "Number",
      "Magnifier", "color-0", "color-1", "color-2", "color-3", "color-4", "color-5", "color-6", "color-7",
      "custom", "width-Thin", "width-Medium", "width-Thick", "zoom-out", "fit", "zoom-in", "reset", "close",
      "annotate-canvas"};
  EXPECT_EQ(visited, expected);
}

TEST_F(AnnotateKeys, ShiftTabFromNothingLandsOnTheLast) {
  EditorState s = annotating();
  // With no focus, going backwards starts from the end of the order, which is "close" for a single
  // picture and "skip" in a batch.
  key(s, kTab, ui::kShift);
  EXPECT_EQ(s.focused_id, "close");
  s.focused_id.reset();
  s.inputs.push_back(std::filesystem::path("/photos/IMG_2.png"));
  key(s, kTab, ui::kShift);
  EXPECT_EQ(s.focused_id, "skip");
  // While saving only the canvas is left.
  s.saving = true;
  // The focus is still on "skip", which saving has taken out of the order, so Tab starts again at
  // the canvas and then stays there.
  key(s, kTab);
  EXPECT_EQ(s.focused_id, "annotate-canvas");
  key(s, kTab);
  EXPECT_EQ(s.focused_id, "annotate-canvas");
}

TEST_F(AnnotateKeys, MagnifierArrowsStepByATenth) {
  EditorState s = annotating();
  AnnotationItem loupe;
  loupe.kind = AnnotationKind::Magnifier;
  loupe.geometry = geometry::Loupe{20, {100, 100}, {0, 0, 10, 10}};
  s.annotate->items = {loupe};
  s.annotate->selection = 0;
  s.focused_id = "magnifier-zoom";
  auto magnification = [](const std::optional<Message>& m) {
    return std::get<am::SetMagnification>(std::get<msg::Annotate>(m->value).message.value).value;
  };
  // The message isn't applied, so both keys start from the default 2.0 and give 2.1 and 1.9.
  EXPECT_NEAR(magnification(key(s, ui::Key::of(Named::ArrowUp))), 2.1, 1e-12);
  EXPECT_NEAR(magnification(key(s, ui::Key::of(Named::ArrowLeft))), 1.9, 1e-12);
  s.annotate->items[0].style.magnification = 4.0;
  // The key handler doesn't limit the value: 4.1 goes out, and the model clamps it to 4 when it
  // handles SetMagnification.
  EXPECT_NEAR(magnification(key(s, ui::Key::of(Named::ArrowRight))), 4.1, 1e-12);
}

TEST_F(AnnotateKeys, TextFieldsKeepTheirKeys) {
  EditorState s = annotating();
  const Message finish = msg::Annotate{AnnotateMessage{am::FinishText{}}};
  const Message cancel = msg::Annotate{AnnotateMessage{am::Cancel{}}};
  EXPECT_EQ(key(s, kEnter, ui::kCtrl, "annotate-text"), finish);
  // Plain Enter is left to the entry, where text can have several lines; it takes Ctrl to finish
  // the text.
  EXPECT_FALSE(key(s, kEnter, 0, "annotate-text"));
  EXPECT_FALSE(key(s, ui::Key::character("a"), 0, "annotate-text"));
  EXPECT_EQ(key(s, ui::Key::of(Named::Escape), 0, "annotate-text"), cancel);
  // Escape is taken from both fields, but Ctrl+Enter has a meaning in the text entry alone.
  EXPECT_EQ(key(s, ui::Key::of(Named::Escape), 0, "annotate-color"), cancel);
  EXPECT_FALSE(key(s, kEnter, ui::kCtrl, "annotate-color"));
}

TEST_F(AnnotateKeys, EnterOnATargetSendsWhatItsControlSends) {
  // Each target's Enter message is the one its control sends when pressed.
  EditorState s = annotating();
  // The Text tool and one item enable more controls than a fresh editor has, such as the
  // background checkbox and the save button.
  s.annotate->tool = AnnotationKind::Text;
  s.annotate->items.push_back(text_item({100, 100}, "Hi"));
  const EditorElement v = view(s);
  std::size_t buttons = 0;
  for (const FocusRecord& target : annotate_focus_targets(s)) {
    const EditorElement* control = v.find(target.id);
    if (target.id == "close") {
      // No button while the picture is shown: Enter closes.
      EXPECT_EQ(control, nullptr);
      s.focused_id = "close";
      EXPECT_EQ(key(s, kEnter), Message(msg::Close{}));
      continue;
    }
    ASSERT_NE(control, nullptr) << target.id;
    // A target without an action still has to exist as a widget; Enter has nothing to be compared
    // with there.
    if (!target.action) continue;
    if (control->props.kind == ui::Kind::Checkbox) {
      // A toggle handler receives the new value, so it is given the opposite of the current one,
      // read from the same style source as the inspector uses.
      EXPECT_EQ(control->on_toggle(!annotate_style_source(*s.annotate).text_background),
                Message(msg::FieldSubmitted{target.id, target.action}))
          << target.id;
      continue;
    }
    ++buttons;
    EXPECT_EQ(control->on_press, Message(msg::FieldSubmitted{target.id, target.action})) << target.id;
  }
  // Guards against a loop that passes because the list was empty or nearly so.
  EXPECT_GT(buttons, 20u);
}

TEST_F(AnnotateKeys, EnterFlipsTheBackgroundAndLeavesButtonsToThemselves) {
  EditorState s = annotating();
  s.annotate->tool = AnnotationKind::Text;
  s.focused_id = "background";
  // The background is on by default, so Enter asks for off; the message carries the wanted value
  // and not a mere request to flip.
  EXPECT_EQ(key(s, kEnter), Message(msg::Annotate{AnnotateMessage{am::SetTextBackground{false}}}));
  s.annotate->style.text_background = false;
  EXPECT_EQ(key(s, kEnter), Message(msg::Annotate{AnnotateMessage{am::SetTextBackground{true}}}));
  // A focused button answers Enter itself; the canvas and the fields have
  // nothing to send, and a control out of the order does nothing.
  for (const std::string id : {"zoom-in", "Arrow", "annotate-canvas", "fill-None"}) {
    s.focused_id = id;
    EXPECT_FALSE(key(s, kEnter)) << id;
  }
  // The failure placeholder's Close button answers Enter itself.
  s.preview.reset();
  s.status_text = "Couldn\u2019t read photo.png";
  s.focused_id = "close";
  // The same id behaves differently here: a real button now exists, and a message from the key
  // handler as well would close twice.
  EXPECT_FALSE(key(s, kEnter));
}

TEST_F(AnnotateKeys, ZoomKeysAndTheKeyMap) {
  EditorState s = annotating();
  EXPECT_EQ(key(s, ui::Key::character("="), ui::kCtrl), Message(msg::ZoomBy{1.25}));
  EXPECT_EQ(key(s, ui::Key::character("+"), ui::kCtrl), Message(msg::ZoomBy{1.25}));
  // 0.8 is the inverse of 1.25, so one step in and one step out return to the same zoom.
  EXPECT_EQ(key(s, ui::Key::character("-"), ui::kCtrl), Message(msg::ZoomBy{0.8}));
  EXPECT_EQ(key(s, ui::Key::character("z"), ui::kCtrl), Message(msg::Annotate{AnnotateMessage{am::Undo{}}}));
  EXPECT_EQ(key(s, ui::Key::character("t")), Message(msg::Annotate{AnnotateMessage{am::SelectTool{AnnotationKind::Text}}}));
  s.saving = true;
  // The shortcut that worked just above is ignored while saving, so the model can't change under
  // the running save.
  EXPECT_FALSE(key(s, ui::Key::character("t")));
}

// Escape steps back from the selection and the tool first; the next one,
// with nothing left to step back from, closes (asking first when there is
// work to lose, which the host decides).
TEST_F(AnnotateKeys, EscapeTwiceCloses) {
  EditorState s = annotating();
  s.annotate->tool = AnnotationKind::Rectangle;
  s.annotate->selection = 0;
  const ui::Key escape = ui::Key::of(Named::Escape);
  const std::optional<Message> first = key(s, escape);
  EXPECT_EQ(first, Message(msg::Annotate{AnnotateMessage{am::Cancel{}}}));
  // The key handler only returned the message, so it is applied by hand to bring about the state
  // that the second Escape meets.
  annotate_update(*s.annotate, AnnotateMessage{am::Cancel{}}, 100, 100);
  EXPECT_FALSE(s.annotate->selection);
  EXPECT_EQ(s.annotate->tool, AnnotationKind::Select);
  EXPECT_EQ(key(s, escape), Message(msg::Close{}));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
