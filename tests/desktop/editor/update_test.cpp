// The host's update: the routing order over the editors (fakes that record
// what they were offered), stale answers, the crop size fields and aspect
// presets, zoom and pan, the keys and the focus, and the save flow with its
// input queue.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/editor_view.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/jobs/failure_text.h"
#include "desktop/editor/redact/redact_host.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/editor/timeline/timeline_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::HostTest;
using testing::loaded_state;
using A = ui::Action<Message>;
using Named = ui::Key::Named;

// A named key carries no text. Its counterpart below goes the other way: Named::None with the
// typed text, so "+" or "k" can only be told by the text.
ui::Key named(Named n) { return ui::Key{n, {}}; }
ui::Key character(std::string text) { return ui::Key{Named::None, std::move(text)}; }

// Drives editor_update directly, with no window and no event loop. The map `editors` is the same
// one the host works on, so a test can prepare a state, send a message and look at the result in
// place. Seams are plain functions a test may swap, even between two messages.
class UpdateTest : public HostTest {
 protected:
  // The state goes straight into the map under a fresh id, past open_editor, so the test decides
  // what is loaded, pending or saving. Nothing is loaded in the background for it.
  ui::WindowId open(EditorState state) {
    const ui::WindowId window = ui::WindowId::unique();
    editors.emplace(window, std::move(state));
    return window;
  }
  // Runs one update and hands back the task it asks for without carrying that task out. A save or
  // a preview load therefore never answers by itself; the tests send the answer message by hand,
  // with the generation and counters they want to try.
  EditorTask send(ui::WindowId window, Message m) { return editor_update(host, window, std::move(m)); }
  // Use it only while the window is open: looking up a closed window throws. Tests that expect a
  // window to survive assert editors.contains first, so a failure reads as a failed check and not
  // as an exception.
  EditorState& at(ui::WindowId window) { return editors.at(window); }

  // A fake editor update that records the kinds of message it was offered
  // and handles those `takes` accepts.
  EditorOffer recorder(std::vector<std::size_t>& seen, std::function<bool(const Message&)> takes) {
    // `seen` is held by reference and has to outlive the seam, while `takes` is copied. The two
    // results differ: EditorTask::none() means handled with nothing more to do, which ends the
    // route, and nullopt passes the message on to the next in line.
    return [&seen, takes](EditorHost&, ui::WindowId, const Message& m) -> std::optional<EditorTask> {
      // Recorded before the decision, so offers that are turned down count as well. The routing
      // tests rely on that to see who was asked.
      seen.push_back(m.value.index());
      if (takes(m)) return EditorTask::none();
      return std::nullopt;
    };
  }

  // Null when the task moves no focus. Callers that dereference the result check it first, apart
  // from the short canvas test, where a missing focus would crash.
  static const A::FocusWidget* focus_of(const EditorTask& task) { return task.find<A::FocusWidget>(); }
};

// The position of T among the message alternatives, found by putting a default T into the variant.
// It gives the same numbers recorder() stores, so the expected order can be written with type
// names. T needs a default constructor.
template <class T>
std::size_t index_of() {
  return MessageVariant(T{}).index();
}

// ---- routing ----

TEST_F(UpdateTest, ARecipeWindowHandsEveryMessageToTheRecipeEditor) {
  std::vector<std::size_t> recipe, colors;
  // The fake accepts everything and does nothing, Close included. If the host still acted on Close
  // itself, the window would be gone at the end of the test.
  seams.recipe_update = recorder(recipe, [](const Message&) { return true; });
  seams.colors_update = recorder(colors, [](const Message&) { return false; });
  EditorState state = loaded_state(10, 10);
  state.recipe = RecipeState{};
  const ui::WindowId window = open(std::move(state));
  (void)send(window, msg::Close{});
  (void)send(window, msg::WidthEdited{"3"});
  EXPECT_EQ(recipe, (std::vector{index_of<msg::Close>(), index_of<msg::WidthEdited>()}));
  EXPECT_TRUE(colors.empty());
  EXPECT_TRUE(editors.contains(window)) << "the recipe editor decides";
}

TEST_F(UpdateTest, ColorsAreOfferedFirstAndSaveJobsAreTrackedForClosedWindows) {
  std::vector<std::size_t> colors, crop;
  seams.colors_update = recorder(colors, [](const Message& m) { return std::holds_alternative<msg::Colors>(m.value); });
  seams.crop_update = recorder(crop, [](const Message&) { return false; });
  const ui::WindowId window = open(loaded_state(10, 10));
  (void)send(window, msg::Colors{});
  EXPECT_EQ(colors.size(), 1u);
  EXPECT_TRUE(crop.empty()) << "handled by the palette editor";
  (void)send(window, msg::ResetView{});
  EXPECT_EQ(colors.size(), 2u);
  // The palette fake took Colors, so that message never got as far as crop. ResetView was refused
  // by both, and it alone accounts for the two entries here.
  EXPECT_EQ(crop.size(), 2u) << "the crop editor is offered it twice: before and after the editors' keys";

  // Job ids have to be tracked even if the window went away before the answer came, since the jobs
  // exist regardless. `closed` was never put in the map, and both ways a submission arrives,
  // SaveSubmitted and the one carried by Recipe, add one entry each.
  jobs::PlanSubmitted submitted;
  submitted.batch.job_ids = {41};
  const ui::WindowId closed = ui::WindowId::unique();
  (void)send(closed, msg::SaveSubmitted{submitted, 0});
  (void)send(closed, msg::Recipe{RecipeMessage{}, {submitted}});
  EXPECT_EQ(tracked.size(), 2u);
  // A message that needs its window and finds none gives an empty task instead of an error.
  EXPECT_TRUE(send(closed, msg::Close{}).empty());
}

TEST_F(UpdateTest, AnEditorThatHandlesAMessageEndsItsRoute) {
  std::vector<std::size_t> video, crop;
  // Takes the zoom and leaves the rest. The host has a zoom of its own further along, so an unset
  // view_transform afterwards proves that the route stopped here.
  seams.video_redact_update = recorder(video, [](const Message& m) { return std::holds_alternative<msg::ZoomBy>(m.value); });
  seams.crop_update = recorder(crop, [](const Message&) { return false; });
  EditorState state = loaded_state(100, 100);
  state.video_redact = VideoRedactState{};
  const ui::WindowId window = open(std::move(state));
  (void)send(window, msg::ZoomBy{2});
  EXPECT_FALSE(at(window).view_transform) << "the video redaction editor took the zoom";
  EXPECT_TRUE(crop.empty());
}

// ---- staleness ----

