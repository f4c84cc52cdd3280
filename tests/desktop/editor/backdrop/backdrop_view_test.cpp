// The add-background window's element tree, read by widget id: what shows,
// what acts and what is inert in each state; and the batch whose first
// input fails, reaching its second through Skip.
#include <gtest/gtest.h>

#include "desktop/editor/backdrop/backdrop_view.h"
#include "desktop/editor/editor_open.h"
#include "desktop/look/palette.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/desktop/editor/backdrop/backdrop_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace bm = backdrop_msg;

const look::Theme kLight = look::app_palette(1, 0);

// The first text below an element, depth first.
std::string text_in(const EditorElement& e) {
  // A Text element ends the descent even when its own text is empty; the caller's loop then sees
  // an empty string and moves on to the next sibling.
  if (e.props.kind == ui::Kind::Text) return e.props.text;
  for (const EditorElement& child : e.children) {
    // An empty result counts as nothing found, so an icon or an empty label ahead of the words
    // doesn't hide them.
    if (std::string t = text_in(child); !t.empty()) return t;
  }
  return {};
}

// What a pressed control sends once the host unwraps it.
const Message* inner(const EditorElement* e) {
  // A missing element and an inert one both give null, so a test that needs to tell them apart has
  // to check find() as well.
  if (e == nullptr || !e->on_press) return nullptr;
  const auto* submitted = std::get_if<msg::FieldSubmitted>(&e->on_press->value);
  // Either way the result points into the element passed in, so the tree must outlive it: a
  // pointer kept past one statement needs a named tree, not a temporary view().
  return submitted ? submitted->inner.get() : &*e->on_press;
}

// Each test edits the state directly, or sends messages to it, and then builds a fresh tree to
// read. A tree is a snapshot: a change made after view() shows up only in the next view().
class BackdropView : public testing::BackdropHost {
 protected:
  EditorElement view(ui::WindowSize size = {1100, 720}) { return backdrop_view(state(), kLight, size); }
  EditorState& unloaded(std::size_t inputs = 1) {
    // Opens as usual and then takes the preview away, which leaves the window as it is while its
    // picture is still on its way.
    EditorState& s = open(400, 300, inputs);
    s.preview.reset();
    s.source_name = "photo.png";
    return s;
  }
};

TEST_F(BackdropView, BeforeThePictureEverythingIsInertButTheInspectorShows) {
  unloaded();
  const EditorElement v = view();
  ASSERT_NE(v.find("backdrop-loading"), nullptr);
  ASSERT_NE(v.find("backdrop-inspector"), nullptr);
  for (const char* id : {"White", "Solid", "Gradient", "Image", "custom", "format-png", "1:1", "reset", "save",
                         "zoom-in", "fit"}) {
    // Stops the test at a missing id, since the next line dereferences the result; the id is
    // streamed to tell which one of the list failed.
    ASSERT_NE(v.find(id), nullptr) << id;
    EXPECT_FALSE(v.find(id)->on_press) << id;
  }
  const EditorElement* spacing = v.find("spacing");
  ASSERT_NE(spacing, nullptr);
  EXPECT_FALSE(spacing->props.enabled);
  EXPECT_FALSE(spacing->on_change);
  EXPECT_NE(v.find("spacing-blocker"), nullptr) << "a layer over the slider takes the pointer";

  // With no preview, a status text is what turns the loading state into the failure state.
  state().status_text = "Couldn’t open photo.png";
  const EditorElement failed = view();
  EXPECT_EQ(text_in(*failed.find("backdrop-failure")), "Couldn’t open photo.png");
  ASSERT_NE(inner(failed.find("close")), nullptr);
  EXPECT_TRUE(std::holds_alternative<msg::Close>(inner(failed.find("close"))->value));
  EXPECT_EQ(failed.find("skip"), nullptr) << "one input: nothing to skip to";
}

