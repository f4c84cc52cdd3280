// The frame source of the video editors: the first frame, the frame grid,
// refused videos, a burst of seeks folded into one extraction, late answers
// and what a shown frame changes, with an injected clock; then the whole
// road of a crop window on a real video with this machine's ffmpeg.
#include "desktop/editor/media/video_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_readiness.h"
#include "desktop/editor/editor_update.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/editor/video_crop/video_crop.h"
#include "tests/desktop/jobs/media_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using A = ui::Action<Message>;
using std::chrono::milliseconds;

// Builds the answer of a load without touching a file. An empty rate stands for an unknown one;
// with has_video false the width and height are ignored. Record id 3 is the one the later tests
// look for in the preview and in the save.
jobs::MediaSourceInfo video_info(std::uint32_t width, std::uint32_t height, double duration,
                                 std::optional<double> rate, bool has_video = true) {
  jobs::MediaSourceInfo info;
  info.record.id = 3;
  info.record.path = "/videos/clip.mp4";
  info.record.file_name = "clip.mp4";
  info.record.format = core::canonical_format_id("mp4");
  if (has_video) info.info.video = engines::media::PreviewVideo{rate, width, height};
  info.info.duration_seconds = duration;
  return info;
}

// Times in the tests with an injected clock are offsets from this fixed point, so they need no
// real waiting and give the same result on each run.
const FrameTime kStart{};

TEST(VideoFrameTasks, TheFirstFrameIsATenthInAndSeeksLandOnTheFrameGrid) {
  VideoCropState frames = video_frame_state_new();
  // The return value is the failure text, so an empty one means the video was accepted.
  ASSERT_FALSE(video_frame_apply_info(frames, video_info(1920, 1080, 10, 30), kStart, 16));
  EXPECT_DOUBLE_EQ(frames.frame_time, 1.0);
  EXPECT_TRUE(frames.frame_request_pending);
  EXPECT_EQ(frames.frame_deadline, kStart + kFrameBurstWait);

  // At 30 frames a second, 1.0 s is frame 30; one step forward is frame 31, at 31/30 s, and one
  // back returns to frame 30.
  video_frame_step(frames, kStart, 1.0 / 30);
  EXPECT_NEAR(frames.frame_time, 31.0 / 30, 1e-9);
  video_frame_step(frames, kStart, -1.0 / 30);
  EXPECT_NEAR(frames.frame_time, 1.0, 1e-9);
  // Ten seconds hold 300 frames, numbered 0 to 299. A seek to the very end is therefore pulled
  // back to the start of frame 299, about 9.967 s, where there is still a picture to extract.
  video_frame_seek(frames, kStart, 10.0);
  EXPECT_NEAR(frames.frame_time, 299.0 / 30, 1e-9) << "the last frame";
  video_frame_seek(frames, kStart, -4);
  EXPECT_EQ(frames.frame_time, 0);
  // A seek that is carried out starts a new frame_generation, so an unchanged number shows that
  // NaN and infinity were turned away before they could replace the pending request.
  const std::uint64_t request = frames.frame_generation;
  video_frame_seek(frames, kStart, std::nan(""));
  video_frame_seek(frames, kStart, INFINITY);
  EXPECT_EQ(frames.frame_generation, request) << "no number is no seek";
}

