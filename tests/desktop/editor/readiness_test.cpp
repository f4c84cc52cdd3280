// What blocks a save, and the operation and parameters each editor saves
// with when nothing does; the view each set of sub-states shows.
#include <gtest/gtest.h>

#include <cmath>

#include "desktop/editor/editor_readiness.h"
#include "desktop/editor/editor_view.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/editor/timeline/timeline_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::loaded_state;

MediaTimeline loaded_trim(double duration, double start, double end, bool audio_only, std::optional<double> rate) {
  return testing::loaded_timeline(duration, start, end, audio_only, rate);
}

EditorSeams fake_seams() {
  EditorSeams seams;
  seams.check_bleeps = [](const BleepState& bleep, const MediaTimeline&) -> ParamsOrText {
    if (bleep.bleeps.empty()) return std::unexpected(std::string("Add a bleep first."));
    return core::ParamMap{{"bleeps", core::ParamValue::of_text("1")}};
  };
  seams.redact_params = [](const RedactState&) { return core::ParamMap{{"regions", core::ParamValue::of_text("r")}}; };
  seams.annotate_params = [](const EditorState&) { return core::ParamMap{{"items", core::ParamValue::of_text("a")}}; };
  seams.backdrop_params = [](const EditorState&) { return core::ParamMap{{"style", core::ParamValue::of_choice("plain")}}; };
  // Reads redact without testing it, so a state that reaches this seam must hold redact beside
  // video_redact, as the video_redact_checker case does.
  seams.video_redact_check_boxes = [](const EditorState& s) -> ParamsOrText {
    if (s.redact->model.regions.empty()) return std::unexpected(std::string("Draw a box first."));
    return core::ParamMap{};
  };
  return seams;
}

// make is a function and not a finished state, so each state is built when its test runs and not
// while the cases are registered. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct ReadyCase {
  std::string name;
  std::function<EditorState()> make;
  std::string blocked;        // the sentence, or empty when ready
  std::string operation = {};  // when ready
};

// The plain TEST(Readiness, ...) tests further down share only the name: they take no parameter
// and run as Readiness, while the table runs as Cases/Readiness.
class Readiness : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(Readiness, AnswersTheSentenceOrTheOperation) {
  const ReadyCase& c = GetParam();
  const EditorSeams seams = fake_seams();
  const SaveReadiness answer = check_ready_to_save(c.make(), seams);
  // An empty sentence means the case must be ready, and only then is operation compared. Each
  // branch prints what came back instead, so a failure shows the unexpected answer.
  if (c.blocked.empty()) {
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->operation, c.operation);
  } else {
    ASSERT_FALSE(answer) << "ready with " << answer->operation;
    EXPECT_EQ(answer.error(), c.blocked);
  }
}

// Takes the state by value and returns the edited copy, so no case can alter another's. Unless a
// state is given, the start is a loaded 100 by 50 picture, which gets a case past the preview
// check.
EditorState with(std::function<void(EditorState&)> f, EditorState s = loaded_state(100, 50)) {
  f(s);
  return s;
}

// Sets the two texts and leaves the crop rectangle alone. The texts only have to be positive
// numbers: "+" alone is refused, while "+120" passes although it is wider than the 100 of the
// picture.
EditorState crop_texts(std::string w, std::string h) {
  return with([&](EditorState& s) { s.width_text = w; s.height_text = h; });
}