TEST_F(BackdropView, TitleStepsAndZoomLabel) {
  open(400, 300);
  state().source_name = "photo.png";
  EXPECT_EQ(text_in(*view().find("backdrop-title")), "Backdrop · photo.png");
  EXPECT_EQ(view().find("previous"), nullptr);
  EXPECT_EQ(text_in(*view().find("save")), "Save with background");
  EXPECT_EQ(text_in(*view().find("fit")), "Fit");
  // A view transform replaces the word Fit with its scale as a percentage: 1.25 reads 125%.
  state().view_transform = ViewTransform{1.25, 0, 0};
  EXPECT_EQ(text_in(*view().find("fit")), "125%");
  EXPECT_NE(inner(view().find("fit")), nullptr);

  // The same path three times is enough here: the title takes its name from source_name and its
  // total from the number of inputs.
  state().inputs.assign(3, std::filesystem::path("/photos/a.png"));
  const EditorElement batch = view();
  EXPECT_EQ(text_in(*batch.find("backdrop-title")), "Backdrop · photo.png (1 of 3)");
  ASSERT_NE(batch.find("previous"), nullptr);
  // At the first input the control stays in the tree but does nothing, unlike the single-input
  // window above, which has no such control at all.
  EXPECT_FALSE(batch.find("previous")->on_press);
  EXPECT_NE(inner(batch.find("next")), nullptr);
  EXPECT_EQ(text_in(*batch.find("save")), "Save 3 copies");
  // A second count shows that the number on the button follows the inputs.
  state().inputs.assign(4, std::filesystem::path("/photos/a.png"));
  EXPECT_EQ(text_in(*view().find("save")), "Save 4 copies");
  state().saving = true;
  const EditorElement saving = view();
  EXPECT_EQ(saving.find("save"), nullptr);
  EXPECT_EQ(saving.find("reset"), nullptr);
  EXPECT_NE(text_in(*saving.find("backdrop-saving")).find("Saving copy with background"), std::string::npos);
}

TEST_F(BackdropView, ImageModeAsksForAPictureUntilOneLoads) {
  open(400, 300);
  backdrop().mode = "image";
  EditorElement v = view();
  EXPECT_EQ(text_in(*v.find("choose")), "Choose image…");
  EXPECT_NE(inner(v.find("choose")), nullptr);
  EXPECT_FALSE(v.find("save")->on_press);
  EXPECT_EQ(text_in(*v.find("backdrop-save-hint")), "Choose a background image.");

  // A path together with an error is a picture that was chosen but can't be used: the button
  // offers a replacement and the hint changes its wording.
  backdrop().image_path = "/pictures/back.png";
  backdrop().image_error = "Background image unavailable";
  v = view();
  EXPECT_EQ(text_in(*v.find("choose")), "Replace");
  EXPECT_EQ(text_in(*v.find("backdrop-image-name")), "back.png");
  EXPECT_EQ(text_in(*v.find("backdrop-image-error")), "Background image unavailable");
  EXPECT_EQ(text_in(*v.find("backdrop-save-hint")), "Choose another background image.");
  backdrop().choosing = true;
  EXPECT_FALSE(view().find("choose")->on_press);
  backdrop().choosing = false;
  // The path alone, with no error beside it, is enough to make Save act again.
  backdrop().image_error.reset();
  v = view();
  EXPECT_NE(inner(v.find("save")), nullptr);
  EXPECT_EQ(v.find("backdrop-save-hint"), nullptr);
}

TEST_F(BackdropView, SlidersAreBoundByThePictureAndShadowHasWords) {
  open(10, 4);
  const EditorElement v = view();
  EXPECT_EQ(v.find("spacing")->props.max, 5);
  EXPECT_EQ(v.find("corners")->props.max, 1) << "a bound below 1 still ranges to 1";
  EXPECT_EQ(v.find("spacing")->props.min, 0);
  struct Case {
    double shadow;
    const char* word;
  };
  // The values sit on both sides of each step: 39.9 is still Soft while 40 is Medium, and 69.9 is
  // still Medium while 70 is Strong. A negative value falls in with None.
  for (const Case c : {Case{0, "None"}, Case{0.9, "None"}, Case{39.9, "Soft"}, Case{40, "Medium"}, Case{69.9, "Medium"},
                       Case{70, "Strong"}, Case{-5, "None"}}) {
    EXPECT_EQ(backdrop_shadow_word(c.shadow), c.word) << c.shadow;
  }
  backdrop().shadow = 70;
  EXPECT_EQ(text_in(*view().find("shadow-value")), "Strong");
}