TEST(VideoFrameTasks, UnknownRatesStepATenthAndShortVideosStartAtZero) {
  VideoCropState unknown = video_frame_state_new();
  // The first frame is at a tenth of 4 s, 0.4 s, and one step of 0.1 s leads to 0.5 s.
  ASSERT_FALSE(video_frame_apply_info(unknown, video_info(640, 360, 4, std::nullopt), kStart, 16));
  EXPECT_DOUBLE_EQ(video_frame_step_size(unknown), 0.1);
  video_frame_step(unknown, kStart, 0.1);
  EXPECT_NEAR(unknown.frame_time, 0.5, 1e-9);

  VideoCropState zero_rate = video_frame_state_new();
  // A rate of 0 has to count as unknown, since a step of one divided by the rate would be
  // infinite.
  ASSERT_FALSE(video_frame_apply_info(zero_rate, video_info(640, 360, 4, 0.0), kStart, 16));
  EXPECT_DOUBLE_EQ(video_frame_step_size(zero_rate), 0.1);

  VideoCropState brief = video_frame_state_new();
  // At 30 frames a second, 0.05 s holds one and a half frames. A tenth of it, 0.005 s, falls
  // within frame 0, and the last frame that starts before the end is frame 1, at about 0.033 s.
  ASSERT_FALSE(video_frame_apply_info(brief, video_info(640, 360, 0.05, 30), kStart, 16));
  EXPECT_EQ(brief.frame_time, 0) << "a tenth of 0.05 s is under one frame";
  video_frame_seek(brief, kStart, 1.0);
  EXPECT_NEAR(brief.frame_time, 1.0 / 30, 1e-9) << "the second and last frame";
}

TEST(VideoFrameTasks, VideosTooSmallOrWithoutAPictureAreRefused) {
  struct Case {
    const char* what;
    jobs::MediaSourceInfo info;
    std::uint32_t min_side;
    // Empty when the video is to be accepted.
    std::optional<std::string> failure;
  };
  const std::string sixteen = "The video needs a valid duration and a frame of at least 16 \u00d7 16 px.";
  const std::string two = "The video needs a valid duration and a frame of at least 2 \u00d7 2 px.";
  // The same 8 px wide video is refused with a least side of 16 and accepted with 2, so the limit
  // comes from the caller. The 1 px high one shows that height counts as well as width. The
  // sound-only case has a valid duration and gets its own text, not the one about size.
  const Case cases[] = {
      {"8 px wide crop", video_info(8, 360, 10, 30), 16, sixteen},
      {"8 px wide redaction", video_info(8, 360, 10, 30), 2, std::nullopt},
      {"1 px high redaction", video_info(640, 1, 10, 30), 2, two},
      {"no duration", video_info(640, 360, 0, 30), 16, sixteen},
      {"NaN duration", video_info(640, 360, std::nan(""), 30), 16, sixteen},
      {"endless", video_info(640, 360, INFINITY, 30), 16, sixteen},
      {"sound only", video_info(0, 0, 10, std::nullopt, false), 16, "This file has no video track."},
  };
  for (const Case& c : cases) {
    VideoCropState frames = video_frame_state_new();
    EXPECT_EQ(video_frame_apply_info(frames, c.info, kStart, c.min_side), c.failure) << c.what;
    // A refusal must leave nothing half set: neither the media info nor a frame request that no
    // answer would ever settle.
    EXPECT_EQ(frames.media_info.has_value(), !c.failure) << c.what;
    EXPECT_EQ(frames.frame_request_pending, !c.failure) << c.what;
  }
}

// The update through the host, with the monotonic time handed in.
class VideoFrameUpdate : public ::testing::Test {
 protected:
  // The host was already built from seams when this runs, and one test below plugs in another
  // function later still. Both count on the host seeing such changes.
  void SetUp() override { crop::crop_plug_seams(seams); }

