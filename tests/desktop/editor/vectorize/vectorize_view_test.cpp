// The vectorize window's view tree by widget id: the hint lines at both
// widths, the inspector's status line, the option rows following a preset,
// the controls while a save runs, the failure panel and the title.
#include <gtest/gtest.h>

#include "core/texts/text_fitting.h"
#include "desktop/editor/editor_view.h"
#include "desktop/editor/vectorize/vectorize_view.h"
#include "desktop/look/palette.h"
#include "tests/desktop/editor/vectorize/vectorize_fixture.h"

namespace quorvanta::desktop::editor::vectorize::testing {
namespace {

// The same theme builds the tree and gives the colours that selected() compares with; two
// different themes would make a selected button look unselected.
const look::Theme kTheme = look::app_palette(1, 0);

// Each call to view() builds a new tree from the current state, so a test changes the state first
// and then asks for the view again. Pointers from find() point into that tree and end with it.
class VectorizeView : public VectorizeHost {
 protected:
  EditorElement view(float width = 1040) { return vectorize_view(state(), kTheme, width); }
  // The text is returned as a copy, so a temporary tree may be passed in. A missing id fails the
  // test but yields an empty string, which lets the remaining checks run.
  std::string text_of(const EditorElement& tree, std::string_view id) {
    const EditorElement* e = tree.find(id);
    EXPECT_NE(e, nullptr) << id;
    return e ? e->props.text : std::string();
  }
  // Whether a button is drawn selected (the selected button kind).
  bool selected(const EditorElement& tree, std::string_view id) {
    const EditorElement* e = tree.find(id);
    EXPECT_NE(e, nullptr) << id;
    if (!e || !e->props.button_style) return false;
    // Selection is read from the look: the button's idle colours must equal those of the selected
    // kind. A button without a style counts as not selected.
    return e->props.button_style(ui::ButtonStatus::Idle) ==
           look::style_button_colors(kTheme, ui::ButtonStatus::Idle, 1, false);
  }
};

// Searches the element itself and then its children, depth first, for a text element whose text
// matches exactly; a partial match does not count.
bool has_text(const EditorElement& e, std::string_view text) {
  if (e.props.kind == ui::Kind::Text && e.props.text == text) return true;
  for (const EditorElement& child : e.children) {
    if (has_text(child, text)) return true;
  }
  return false;
}

// Appends the ids in tree order, a parent before its children, and never empties the list. A
// button counts when it has a press handler, a slider when it is enabled.
void buttons_with_actions(const EditorElement& e, std::vector<std::string>& out) {
  if (e.props.kind == ui::Kind::Button && e.on_press) out.push_back(e.props.id);
  if (e.props.kind == ui::Kind::Slider && e.props.enabled) out.push_back(e.props.id);
  for (const EditorElement& child : e.children) buttons_with_actions(child, out);
}

TEST_F(VectorizeView, TheHintIsShortBelow900pxAndNamesTheDividerKeysWhenItIsFocused) {
  open();
  EXPECT_EQ(text_of(view(899), "vector-hint"), "Drag divider \u00b7 Drag to pan \u00b7 Scroll to zoom");
  EXPECT_EQ(text_of(view(900), "vector-hint"),
            "Drag the divider to compare \u00b7 Drag to pan \u00b7 Scroll to zoom \u00b7 Enter saves");
  // Focus on the divider outranks the width: 700 is below 900, yet the short hint gives way to the
  // keys.
  state().focused_id = "divider";
  EXPECT_EQ(text_of(view(700), "vector-hint"), "Arrow keys move the divider \u00b7 Enter saves \u00b7 Esc closes");
  // The host's slot builds the same window at the window's width.
  const EditorElement slot = editor_view(state(), kTheme, ui::WindowSize{1040, 680}, seams);
  EXPECT_NE(slot.find("vector-inspector"), nullptr);
}

TEST_F(VectorizeView, TheStatusLinesFollowTheTrace) {
  open();
  EXPECT_EQ(text_of(view(), "vector-preset-status"), "Auto preset");
  EXPECT_EQ(text_of(view(), "vector-status"), "Updating\u2026");
  act(SetParam{"filter_speckle", 20});
  EXPECT_EQ(text_of(view(), "vector-preset-status"), "Custom settings");
  trace_once(1, 2);
  EXPECT_EQ(text_of(view(), "vector-preset-status"), "Custom \u00b7 Trace complete");
  // The answer repeats the three numbers of the latest render request, which tie it to that
  // request.
  const RenderRequest r = pipeline.renders.back().first;
  act(RenderDone{r.source_generation, r.trace_generation, r.render_number, fake_image(4, 4)});
  EXPECT_EQ(text_of(view(), "vector-status"), "1 path \u00b7 2 colors \u00b7 ~0.0 KB SVG \u00b7 12 ms");

  act(SelectPreset{"photo"});
  EXPECT_EQ(text_of(view(), "vector-preset-status"), "Photo preset");
  EXPECT_TRUE(selected(view(), "preset-photo"));
  EXPECT_FALSE(selected(view(), "preset-auto"));
}

TEST_F(VectorizeView, TheShapeRowFollowsANewlyChosenPreset) {
  open();
  // A mode chosen by hand leaves no preset word selected, while a preset chosen afterwards sets
  // the mode again.
  act(SetOption{"mode", "pixels"});
  EXPECT_TRUE(selected(view(), "mode-pixels"));
  for (std::string_view word : kPresetWords) EXPECT_FALSE(selected(view(), "preset-" + std::string(word)));
  act(SelectPreset{"poster"});
  EXPECT_TRUE(selected(view(), "mode-spline"));
  EXPECT_FALSE(selected(view(), "mode-pixels"));
  act(SelectPreset{"pixel_art"});
  EXPECT_TRUE(selected(view(), "mode-pixels"));
}

TEST_F(VectorizeView, TheSlidersShowTheirValuesAndTheAdvancedOnesWaitForTheSection) {
  open();
  EXPECT_EQ(text_of(view(), "color_precision-label"), "Color count: 8");
  // Until the section is opened the slider is missing from the tree, not just disabled.
  EXPECT_EQ(view().find("length_threshold"), nullptr);
  act(ToggleAdvanced{});
  EXPECT_EQ(text_of(view(), "length_threshold-label"), "Segment length: 4.0");
  // The tree is kept in a variable because the slider pointer is used over several statements.
  const EditorElement tree = view();
  const EditorElement* slider = tree.find("length_threshold");
  ASSERT_NE(slider, nullptr);
  EXPECT_FALSE(slider->props.own_keys);
  EXPECT_DOUBLE_EQ(slider->props.step, 0.1);
  ASSERT_TRUE(slider->on_change);
  // The handler only returns a message; sending it changes the state. 7.04 then reads 7.0, and the
  // slider takes the focus.
  send(slider->on_change(7.04));
  EXPECT_EQ(text_of(view(), "length_threshold-label"), "Segment length: 7.0");
  EXPECT_EQ(state().focused_id, "length_threshold");
}

TEST_F(VectorizeView, WhileSavingOnlyCloseActs) {
  open(true, 3);
  state().saving = true;
  std::vector<std::string> live;
  buttons_with_actions(view(), live);
  // The message after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(live.empty()) << live.front();
  EXPECT_TRUE(has_text(*view().find("save"), "Saving SVG\u2026"));
  // The saving flag stays set; the status text alone brings Close back.
  state().status_text = "Saving failed.";
  live.clear();
  buttons_with_actions(view(), live);
  EXPECT_EQ(live, std::vector<std::string>{"close"});
}

TEST_F(VectorizeView, AFailureShowsThePanelWithCloseAndSkipForSeveralInputs) {
  open(false);
  vectorize_set_stage_error(state(), 0, "This picture is damaged.");
  const EditorElement one = view();
  ASSERT_NE(one.find("vector-failure"), nullptr);
  EXPECT_EQ(text_of(one, "vector-failure-text"), "This picture is damaged.");
  EXPECT_NE(one.find("close"), nullptr);
  EXPECT_EQ(one.find("failure-skip"), nullptr);
  // The status line is still in the tree, with empty text; text_of() would fail if it were gone.
  EXPECT_EQ(text_of(one, "vector-status"), "");

  open(false, 2);
  vectorize_set_stage_error(state(), 0, "This picture is damaged.");
  const EditorElement two = view();
  ASSERT_NE(two.find("failure-skip"), nullptr);
  ASSERT_NE(two.find("skip"), nullptr);
  EXPECT_TRUE(two.find("failure-skip")->on_press);
  EXPECT_EQ(text_of(two, "vector-position"), "1 of 2");
}

TEST_F(VectorizeView, ALongNameIsShortenedAndLeavesTheZoomControls) {
  open();
  // The name has 204 bytes and the title adds a prefix to it, so a title shorter than the name
  // proves that the name was cut. The ending must survive the cut.
  state().source_name = std::string(200, 'a') + ".png";
  const std::string title = text_of(view(1040), "vector-title");
  EXPECT_TRUE(title.starts_with("Vectorize \u00b7 "));
  EXPECT_TRUE(title.ends_with(".png"));
  EXPECT_LT(title.size(), state().source_name.size());
  const double width = core::embedded_text_width(title, 22, assets::FontFace::InterBold);
  // The limit is 700 less the width of "Fit" and 104, so 596 less that word, with half a pixel of
  // tolerance.
  EXPECT_LE(width, 1040 - 300 - 40 - (core::text_advance_width("Fit", 13) + 60 + 20 + 24) + 0.5);
  EXPECT_NE(view(1040).find("zoom-in"), nullptr);
}

}  // namespace
}  // namespace quorvanta::desktop::editor::vectorize::testing