TEST_F(BackdropView, PhotoSuggestionsFollowThePalette) {
  open(400, 300);
  state().palette_results[{0, 6}] = PaletteResult{true, {{0x12, 0x34, 0x56}, {0xAB, 0xCD, 0xEF}}};
  backdrop().mode = "gradient";
  EditorElement v = view();
  EXPECT_NE(v.find("From photo gradient 1"), nullptr);
  // Two colours make one pair and so one gradient.
  EXPECT_EQ(v.find("From photo gradient 2"), nullptr);
  const Message* use = inner(v.find("From photo gradient 1"));
  ASSERT_NE(use, nullptr);
  // The second colour of the pair becomes the gradient's end. std::get throws if the button
  // carries another message, which fails the test.
  EXPECT_EQ(std::get<bm::UsePhotoGradient>(std::get<msg::Backdrop>(use->value).message).end,
            (BackdropRgb{0xAB, 0xCD, 0xEF}));

  // One colour can't form a pair, so the gradient goes, yet the same colour still serves as a
  // plain swatch below, named by its hex digits.
  state().palette_results[{0, 6}] = PaletteResult{true, {{0x12, 0x34, 0x56}}};
  EXPECT_EQ(view().find("From photo gradient 1"), nullptr);
  backdrop().mode = "plain";
  EXPECT_NE(view().find("From photo #123456"), nullptr);
  state().palette_results[{0, 6}] = PaletteResult{false, {{0x12, 0x34, 0x56}}};
  EXPECT_EQ(view().find("From photo #123456"), nullptr) << "an unfinished search shows nothing";
}

TEST_F(BackdropView, TheColorCardAndTheHint) {
  open(400, 300);
  EXPECT_EQ(view().find("backdrop-color-card"), nullptr);
  EXPECT_EQ(text_in(*view().find("backdrop-hint")),
            "Adjust the background and frame. The preview shows the saved result.");
  state().focused_id = "backdrop-canvas";
  EXPECT_EQ(text_in(*view().find("backdrop-hint")), "←/→ previous/next image · Ctrl+Z undo · Ctrl+0 fit · Ctrl++ Ctrl+− zoom");
  // Focus on a control other than the canvas brings the general hint back.
  state().focused_id = "White";
  EXPECT_NE(text_in(*view().find("backdrop-hint")).find("Adjust"), std::string::npos);

  backdrop().mode = "gradient";
  (void)send(bm::EditColor{true});
  EditorElement v = view();
  ASSERT_NE(v.find("backdrop-color-card"), nullptr);
  EXPECT_EQ(v.find("backdrop-color")->props.text, "#FF8E8E");
  // "Done" closes the card even while a save runs.
  state().saving = true;
  v = view();
  ASSERT_NE(inner(v.find("color-done")), nullptr);
  (void)send_host(*v.find("color-done")->on_press);
  // The card's open state is held in color_text, so an empty one means it has closed.
  EXPECT_FALSE(backdrop().color_text);
}

TEST_F(BackdropView, ABatchWhoseFirstPictureFailsSkipsToTheNext) {
  plug();
  const std::filesystem::path damaged = dir / "damaged.png";
  // The bytes open with the PNG signature but no valid chunks follow, so the file looks like a PNG
  // and still can't be decoded. The temporary stream is destroyed at the end of the statement,
  // which flushes and closes the file before the editor reads it.
  std::ofstream(damaged, std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
  const std::filesystem::path good = dir / "good.png";
  quorvanta::testing::write_image(good, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 60, 40), "png");
  EditorTask opened = open_editor(host, {damaged, good}, {}, std::nullopt, EditorOpenKind::AddBackground);
  // The window is taken from the host before the task runs, so the checks that follow look at the
  // batch's window.
  window = *host.last_opened;
  run(std::move(opened));
  // No preview together with a status text is the failure state that the first test sets up by
  // hand; here a real load leads to it.
  ASSERT_FALSE(state().preview);
  ASSERT_TRUE(state().status_text);
  const EditorElement failed = view();
  ASSERT_NE(inner(failed.find("skip")), nullptr);
  // Sends the control's whole message, wrapper included, as a press would, and runs the returned
  // task so that the second picture has loaded before the checks.
  run(send_host(*failed.find("skip")->on_press));
  ASSERT_TRUE(state().preview) << state().status_text.value_or("");
  EXPECT_EQ(state().current_index, 1u);
  EXPECT_EQ(state().source_name, "good.png");
  // 8 % of 60 is 4.8, which gives 5.
  EXPECT_EQ(backdrop().spacing, 5u) << "the first picture that loaded suggests the spacing";
  EXPECT_EQ(view().find("skip"), nullptr);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