// Some rows pin the order of the checks. A trim is ready without any picture, so it is answered
// before the preview check, while a redaction without a picture gets the preview sentence and not
// the one about drawing a box. A bleep whose media is still loading is told to wait even though it
// already has a bleep.
INSTANTIATE_TEST_SUITE_P(
    Cases, Readiness,
    ::testing::Values(
        ReadyCase{"bleep_loading", [] { return with([](EditorState& s) { s.bleep = BleepState{}; s.bleep->bleeps = {{1, 2}}; s.trim = media_timeline_new(false); }); },
                  "Wait for the media preview"},
        ReadyCase{"bleep_checker", [] { return with([](EditorState& s) { s.bleep = BleepState{}; s.trim = loaded_trim(10, 0, 10, false, 25); }); },
                  "Add a bleep first."},
        ReadyCase{"bleep_ready", [] { return with([](EditorState& s) { s.bleep = BleepState{}; s.bleep->bleeps = {{1, 2}}; s.trim = loaded_trim(10, 0, 10, false, 25); }); },
                  "", "tool.audio.bleep"},
        ReadyCase{"trim_loading", [] { return with([](EditorState& s) { s.trim = media_timeline_new(false); }); },
                  "Drag the handles to choose the part to keep."},
        ReadyCase{"trim_whole_file", [] { return with([](EditorState& s) { s.trim = loaded_trim(10, 0, 10, false, 25); }); },
                  "Drag the handles to choose the part to keep."},
        ReadyCase{"trim_one_frame", [] { return with([](EditorState& s) { s.trim = loaded_trim(10, 0.041, 10, false, 25); }); },
                  "", "tool.video.trim"},
        ReadyCase{"trim_under_a_frame", [] { return with([](EditorState& s) { s.trim = loaded_trim(10, 0.039, 10, false, 25); }); },
                  "Drag the handles to choose the part to keep."},
        ReadyCase{"trim_audio_microsecond", [] { return with([](EditorState& s) { s.trim = loaded_trim(10, 0, 10 - 0.0000011, true, {}); }); },
                  "", "tool.audio.trim"},
        ReadyCase{"trim_no_rate_needs_a_tenth", [] { return with([](EditorState& s) { s.trim = loaded_trim(10, 0.09, 10, false, {}); }); },
                  "Drag the handles to choose the part to keep."},
        ReadyCase{"trim_no_rate_cut", [] { return with([](EditorState& s) { s.trim = loaded_trim(10, 0.11, 10, false, std::nan("")); }); },
                  "", "tool.video.trim"},
        ReadyCase{"trim_without_picture", [] { EditorState s = editor_state_new({}, {}, std::nullopt); s.trim = loaded_trim(10, 1, 10, true, {}); return s; },
                  "", "tool.audio.trim"},
        ReadyCase{"no_preview", [] { return editor_state_new({}, {}, std::nullopt); }, "Save crop: preview is not ready"},
        ReadyCase{"no_preview_redact", [] { EditorState s = editor_state_new({}, {}, std::nullopt); s.redact = RedactState{}; return s; },
                  "Save crop: preview is not ready"},
        ReadyCase{"palette_missing", [] { return with([](EditorState& s) { s.colors = ColorsState{}; }); },
                  "Wait for visible colors before saving."},
        ReadyCase{"palette_count_changed", [] { return with([](EditorState& s) {
                    // Results are looked up by a key whose second number is the colour count. The
                    // colours were found for 6, the count is now 8, and the finished result no
                    // longer matches, so the save waits.
                    s.colors = ColorsState{}; s.palette_results[{0, 6}] = PaletteResult{true, {{1, 2, 3}}}; s.colors->count = 8; }); },
                  "Wait for visible colors before saving."},
        ReadyCase{"palette_unfinished", [] { return with([](EditorState& s) {
                    // The first member is false here: a colour already found is not enough while
                    // the search is unfinished.
                    s.colors = ColorsState{}; s.palette_results[{0, 6}] = PaletteResult{false, {{1, 2, 3}}}; }); },
                  "Wait for visible colors before saving."},
        ReadyCase{"palette_saving", [] { return with([](EditorState& s) {
                    // The result is finished and its count matches, so the saving flag alone
                    // blocks, and it does so with the same sentence.
                    s.colors = ColorsState{}; s.palette_results[{0, 6}] = PaletteResult{true, {{1, 2, 3}}}; s.saving = true; }); },
                  "Wait for visible colors before saving."},
        ReadyCase{"palette_ready", [] { return with([](EditorState& s) {
                    // Ready needs all three: a result for the current count, marked finished, and
                    // no save under way. It also shows that a new ColorsState asks for 6 colours.
                    s.colors = ColorsState{}; s.palette_results[{0, 6}] = PaletteResult{true, {{1, 2, 3}}}; }); },
                  "", "tool.image.palette"},
        ReadyCase{"backdrop_no_image", [] { return with([](EditorState& s) { s.backdrop = BackdropState{}; s.backdrop->mode = "image"; }); },
                  "Choose a background image."},
        ReadyCase{"backdrop_image_error", [] { return with([](EditorState& s) {
                    // The path is filled in so that only image_error can block. A chosen image
                    // that failed counts the same as none chosen.
                    s.backdrop = BackdropState{}; s.backdrop->mode = "image"; s.backdrop->image_path = "/b.png";
                    s.backdrop->image_error = "bad"; }); },
                  "Choose a background image."},
        ReadyCase{"backdrop_plain", [] { return with([](EditorState& s) { s.backdrop = BackdropState{}; }); }, "", "tool.image.add_background"},
        ReadyCase{"vectorize_waits", [] { return with([](EditorState& s) { s.vectorize = vectorize_state_new(); }); },
                  "Wait for the image preview"},
        ReadyCase{"video_redact_checker", [] { return with([](EditorState& s) { s.video_redact = VideoRedactState{}; s.redact = RedactState{}; }); },
                  "Draw a box first."},
        ReadyCase{"annotate_empty", [] { return with([](EditorState& s) { s.annotate = AnnotateState{}; }); },
                  "Pick a tool and draw on the picture."},
        ReadyCase{"annotate_ready", [] { return with([](EditorState& s) {
          s.annotate = AnnotateState{};
          // One item is enough to lift the sentence of the annotate_empty case.
          s.annotate->items.push_back(AnnotationItem{geometry::Segment{{1, 1}, {5, 5}}, AnnotationKind::Arrow, {}});
        }); }, "", "tool.image.annotate"},
        ReadyCase{"redact_empty", [] { return with([](EditorState& s) { s.redact = RedactState{}; }); },
                  "Draw a box over what you want to hide."},
        ReadyCase{"redact_stroke", [] { return with([](EditorState& s) {
                    s.redact = RedactState{};
                    // A region made by a brush stroke counts as much as a plain box: one entry in
                    // regions is what makes the redaction ready.
                    s.redact->model.regions.push_back(core::RedactRegion{{1, 1, 4, 4}, core::RedactStroke{{{3, 3}}, 4}, {}, {}});
                  }); }, "", "tool.image.redact"},
        ReadyCase{"redact_bad_hex", [] { return with([](EditorState& s) {
                    s.redact = RedactState{};
                    // The region is there so that the bad colour is the only thing left to block
                    // the save.
                    s.redact->model.regions.push_back(core::RedactRegion{{1, 1, 4, 4}, {}, {}, {}});
                    // Five digits after the sign, one short of the six required.
                    s.redact->model.hex_text = "#20406";
                  }); }, "Enter six hexadecimal digits, e.g. #204060."},
        ReadyCase{"clean_scanning", [] { return with([](EditorState& s) {
                    s.redact = redact_state_new(true);
                    // Scanning is what blocks here. The next case has the same state without it
                    // and is ready with no boxes, where an ordinary redaction would ask for one.
                    s.redact->model.scanning = true;
                  }); }, "Looking for faces and private text\u2026"},
        ReadyCase{"clean_without_boxes", [] { return with([](EditorState& s) { s.redact = redact_state_new(true); }); },
                  "", "tool.image.clean_for_sharing"},
        ReadyCase{"video_crop_whole", [] { return with([](EditorState& s) { s.video_crop = VideoCropState{}; s.video_crop->frame_loaded = true; }); },
                  "Drag the edges to choose the part to keep."},
        ReadyCase{"video_crop_ready", [] { return with([](EditorState& s) {
                    // The square covers half of the 100 by 50 picture. The case before it also has
                    // its frame loaded but leaves the rectangle as it was, so a crop that removes
                    // nothing is what gets refused there.
                    s.video_crop = VideoCropState{}; s.video_crop->frame_loaded = true; s.crop_rect = {0, 0, 50, 50}; }); },
                  "", "tool.video.crop"},
        ReadyCase{"crop_zero", [] { return crop_texts("0", "10"); }, "Enter a positive Width and Height"},
        ReadyCase{"crop_negative", [] { return crop_texts("-5", "10"); }, "Enter a positive Width and Height"},
        ReadyCase{"crop_plus", [] { return crop_texts("+", "10"); }, "Enter a positive Width and Height"},
        ReadyCase{"crop_empty", [] { return crop_texts("", "10"); }, "Enter a positive Width and Height"},
        ReadyCase{"crop_plus_number", [] { return crop_texts("+120", "10"); }, "", "tool.image.crop"}),
    [](const auto& info) { return info.param.name; });