  // Puts a window straight into the map without the opening code. A redaction window is a video
  // crop state with video_redact set beside it, which lowers the least side from 16 to 2 px.
  ui::WindowId open(bool redaction = false) {
    EditorState state = editor_state_new({std::uint64_t{3}}, {}, std::nullopt);
    state.video_crop = video_frame_state_new();
    if (redaction) state.video_redact = VideoRedactState{};
    const ui::WindowId window = ui::WindowId::unique();
    editors.emplace(window, std::move(state));
    return window;
  }
  // The returned task is counted or thrown away, never run, so no thread, file or ffmpeg takes
  // part in these tests.
  EditorTask send(ui::WindowId window, VideoFrameMessage m, FrameTime now) {
    return video_frame_update(host, window, m, now);
  }
  EditorTask loaded(ui::WindowId window, jobs::MediaSourceInfo info, FrameTime now = kStart) {
    return send(window, {VideoSourceLoaded{std::make_shared<const jobs::MediaSourceResult>(std::move(info)), 0}}, now);
  }
  // Two numbers decide whether an answer is current: generation stands for the input and request
  // for the seek. Widening w first keeps the byte count from being worked out in 32 bits.
  VideoFrameMessage frame(std::uint32_t w, std::uint32_t h, std::uint64_t request, std::uint64_t generation = 0) {
    jobs::MediaFrame f{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x80), w, h};
    return {VideoFrameLoaded{std::make_shared<const jobs::MediaFrameResult>(std::move(f)), generation, request, nullptr}};
  }
  VideoCropState& frames(ui::WindowId window) { return *editors.at(window).video_crop; }

  std::map<ui::WindowId, EditorState> editors;
  EditorSeams seams;
  // editors and seams must be declared above host, because members are initialised in order and
  // host is built from both.
  EditorHost host{editors, nullptr, nullptr, nullptr, nullptr, seams};
};

TEST_F(VideoFrameUpdate, ALoadedVideoAsksForItsNameAndArmsOneTimer) {
  const ui::WindowId window = open();
  EditorTask task = loaded(window, video_info(1920, 1080, 10, 30));
  EXPECT_EQ(task.count<A::Perform>(), 2u) << "the name check and the timer";
  EXPECT_EQ(editors.at(window).source_name, "clip.mp4");
  EXPECT_EQ(editors.at(window).output_name_label, jobs::kCheckingOutputName);
  EXPECT_TRUE(frames(window).timer_armed);
  // The seek moves the deadline and leaves the running timer alone; a timer for each seek would
  // pile up during a drag.
  EXPECT_TRUE(send(window, {SeekFrame{2}}, kStart).empty()) << "a timer already runs";

  const ui::WindowId small = open();
  EXPECT_TRUE(loaded(small, video_info(8, 360, 10, 30)).empty());
  EXPECT_EQ(editors.at(small).status_text, video_min_size_text(16));
  const ui::WindowId redaction = open(true);
  EXPECT_FALSE(loaded(redaction, video_info(8, 360, 10, 30)).empty()) << "2 px is enough to redact";
  EXPECT_FALSE(editors.at(redaction).status_text);

  const ui::WindowId failed = open();
  EXPECT_TRUE(send(failed, {VideoSourceLoaded{std::make_shared<const jobs::MediaSourceResult>(std::unexpected("No such file")), 0}}, kStart).empty());
  EXPECT_EQ(editors.at(failed).status_text, "No such file");
  // This answer is a good one, but it carries generation 5 while the window is at 0, so it is
  // dropped before its contents count.
  EXPECT_TRUE(send(failed, {VideoSourceLoaded{std::make_shared<const jobs::MediaSourceResult>(video_info(64, 64, 1, 30)), 5}}, kStart).empty());
  EXPECT_FALSE(frames(failed).media_info) << "another input's answer";
}

