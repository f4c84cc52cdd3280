// The annotation preview: when a job starts and how its answers are stored
// (answers made up by the test), then the real tool through the real task
// body, with the command-line tool as the reference for the saved copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include <fmt/format.h>

#include "core/engine/engine_registry.h"
#include "core/imaging/preview.h"
#include "desktop/editor/annotate/annotate.h"
#include "desktop/editor/editor_update.h"
#include "desktop/jobs/inspect_tasks.h"
#include "engines/imagetools/lib.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::editor {
namespace {

namespace am = annotate_msg;
using A = ui::Action<Message>;
using quorvanta::testing::TempDir;

// Sends annotation messages through editor_update and looks at the task it returns. Counting
// Perform actions tells whether a preview job would start; nothing runs by itself, so a job stays
// in flight until the test supplies an answer.
class AnnotatePreview : public ::testing::Test {
 protected:
  std::map<ui::WindowId, EditorState> editors;
  std::shared_ptr<const core::EngineRegistry> engines =
      std::make_shared<const core::EngineRegistry>(core::empty_engine_registry());
  // Built from editors and engines, so both must be declared above it: members are initialised in
  // declaration order.
  EditorHost host{editors, std::make_shared<inputs::InputRegistry>(), engines, {}, nullptr};
  ui::WindowId window = ui::WindowId::unique();