TEST_F(UpdateTest, StaleAnswersChangeNothing) {
  // A name check carries the source generation and the request count it was asked under, and both
  // have to match the state. With 2 and 5 set here, the pair 1 and 5 fails on the generation, 2
  // and 4 fails on the request, and only 2 and 5 replaces the label.
  EditorState state = loaded_state(10, 10);
  state.source_generation = 2;
  state.save_request_count = 5;
  state.output_name_label = "Checking output name…";
  const ui::WindowId window = open(std::move(state));
  (void)send(window, msg::OutputNameChecked{"old.png beside the original", 1, 5});
  (void)send(window, msg::OutputNameChecked{"older.png beside the original", 2, 4});
  EXPECT_EQ(at(window).output_name_label, "Checking output name…");
  (void)send(window, msg::OutputNameChecked{"a cropped.png beside the original", 2, 5});
  EXPECT_EQ(at(window).output_name_label, "a cropped.png beside the original");
}

TEST_F(UpdateTest, RedactionPreviewAnswersOfAnotherSourceAreDropped) {
  // The real redaction handling is plugged in, because the rule under test, which preview answers
  // are accepted, lives there and not in the host's own code.
  redact::redact_plug_seams(seams);
  // A picture known only by its id: 1 × 1 with no pixels behind it. The id is enough to tell which
  // answer ended up in the model.
  const auto image = [](std::uint64_t id) { return jobs::ImageResult(jobs::ImageHandle{id, 1, 1, nullptr}); };
  EditorState state = loaded_state(10, 10);
  state.redact = redact_state_new(false);
  state.redact->model.preview_pending = true;
  const ui::WindowId window = open(std::move(state));
  // The reference stays good across the sends, since they change the model in place and the window
  // is not closed in between.
  const redact::RedactState& model = at(window).redact->model;
  (void)send(window, msg::RedactPreviewRendered{image(3), 1, 3});  // another source's
  // The answer named generation 1 while the window is still at 0. It must not even clear the
  // pending mark, because the render this window waits for is still to come.
  EXPECT_TRUE(model.preview_pending);
  EXPECT_FALSE(model.rendered_preview);
  (void)send(window, msg::RedactPreviewRendered{std::unexpected(std::string("Preview redact image: canceled")), 0, 2});
  EXPECT_FALSE(model.preview_pending);
  // A failure for the current source also counts as an answer: the wait ends and revision 2 is
  // noted as dealt with, although no picture came of it.
  EXPECT_EQ(model.previewed_revision, 2u);
  EXPECT_FALSE(model.rendered_preview) << "a failed render keeps what was shown";
  (void)send(window, msg::RedactPreviewRendered{image(4), 0, 3});
  ASSERT_TRUE(model.rendered_preview);
  EXPECT_EQ(model.rendered_preview->id, 4u);
  EXPECT_EQ(model.previewed_revision, 3u);
}

// ---- crop fields and presets ----

TEST_F(UpdateTest, ATooWideWidthIsLimitedToTheImage) {
  const ui::WindowId window = open(loaded_state(4000, 3000));
  (void)send(window, msg::WidthEdited{"5000"});
  const EditorState& s = at(window);
  // 5000 exceeds the 4000 available, so the rectangle becomes the whole picture. The field being
  // typed in keeps "5000", so the text does not change under the user's hands, while the other
  // field is rewritten to the height in force.
  EXPECT_EQ(s.crop_rect, (CropRect{0, 0, 4000, 3000}));
  EXPECT_EQ(s.width_text, "5000");
  EXPECT_EQ(s.height_text, "3000");
  EXPECT_EQ(s.status_text, "Frame limited to 4000 × 3000 px by source bounds or the aspect ratio.");
  // Typing in a field also makes it the remembered focus. The widget serial is part of the id, so
  // the test builds the expected id from the state.
  EXPECT_EQ(s.focused_id, fmt::format("crop-{}-width", s.widget_serial));
  (void)send(window, msg::HeightEdited{"1000"});
  // The height shrinks around its centre: 3000 high has its middle at 1500, and 1000 high around
  // that starts at 1500 - 500 = 1000. The value fits, so the earlier note about the limit is
  // cleared as well.
  EXPECT_EQ(at(window).crop_rect, (CropRect{0, 1000, 4000, 1000}));
  EXPECT_FALSE(at(window).status_text);
}

TEST_F(UpdateTest, SizeTextsThatAreNoSizeKeepTheRectangle) {
  // "12a" must not be read as 12, nor "-5" as 5, and an empty field is no size either. A new
  // window for each text keeps one case from leaving its status line to the next.
  for (const char* text : {"0", "abc", "+", "-5", "12a", ""}) {
    editors.clear();
    const ui::WindowId window = open(loaded_state(400, 300));
    at(window).crop_rect = {10, 10, 100, 100};
    (void)send(window, msg::WidthEdited{text});
    EXPECT_EQ(at(window).crop_rect, (CropRect{10, 10, 100, 100})) << text;
    // The rejected text remains in the field while the rectangle keeps its last good value, so the
    // two disagree until a valid size is typed.
    EXPECT_EQ(at(window).width_text, text);
    EXPECT_EQ(at(window).status_text, "Enter a positive Width and Height") << text;
  }
}

TEST_F(UpdateTest, AspectPresetsKeepTheCentreAndFitTheRatio) {
  // Pairs of preset number and the width-to-height ratio it must give. For preset 1 the expected
  // 1.5 is the ratio of the picture itself, 600 / 400.
  const std::pair<AspectPreset, double> cases[] = {{3, 16.0 / 9.0}, {4, 9.0 / 16.0}, {5, 4.0 / 3.0}, {6, 0.75}, {1, 1.5}};
  for (const auto& [preset, ratio] : cases) {
    editors.clear();
    const ui::WindowId window = open(loaded_state(600, 400));
    // A square of 300 whose centre is at 100 + 150 = 250 and 50 + 150 = 200. Those two numbers are
    // checked below for each ratio; the tolerance allows for the divisions.
    at(window).crop_rect = {100, 50, 300, 300};
    (void)send(window, msg::AspectPresetChosen{preset});
    const CropRect r = at(window).crop_rect;
    EXPECT_NEAR(r.width / r.height, ratio, 1e-9) << int(preset);
    EXPECT_NEAR(r.x + r.width / 2, 250, 1e-9) << int(preset);
    EXPECT_NEAR(r.y + r.height / 2, 200, 1e-9) << int(preset);
    EXPECT_LE(r.x + r.width, 600);
    EXPECT_EQ(at(window).aspect_preset, preset);
  }
  // Before the preview nothing changes.
  EditorState empty = editor_state_new({std::filesystem::path("/p/a.png")}, {}, std::nullopt);
  // Without a picture there is nothing to fit a ratio to, so the preset stays at 0. The 5 × 5
  // rectangle sent next is not taken over either: the crop reads 1 × 1 at the origin.
  const ui::WindowId window = open(std::move(empty));
  (void)send(window, msg::AspectPresetChosen{3});
  EXPECT_EQ(at(window).aspect_preset, 0);
  (void)send(window, msg::CropRectChanged{{0, 0, 5, 5}});
  EXPECT_EQ(at(window).crop_rect, (CropRect{0, 0, 1, 1}));
}

// ---- zoom and pan ----

