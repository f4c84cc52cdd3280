// The add-background editor's save with the real worker pool: an image
// backdrop is written beside the photo; a background picture deleted before
// Save fails with its text in the window and writes nothing.
#include <gtest/gtest.h>

#include <QImage>

#include "desktop/editor/backdrop/backdrop.h"
#include "desktop/editor/editor_update.h"
#include "desktop/jobs/failure_text.h"
#include "tests/desktop/jobs/conversion_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using A = ui::Action<Message>;

// Sends a save through the editor and follows the job it creates until the job ends. `open` builds
// a window state by hand, with the photo registered as an input and the background given only as a
// path. `save` runs the submit task, hands its answer back to the window, then reads pool events
// and reports a failure to the window. Tests then look at the files on disk and at the window's
// status text. `open` must come first, since it also plugs in the backdrop's services.
class BackdropSave : public ::testing::Test, public jobs::testing::PoolFixture {
 protected:
  std::map<ui::WindowId, EditorState> editors;
  EditorSeams seams;
  // The host is built from `editors` and `seams`, so both stand above it: members are initialised
  // in the order of their declaration.
  EditorHost host{editors, registry, std::make_shared<const core::EngineRegistry>(engines), {}, runtime, seams};
  ui::WindowId window = ui::WindowId::unique();

  void open(const std::filesystem::path& photo, const std::filesystem::path& background) {
    backdrop_plug_seams(seams, BackdropServices{});
    const std::uint64_t id = add(photo);
    EditorState state = editor_state_new({photo}, {}, std::nullopt);
    LoadedSource source;
    registry->with_table([&](const core::PinnedInputs& table) {
      // The record is copied out inside the callback, while the table is at hand.
      if (auto record = inputs::input_entry_for_id(table, id)) source.record = *record;
    });
    source.format = "png";
    source.width = 40;
    source.height = 30;
    state.preview = std::move(source);
    state.backdrop = BackdropState{};
    state.backdrop->mode = "image";
    // Only the path is set and no decoded picture, so the save has to read the background from
    // disk itself.
    state.backdrop->image_path = background;
    state.backdrop->image_request = 1;
    state.backdrop->spacing = 5;
    editors.insert_or_assign(window, std::move(state));
  }

  // Saves and follows the job to its end as the application would.
  void save() {
    const EditorTask task = editor_update(host, window, msg::Save{});
    const auto* perform = task.find<A::Perform>();
    ASSERT_NE(perform, nullptr) << editors.at(window).status_text.value_or("");
    const Message submitted = perform->work();
    // The reference points into `submitted`, which is constant and is passed on as a copy, so
    // `result` can still be read after the update.
    const auto& result = std::get<msg::SaveSubmitted>(submitted.value).result;
    (void)editor_update(host, window, submitted);
    // A refused submit has no job to wait for, and the window already has the answer.
    if (!result) return;
    ASSERT_EQ(result->batch.job_ids.size(), 1u);
    // Progress events are skipped; the first finished state ends the wait. If the events run out
    // before that, the loop ends and the test fails below.
    while (auto event = next_event()) {
      if (!core::job_state_finished(event->state)) continue;
      if (const auto* failed = std::get_if<core::JobFailed>(&event->state)) {
        (void)editor_job_outcome(host, window, result->batch.job_ids[0], EditorJobOutcome::Failed,
                                 jobs::job_failure_text(failed->error));
      }
      return;
    }
    FAIL() << "the job never finished";
  }
};

TEST_F(BackdropSave, AnImageBackdropIsWrittenBesideThePhoto) {
  const std::filesystem::path photo = dir / "photo.png", back = dir / "back.png";
  jobs::testing::write_png(photo);
  jobs::testing::write_png(back);
  open(photo, back);
  save();
  const QImage written(QString::fromStdString((dir / "photo with background.png").string()));
  ASSERT_FALSE(written.isNull());
  // The photo counts as 40 × 30 and the spacing of 5 is added on both sides: 50 × 40.
  EXPECT_EQ(written.size(), QSize(50, 40));
}

TEST_F(BackdropSave, ABackgroundDeletedBeforeSaveFailsWithItsText) {
  const std::filesystem::path photo = dir / "photo.png", back = dir / "back.png";
  jobs::testing::write_png(photo);
  jobs::testing::write_png(back);
  open(photo, back);
  // The file exists while the window is set up and is gone when the save starts. Whether the
  // refusal comes at submit or from the job, `save` passes it to the window.
  std::filesystem::remove(back);
  save();
  ASSERT_FALSE(editors.empty()) << "the window stays open";
  const EditorState& s = editors.at(window);
  EXPECT_FALSE(s.saving);
  ASSERT_TRUE(s.status_text);
  EXPECT_NE(s.status_text->find("back.png"), std::string::npos) << *s.status_text;
  // The background is deleted, so the photo is the one entry left. An output or a leftover partial
  // file would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "nothing beside the photo";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