TEST(Readiness, CleanForSharingCarriesTheFormatWordEvenSource) {
  const EditorSeams seams = fake_seams();
  EditorState s = loaded_state(100, 50, "heic");
  s.redact = redact_state_new(true);
  const SaveReadiness ready = check_ready_to_save(s, seams);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->operation, "tool.image.clean_for_sharing");
  // The redaction seam returns only regions, so the format is added by the readiness check itself.
  // It must be written out as "source" and not left away.
  EXPECT_EQ(*ready->params.at("format").as_choice(), "source");
  EXPECT_TRUE(ready->params.contains("regions"));
  // The 7 is not set in this test; it comes with the state that loaded_state builds.
  EXPECT_EQ(ready->input.id, 7u);
}

// The texts say 999 by 999, far beyond the picture, yet the saved rectangle must be crop_rect
// unchanged. The texts serve only as a gate.
TEST(Readiness, CropParametersComeFromTheRectangleNotTheTexts) {
  EditorState s = crop_texts("999", "999");
  s.crop_rect = {10, 5, 30, 20};
  s.output_format = "jpg";
  s.plan.output_folder = "/out";
  // No seams are passed: a plain crop needs none of them.
  const SaveReadiness ready = check_ready_to_save(s);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(*ready->params.at("rect").as_rect(), (core::ParamRect{10, 5, 30, 20}));
  EXPECT_EQ(*ready->params.at("format").as_choice(), "jpg");
  EXPECT_EQ(ready->output_folder, std::filesystem::path("/out"));
}