TEST_F(VideoFrameUpdate, TenSeeksWithinTheWaitGiveOneFrameTaskForTheLastTime) {
  const ui::WindowId window = open();
  (void)loaded(window, video_info(1920, 1080, 10, 30));
  // The first timer fires once the first frame's wait is over.
  std::vector<core::CancelFlag> flags;
  // Seeks arrive at 0, 5, … 45 ms for the times 2.0, 2.5, … 6.5 s. Each flag is taken before its
  // seek, which cancels that flag and puts a fresh one in its place; so the ten collected flags
  // are all requested and the current one still runs.
  for (int i = 0; i < 10; ++i) {
    flags.push_back(frames(window).cancel);
    (void)send(window, {SeekFrame{2.0 + i * 0.5}}, kStart + milliseconds(5 * i));
  }
  for (const auto& flag : flags) EXPECT_EQ(flag->load(), core::CancelState::Requested);
  EXPECT_EQ(frames(window).cancel->load(), core::CancelState::Running);
  EXPECT_EQ(frames(window).frame_deadline, kStart + milliseconds(45) + kFrameBurstWait);

  // The timer wakes at its old deadline, too early for the last seek.
  EditorTask early = send(window, {VideoFrameTick{0}}, kStart + milliseconds(60));
  // The deadline now counts from the last seek at 45 ms and has not passed at 60 ms, so the one
  // action here is another sleep. The tick at 105 ms also returns one action, but there
  // timer_armed and frame_deadline are cleared, which marks it as the extraction.
  EXPECT_EQ(early.count<A::Perform>(), 1u) << "the timer sleeps again";
  EXPECT_TRUE(frames(window).timer_armed);
  EXPECT_TRUE(frames(window).frame_deadline);

  EditorTask due = send(window, {VideoFrameTick{0}}, kStart + milliseconds(105));
  EXPECT_EQ(due.count<A::Perform>(), 1u) << "one frame extraction";
  EXPECT_FALSE(frames(window).timer_armed);
  EXPECT_FALSE(frames(window).frame_deadline);
  EXPECT_NEAR(frames(window).frame_time, 6.5, 1e-9);
  // With the deadline gone, a stray tick must not extract the same frame a second time.
  EXPECT_TRUE(send(window, {VideoFrameTick{0}}, kStart + milliseconds(200)).empty()) << "nothing left to ask";
  EXPECT_TRUE(send(window, {VideoFrameTick{9}}, kStart + milliseconds(200)).empty()) << "another input's timer";
}

TEST_F(VideoFrameUpdate, LateAnswersAreDroppedAndFramesKeepTheUsersRectangle) {
  const ui::WindowId window = open();
  (void)loaded(window, video_info(1920, 1080, 10, 30));
  // Kept from before the seek, so that the answer to the replaced request can be delivered late.
  const std::uint64_t first = frames(window).frame_generation;
  (void)send(window, {SeekFrame{3}}, kStart);
  EXPECT_TRUE(send(window, frame(1920, 1080, first), kStart).empty());
  EXPECT_TRUE(frames(window).frame_request_pending) << "an older request's answer";
  EXPECT_FALSE(editors.at(window).preview);
  (void)send(window, frame(1920, 1080, frames(window).frame_generation, 4), kStart);
  EXPECT_FALSE(editors.at(window).preview) << "another input's answer";

  (void)send(window, frame(1920, 1080, frames(window).frame_generation), kStart);
  // The reference stays good through the updates below, since a std::map does not move its entries
  // while the window exists.
  EditorState& s = editors.at(window);
  EXPECT_FALSE(frames(window).frame_request_pending);
  EXPECT_TRUE(frames(window).frame_loaded);
  ASSERT_TRUE(s.preview);
  EXPECT_EQ(s.crop_rect, (CropRect{0, 0, 1920, 1080})) << "the first frame gets the whole frame";
  EXPECT_EQ(s.preview->record.id, 3u) << "the copy is made from the pinned input";
  EXPECT_EQ(s.preview->format, "mp4");
  EXPECT_EQ(s.width_text, "1920");

  // Odd numbers are used on purpose: the next frame keeps the user's rectangle but rounds each
  // value down to an even one, 101 to 100 and 641 to 640. The width text has to follow the rounded
  // value.
  s.crop_rect = CropRect{101, 51, 641, 361};
  s.status_text = "old";
  (void)send(window, {StepFrame{1.0 / 30}}, kStart);
  EXPECT_FALSE(editors.at(window).status_text) << "a step clears the status";
  (void)send(window, frame(1920, 1080, frames(window).frame_generation), kStart);
  EXPECT_EQ(editors.at(window).crop_rect, (CropRect{100, 50, 640, 360})) << "kept and snapped";
  EXPECT_EQ(editors.at(window).width_text, "640");

  (void)send(window, {StepFrame{1.0 / 30}}, kStart);
  const std::uint64_t request = frames(window).frame_generation;
  (void)send(window, {VideoFrameLoaded{std::make_shared<const jobs::MediaFrameResult>(std::unexpected("Load video frame failed")), 0, request, nullptr}}, kStart);
  // After a failed extraction the earlier picture must go, or the window would show a frame that
  // does not belong to the new time.
  EXPECT_FALSE(editors.at(window).preview);
  EXPECT_FALSE(editors.at(window).frame_image);
  EXPECT_EQ(editors.at(window).status_text, "Load video frame failed");
}