  // Needs an earlier open(), since at() throws for an unknown window and the optional would be
  // empty.
  AnnotateState& annotate() { return *editors.at(window).annotate; }
  void open(std::uint32_t width, std::uint32_t height) {
    EditorState state = testing::loaded_state(width, height);
    state.annotate = AnnotateState{};
    editors.insert_or_assign(window, std::move(state));
  }
  EditorTask send(AnnotateMessageVariant m) { return editor_update(host, window, msg::Annotate{AnnotateMessage{std::move(m)}}); }
  // Makes up a job's answer. The revision doubles as the image id, so a test can tell which answer
  // was stored, and the image has no pixels because these tests never draw it. Generation 0 is
  // that of a freshly opened editor.
  EditorTask answer(std::uint64_t revision, bool ok = true, std::uint64_t generation = 0) {
    jobs::ImageResult result = ok ? jobs::ImageResult(jobs::ImageHandle{revision, 1, 1, nullptr})
                                  : jobs::ImageResult(std::unexpected(std::string("Render failed")));
    return editor_update(host, window, msg::AnnotatePreviewRendered{std::move(result), generation, revision});
  }
  // An arrow drawn by press, drag and release; the jobs each step started.
  std::vector<std::size_t> draw_arrow() {
    std::vector<std::size_t> jobs;
    jobs.push_back(send(am::SelectTool{AnnotationKind::Arrow}).count<A::Perform>());
    jobs.push_back(send(am::Press{{10, 10}, 0, 255, 0}).count<A::Perform>());
    jobs.push_back(send(am::Drag{{60, 40}}).count<A::Perform>());
    jobs.push_back(send(am::Release{}).count<A::Perform>());
    return jobs;
  }
};

TEST_F(AnnotatePreview, NoJobWhileDraggingOrTyping) {
  open(200, 100);
  // Select, press and drag start nothing; the release starts the one job.
  EXPECT_EQ(draw_arrow(), (std::vector<std::size_t>{0, 0, 0, 1}));
  EXPECT_TRUE(annotate().preview_in_flight);
  (void)answer(annotate().revision);
  ASSERT_TRUE(annotate().preview);
  EXPECT_EQ(annotate().shown_preview_revision, annotate().revision);

  EXPECT_EQ(send(am::SelectTool{AnnotationKind::Text}).count<A::Perform>(), 0u) << "the shown revision";
  const EditorTask press = send(am::Press{{20, 20}, 0, 255, 0});
  // The press creates an empty text and opens its edit. An open edit holds back the preview, and
  // the task just moves the keyboard to the entry.
  EXPECT_EQ(press.count<A::Perform>(), 0u);
  ASSERT_NE(press.find<A::FocusWidget>(), nullptr);
  EXPECT_EQ(press.find<A::FocusWidget>()->widget_id, "annotate-text");
  EXPECT_EQ(send(am::TextChanged{"Hi"}).count<A::Perform>(), 0u);
  // Ending the edit returns one task with two actions: the job held back during typing, and the
  // move of focus back to the canvas.
  const EditorTask finished = send(am::FinishText{});
  EXPECT_EQ(finished.count<A::Perform>(), 1u);
  EXPECT_EQ(finished.find<A::FocusWidget>()->widget_id, "annotate-canvas");
  EXPECT_EQ(editors.at(window).focused_id, "annotate-canvas");
}

TEST_F(AnnotatePreview, NothingToShowOrAnInvalidColourStartsNoJob) {
  open(200, 100);
  // The style change raises no job because there is nothing to draw yet.
  EXPECT_EQ(send(am::SetWidth{2}).count<A::Perform>(), 0u) << "no items";
  annotate().items.push_back(AnnotationItem{geometry::Segment{{1, 1}, {9, 9}}, AnnotationKind::Line, {}});
  const EditorTask hex = send(am::HexChanged{"#12"});
  EXPECT_EQ(hex.count<A::Perform>(), 0u);
  // Typing in the colour field must not move the focus, or the next character would go elsewhere.
  EXPECT_EQ(hex.find<A::FocusWidget>(), nullptr);
  // Opening the field again shows a valid colour: the waiting revision renders.
  const EditorTask reopened = send(am::EditHex{});
  EXPECT_EQ(reopened.find<A::FocusWidget>()->widget_id, "annotate-color");
  EXPECT_EQ(reopened.count<A::Perform>(), 1u);
  (void)answer(annotate().revision);
  // The answer above has cleared the running job, so it is the incomplete colour alone that holds
  // the render back here; the full "#123456" then starts one.
  EXPECT_EQ(send(am::HexChanged{"#12"}).count<A::Perform>(), 0u);
  EXPECT_EQ(send(am::HexChanged{"#123456"}).count<A::Perform>(), 1u);
}

TEST_F(AnnotatePreview, EditsDuringAJobGiveOneFollowUpForTheLatest) {
  open(200, 100);
  (void)draw_arrow();
  // The revision being rendered while the two width changes below come in.
  const std::uint64_t first = annotate().revision;
  annotate().selection = 0;
  EXPECT_EQ(send(am::SetWidth{0}).count<A::Perform>(), 0u);
  EXPECT_EQ(send(am::SetWidth{2}).count<A::Perform>(), 0u);
  const std::uint64_t latest = annotate().revision;
  // The two edits collapse into one job: the answer to the first revision no longer matches the
  // model, so its image is discarded and a single render starts for the latest. Without the
  // follow-up the preview would stay behind until the next edit.
  EXPECT_EQ(answer(first).count<A::Perform>(), 1u) << "one follow-up";
  EXPECT_FALSE(annotate().preview) << "the stale answer is dropped";
  EXPECT_TRUE(annotate().preview_in_flight);
  EXPECT_EQ(answer(latest).count<A::Perform>(), 0u);
  ASSERT_TRUE(annotate().preview);
  // The id is the revision given to answer(), which proves that the second image was stored.
  EXPECT_EQ(annotate().preview->id, latest);
}

TEST_F(AnnotatePreview, AFailedRevisionIsNotRetriedUntilTheModelChanges) {
  open(200, 100);
  (void)draw_arrow();
  const std::uint64_t failed = annotate().revision;
  // The failed revision is still not shown, so without the remembered failure this answer would
  // start the same job again and loop.
  EXPECT_EQ(answer(failed, false).count<A::Perform>(), 0u);
  EXPECT_EQ(annotate().failed_preview_revision, failed);
  EXPECT_EQ(editors.at(window).status_text, "Render failed");
  EXPECT_FALSE(annotate().preview_in_flight);
  EXPECT_EQ(send(am::SelectTool{AnnotationKind::Select}).count<A::Perform>(), 0u) << "nothing changed";
  annotate().selection = 0;
  // A nudge changes the model and with it the revision, so the remembered failure no longer
  // applies.
  EXPECT_EQ(send(am::Nudge{1, 0}).count<A::Perform>(), 1u);
  (void)answer(annotate().revision);
  // A successful answer also removes the error text left by the earlier one.
  EXPECT_FALSE(editors.at(window).status_text);
}

TEST_F(AnnotatePreview, AnswersOfAnotherSourceAreIgnored) {
  open(200, 100);
  (void)draw_arrow();
  (void)answer(annotate().revision, true, 5);
  // Generation 5 is not this editor's, so the answer neither stores an image nor ends the wait:
  // the job for the present source is still due.
  EXPECT_TRUE(annotate().preview_in_flight);
  EXPECT_FALSE(annotate().preview);
}

TEST_F(AnnotatePreview, NoJobWhileSavingOrBeforeThePictureLoads) {
  open(200, 100);
  // With an item present there is something to render, so what stops the job is the saving flag
  // first and the absent picture second.
  annotate().items.push_back(AnnotationItem{geometry::Segment{{1, 1}, {9, 9}}, AnnotationKind::Line, {}});
  editors.at(window).saving = true;
  EXPECT_FALSE(annotate_start_preview(editors.at(window), host));
  editors.at(window).saving = false;
  editors.at(window).preview.reset();
  EXPECT_FALSE(annotate_start_preview(editors.at(window), host));
  // A refused start must leave the flag clear; if it were set, no answer would come to reset it
  // and later jobs would be blocked.
  EXPECT_FALSE(annotate().preview_in_flight);
}

TEST_F(AnnotatePreview, KeysAndTheTextEntryReachTheModel) {
  open(200, 100);
  // field is the id of the text field that has the keyboard, or nullopt when none does. It decides
  // whether a letter is typed or read as a shortcut.
  const auto key = [&](std::optional<std::string> field, ui::Key k, std::uint32_t modifiers = 0) {
    return editor_update(host, window, msg::KeyWithFocus{std::move(field), std::move(k), modifiers});
  };
  (void)key(std::nullopt, ui::Key{ui::Key::Named::None, "r"});
  EXPECT_EQ(annotate().tool, AnnotationKind::Rectangle);
  (void)key(std::nullopt, ui::Key{ui::Key::Named::None, "="}, ui::kCtrl);
  EXPECT_TRUE(editors.at(window).view_transform) << "Ctrl+= zooms";
  (void)send(am::SelectTool{AnnotationKind::Text});
  (void)send(am::Press{{20, 20}, 0, 255, 0});
  (void)key("annotate-text", ui::Key{ui::Key::Named::None, "r"});
  // The text press already put the tool back to Select. Had the "r" been taken as a shortcut, it
  // would now be Rectangle, as it was above.
  EXPECT_EQ(annotate().tool, AnnotationKind::Select) << "typing is the field's";
  (void)key("annotate-text", ui::Key{ui::Key::Named::Escape, {}});
  EXPECT_TRUE(annotate().items.empty()) << "Escape drops the new empty text";

  (void)send(am::SelectTool{AnnotationKind::Text});
  (void)send(am::Press{{20, 20}, 0, 255, 0});
  (void)send(am::TextChanged{"Note"});
  // Enter in the entry arrives with the field's id and no attached message, so the id alone has to
  // lead to finishing the text.
  const EditorTask submitted = editor_update(host, window, msg::FieldSubmitted{"annotate-text", nullptr});
  EXPECT_FALSE(annotate().text_edit);
  EXPECT_EQ(submitted.count<A::Perform>(), 1u);
  (void)send(am::EditText{0});
  (void)send(am::TextChanged{"Note 2"});
  (void)editor_update(host, window, msg::Save{});
  EXPECT_FALSE(annotate().text_edit) << "a save finishes the text first";
  EXPECT_EQ(std::get<geometry::Text>(annotate().items.at(0).geometry).text, "Note 2");
}

// ---- the real tool ----

class AnnotatePreviewTool : public AnnotatePreview {
 protected:
  // Points TMPDIR at an empty folder of the test, so anything a job leaves behind shows up in its
  // listing. The previous value is copied into a string because setenv may invalidate the pointer
  // from getenv.
  void SetUp() override {
    old_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    // The base fixture's registry is empty; the real job needs the builtin engines and the image
    // tools engine.
    core::EngineRegistry registry = core::builtin_engine_registry();
    core::register_engine(registry, engines::imagetools::make_image_tools_engine());
    host.engines = std::make_shared<const core::EngineRegistry>(std::move(registry));
  }
  // The environment belongs to the whole process, so later tests would inherit a deleted folder.
  // An unset variable is unset again rather than made empty. This runs before the members are
  // destroyed, while tmp_ still exists.
  void TearDown() override {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  // The photo as the editor has it loaded.
  void open_photo(std::uint32_t width, std::uint32_t height) {
    quorvanta::testing::write_image(photos_ / "photo.png",
                                    quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, width, height), "png");
    EditorState state = testing::loaded_state(width, height, "png", photos_ / "photo.png");
    // The job works from this record of the file on disk, so it is taken after the photo has been
    // written.
    state.preview->record = quorvanta::testing::pin(photos_ / "photo.png", "png");
    state.annotate = AnnotateState{};
    editors.insert_or_assign(window, std::move(state));
  }
  // Runs the job of `task` on a thread of its own and hands its answer back.
  void run(const EditorTask& task) {
    const auto* perform = task.find<A::Perform>();
    // An ASSERT in a helper returns from the helper only; the calling test goes on and has to
    // check the outcome itself.
    ASSERT_NE(perform, nullptr);
    // get() waits for the worker, so the editor state is touched on the test's thread alone, after
    // the work has ended.
    Message answer = std::async(std::launch::async, perform->work).get();
    ASSERT_TRUE(std::holds_alternative<msg::AnnotatePreviewRendered>(answer.value));
    (void)editor_update(host, window, std::move(answer));
  }
  TempDir tmp_, photos_;
  std::optional<std::string> old_;
};

TEST_F(AnnotatePreviewTool, TheToolDrawsThePreviewAndTheCommandLineSavesTheSame) {
  open_photo(640, 400);
  (void)send(am::SelectTool{AnnotationKind::Arrow});
  (void)send(am::Press{{40, 40}, 0, 255, 0});
  (void)send(am::Drag{{600, 360}});
  run(send(am::Release{}));
  const AnnotateState& a = annotate();
  ASSERT_TRUE(a.preview) << editors.at(window).status_text.value_or("");
  EXPECT_EQ(a.shown_preview_revision, a.revision);
  EXPECT_TRUE(tmp_.listing().empty()) << "the private folder is gone";
  // Has to be checked before the command-line run below, which writes its copy into this folder.
  EXPECT_EQ(photos_.listing(), std::vector<std::string>{"photo.png"});

  const auto before = core::decode_preview(photos_ / "photo.png", 2048, {}, core::new_cancel_flag()).value();
  ASSERT_EQ(a.preview->width, 640u);
  const auto& after = *a.preview->rgba;
  std::size_t changed = 0;
  // Takes 19 points on the line from (40, 40) to (600, 360), leaving out both ends. At step 10, t
  // is 0.5 and the pixel is (320, 200), whose RGBA offset is (200 * 640 + 320) * 4 = 513280.
  for (int step = 1; step < 20; ++step) {
    const double t = step / 20.0;
    const auto x = static_cast<std::size_t>(40 + t * 560), y = static_cast<std::size_t>(40 + t * 320);
    const std::size_t i = (y * 640 + x) * 4;
    if (after[i] != before.rgba[i] || after[i + 1] != before.rgba[i + 1]) ++changed;
  }
  // Two of the 19 points may keep their red and green, since the photo's own pattern can match the
  // arrow's colour somewhere.
  EXPECT_GE(changed, 17u);

  // The command line gets the parameters built from the same state as the preview, so a difference
  // in the pixels can't come from the input.
  const core::ParamMap params = annotate_build_params(a, 640, 400);
  const auto cli = quorvanta::testing::run_cli(
      {"run", "tool.image.annotate", "photo.png", "--param", "annotations=" + *params.at("annotations").as_text(),
       "--param", "format=source"},
      photos_.path());
  ASSERT_EQ(cli.exit_code, 0) << cli.err;
  const auto saved = core::decode_preview(photos_ / "photo annotated.png", 2048, {}, core::new_cancel_flag());
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->width, 640u);
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole pixel buffers.
  EXPECT_TRUE(saved->rgba == after) << "the saved copy is the preview";
}

