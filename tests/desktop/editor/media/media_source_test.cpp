// Loading what the editors show of their inputs: names, the crop window's
// picture-or-video choice, late answers, an installed picture, and the whole
// road of a trim window with the real task runner, engines and ffmpeg.
#include "desktop/editor/media/media_source.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/timeline/trim_update.h"
#include "tests/desktop/jobs/media_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using A = ui::Action<Message>;

TEST(EditorSourceLoading, NamesComeFromTheLastNormalComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A trailing slash leaves an empty last component, which is skipped, so "/v/folder/" still gives
  // "folder". A path ending in ".." gives no name at all: "/v/a/..//" is neither "a" nor "v".
  for (const Case& c : {Case{"/v/clip.mp4", "clip.mp4"}, Case{"/v/folder/", "folder"}, Case{"/", ""},
                        Case{"/v/..", ""}, Case{"/v/a/..//", ""}, Case{"song.wav", "song.wav"}}) {
    EXPECT_EQ(media_source_name(EditorInput(std::filesystem::path(c.path)), nullptr), c.name) << c.path;
  }
  // An id carries no path, so with a null registry, or one that does not know id 5, the name must
  // come back empty instead of the call failing.
  EXPECT_EQ(media_source_name(EditorInput(std::uint64_t{5}), nullptr), "") << "no registry";
  EXPECT_EQ(media_source_name(EditorInput(std::uint64_t{5}), std::make_shared<inputs::InputRegistry>()), "");
}

TEST(EditorSourceLoading, OnlyThreeFormatIdsAreCropVideos) {
  for (const char* video : {"mp4", "mov", "mkv"}) EXPECT_TRUE(crop_format_is_video(video)) << video;
  // The match is exact: upper case, a trailing space and the empty id all fall on the picture
  // side, as do m4v and webm.
  for (const char* picture : {"png", "m4v", "MP4", "mp4 ", "webm", ""}) EXPECT_FALSE(crop_format_is_video(picture)) << picture;
}

TEST(EditorSourceLoading, APictureFillsTheCropRectangle) {
  EditorState state = editor_state_new({std::filesystem::path("/p/wide.png")}, {}, std::nullopt);
  editor_apply_picture(state, EditorPicture{std::vector<std::uint8_t>(1000 * 500 * 4), 1000, 500, "wide.png", "/p/wide.png", "png"});
  EXPECT_EQ(state.crop_rect, (CropRect{0, 0, 1000, 500}));
  EXPECT_EQ(state.width_text, "1000");
  EXPECT_EQ(state.height_text, "500");
  EXPECT_EQ(state.source_name, "wide.png");
  ASSERT_TRUE(state.frame_image);
  ASSERT_TRUE(state.preview && state.preview->picture);
  // Compares addresses, not bytes: a second buffer with equal contents would fail here, and would
  // double the 2,000,000 bytes (1000 × 500 × 4) held for this picture.
  EXPECT_EQ(state.frame_image->rgba.get(), &state.preview->picture->rgba) << "one copy of the pixels";
  EXPECT_EQ(state.frame_image->rgba->size(), 1000u * 500 * 4);
  const std::uint64_t first = state.frame_image->id;
  editor_apply_picture(state, EditorPicture{std::vector<std::uint8_t>(4 * 4 * 4), 4, 4, "b.png", "/p/b.png", "png"});
  EXPECT_NE(state.frame_image->id, first) << "every picture gets a fresh image";
}