TEST_F(UpdateTest, ZoomAndPanNeedThePreview) {
  const ui::WindowId empty = open(editor_state_new({std::filesystem::path("/p/a.png")}, {}, std::nullopt));
  (void)send(empty, msg::ZoomBy{1.25});
  (void)send(empty, msg::ViewChanged{{2, 1, 1}, {800, 600}});
  EXPECT_FALSE(at(empty).view_transform);
  (void)send(empty, msg::ViewportResized{{800, 600}});
  EXPECT_EQ(at(empty).viewport_size, (std::pair{800.0f, 600.0f})) << "the size is kept without a picture";

  const ui::WindowId window = open(loaded_state(200, 100));
  // The fit is worked out for a 600 × 480 viewport because this window was never told its size,
  // and the expected values only agree if the update assumes the same one.
  const ViewTransform fit = canvas_fit_zoom(200, 100, 600, 480);
  // 1.25 to the power of 40 is over 7000, far beyond the factor of 64, so the loop runs into the
  // upper limit and the later steps must leave the scale there. The limit counts from the fitted
  // scale, or from 1 when the picture had to be shrunk to fit.
  for (int i = 0; i < 40; ++i) (void)send(window, msg::ZoomBy{1.25});
  EXPECT_DOUBLE_EQ(at(window).view_transform->scale, std::max(fit.scale, 1.0) * 64);
  (void)send(window, msg::ResetView{});
  // No transform means the fitted view. The zoom that follows starts from the fit again, not from
  // the limit reached before, hence fit.scale * 1.25.
  EXPECT_FALSE(at(window).view_transform);
  (void)send(window, msg::ZoomBy{1.25});
  EXPECT_DOUBLE_EQ(at(window).view_transform->scale, fit.scale * 1.25);
  // The viewport's centre stays on the same source point.
  const ViewTransform v = *at(window).view_transform;
  // A source point is shown at source * scale + offset, so (300 - offset) / scale is the source
  // column under the middle of the 600 wide viewport. It has to be equal before and after the
  // step, or the picture would drift while zooming.
  EXPECT_NEAR((300 - v.offset_x) / v.scale, (300 - fit.offset_x) / fit.scale, 1e-9);
  (void)send(window, msg::ViewChanged{{3, -5, 7}, {700, 500}});
  EXPECT_EQ(at(window).view_transform, (ViewTransform{3, -5, 7}));
  EXPECT_EQ(at(window).viewport_size, (std::pair{700.0f, 500.0f}));
}

// ---- keys and focus ----

TEST_F(UpdateTest, EscapeCloses) {
  const ui::WindowId crop = open(loaded_state(10, 10));
  const EditorTask task = send(crop, msg::KeyPressed{named(Named::Escape), 0});
  EXPECT_NE(task.find<A::CloseWindow>(), nullptr);
  EXPECT_FALSE(editors.contains(crop));

  // The crop editor above and this trim editor are both unchanged, so no question comes up. Trim
  // must close straight from the key, even though its media has not been loaded.
  EditorState media = editor_state_new({std::filesystem::path("/v/a.mp4")}, {}, std::nullopt);
  media.trim = media_timeline_new(false);
  const ui::WindowId trim = open(std::move(media));
  const EditorTask closed = send(trim, msg::KeyPressed{named(Named::Escape), 0});
  EXPECT_EQ(closed.find<A::Operate>(), nullptr) << "no focus query";
  EXPECT_NE(closed.find<A::CloseWindow>(), nullptr);
  EXPECT_FALSE(editors.contains(trim));
}

// Escape closes every editor, through the focus query where its editor asks
// one first.
TEST_F(UpdateTest, EscapeClosesEveryKindOfEditor) {
  for (const EditorOpenKind kind :
       {EditorOpenKind::Generic, EditorOpenKind::ImageRedaction, EditorOpenKind::CleanForSharing,
        EditorOpenKind::VideoRedaction, EditorOpenKind::Vectorize, EditorOpenKind::Annotate,
        EditorOpenKind::AddBackground, EditorOpenKind::ColorPalette}) {
    editors.clear();
    (void)open_editor(host, {std::filesystem::path("/p/a.png")}, {}, std::nullopt, kind);
    // open_editor chooses the id itself, so the test learns it from the host.
    const ui::WindowId window = *host.last_opened;
    EditorTask task = send(window, msg::KeyPressed{named(Named::Escape), 0});
    // Some editors first ask which text field has the focus. No fields are reported to the query
    // here, so finishing it at once answers that none has it, and that answer is sent on as the
    // running program would.
    if (const auto* query = task.find<A::Operate>()) {
      const auto answer = query->operation->finish();
      ASSERT_TRUE(answer.message);
      task = send(window, *answer.message);
    }
    EXPECT_NE(task.find<A::CloseWindow>(), nullptr) << int(kind);
    EXPECT_FALSE(editors.contains(window)) << int(kind);
  }
}

// A key through the focus query where the editor asks one first.
EditorTask press(EditorHost& host, ui::WindowId window, Named key) {
  // Sends the key and, if the update answers with a focus query, finishes it with no field focused
  // and sends the result. The caller gets the task of the last step. `query` points into `task`,
  // so it is not used again once `task` is replaced. If the query gives no message, the first task
  // is returned.
  EditorTask task = editor_update(host, window, msg::KeyPressed{named(key), 0});
  if (const auto* query = task.find<A::Operate>()) {
    const auto answer = query->operation->finish();
    if (answer.message) task = editor_update(host, window, *answer.message);
  }
  return task;
}

