// The colour palette editor's view tree by widget id: the heading and the
// steppers for one and several inputs, the colour list in each search
// state, the zoom label, the key hint by width, and the saving look.
#include <gtest/gtest.h>

#include "tests/desktop/editor/colors/colors_fixture.h"
#include "desktop/editor/colors/colors_view.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::colors;
using testing::ColorsHostTest;
namespace cm = colors_msg;

const look::Theme kLight = look::app_palette(1, 0);

// Every text under an element, joined.
std::string text_of(const EditorElement& e) {
  // Only Text elements add words, parents before children and with nothing put between them, so a
  // label split over several texts compares as one string.
  std::string out = e.props.kind == ui::Kind::Text ? e.props.text : std::string();
  for (const EditorElement& child : e.children) out += text_of(child);
  return out;
}

// Calls f on the element itself, then on its children in order, so the root is visited too.
void each(const EditorElement& e, const std::function<void(const EditorElement&)>& f) {
  f(e);
  for (const EditorElement& child : e.children) each(child, f);
}

class ColorsView : public ColorsHostTest {
 protected:
  // Each call builds a tree from the window's state at that moment. A tree kept in a variable
  // doesn't follow later changes to the state, so tests call this again after each one.
  EditorElement view(ui::WindowId window, float width = 1040) { return colors_view(at(window), kLight, width); }
};

TEST_F(ColorsView, OneInputHasNoSteppersAndSavesOneCard) {
  // A colour is given as its share of the picture, then red, green and blue: a share of 0.7 is
  // listed as 70%, and 26, 43, 60 as #1A2B3C.
  const ui::WindowId window = ready_window({{1, 26, 43, 60}});
  at(window).source_name = "a.png";
  const EditorElement tree = view(window);
  EXPECT_EQ(text_of(*tree.find("colors-heading")), "Colors \u00b7 a.png");
  ASSERT_NE(tree.find("save"), nullptr);
  EXPECT_EQ(text_of(*tree.find("save")), "Save color card");
  EXPECT_EQ(*tree.find("save")->on_press, Message(msg::FieldSubmitted{"save", std::make_shared<const Message>(msg::Save{})}));
  for (const char* absent : {"previous", "next", "save-one"}) EXPECT_EQ(tree.find(absent), nullptr) << absent;
}

TEST_F(ColorsView, TheThirdOfFiveInputs) {
  const ui::WindowId window = ready_window({{1, 26, 43, 60}}, 5);
  at(window).current_index = 2;
  // The first number of the key is the input's index. With current_index moved to 2, the list is
  // looked up under 2, so that entry is put in by hand.
  at(window).colors->colors_cache[{2, 6}] = ColorsReady{{{1, 26, 43, 60}}};
  at(window).source_name = "c.png";
  const EditorElement tree = view(window);
  // The index counts from 0 and the heading from 1, so index 2 of five inputs reads "3 of 5".
  EXPECT_TRUE(text_of(*tree.find("colors-heading")).ends_with("c.png (3 of 5)"));
  EXPECT_EQ(text_of(*tree.find("save")), "Save 5 cards");
  const auto& press = std::get<msg::FieldSubmitted>(tree.find("save")->on_press->value);
  // The wrapped message sits behind a pointer, so it is dereferenced to compare the message
  // itself.
  EXPECT_EQ(*press.inner, colors(cm::SaveAll{}));
  EXPECT_EQ(text_of(*tree.find("save-one")), "Save color card");
  // The third of five has a neighbour on both sides, so both steppers are enabled.
  EXPECT_TRUE(tree.find("previous")->props.enabled);
  EXPECT_TRUE(tree.find("next")->props.enabled);
}

TEST_F(ColorsView, TheColourListFollowsTheSearch) {
  const ui::WindowId window = ready_window({{0.7f, 26, 43, 60}, {0.3f, 255, 255, 255}});
  EditorElement tree = view(window);
  // Seven characters are the "#" and six hex digits: 26 is 1A, 43 is 2B and 60 is 3C.
  EXPECT_EQ(text_of(*tree.find("color-0")).substr(0, 7), "#1A2B3C");
  EXPECT_NE(text_of(*tree.find("color-0")).find("RGB 26 43 60"), std::string::npos);
  EXPECT_NE(text_of(*tree.find("color-0")).find("70%"), std::string::npos);
  EXPECT_NE(tree.find("color-1"), nullptr);
  EXPECT_EQ(tree.find("color-2"), nullptr);
  EXPECT_EQ(text_of(*tree.find("colors-distinct")), "This image has only 2 distinct colors.");
  EXPECT_EQ(text_of(*tree.find("colors-hint")), "Click a color to copy its HEX code.");

  // A ready entry with no colours means a finished search that found nothing. It must stay
  // distinct from having no entry, which reads as still searching.
  at(window).colors->colors_cache[{0, 6}] = ColorsReady{};
  tree = view(window);
  EXPECT_EQ(text_of(*tree.find("colors-empty")), "This image has no visible pixels.");
  EXPECT_EQ(tree.find("colors-hint"), nullptr);
  EXPECT_FALSE(tree.find("copy-all")->props.enabled);

  at(window).colors->colors_cache[{0, 6}] = ColorsFailed{"Find colors: invalid preview pixels"};
  EXPECT_EQ(text_of(*view(window).find("colors-failure")), "Find colors: invalid preview pixels");

  // With no entry for the current input and no failed load, the list says the search is still
  // running.
  at(window).colors->colors_cache.clear();
  EXPECT_EQ(text_of(*view(window).find("colors-finding")), "Finding colors\u2026");
}