// Runs editor tasks the way the interface loop does: work on the real task
// runner, messages back in arrival order to the update on this thread.
class MediaRoad : public testing::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    seams.trim_update = trim_offer;
    host.emplace(EditorHost{editors, registry, registry_with(wrapper()), nullptr, nullptr, seams});
  }
  // Jobs reach mutex, arrived and inbox through `this`, and those are declared after runner, so
  // they are destroyed before it. Shutting the runner down here comes before any member goes.
  void TearDown() override { runner.shutdown(); }

  // Carries out the Perform actions of a task and passes over other kinds. The work is copied into
  // the job because the task dies when this returns, and the window travels with it so that pump
  // can hand the answer to the right editor.
  void run(EditorTask task, ui::WindowId window) {
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<A::Perform>(&action.value)) {
        auto work = perform->work;
        (void)runner.spawn([this, work, window] {
          // The work runs before the lock is taken, so slow jobs overlap and just the push into
          // inbox is serialised.
          Message m = work();
          std::lock_guard lock(mutex);
          inbox.emplace_back(window, std::move(m));
          arrived.notify_all();
        });
      }
    }
  }
  // Feeds arriving messages to the update until `done` holds; with `clock`,
  // ticks as the trim clock does while a frame is due.
  bool pump(const std::function<bool()>& done) {
    // With nothing arriving, 2000 rounds of 50 ms give up after about 100 seconds. The condition
    // is tested between rounds, not between messages, so it should be one that stays true once
    // reached.
    for (int i = 0; i < 2000 && !done(); ++i) {
      const auto now = std::chrono::steady_clock::now();
      // Windows are collected first and updated afterwards, because an update may erase an entry
      // of editors, which would break the loop over the map.
      std::vector<ui::WindowId> due;
      for (const auto& [id, state] : editors) {
        if (clock && state.trim && state.trim->frame_deadline && *state.trim->frame_deadline <= now) due.push_back(id);
      }
      for (const ui::WindowId id : due) run(editor_update(*host, id, msg::Trim{timeline::ClockTick{now}}), id);
      std::unique_lock lock(mutex);
      arrived.wait_for(lock, std::chrono::milliseconds(50), [&] { return !inbox.empty(); });
      while (!inbox.empty()) {
        // The message is moved out before pop_front destroys its slot, and the lock is dropped
        // while the update runs, so workers can go on delivering. The copy for seen has to be
        // taken before m is moved into the update.
        auto [window, m] = std::move(inbox.front());
        inbox.pop_front();
        lock.unlock();
        seen.push_back(m);
        run(editor_update(*host, window, std::move(m)), window);
        lock.lock();
      }
    }
    return done();
  }

  std::map<ui::WindowId, EditorState> editors;
  inputs::InputRegistryHandle registry = std::make_shared<inputs::InputRegistry>();
  EditorSeams seams;
  std::optional<EditorHost> host;
  background::TaskRunner runner{4};
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::pair<ui::WindowId, Message>> inbox;
  std::vector<Message> seen;
  bool clock = false;
};

TEST_F(MediaRoad, ACropWindowChoosesBetweenVideoAndPicture) {
  const auto clip = make("clip.mp4", "-f lavfi -i testsrc2=s=320x180:r=10:d=1 -c:v libx264 -preset ultrafast");
  const auto photo = make("photo.png", "-f lavfi -i color=c=red:s=8x8 -frames:v 1");
  const auto ids = registry->register_paths({clip, photo});
  ASSERT_TRUE(ids) << ids.error();
  // These answers are never called: the test counts the Perform actions without running them, so
  // which message they return does not matter.
  const VideoSourceAnswer video = [](VideoSourceLoaded) -> Message { return msg::Close{}; };
  const CropSourceAnswer crop = [](CropSourceLoaded) -> Message { return msg::Close{}; };

  EditorState state = editor_state_new({(*ids)[0]}, {}, std::nullopt);
  EditorTask task = crop_start_source_load(state, ui::WindowId::unique(), *host, video, crop);
  ASSERT_TRUE(state.video_crop) << "an mp4 becomes a video crop";
  EXPECT_FALSE(state.video_crop->frame_loaded);
  EXPECT_EQ(state.source_name, "clip.mp4");
  EXPECT_EQ(task.count<A::Perform>(), 1u);

  // The same state is reused with another input, so the video_crop left by the mp4 has to be
  // cleared by the load itself.
  state.inputs = {(*ids)[1]};
  task = crop_start_source_load(state, ui::WindowId::unique(), *host, video, crop);
  EXPECT_FALSE(state.video_crop) << "a png drops the frame state";
  EXPECT_EQ(task.count<A::Perform>(), 1u) << "the picture preview";

  state.inputs = {std::filesystem::path(clip)};
  state.current_index = 1;
  EXPECT_TRUE(crop_start_source_load(state, ui::WindowId::unique(), *host, video, crop).empty()) << "past the inputs";
}