TEST(Readiness, TrimSavesItsSelectionAsTheRange) {
  EditorState s = editor_state_new({}, {}, std::nullopt);
  s.trim = loaded_trim(10, 2, 7, false, 30);
  const SaveReadiness ready = check_ready_to_save(s);
  ASSERT_TRUE(ready) << ready.error();
  // The range holds the start and the end, not a start and a length: 2 to 7, where a length would
  // give 5.
  EXPECT_EQ(ready->params.at("range"), core::ParamValue::of_time_range({2, 7}));
}

TEST(Readiness, PaletteParametersWriteUpperCaseHexColours) {
  // The count is 3 while only two colours are found below, so the count parameter must come from
  // the state and not from the size of the list.
  ColorsState colors{"svg", 3, false, std::nullopt};
  const std::vector<core::ParamColor> found = {{255, 0, 171}, {1, 2, 3}};
  const core::ParamMap params = palette_editor_params(colors, &found);
  EXPECT_EQ(*params.at("count").as_int(), 3);
  EXPECT_EQ(*params.at("include_photo").as_bool(), false);
  EXPECT_EQ(*params.at("format").as_choice(), "svg");
  // Each channel takes two digits, padded with a zero: 171 becomes AB and 1 becomes 01. The
  // colours are joined by a comma without a space.
  EXPECT_EQ(params.at("colors"), core::ParamValue::of_text("#FF00AB,#010203"));
  // A null list keeps the colors key with an empty text and does not drop it.
  EXPECT_EQ(palette_editor_params(colors, nullptr).at("colors"), core::ParamValue::of_text(""));
}