// Every kind of editor, through its own key handling as the program plugs
// it in: with a change (an undo history or values the user set), Escape,
// after the steps back it takes first, and the title bar's close ask
// "Discard changes?"; Enter keeps editing and Discard closes. Without a
// change, or with only the view changed, both close at once.
TEST_F(UpdateTest, EveryEditorAsksBeforeEscapeOrTheTitleBarLosesItsChanges) {
  // Same map of editors as the fixture's host, so open() and at() still reach its windows, but
  // with the seams the program uses. The messages below go to `real` and not through send(), which
  // would use the fixture's seams.
  EditorHost real{editors, registry, engines, nullptr, nullptr, default_editor_seams()};
  const auto picture = [] { return loaded_state(200, 100, "png", "/p/a.png"); };
  const auto bare = [](std::filesystem::path path) { return editor_state_new({std::move(path)}, {}, std::nullopt); };
  // A metadata editor that has finished reading one field. Its edited text equals the text read,
  // which counts as unchanged; the two cases that use it then either edit the text or mark the
  // field as removed.
  const auto metadata = [&](std::string operation, std::filesystem::path path) {
    EditorState s = bare(std::move(path));
    s.metadata = MetadataState{};
    s.metadata->operation_id = std::move(operation);
    s.metadata->reading = false;
    MetadataFieldState title;
    title.key = "title";
    title.read_value = "Old title";
    title.edited = "Old title";
    s.metadata->fields.push_back(std::move(title));
    return s;
  };
  struct Case {
    const char* name;
    // A maker and not a ready state: each round closes its window and so uses up the state it was
    // given.
    std::function<EditorState()> make;
    // None for an editor that keeps nothing a close could lose.
    std::function<void(EditorState&)> change;
    // With a box selected, the first Escape only steps back and shows no question, so that press
    // must be counted apart. Cases without a selection leave it at 0.
    int steps_back = 0;  // Escapes that step back before the one that closes
  };
  const Case cases[] = {
      {"crop", picture, [](EditorState& s) { s.crop_rect = CropRect{10, 10, 80, 50}; }},
      {"video crop",
       [&] {
         EditorState s = loaded_state(320, 240, "mp4", "/v/clip.mp4");
         s.video_crop = VideoCropState{};
         return s;
       },
       [](EditorState& s) { s.crop_rect = CropRect{0, 0, 160, 120}; }},
      {"trim",
       [&] {
         EditorState s = bare("/v/clip.mp4");
         s.trim = testing::loaded_timeline(10, 0, 10, false, 30);
         return s;
       },
       [](EditorState& s) { s.trim->range_start = 2; }},
      {"bleep",
       [&] {
         EditorState s = bare("/a/talk.m4a");
         s.trim = testing::loaded_timeline(10, 0, 10, true, std::nullopt);
         s.bleep = BleepState{};
         return s;
       },
       [](EditorState& s) { s.bleep->bleeps.push_back(BleepSpan{1, 2}); }},
      {"redaction box, selected",
       [&] {
         // The change in this case is the box alone, with no undo entry. The next case is the
         // reverse, an undo entry without a box, and each has to be enough for the question.
         EditorState s = picture();
         s.redact = redact_state_new(false);
         return s;
       },
       [](EditorState& s) {
         s.redact->model.regions.push_back(redact::RedactRegion{});
         s.redact->model.selected = 0;
       },
       1},
      {"redaction history",
       [&] {
         EditorState s = picture();
         s.redact = redact_state_new(false);
         return s;
       },
       [](EditorState& s) { s.redact->model.undo.push_back(redact::RedactSnapshot{}); }},
      {"clean for sharing",
       [&] {
         EditorState s = picture();
         s.redact = redact_state_new(true);
         return s;
       },
       [](EditorState& s) { s.redact->model.undo.push_back(redact::RedactSnapshot{}); }},
      {"video redaction box, selected",
       [&] {
         EditorState s = loaded_state(320, 240, "mp4", "/v/clip.mp4");
         s.video_crop = VideoCropState{};
         s.redact = RedactState{};
         s.video_redact = VideoRedactState{};
         return s;
       },
       [](EditorState& s) {
         s.redact->model.regions.push_back(redact::RedactRegion{});
         s.redact->model.undo.push_back(redact::RedactSnapshot{});
         s.redact->model.selected = 0;
       },
       1},
      {"video strength",
       [&] {
         // No box is drawn. The only trace of the change is an undo entry that holds the earlier
         // blur strength of 20, and that must be noticed too.
         EditorState s = loaded_state(320, 240, "mp4", "/v/clip.mp4");
         s.video_crop = VideoCropState{};
         s.redact = RedactState{};
         s.video_redact = VideoRedactState{};
         return s;
       },
       [](EditorState& s) {
         redact::RedactSnapshot before;
         before.blur_strength = 20.0;
         s.redact->model.undo.push_back(std::move(before));
       }},
      {"annotation",
       [&] {
         EditorState s = picture();
         s.annotate = AnnotateState{};
         return s;
       },
       [](EditorState& s) { s.annotate->undo.push_back(AnnotationSnapshot{}); }},
      {"background",
       [&] {
         EditorState s = picture();
         s.backdrop = editor_initial_plain_state();
         return s;
       },
       [](EditorState& s) { s.backdrop->undo.push_back(BackdropSnapshot{}); }},
      {"image metadata", [&] { return metadata("tool.image.edit_metadata", "/p/a.jpg"); },
       [](EditorState& s) { s.metadata->fields[0].edited = "New title"; }},
      {"PDF metadata", [&] { return metadata("tool.pdf.edit_metadata", "/d/report.pdf"); },
       [](EditorState& s) { s.metadata->fields[0].removed = true; }},
      {"palette",
       [&] {
         // The palette and vectorize cases have no change function. They run through the rounds
         // that close at once and are skipped after that.
         EditorState s = picture();
         s.colors = ColorsState{};
         return s;
       },
       nullptr},
      {"vectorize",
       [&] {
         EditorState s = picture();
         s.vectorize = vectorize_state_new();
         return s;
       },
       nullptr},
  };
  // The map is emptied first, so a window left over from the round before cannot satisfy a check.
  const auto opened = [&](const Case& c) {
    editors.clear();
    const ui::WindowId window = open(c.make());
    return window;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing changed, or only the view: Escape closes, and so does the title bar.
    for (const bool title_bar : {false, true}) {
      for (const bool viewed : {false, true}) {
        const ui::WindowId window = opened(c);
        if (viewed) {
          // Zoom, pan and the playhead only change what is looked at. Were they counted as
          // changes, a user who merely zoomed in would be asked about losing work.
          at(window).view_transform = ViewTransform{2, 10, 10};
          if (at(window).trim) at(window).trim->playhead = 4;
        }
        EXPECT_FALSE(editor_holds_changes(at(window)));
        const EditorTask task =
            title_bar ? editor_update(real, window, msg::Close{}) : press(real, window, Named::Escape);
        EXPECT_NE(task.find<A::CloseWindow>(), nullptr) << (title_bar ? "title bar" : "Escape") << (viewed ? ", viewed" : "");
        EXPECT_FALSE(editors.contains(window));
      }
    }
    if (!c.change) continue;

    const ui::WindowId window = opened(c);
    c.change(at(window));
    EXPECT_TRUE(editor_holds_changes(at(window)));
    // Runs only for the cases with a selected box. The window has to stay open without a question
    // here, or the press below would be answering it instead of raising it.
    for (int i = 0; i < c.steps_back; ++i) {
      (void)press(real, window, Named::Escape);
      ASSERT_TRUE(editors.contains(window));
      EXPECT_FALSE(at(window).discard_question) << "the first Escape steps back";
    }
    // The change must hold the window open: the question goes up and the task carries no close, so
    // nothing is lost until an answer arrives.
    const EditorTask asked = press(real, window, Named::Escape);
    ASSERT_TRUE(editors.contains(window)) << "Escape closed the editor with its changes";
    EXPECT_TRUE(at(window).discard_question);
    EXPECT_EQ(asked.find<A::CloseWindow>(), nullptr);
    // Enter answers Cancel: the editor stays with its change, the question goes.
    (void)press(real, window, Named::Enter);
    ASSERT_TRUE(editors.contains(window));
    EXPECT_FALSE(at(window).discard_question);
    EXPECT_TRUE(editor_holds_changes(at(window)));
    // The title bar's close asks the same; Discard closes.
    (void)editor_update(real, window, msg::Close{});
    // A plain Close gives no answer yet, so it raises the question just as Escape does. The same
    // message with KeepEditing or Discard is the answer itself.
    ASSERT_TRUE(editors.contains(window)) << "the window manager's close took the changes";
    EXPECT_TRUE(at(window).discard_question);
    (void)editor_update(real, window, msg::Close{msg::CloseAnswer::KeepEditing});
    EXPECT_FALSE(at(window).discard_question);
    (void)press(real, window, Named::Escape);
    // Keeping on settles only that one question. The change is still there, so the next attempt to
    // leave has to ask again. One Escape is enough now, since a selection was already given up
    // earlier.
    EXPECT_TRUE(at(window).discard_question) << "Escape after keeping on asks again";
    const EditorTask closed = editor_update(real, window, msg::Close{msg::CloseAnswer::Discard});
    EXPECT_NE(closed.find<A::CloseWindow>(), nullptr);
    EXPECT_FALSE(editors.contains(window));
  }
}