// A damaged file never gets a search: the list must not promise one.
TEST_F(ColorsView, AFailedLoadIsNotStillFindingColours) {
  const ui::WindowId window = open_colors();
  EXPECT_NE(view(window).find("colors-finding"), nullptr) << "while the picture loads";
  auto failure = std::make_shared<const PreviewLoadResult>(std::unexpected(jobs::PreviewLoadFailure{
      core::error_new(core::ErrorKind::DecodeFailed, "load preview", "/photos/a.png", "not an image"), std::nullopt}));
  (void)send(window, msg::PreviewLoaded{Shared<PreviewLoadResult>{failure}, at(window).source_generation});
  // The status text marks the load as failed: with it set, an absent cache entry no longer reads
  // as a running search.
  ASSERT_TRUE(at(window).status_text);
  const EditorElement tree = view(window);
  EXPECT_EQ(tree.find("colors-finding"), nullptr);
  // Looks through the whole tree, so the promise can't survive under another id either.
  EXPECT_EQ(text_of(tree).find("Finding colors"), std::string::npos);
  EXPECT_FALSE(tree.find("copy-all")->props.enabled);
  EXPECT_FALSE(tree.find("save")->props.enabled);
}

TEST_F(ColorsView, TheCopiedRowShowsTheCheckMarkAndTheNote) {
  const ui::WindowId window = ready_window({{0.7f, 26, 43, 60}, {0.3f, 255, 255, 255}, {0.1f, 1, 1, 1}});
  // CopyColor takes the row's index from 0, so 2 is the third colour: 1, 1, 1, written #010101.
  ASSERT_TRUE(offer(window, colors(cm::CopyColor{2})));
  const EditorElement tree = view(window);
  EXPECT_EQ(text_of(*tree.find("color-2-copy")), look::icon_text(51)) << "check";
  // A row that wasn't copied keeps the copy icon, so the check mark belongs to the copied row
  // alone.
  EXPECT_EQ(text_of(*tree.find("color-1-copy")), look::icon_text(50)) << "copy";
  EXPECT_EQ(tree.find("color-1-copy")->props.tooltip, "Copy #FFFFFF");
  EXPECT_EQ(text_of(*tree.find("colors-hint")), "Copied #010101");
}

TEST_F(ColorsView, TheZoomLabel) {
  const ui::WindowId window = ready_window({{1, 26, 43, 60}});
  EXPECT_EQ(text_of(*view(window).find("fit")), "Fit");
  // The first number is the scale, shown as a percentage: 2.5 becomes "250 %". ResetView brings
  // the label back to "Fit".
  at(window).view_transform = ViewTransform{2.5, 0, 0};
  EXPECT_EQ(text_of(*view(window).find("fit")), "250 %");
  (void)send(window, msg::ResetView{});
  EXPECT_EQ(text_of(*view(window).find("fit")), "Fit");
}

TEST_F(ColorsView, TheKeyHintFitsTheWidth) {
  const ui::WindowId window = ready_window({{1, 26, 43, 60}});
  // The one "colors-hint" element has several texts: the click hint, the copied note and, with the
  // canvas focused, these keys.
  at(window).focused_id = "colors-canvas";
  // 900 is the first width that gets the long wording, so 899 and 900 test both sides of the
  // limit.
  EXPECT_EQ(text_of(*view(window, 899).find("colors-hint")), "\u2190/\u2192 images \u00b7 Ctrl+0 fit \u00b7 Ctrl+\u00b1 zoom");
  EXPECT_EQ(text_of(*view(window, 900).find("colors-hint")),
            "\u2190/\u2192 previous/next image \u00b7 Ctrl+0 fit \u00b7 Ctrl++ Ctrl+\u2212 zoom");
}

TEST_F(ColorsView, WhileSavingEveryControlIsDisabled) {
  // Several inputs bring in the steppers and the second save button. The middle one is current, so
  // neither stepper would be disabled merely for being at an end.
  const ui::WindowId window = ready_window({{1, 26, 43, 60}, {1, 1, 1, 1}}, 3);
  at(window).current_index = 1;
  at(window).colors->colors_cache[{1, 6}] = ColorsReady{{{1, 26, 43, 60}}};
  at(window).saving = true;
  const EditorElement tree = view(window);
  EXPECT_EQ(text_of(*tree.find("save")), "Saving color card\u2026");
  std::size_t buttons = 0;
  each(tree, [&](const EditorElement& e) {
    if (e.props.kind != ui::Kind::Button && e.props.kind != ui::Kind::Checkbox) return;
    ++buttons;
    EXPECT_FALSE(e.props.enabled) << e.props.id;
    // Being disabled isn't enough: the element must carry no press message either.
    EXPECT_FALSE(e.on_press) << e.props.id;
  });
  // The checks inside the walk would pass if it met no controls at all, so a lowest count is
  // required.
  EXPECT_GE(buttons, 15u);
}

TEST_F(ColorsView, LoadingAndFailedPictures) {
  const ui::WindowId window = open_colors(2);
  at(window).source_name = "a.png";
  EXPECT_EQ(text_of(*view(window).find("colors-loading")), "Loading a.png\u2026");
  EXPECT_EQ(view(window).find("colors-canvas"), nullptr);
  // Setting the status text is enough to turn the loading view into the failed one. No load result
  // is sent here.
  at(window).status_text = "This file is empty.";
  const EditorElement failed = view(window);
  EXPECT_EQ(text_of(*failed.find("colors-failed")), "Can't preview a.png");
  EXPECT_EQ(text_of(*failed.find("editor-status")), "This file is empty.");
  ASSERT_NE(failed.find("skip"), nullptr);
  // Skip stays enabled after a failed load, so the user can get past the damaged input.
  EXPECT_TRUE(failed.find("skip")->props.enabled);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
