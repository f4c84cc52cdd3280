// An editor's save with the real worker pool: the crop planned for the
// editor's input is submitted, tracked and written beside the original; a
// plan that is refused shows its sentence in the editor.
#include <gtest/gtest.h>

#include <QImage>

#include "desktop/editor/editor_update.h"
#include "tests/desktop/jobs/conversion_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using A = ui::Action<Message>;

// A save is driven by hand here: editor_update returns a task, run() carries out its work, and the
// answer goes back through editor_update, which closes the window or fills in the status text. The
// tests read the outcome from `editors`, `tracked` and the files in `dir`.
class SaveBody : public ::testing::Test, public jobs::testing::PoolFixture {
 protected:
  std::map<ui::WindowId, EditorState> editors;
  std::vector<jobs::PlanSubmitted> tracked;
  // The initialiser names `editors`, so that map has to be declared above the host. The callback
  // just records each submission.
  EditorHost host{editors, registry, std::make_shared<const core::EngineRegistry>(engines),
                  [this](const jobs::PlanSubmitted& s, const std::optional<EditorOrigin>&) { tracked.push_back(s); },
                  runtime};

  // A crop editor on `photo` as its preview load leaves it.
  ui::WindowId open_crop(const std::filesystem::path& photo, std::uint64_t id) {
    EditorState state = editor_state_new({photo}, {}, std::nullopt);
    LoadedSource source;
    source.record.id = id;
    source.record.path = photo;
    // A known id replaces the made-up record with the registry's own. An unknown id, as in the
    // refusal test, keeps the made-up one, so an editor can open on an input that the registry
    // does not hold.
    registry->with_table([&](const core::PinnedInputs& table) {
      if (auto record = inputs::input_entry_for_id(table, id)) source.record = *record;
    });
    source.format = "png";
    source.width = 40;
    source.height = 30;
    state.preview = std::move(source);
    // The crop ends at x 25 and y 15, inside the 40 x 30 image, so the clamp has nothing to cut
    // and the written file can be expected to measure 20 x 10.
    state.crop_rect = {5, 5, 20, 10};
    crop_clamp_to_image(state);
    const ui::WindowId window = ui::WindowId::unique();
    editors.emplace(window, std::move(state));
    return window;
  }

  // Runs the work on the calling thread. A task without work fails the expectation and yields
  // Reset, so the null pointer is not used; the caller's std::get then throws on the wrong
  // alternative.
  Message run(const EditorTask& task) {
    const auto* perform = task.find<A::Perform>();
    EXPECT_NE(perform, nullptr);
    return perform ? perform->work() : Message(msg::Reset{});
  }
};

TEST_F(SaveBody, TheCropIsWrittenBesideTheInputAndTracked) {
  const std::filesystem::path photo = dir / "photo.png";
  jobs::testing::write_png(photo);
  const ui::WindowId window = open_crop(photo, add(photo));
  Message submitted = run(editor_update(host, window, msg::Save{}));
  ASSERT_TRUE(std::get<msg::SaveSubmitted>(submitted.value).result)
      << std::get<msg::SaveSubmitted>(submitted.value).result.error();
  const EditorTask closed = editor_update(host, window, submitted);
  EXPECT_NE(closed.find<A::CloseWindow>(), nullptr);
  ASSERT_EQ(tracked.size(), 1u);
  ASSERT_EQ(tracked[0].batch.job_ids.size(), 1u);

  bool finished = false;
  // Events for unfinished states are passed over. When next_event gives nothing more, the loop
  // ends with `finished` still false and the assertion below reports it.
  while (auto event = next_event()) {
    if (core::job_state_finished(event->state)) {
      EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(event->state));
      finished = true;
      break;
    }
  }
  ASSERT_TRUE(finished);
  const std::filesystem::path output = dir / "photo cropped.png";
  ASSERT_TRUE(std::filesystem::exists(output));
  const QImage written(QString::fromStdString(output.string()));
  EXPECT_EQ(written.size(), QSize(20, 10));
}

TEST_F(SaveBody, CleanForSharingGoesThroughItsOwnSave) {
  const std::filesystem::path photo = dir / "photo.png";
  jobs::testing::write_png(photo);
  const ui::WindowId window = open_crop(photo, add(photo));
  EditorState& s = editors.at(window);
  s.redact = redact_state_new(true);  // clean for sharing saves even without boxes
  EditorSeams seams;
  seams.redact_params = [](const RedactState&) {
    core::RedactRegion region;
    region.rect = {2, 2, 10, 10};
    return core::ParamMap{{"regions", core::ParamValue::of_regions({region})}};
  };
  // The seams are handed over at construction, so this test builds a second host on the same
  // `editors` and `tracked`.
  EditorHost clean_host{editors, registry, std::make_shared<const core::EngineRegistry>(engines),
                        [this](const jobs::PlanSubmitted& p, const std::optional<EditorOrigin>&) { tracked.push_back(p); },
                        runtime, seams};
  Message submitted = run(editor_update(clean_host, window, msg::Save{}));
  const auto& result = std::get<msg::SaveSubmitted>(submitted.value).result;
  ASSERT_TRUE(result) << result.error();
  (void)editor_update(clean_host, window, submitted);
  ASSERT_EQ(tracked.size(), 1u);
  bool finished = false;
  while (auto event = next_event()) {
    if (core::job_state_finished(event->state)) {
      // Any end other than success leaves this false, so one check below covers both a failed job
      // and a missing event.
      finished = std::holds_alternative<core::JobSucceeded>(event->state);
      break;
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(std::filesystem::exists(dir / "photo clean.png"));
}

TEST_F(SaveBody, ARefusedPlanBecomesTheStatusLine) {
  const std::filesystem::path photo = dir / "photo.png";
  jobs::testing::write_png(photo);
  const ui::WindowId window = open_crop(photo, 4242);  // never registered
  Message submitted = run(editor_update(host, window, msg::Save{}));
  (void)editor_update(host, window, submitted);
  // Checked first because at() throws for a window that has been closed. A refusal has to leave
  // the editor open with `saving` cleared.
  ASSERT_TRUE(editors.contains(window));
  EXPECT_FALSE(editors.at(window).saving);
  ASSERT_TRUE(editors.at(window).status_text);
  EXPECT_FALSE(editors.at(window).status_text->empty());
  EXPECT_TRUE(tracked.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "photo cropped.png"));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