TEST_F(VideoFrameUpdate, AFrameShownSmallerThanTheVideoIsSavedInTheVideosPixels) {
  const ui::WindowId window = open();
  (void)loaded(window, video_info(3840, 2160, 10, 30));
  // Frames come at most 1920 px a side.
  (void)send(window, frame(1920, 1080, frames(window).frame_generation), kStart);
  EditorState& s = editors.at(window);
  // The rectangle is in the pixels of the shown frame. The video is 3840 px wide and the frame
  // 1920, a factor of 2, so 480, 270, 960, 540 must be saved as 960, 540, 1920, 1080.
  s.crop_rect = CropRect{480, 270, 960, 540};
  const SaveReadiness ready = check_ready_to_save(s, seams);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->operation, "tool.video.crop");
  EXPECT_EQ(ready->input.id, 3u);
  const core::ParamValue* rect = core::params_lookup(ready->params, "rect");
  ASSERT_NE(rect, nullptr);
  ASSERT_TRUE(rect->as_rect());
  EXPECT_EQ(*rect->as_rect(), (core::ParamRect{960, 540, 1920, 1080}));
}

TEST_F(VideoFrameUpdate, SavingAndClosedWindowsDropEverything) {
  const ui::WindowId window = open();
  (void)loaded(window, video_info(1920, 1080, 10, 30));
  editors.at(window).saving = true;
  const double time = frames(window).frame_time;
  EXPECT_TRUE(send(window, {SeekFrame{5}}, kStart).empty());
  EXPECT_EQ(frames(window).frame_time, time);
  // The timer ends during the save without extracting. Its armed mark must be cleared as well, or
  // the next seek would take a timer for running and no frame would ever be asked for.
  EXPECT_TRUE(send(window, {VideoFrameTick{0}}, kStart + milliseconds(100)).empty());
  EXPECT_FALSE(frames(window).timer_armed) << "the next seek after the save arms a timer again";
  editors.at(window).saving = false;
  EXPECT_EQ(send(window, {SeekFrame{5}}, kStart).count<A::Perform>(), 1u);
  // An unknown window gives an empty task, which matters because a timer can outlive the window it
  // was started for.
  EXPECT_TRUE(send(ui::WindowId::unique(), {SeekFrame{5}}, kStart).empty());
}

TEST_F(VideoFrameUpdate, ASeekInAVideoRedactionWindowFirstEndsItsGesture) {
  std::vector<double> finished;  // the frame time each gesture ended at
  // Records the time at the moment of the call, which shows the order. The window starts at 1.0 s,
  // seeks to 4 and then steps, so calls made before the moves give 1.0 and 4.0; calls made after
  // them would give 4.0 and 4.1.
  seams.video_redact_finish_edit = [&](EditorState& s) { finished.push_back(s.video_crop->frame_time); };
  const ui::WindowId window = open(true);
  (void)loaded(window, video_info(640, 360, 10, 30));
  (void)send(window, {SeekFrame{4}}, kStart);
  (void)send(window, {StepFrame{0.1}}, kStart);
  EXPECT_EQ(finished, (std::vector<double>{1.0, 4.0})) << "each before its move";
  const ui::WindowId crop = open();
  (void)loaded(crop, video_info(640, 360, 10, 30));
  (void)send(crop, {SeekFrame{4}}, kStart);
  EXPECT_EQ(finished.size(), 2u) << "a crop window has no gesture to end";
}