TEST_F(MediaRoad, ATrimWindowShowsTheFrameThenThumbnailsInOrderThenTheWaveformAndStopsWhenClosed) {
  const auto clip = make("ten.mp4", "-f lavfi -i testsrc2=s=640x360:r=30:d=10 -f lavfi -i sine=d=10 "
                                    "-c:v libx264 -preset ultrafast -c:a aac -shortest");
  clock = true;
  EditorTask opened = open_timeline_editor(*host, {std::filesystem::path(clip)}, {}, std::nullopt, false, false);
  ASSERT_TRUE(host->last_opened);
  const ui::WindowId window = *host->last_opened;
  run(std::move(opened), window);
  // Looks the window up anew on each call and gives null once it is closed, so no pointer is kept
  // across updates.
  const auto timeline = [&]() -> MediaTimeline* { return editors.contains(window) ? &*editors.at(window).trim : nullptr; };
  // A status text also ends the wait, so a failed load shows its message in the next check instead
  // of running into the timeout.
  ASSERT_TRUE(pump([&] { return timeline()->timeline_waveform.has_value() || editors.at(window).status_text; }))
      << "the waveform arrives";
  EXPECT_FALSE(editors.at(window).status_text) << *editors.at(window).status_text;
  EXPECT_EQ(timeline()->thumbnail_target, 13u);
  EXPECT_EQ(timeline()->timeline_thumbnails.size(), 13u);
  EXPECT_EQ(timeline()->timeline_waveform->size(), 2048u);
  EXPECT_NEAR(timeline()->range_end, 10, 0.1);
  EXPECT_EQ(editors.at(window).source_name, "ten.mp4");
  ASSERT_TRUE(timeline()->current_frame) << "the clock's tick past the deadline brought the frame at the playhead";
  EXPECT_EQ(timeline()->current_frame->width, 640u);
  EXPECT_FALSE(timeline()->frame_deadline);
  // The messages came in order: the load, the frame at the playhead, the
  // thumbnails, then the waveform.
  std::vector<int> order;
  // Clock ticks go straight to the update and never enter seen, and other trim messages are
  // skipped, so order holds just these four kinds. One load, one frame, 13 thumbnails and one
  // waveform make 16 entries.
  for (const Message& m : seen) {
    const auto* trim = std::get_if<msg::Trim>(&m.value);
    if (!trim) continue;
    if (std::holds_alternative<timeline::SourceLoaded>(trim->message)) order.push_back(0);
    if (std::holds_alternative<timeline::FrameLoaded>(trim->message)) order.push_back(1);
    if (std::holds_alternative<timeline::ThumbnailLoaded>(trim->message)) order.push_back(2);
    if (std::holds_alternative<timeline::TimelineLoaded>(trim->message)) order.push_back(3);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}));

  // A second window, closed while its strip is being made.
  EditorTask again = open_timeline_editor(*host, {std::filesystem::path(clip)}, {}, std::nullopt, false, false);
  const ui::WindowId second = *host->last_opened;
  run(std::move(again), second);
  ASSERT_TRUE(pump([&] { return editors.at(second).trim->timeline_media.has_value(); }));
  // The flag is copied before the close erases the window's state. From then on a use count of 1
  // means this local copy is the last one, so the worker has let go of its own.
  const core::CancelFlag strip = editors.at(second).trim->strip_cancel;
  run(editor_update(*host, second, msg::Close{}), second);
  EXPECT_FALSE(editors.contains(second));
  // The worker's copy of the flag goes with its thread.
  EXPECT_TRUE(pump([&] {
    // Flag, thread and child process may end at different moments, so the wait needs all three at
    // once. The thread name has 15 characters, the most Linux keeps.
    return strip.use_count() == 1 && testing::threads_named("quorvanta-timel") == 0 && testing::ffmpeg_children() == 0;
  }));
  EXPECT_EQ(testing::threads_named("quorvanta-timel"), 0);
  EXPECT_EQ(testing::ffmpeg_children(), 0);
}

TEST_F(MediaRoad, AnAnswerForTheInputBeforeChangesNothing) {
  const auto first = make("one.wav", "-f lavfi -i sine=d=1");
  const auto second = make("two.wav", "-f lavfi -i sine=d=2");
  EditorTask opened = open_timeline_editor(*host, {std::filesystem::path(first), std::filesystem::path(second)}, {},
                                           std::nullopt, true, false);
  const ui::WindowId window = *host->last_opened;
  // The first load's answer is held back until the window moved on.
  auto* perform = opened.find<A::Perform>();
  ASSERT_NE(perform, nullptr);
  // The work runs here on the test's own thread, and `opened` is never given to run, so this one
  // answer exists and is delivered exactly when the test chooses.
  Message late = perform->work();
  run(editor_update(*host, window, msg::NextInput{}), window);
  EXPECT_EQ(editors.at(window).source_generation, 1u);
  (void)editor_update(*host, window, std::move(late));
  EXPECT_FALSE(editors.at(window).trim->timeline_media) << "generation 0 after the move to 1";
  ASSERT_TRUE(pump([&] { return editors.at(window).trim->timeline_media.has_value(); }));
  EXPECT_EQ(editors.at(window).source_name, "two.wav");
  // The files last 1 and 2 seconds, so the duration tells which of them was loaded.
  EXPECT_NEAR(editors.at(window).trim->timeline_media->duration(), 2, 0.05);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