TEST(Readiness, VideoCropParametersPreviewOneFrameCappedAtTheEnd) {
  VideoCropState video;
  video.frame_rate = 25;
  video.duration = 10;
  video.frame_time = 9.99;
  EditorSeams seams;
  // Rounds width and height down to even numbers, so 51 by 33 becomes 50 by 32. The rectangle
  // checked below can only have these values if it went through the seam.
  seams.video_crop_even_rect = [](const CropRect& r, std::uint32_t, std::uint32_t, const VideoCropState&) {
    return CropRect{r.x, r.y, 2 * std::floor(r.width / 2), 2 * std::floor(r.height / 2)};
  };
  core::ParamMap params = video_crop_params({0, 0, 51, 33}, 0, 100, 50, video, seams);
  EXPECT_FALSE(params.contains("format"));
  EXPECT_EQ(*params.at("rect").as_rect(), (core::ParamRect{0, 0, 50, 32}));
  // One frame at 25 a second lasts 0.04 s, which would end at 10.03, so the end is held at the
  // duration of 10.
  EXPECT_EQ(params.at("preview_range"), core::ParamValue::of_time_range({9.99, 10}));
  video.frame_rate.reset();
  video.frame_time = 1;
  params = video_crop_params({0, 0, 50, 30}, 0, 100, 50, video, seams);
  // Without a frame rate the preview lasts a tenth of a second: 1 to 1.1, well inside the
  // duration, so no cap applies.
  EXPECT_EQ(params.at("preview_range"), core::ParamValue::of_time_range({1, 1.1}));
}

// Sub-states are added to s and never taken away, so each check shows that the newest one wins
// over those already there. Video crop is the exception, since it keeps the Crop view.
TEST(EditorViewChoice, FollowsTheFixedOrder) {
  EditorState s = editor_state_new({}, {}, std::nullopt);
  EXPECT_EQ(editor_view_kind(s), EditorViewKind::Crop);
  s.video_crop = VideoCropState{};
  EXPECT_EQ(editor_view_kind(s), EditorViewKind::Crop);
  s.redact = RedactState{};
  EXPECT_EQ(editor_view_kind(s), EditorViewKind::Redact);
  s.video_redact = VideoRedactState{};
  EXPECT_EQ(editor_view_kind(s), EditorViewKind::VideoRedact);
  // A fresh state, so that trim and bleep are ranked against each other without the sub-states
  // gathered in s.
  EditorState media = editor_state_new({}, {}, std::nullopt);
  media.trim = media_timeline_new(false);
  EXPECT_EQ(editor_view_kind(media), EditorViewKind::Trim);
  media.bleep = BleepState{};
  EXPECT_EQ(editor_view_kind(media), EditorViewKind::Bleep);
  s.recipe = RecipeState{};
  s.colors = ColorsState{};
  s.metadata = MetadataState{};
  // Colors and metadata are set as well, along with both redaction states and the video crop, and
  // the recipe still comes first.
  EXPECT_EQ(editor_view_kind(s), EditorViewKind::Recipe);
}

TEST(EditorViewChoice, AnEditorsOwnViewReplacesThePlaceholder) {
  EditorSeams seams;
  EditorState s = editor_state_new({}, {}, std::nullopt);
  const look::Theme theme = look::app_palette(1, 0);
  // With no seam set, the view must still be a usable tree that contains the output name element.
  EXPECT_NE(editor_view(s, theme, {1040, 680}, seams).find("editor-output-name"), nullptr);
  seams.crop_view = [](const EditorState&, const look::Theme&, ui::WindowSize) {
    return ui::text<Message>("crop").id("the-crop-view");
  };
  EXPECT_NE(editor_view(s, theme, {1040, 680}, seams).find("the-crop-view"), nullptr);
  s.redact = RedactState{};
  // The crop seam is still set but serves the Crop kind alone. Once redact changes the kind, the
  // crop view must be gone although no redaction view was supplied.
  EXPECT_EQ(editor_view(s, theme, {1040, 680}, seams).find("the-crop-view"), nullptr);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