// "Discard changes?" by keyboard: it opens on Cancel; Tab and the arrow
// keys move the focus between its buttons, Enter and Space press the one
// focused, and Escape keeps editing.
TEST_F(UpdateTest, TheDiscardQuestionAnswersTheKeyboard) {
  EditorHost real{editors, registry, engines, nullptr, nullptr, default_editor_seams()};
  struct Case {
    const char* name;
    std::vector<Named> keys;
    bool closes;
  };
  const Case cases[] = {
      {"Tab, Enter", {Named::Tab, Named::Enter}, true},
      {"Right, Space", {Named::ArrowRight, Named::Space}, true},
      {"Left, Enter", {Named::ArrowLeft, Named::Enter}, true},
      {"Down, Up, Enter", {Named::ArrowDown, Named::ArrowUp, Named::Enter}, false},
      {"Tab, Tab, Space", {Named::Tab, Named::Tab, Named::Space}, false},
      {"Space", {Named::Space}, false},
      {"Tab, Escape", {Named::Tab, Named::Escape}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editors.clear();
    const ui::WindowId window = open(loaded_state(200, 100, "png", "/p/a.png"));
    at(window).crop_rect = CropRect{10, 10, 80, 50};
    const EditorTask asked = press(real, window, Named::Escape);
    ASSERT_TRUE(at(window).discard_question);
    ASSERT_NE(focus_of(asked), nullptr);
    EXPECT_EQ(focus_of(asked)->widget_id, kDiscardCancelId);
    // The test's own record of which button has the focus. With two buttons a move in either
    // direction reaches the other one, so each Tab or arrow flips it: Left from Cancel wraps to
    // Discard, and Down then Up ends on Cancel.
    bool on_discard = false;
    EditorTask last;
    for (const Named key : c.keys) {
      ASSERT_TRUE(editors.contains(window));
      last = press(real, window, key);
      // Enter, Space and Escape end the question and move nothing between the buttons, so the
      // focus check below does not apply to them.
      if (key == Named::Enter || key == Named::Space || key == Named::Escape) continue;
      on_discard = !on_discard;
      ASSERT_NE(focus_of(last), nullptr);
      EXPECT_EQ(focus_of(last)->widget_id, on_discard ? kDiscardConfirmId : kDiscardCancelId);
    }
    EXPECT_EQ(last.find<A::CloseWindow>() != nullptr, c.closes);
    EXPECT_EQ(editors.contains(window), !c.closes);
    if (c.closes) continue;
    EXPECT_FALSE(at(window).discard_question);
    EXPECT_TRUE(editor_holds_changes(at(window)));
    // Asked again, the question opens on Cancel.
    ASSERT_NE(focus_of(press(real, window, Named::Escape)), nullptr);
    (void)press(real, window, Named::Enter);
    // Matters most after "Tab, Escape", where the focus was on Discard when the question went
    // away. Had that been remembered, Enter would now throw the change away.
    EXPECT_TRUE(editors.contains(window));
  }
}

TEST_F(UpdateTest, OtherKeysAskWhichTextFieldHasTheFocus) {
  const ui::WindowId window = open(loaded_state(10, 10));
  const EditorTask task = send(window, msg::KeyPressed{named(Named::ArrowLeft), 0});
  const auto* query = task.find<A::Operate>();
  ASSERT_NE(query, nullptr);
  const std::string width = crop_width_field_id(at(window));
  // Stands in for the walk over the widgets: each one is reported with its id and whether it has
  // the focus. The canvas does not, the Width field does, and so the answer names the field along
  // with the key and modifiers first pressed.
  query->operation->focusable("crop-canvas", false);
  query->operation->focusable(width, true);
  const auto answer = query->operation->finish();
  ASSERT_TRUE(answer.message);
  EXPECT_EQ(*answer.message, Message(msg::KeyWithFocus{width, named(Named::ArrowLeft), 0}));
}

TEST_F(UpdateTest, EnterSavesOrSendsTheFocusedRecordsAction) {
  const ui::WindowId window = open(loaded_state(10, 10));
  (void)send(window, msg::KeyWithFocus{std::nullopt, named(Named::Enter), 0});
  EXPECT_TRUE(at(window).saving) << "Enter with nothing focused saves";

  // A focus record pairs a widget id with the message Enter sends for it. The canvas has none, and
  // the aspect button carries its preset.
  seams.crop_focus_order = [](const EditorState&) {
    return std::vector<FocusRecord>{{"crop-canvas", nullptr},
                                    {"aspect-square", std::make_shared<const Message>(msg::AspectPresetChosen{2})}};
  };
  // A second window, because the first one is already saving and could not show whether Enter
  // started a save.
  const ui::WindowId other = open(loaded_state(40, 20));
  // The nullopt in the message only says that no text field has the focus. The host remembers the
  // focused control itself, and Enter prefers that control's action to saving.
  at(other).focused_id = "aspect-square";
  (void)send(other, msg::KeyWithFocus{std::nullopt, named(Named::Enter), 0});
  EXPECT_EQ(at(other).aspect_preset, 2);
  EXPECT_FALSE(at(other).saving);
}

TEST_F(UpdateTest, TabWrapsThroughTheFocusOrder) {
  const ui::WindowId window = open(loaded_state(10, 10));
  const std::string width = crop_width_field_id(at(window)), height = crop_height_field_id(at(window));
  struct Step {
    std::optional<std::string> from;
    bool back;
    std::string to;
  };
  // The order begins with the canvas, then Width, and ends with Height. Tab past the end returns
  // to the canvas and Shift+Tab from the canvas goes to the end. An id that is not in the order
  // acts like no focus at all: forward starts at the first entry, back at the last.
  const Step steps[] = {{std::nullopt, false, "crop-canvas"}, {"crop-canvas", false, width}, {height, false, "crop-canvas"},
                        {"crop-canvas", true, height},       {"nowhere", false, "crop-canvas"}, {"nowhere", true, height},
                        {std::nullopt, true, height}};
  for (const Step& step : steps) {
    at(window).focused_id = step.from;
    const EditorTask task = send(window, msg::KeyWithFocus{std::nullopt, named(Named::Tab), step.back ? ui::kShift : 0u});
    ASSERT_NE(focus_of(task), nullptr);
    EXPECT_EQ(focus_of(task)->widget_id, step.to) << step.from.value_or("none") << (step.back ? " back" : "");
    EXPECT_EQ(at(window).focused_id, step.to);
  }
}

TEST_F(UpdateTest, ArrowsNudgeOnlyOutsideTextFields) {
  const ui::WindowId window = open(loaded_state(100, 100));
  at(window).crop_rect = {20, 20, 10, 10};
  (void)send(window, msg::KeyWithFocus{std::nullopt, named(Named::ArrowRight), 0});
  // A plain arrow moves the rectangle by 1, with Shift by 10: x goes from 20 to 21, then y from 20
  // to 10. The size stays as it is.
  EXPECT_EQ(at(window).crop_rect, (CropRect{21, 20, 10, 10}));
  const EditorTask task = send(window, msg::KeyWithFocus{std::nullopt, named(Named::ArrowUp), ui::kShift});
  EXPECT_EQ(at(window).crop_rect, (CropRect{21, 10, 10, 10}));
  ASSERT_NE(focus_of(task), nullptr);
  // A nudge also hands the focus to the canvas, so the arrows that follow keep moving the frame.
  EXPECT_EQ(focus_of(task)->widget_id, "crop-canvas");
  (void)send(window, msg::KeyWithFocus{crop_width_field_id(at(window)), named(Named::ArrowLeft), 0});
  EXPECT_EQ(at(window).crop_rect, (CropRect{21, 10, 10, 10})) << "the Width field keeps its arrows";
}

TEST_F(UpdateTest, ControlZoomKeysWorkEvenInTheWidthField) {
  const ui::WindowId window = open(loaded_state(200, 100));
  (void)send(window, msg::KeyPressed{character("+"), ui::kCtrl});
  // Control with a zoom key acts on KeyPressed itself, with no focus query in between. The same
  // keys must also work when they arrive with a focused field, which the next message tries with
  // "=".
  const double once = at(window).view_transform->scale;
  (void)send(window, msg::KeyWithFocus{crop_width_field_id(at(window)), character("="), ui::kCtrl});
  EXPECT_DOUBLE_EQ(at(window).view_transform->scale, once * 1.25);
  (void)send(window, msg::KeyPressed{character("-"), ui::kCtrl});
  // Zooming out multiplies by 0.8, the inverse of 1.25, so one step in and one step out cancel
  // each other.
  EXPECT_DOUBLE_EQ(at(window).view_transform->scale, once * 1.25 * 0.8);
  (void)send(window, msg::KeyPressed{character("0"), ui::kCtrl});
  EXPECT_FALSE(at(window).view_transform);
  // An unassigned Control key does nothing, and does not start a focus query either.
  EXPECT_TRUE(send(window, msg::KeyPressed{character("k"), ui::kCtrl}).empty());
}

TEST_F(UpdateTest, BrushSizeArrowsStepFromTheDefault) {
  std::vector<std::size_t> seen;
  std::vector<double> sizes;
  // Notes the sizes asked for but stores none in the model. Both presses therefore step from the
  // same value, 24: up asks for 25 and down for 23. Had the first size been stored, the second
  // press would have asked for 24.
  seams.redact_update = [&](EditorHost&, ui::WindowId, const Message& m) -> std::optional<EditorTask> {
    const auto* r = std::get_if<msg::Redact>(&m.value);
    if (const auto* size = r ? std::get_if<redact::SetBrushSize>(&r->message) : nullptr) sizes.push_back(size->size);
    return EditorTask::none();
  };
  EditorState state = loaded_state(50, 50);
  state.redact = redact_state_new(false);
  state.focused_id = "brush-size";
  const ui::WindowId window = open(std::move(state));
  (void)send(window, msg::KeyWithFocus{std::nullopt, named(Named::ArrowUp), 0});
  (void)send(window, msg::KeyWithFocus{std::nullopt, named(Named::ArrowDown), 0});
  EXPECT_EQ(sizes, (std::vector<double>{25, 23}));
  // Typed into a field, keys are the field's.
  (void)send(window, msg::KeyWithFocus{crop_width_field_id(at(window)), named(Named::ArrowUp), 0});
  EXPECT_EQ(sizes.size(), 2u);
}

TEST_F(UpdateTest, FieldSubmittedFocusesTheControlsAndHandlesTheInnerMessage) {
  const ui::WindowId window = open(loaded_state(100, 100));
  const EditorTask task =
      send(window, msg::FieldSubmitted{"crop-7-width", std::make_shared<const Message>(msg::AspectPresetChosen{2})});
  ASSERT_NE(focus_of(task), nullptr);
  // The real focus moves on to the controls, while focused_id keeps the field the text was
  // submitted from. The message wrapped inside is handled in the same update, so the preset is
  // already set.
  EXPECT_EQ(focus_of(task)->widget_id, "crop-controls");
  EXPECT_EQ(at(window).aspect_preset, 2);
  EXPECT_EQ(at(window).focused_id, "crop-7-width");
}

TEST_F(UpdateTest, FocusCanvasByEditor) {
  EditorState redact = loaded_state(10, 10);
  redact.redact = redact_state_new(false);
  const ui::WindowId a = open(std::move(redact));
  // Which canvas gets the focus depends on the editor the state holds: redaction has its own, and
  // a state with no special editor falls back to the crop canvas.
  EXPECT_EQ(focus_of(send(a, msg::FocusCanvas{}))->widget_id, "redact-canvas");
  const ui::WindowId b = open(loaded_state(10, 10));
  EXPECT_EQ(focus_of(send(b, msg::FocusCanvas{}))->widget_id, "crop-canvas");
}

// ---- save flow ----

jobs::PlanSubmitted submitted_jobs(std::vector<std::uint64_t> ids) {
  // An accepted submission with only its job ids filled in. The source generation is not part of
  // it and is given beside it in SaveSubmitted.
  jobs::PlanSubmitted s;
  s.batch.job_ids = std::move(ids);
  return s;
}

TEST_F(UpdateTest, AHintLeavesSavingClear) {
  const ui::WindowId window = open(loaded_state(10, 10));
  at(window).width_text = "0";
  EXPECT_TRUE(send(window, msg::Save{}).empty());
  // Had `saving` been set before the size was checked, the window would take the next Save for a
  // second one and ignore it, even after the size was corrected.
  EXPECT_FALSE(at(window).saving);
  EXPECT_EQ(at(window).status_text, "Enter a positive Width and Height");

  EditorState media = editor_state_new({std::filesystem::path("/v/a.mp4")}, {}, std::nullopt);
  media.trim = media_timeline_new(false);
  media.bleep = BleepState{};
  const ui::WindowId bleep = open(std::move(media));
  (void)send(bleep, msg::Save{});
  EXPECT_FALSE(at(bleep).saving);
  // The bleep editor shows its hints in its own place, so the general status line has to stay
  // empty.
  EXPECT_EQ(at(bleep).bleep->save_hint, "Wait for the media preview");
  EXPECT_FALSE(at(bleep).status_text);
}

TEST_F(UpdateTest, SaveBeforeThePreviewDoesNothingOutsideTrim) {
  const ui::WindowId window = open(editor_state_new({std::filesystem::path("/p/a.png")}, {}, std::nullopt));
  EXPECT_TRUE(send(window, msg::Save{}).empty());
  EXPECT_FALSE(at(window).status_text);
  EXPECT_FALSE(at(window).saving);
}

TEST_F(UpdateTest, SubmissionsOfTheCurrentSourceMoveOnAndCloseAfterTheLast) {
  const ui::WindowId window = open(loaded_state(10, 10));
  const EditorTask save = send(window, msg::Save{});
  EXPECT_TRUE(at(window).saving);
  // One piece of work is requested and never run here, so the window goes on saving until the
  // answers below are sent by hand.
  EXPECT_EQ(save.count<A::Perform>(), 1u);
  EXPECT_TRUE(send(window, msg::Save{}).empty()) << "a second Save while one runs";
  // Puts the window four sources further on, which makes an answer for generation 3 stale and one
  // for 4 current.
  at(window).source_generation = 4;
  (void)send(window, msg::SaveSubmitted{submitted_jobs({1}), 3});
  EXPECT_TRUE(at(window).saving) << "an older generation's answer is dropped";
  const EditorTask done = send(window, msg::SaveSubmitted{submitted_jobs({1}), 4});
  EXPECT_NE(done.find<A::CloseWindow>(), nullptr) << "a single input closes after its save";
  EXPECT_FALSE(editors.contains(window));
  // The dropped answer counts too: its window no longer cares, but its job was started and has to
  // be followed.
  EXPECT_EQ(tracked.size(), 2u);
}

TEST_F(UpdateTest, ARefusedSubmissionStaysOnTheInput) {
  const ui::WindowId window = open(loaded_state(10, 10));
  (void)send(window, msg::Save{});
  (void)send(window, msg::SaveSubmitted{std::unexpected(std::string("Plan operation: no engine")), 0});
  // The cleared flag allows another try from the same input, and the refusal is shown word for
  // word.
  EXPECT_FALSE(at(window).saving);
  EXPECT_EQ(at(window).status_text, "Plan operation: no engine");
}

TEST_F(UpdateTest, ManyInputsMoveToTheNextInput) {
  EditorState state = loaded_state(10, 10);
  state.inputs = {std::filesystem::path("/p/a.png"), std::filesystem::path("/p/b.png")};
  // Taken before the state is moved into the map. It still refers to the first input's flag after
  // the window has replaced its own, which is how the cancellation can be seen below.
  const core::CancelFlag first_flag = state.cancel_flag;
  const ui::WindowId window = open(std::move(state));
  (void)send(window, msg::Save{});
  const EditorTask next = send(window, msg::SaveSubmitted{submitted_jobs({1}), 0});
  const EditorState& s = at(window);
  EXPECT_EQ(s.current_index, 1u);
  // Raising the generation makes late answers for a.png stale. Its flag is canceled to stop work
  // still going on for it, and b.png gets a new one, or its own loading would begin as canceled.
  EXPECT_EQ(s.source_generation, 1u);
  EXPECT_TRUE(jobs::cancel_requested(first_flag));
  EXPECT_FALSE(jobs::cancel_requested(s.cancel_flag));
  EXPECT_FALSE(s.preview);
  EXPECT_EQ(s.source_name, "b.png");
  EXPECT_EQ(s.output_name_label, "Loading output name…");
  EXPECT_EQ(next.count<A::Perform>(), 1u) << "the next input's preview";
}

TEST_F(UpdateTest, RedactionBatchSavesTheRemainingInputs) {
  EditorState state = loaded_state(10, 10);
  state.redact = redact_state_new(false);
  state.redact->model.regions.push_back(core::RedactRegion{{1, 1, 4, 4}, {}, {}, {}});
  state.inputs = {std::filesystem::path("/p/a.png"), std::filesystem::path("/p/b.png")};
  // Empty parameters are enough for a save to be submitted, as no job runs in this test.
  seams.redact_params = [](const RedactState&) { return core::ParamMap{}; };
  const ui::WindowId window = open(std::move(state));
  // On the last of two inputs there is nothing left to batch, so the command is ignored. Back at
  // index 0 it applies.
  at(window).current_index = 1;
  EXPECT_TRUE(send(window, msg::SaveAllRemaining{}).empty()) << "one input left";
  EXPECT_FALSE(at(window).save_all_remaining);
  at(window).current_index = 0;
  (void)send(window, msg::SaveAllRemaining{});
  EXPECT_TRUE(at(window).save_all_remaining);
  EXPECT_TRUE(at(window).saving);
  (void)send(window, msg::SaveSubmitted{submitted_jobs({1}), 0});
  // The batch moves on after the submission, and this also raises the generation to 1. The failed
  // preview below has to carry that 1 to be accepted.
  EXPECT_EQ(at(window).current_index, 1u);
  // During the batch Reset is ignored and only Escape of the keys acts.
  at(window).crop_rect = {1, 1, 2, 2};
  (void)send(window, msg::Reset{});
  EXPECT_EQ(at(window).crop_rect, (CropRect{1, 1, 2, 2}));
  EXPECT_TRUE(send(window, msg::KeyPressed{named(Named::Enter), 0}).empty());
  // A preview failure stops the batch and shows the load's sentence.
  auto failure = std::make_shared<const PreviewLoadResult>(std::unexpected(
      jobs::PreviewLoadFailure{core::error_new(core::ErrorKind::NotFound, "load preview", "/p/b.png", "gone"), std::nullopt}));
  (void)send(window, msg::PreviewLoaded{Shared<PreviewLoadResult>{failure}, 1});
  EXPECT_FALSE(at(window).save_all_remaining);
  EXPECT_TRUE(at(window).status_text);
  // Set again by hand, because the failure has just ended the batch. While one runs, Escape closes
  // straight away, with no focus query or question before it.
  at(window).save_all_remaining = true;
  EXPECT_NE(send(window, msg::KeyPressed{named(Named::Escape), 0}).find<A::CloseWindow>(), nullptr);
  EXPECT_FALSE(editors.contains(window));
}

// The annotation editor waits for its save's job: a job that fails (the
// photo replaced on disk since it was opened) leaves the window on its
// input with the job's sentence; a job that succeeds moves on, also when it
// ended before the submission's answer arrived.
TEST_F(UpdateTest, AnAnnotationSaveStaysOpenUntilItsJobEnds) {
  std::map<std::uint64_t, core::JobState> ended;
  // Tells the update whether a job has already ended; nullopt stands for still running. It reads
  // `ended` by reference, so a test decides by an entry in the map which case a submission meets.
  host.finished_job_state = [&](std::uint64_t job) -> std::optional<core::JobState> {
    const auto it = ended.find(job);
    if (it == ended.end()) return std::nullopt;
    return it->second;
  };
  auto annotating = [&] {
    EditorState state = loaded_state(10, 10);
    // The state starts out as saving, as if Save had been sent, so each part can begin with the
    // answer to the submission.
    state.annotate = annotate_state_new(*engines);
    state.saving = true;
    return open(std::move(state));
  };

  const ui::WindowId window = annotating();
  EXPECT_TRUE(send(window, msg::SaveSubmitted{submitted_jobs({5}), 0}).empty());
  EXPECT_TRUE(at(window).saving) << "the job still runs";
  // The ids are kept so that a later outcome can be matched to this save.
  EXPECT_EQ(at(window).save_job, (std::vector<std::uint64_t>{5}));
  (void)editor_job_outcome(host, window, 5, EditorJobOutcome::Failed, "The source changed since it was opened.");
  ASSERT_TRUE(editors.contains(window));
  EXPECT_FALSE(at(window).saving);
  EXPECT_EQ(at(window).status_text, "The source changed since it was opened.");
  EXPECT_EQ(at(window).current_index, 0u);

  // The same window tries again after the failure, now with job 6. A failed save must leave it
  // able to do that.
  at(window).saving = true;
  (void)send(window, msg::SaveSubmitted{submitted_jobs({6}), 0});
  EXPECT_NE(editor_job_outcome(host, window, 6, EditorJobOutcome::Finished).find<A::CloseWindow>(), nullptr)
      << "its only input saved, the window closes";
  EXPECT_FALSE(editors.contains(window));

  const ui::WindowId early = annotating();
  const core::Error changed =
      core::error_new(core::ErrorKind::InvalidTransition, "annotate", "/photos/IMG_1.png", "source changed");
  // Job 7 is entered as failed before its submission is answered. The window has to look this up
  // when the answer comes, since the outcome has already passed and it would otherwise wait for
  // ever.
  ended.emplace(7, core::JobFailed{changed});
  (void)send(early, msg::SaveSubmitted{submitted_jobs({7}), 0});
  ASSERT_TRUE(editors.contains(early));
  EXPECT_FALSE(at(early).saving);
  EXPECT_EQ(at(early).status_text, jobs::job_failure_text(changed));
}

// Clean for sharing waits for its save's job too: a job that fails (a
// format the working limit does not fit) leaves the window on its input
// with the job's sentence and every box; one that succeeds moves on.
TEST_F(UpdateTest, CleanForSharingKeepsItsBoxesWhenItsSaveFails) {
  EditorState state = loaded_state(10, 10);
  state.redact = redact_state_new(true);
  state.redact->model.regions.push_back(redact::RedactRegion{{1, 1, 4, 4}, {}, {}, {}});
  state.saving = true;
  const ui::WindowId window = open(std::move(state));
  // A copy, so the comparison at the end is with the boxes as they were before the failure and not
  // with the model itself.
  const std::vector<redact::RedactRegion> boxes = at(window).redact->model.regions;
  EXPECT_TRUE(send(window, msg::SaveSubmitted{submitted_jobs({5}), 0}).empty());
  ASSERT_TRUE(editors.contains(window));
  EXPECT_TRUE(at(window).saving) << "the job still runs";
  const std::string refused = "This image needs more working memory than allowed.";
  (void)editor_job_outcome(host, window, 5, EditorJobOutcome::Failed, refused);
  ASSERT_TRUE(editors.contains(window)) << "the boxes were lost with the window";
  EXPECT_FALSE(at(window).saving);
  EXPECT_EQ(at(window).status_text, refused);
  EXPECT_EQ(at(window).redact->model.regions, boxes);

  at(window).saving = true;
  (void)send(window, msg::SaveSubmitted{submitted_jobs({6}), 0});
  EXPECT_NE(editor_job_outcome(host, window, 6, EditorJobOutcome::Finished).find<A::CloseWindow>(), nullptr)
      << "its only input saved, the window closes";
}

TEST_F(UpdateTest, JobOutcomesBelongToTheSaveTheWindowWaitsFor) {
  EditorState state = loaded_state(10, 10);
  state.saving = true;
  // The window waits for job 5 alone. Its cancellation ends the wait, and the later failure of the
  // same job finds a window that is not saving and is ignored.
  state.save_job = {5};
  const ui::WindowId window = open(std::move(state));
  (void)editor_job_outcome(host, window, 5, EditorJobOutcome::Canceled);
  EXPECT_EQ(at(window).status_text, "Saving copy canceled.");
  EXPECT_FALSE(at(window).saving);
  (void)editor_job_outcome(host, window, 5, EditorJobOutcome::Failed, "disk full");
  EXPECT_EQ(at(window).status_text, "Saving copy canceled.") << "a window that is not saving keeps its line";

  // Input 1's save finished its submission; input 2 is saving when input
  // 1's job ends: input 2 keeps saving and the window stays open.
  EditorState batch = loaded_state(10, 10);
  batch.inputs = {std::filesystem::path("/p/a.png"), std::filesystem::path("/p/b.png")};
  const ui::WindowId two = open(std::move(batch));
  (void)send(two, msg::Save{});
  (void)send(two, msg::SaveSubmitted{submitted_jobs({11}), 0});
  // Moving on dropped the picture, and a save without one does nothing. It is put in by hand so
  // that input 2 can really be saving when job 11 ends.
  at(two).preview = loaded_state(10, 10).preview;
  crop_clamp_to_image(at(two));  // the size fields, as the picture's arrival fills them
  (void)send(two, msg::Save{});
  ASSERT_TRUE(at(two).saving);
  (void)editor_job_outcome(host, two, 11, EditorJobOutcome::Finished);
  (void)editor_job_outcome(host, two, 11, EditorJobOutcome::Failed, "input 1 failed");
  EXPECT_TRUE(at(two).saving);
  EXPECT_FALSE(at(two).status_text);
  // The crop editor already moved on when the submission was accepted. Reacting to the job's end
  // as well would step past input 2, or blame it for the failure of input 1.
  EXPECT_EQ(at(two).current_index, 1u);

  // The metadata editor moves on when its job finishes.
  EditorState meta = loaded_state(10, 10);
  // Unlike crop, this editor stays on its input until the job is done, so it is the Finished
  // outcome that takes it from index 0 to 1.
  meta.metadata = MetadataState{};
  meta.saving = true;
  meta.save_job = {21};
  meta.inputs = {std::filesystem::path("/p/a.jpg"), std::filesystem::path("/p/b.jpg")};
  const ui::WindowId m = open(std::move(meta));
  (void)editor_job_outcome(host, m, 21, EditorJobOutcome::Finished);
  EXPECT_FALSE(at(m).saving);
  EXPECT_EQ(at(m).current_index, 1u);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