TEST_F(AnnotatePreviewTool, AFailedJobLeavesNoFolderAndItsSentence) {
  open_photo(64, 48);
  annotate().items.push_back(AnnotationItem{geometry::Segment{{1, 1}, {9, 9}}, AnnotationKind::Line, {}});
  // The picture changed under the editor: the tool refuses the file.
  std::filesystem::remove(photos_ / "photo.png");
  const std::uint64_t revision = annotate().revision;
  // The item was pushed without a message, so the revision is raised by hand; otherwise the model
  // would not look changed.
  annotate().revision = revision + 1;
  // Dereferencing requires that a job does start: the missing file is found by the job itself, not
  // by the check before it.
  run(*annotate_start_preview(editors.at(window), host));
  EXPECT_EQ(annotate().failed_preview_revision, revision + 1);
  EXPECT_TRUE(editors.at(window).status_text);
  EXPECT_TRUE(tmp_.listing().empty());
}

TEST_F(AnnotatePreviewTool, TwoHundredAndOneItemsAreRefused) {
  open_photo(64, 48);
  std::string json = "[";
  // The doubled braces are literal braces to fmt. The first argument puts a comma before each
  // object except the first, as JSON allows none at the end.
  for (int i = 0; i < 201; ++i) json += fmt::format("{}{{\"type\":\"line\",\"from\":[1.0,1.0],\"to\":[9.0,9.0],\"width\":2.0,\"color\":\"#FF0000\"}}", i ? "," : "");
  json += "]";
  const auto cli = quorvanta::testing::run_cli(
      {"run", "tool.image.annotate", "photo.png", "--param", "annotations=" + json, "--param", "format=source"},
      photos_.path());
  EXPECT_NE(cli.exit_code, 0);
  // Searches both streams, so the test doesn't depend on which one carries the message.
  EXPECT_NE((cli.out + cli.err).find("expected 1–200 annotations"), std::string::npos) << cli.err;
  EXPECT_EQ(photos_.listing(), std::vector<std::string>{"photo.png"});
  core::ParamMap params;
  params.emplace("annotations", core::ParamValue::of_text(json));
  // Drawing stops at 200 items, so 201 can't be reached by messages. The task body is called
  // directly, with hand-made parameters, to show that it refuses them as the command line does.
  const auto refused = jobs::annotation_preview_task(editors.at(window).preview->record, params, *host.engines, {},
                                                     core::new_cancel_flag());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("expected 1–200 annotations"), std::string::npos) << refused.error();
  EXPECT_TRUE(tmp_.listing().empty());
}

}  // namespace
}  // namespace quorvanta::desktop::editor