// A crop window on a real video: the task runner, the engines and ffmpeg
// behind a wrapper that logs its runs.
class VideoFrameRoad : public testing::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    crop::crop_plug_seams(seams);
    host.emplace(EditorHost{editors, registry, registry_with(wrapper()), nullptr, nullptr, seams});
  }
  // The runner has to stop while the mutex, condition variable and inbox its jobs use still exist;
  // being declared later, they are destroyed earlier.
  void TearDown() override { runner.shutdown(); }

  void run(EditorTask task, ui::WindowId window) {
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<A::Perform>(&action.value)) {
        auto work = perform->work;
        (void)runner.spawn([this, work, window] {
          Message m = work();
          std::lock_guard lock(mutex);
          inbox.emplace_back(window, std::move(m));
          arrived.notify_all();
        });
      }
    }
  }
  // Needs no clock of its own: the timer is a Perform job too, and its tick comes back through
  // inbox like other answers. With nothing arriving it gives up after 400 × 50 ms, about 20
  // seconds.
  bool pump(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      std::unique_lock lock(mutex);
      arrived.wait_for(lock, milliseconds(50), [&] { return !inbox.empty(); });
      while (!inbox.empty()) {
        auto [window, m] = std::move(inbox.front());
        inbox.pop_front();
        lock.unlock();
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
};

TEST_F(VideoFrameRoad, ACropWindowShowsTheFirstFrameAndFoldsABurstOfSeeks) {
  const auto clip = make("clip.mp4", "-f lavfi -i testsrc2=s=320x180:r=30:d=10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  EditorTask opened = open_editor(*host, {std::filesystem::path(clip)}, {}, std::nullopt, EditorOpenKind::Generic);
  ASSERT_TRUE(host->last_opened);
  const ui::WindowId window = *host->last_opened;
  run(std::move(opened), window);
  EditorState& s = editors.at(window);
  // Stops on a status text too, so that a failure is reported by the next line and not as a
  // timeout.
  ASSERT_TRUE(pump([&] { return s.preview.has_value() || s.status_text.has_value(); }));
  ASSERT_FALSE(s.status_text) << *s.status_text;
  ASSERT_TRUE(s.video_crop && s.video_crop->media_info);
  EXPECT_NEAR(s.video_crop->frame_time, 1.0, 1e-9);
  EXPECT_EQ(editor_image_size(s).width, 320u);
  EXPECT_EQ(s.crop_rect, (CropRect{0, 0, 320, 180}));
  EXPECT_EQ(runs_with("-f rawvideo pipe:1").size(), 1u);
  // The frame task's pixels are what the window draws and keeps, all of them.
  ASSERT_TRUE(s.frame_image && s.frame_image->rgba && s.preview->picture);
  EXPECT_EQ(s.frame_image->rgba.get(), &s.preview->picture->rgba);
  ASSERT_EQ(s.preview->picture->rgba.size(), std::size_t{320} * 180 * 4);
  // The fourth byte of the first pixel is its alpha, which must be opaque.
  EXPECT_EQ(s.preview->picture->rgba[3], 0xFF);
  EXPECT_NE(std::ranges::count(s.preview->picture->rgba, 0), static_cast<std::ptrdiff_t>(s.preview->picture->rgba.size()));
  // The name check is a job separate from the frame, so its label may arrive after the preview and
  // needs its own wait.
  ASSERT_TRUE(pump([&] { return s.output_name_label.find("clip cropped.mp4") != std::string::npos; }))
      << s.output_name_label;

  // Ten seeks in a row, as a dragged slider sends them.
  for (int i = 1; i <= 10; ++i) run(editor_update(*host, window, video_frame_message({SeekFrame{i * 0.7}})), window);
  ASSERT_TRUE(pump([&] { return !s.video_crop->frame_request_pending; }));
  EXPECT_FALSE(s.status_text);
  EXPECT_NEAR(s.video_crop->frame_time, 7.0, 1e-9);
  const auto runs = runs_with("-f rawvideo pipe:1");
  // The first run made the opening frame, so the ten seeks may add just one more.
  EXPECT_EQ(runs.size(), 2u) << "one extraction for the whole burst";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
