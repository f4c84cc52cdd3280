// The media editors' background bodies on media made by this machine's
// ffmpeg: source loads, single frames, the filmstrip and the waveform.
#include "desktop/jobs/media_tasks.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/background/timeline_worker.h"
#include "tests/desktop/jobs/media_fixture.h"

namespace quorvanta::desktop::jobs {
namespace {

using ::testing::HasSubstr;
using testing::MediaFixture;

// Ten seconds of 1080p video at 30 frames a second with a sine tone. Inputs stand before encoders
// because make() puts this text in front of the output path, and ffmpeg applies options to the
// file that follows them.
constexpr const char* kClip = "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -f lavfi -i sine=d=10 -c:v libx264 -preset ultrafast -c:a aac -shortest";

// GoogleTest builds a new fixture object for each test, so inputs registered or a registry
// poisoned in one test do not reach the next.
class MediaSourceTasks : public MediaFixture {
 protected:
  std::shared_ptr<inputs::InputRegistry> inputs = std::make_shared<inputs::InputRegistry>();
};

TEST_F(MediaSourceTasks, AFlagSetBeforeTheVideoLoadOpensAndLocksNothing) {
  const auto engines = registry_with(wrapper());
  const auto cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  inputs->poison();  // a lock of the registry would answer its own text
  // The path does not exist, so opening it would fail with another text. The exact message below
  // therefore shows that the flag was read before both the file and the registry.
  const auto loaded = load_video_preview_task(*engines, std::nullopt, *inputs, std::filesystem::path("/nowhere.mp4"), cancel);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Load video preview canceled");
  // The media source load has no check of its own: it fails only where
  // the inspection stops on the flag.
  const auto clip = make("clip.mp4", kClip);
  // The fixture's registry is poisoned by now, so this load needs one of its own.
  inputs::InputRegistry fresh;
  const auto media = load_media_source_task(*engines, std::nullopt, fresh, clip, cancel);
  ASSERT_FALSE(media);
  EXPECT_THAT(media.error(), HasSubstr("cancel"));
}

TEST_F(MediaSourceTasks, WithoutAMediaEngineBothLoadsAreUnavailable) {
  const core::EngineRegistry none = core::empty_engine_registry();
  const auto clip = make("clip.mp4", kClip);
  // The clip is a real file and the flag is not set, which leaves the missing engine as the reason
  // to fail.
  for (const bool video : {true, false}) {
    const auto loaded = video ? load_video_preview_task(none, std::nullopt, *inputs, clip, core::new_cancel_flag())
                              : load_media_source_task(none, std::nullopt, *inputs, clip, core::new_cancel_flag());
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error(), HasSubstr("Media preview is unavailable")) << video;
  }
}

TEST_F(MediaSourceTasks, LoadsByPathAndByIdAndRefusesAnIdNoLongerRegistered) {
  const auto engines = registry_with(wrapper());
  const auto clip = make("clip.mp4", kClip);
  // This load registers the path in inputs, which is what makes record.id usable for the load by
  // id below.
  const auto by_path = load_media_source_task(*engines, std::nullopt, *inputs, clip, core::new_cancel_flag());
  ASSERT_TRUE(by_path) << by_path.error();
  EXPECT_EQ(by_path->display_name(), "clip.mp4");
  // AAC audio is stored in whole frames, so the length can miss 10 s by a little.
  EXPECT_NEAR(by_path->duration(), 10, 0.1);
  ASSERT_TRUE(by_path->has_video());
  EXPECT_EQ(by_path->width(), 1920u);
  // A missing rate becomes 0 and fails the comparison, where reading an empty value directly would
  // not be a clean test failure.
  EXPECT_NEAR(by_path->frame_rate().value_or(0), 30, 0.01);
  EXPECT_EQ(by_path->format(), "mp4");
  // The path stays registered: its id loads too, reusing the handle.
  const auto by_id = load_video_preview_task(*engines, by_path->handle, *inputs, by_path->record.id, core::new_cancel_flag());
  ASSERT_TRUE(by_id) << by_id.error();
  EXPECT_EQ(by_id->handle, by_path->handle);

  // No input was registered under this id, and it is answered like one that has left the registry.
  const auto missing = load_video_preview_task(*engines, std::nullopt, *inputs, InputId{987654}, core::new_cancel_flag());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Input is no longer registered");
}

TEST_F(MediaSourceTasks, ADamagedClipReadsAsThePlainSentenceWithoutItsPath) {
  const auto engines = registry_with(wrapper());
  const auto clip = make("clip.mp4", kClip);
  // ffmpeg writes the index of an MP4 at the end unless told otherwise, so cutting off the second
  // half removes it and the clip can no longer be opened.
  std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 2);
  const auto loaded = load_media_source_task(*engines, std::nullopt, *inputs, clip, core::new_cancel_flag());
  ASSERT_FALSE(loaded);
  // The whole text is compared, so a path or ffmpeg's own wording in the message would fail here.
  EXPECT_EQ(loaded.error(), "The file is incomplete or damaged. Try exporting it again.");
}

TEST_F(MediaSourceTasks, FramesAreRgbaAtMost1920AndRefuseWhatIsNotThere) {
  const auto engines = registry_with(wrapper());
  // Wider than 1920 on purpose: scaled by 1920 / 2560 = 0.75, the frame has to come out as
  // 1920x1080.
  const auto big = make("big.mp4", "-f lavfi -i testsrc2=s=2560x1440:r=10:d=2 -c:v libx264 -preset ultrafast");
  const auto song = make("song.wav", "-f lavfi -i sine=d=2");
  const auto source = load_media_source_task(*engines, std::nullopt, *inputs, big, core::new_cancel_flag());
  ASSERT_TRUE(source) << source.error();
  for (const bool trim : {true, false}) {
    const auto frame = trim ? trim_frame_task(source->handle, big, core::new_cancel_flag(), 1.0)
                            : video_frame_task(source->handle, big, core::new_cancel_flag(), 1.0);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 1920u);
    EXPECT_EQ(frame->height, 1080u);
    // Four bytes a pixel with no padding between rows: 1920 * 1080 * 4 = 8294400.
    EXPECT_EQ(frame->rgba.size(), 1920u * 1080 * 4);
  }
  // The clip lasts 2 s, so second 5 is past its end.
  const auto outside = trim_frame_task(source->handle, big, core::new_cancel_flag(), 5.0);
  ASSERT_FALSE(outside);
  EXPECT_THAT(outside.error(), HasSubstr("Frame position is outside the video"));
  // The handle comes from big.mp4 but the path is the song. The task has to judge the file it is
  // given, not the one the handle was loaded for.
  const auto audio = video_frame_task(source->handle, song, core::new_cancel_flag(), 0.5);
  ASSERT_FALSE(audio);
  EXPECT_THAT(audio.error(), HasSubstr("Source has no video"));

  // After the window closed: the crop and video-redaction frame says so at
  // once; the trim frame still asks FFmpeg, which stops on the flag.
  const auto closed = core::new_cancel_flag();
  core::request_cancel(closed);
  // Frame runs carry -noaccurate_seek in the wrapper's log, so an unchanged count shows that no
  // ffmpeg was started for the frame.
  const auto runs_before = runs_with("-noaccurate_seek").size();
  const auto late = video_frame_task(source->handle, big, closed, 1.0);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "Load video frame '" + big.string() + "': canceled");
  EXPECT_EQ(runs_with("-noaccurate_seek").size(), runs_before);
  // Stands after the run count is compared, because this call may start a run of its own.
  EXPECT_FALSE(trim_frame_task(source->handle, big, closed, 1.0));
}

TEST_F(MediaSourceTasks, FrameReadsReuseTheLoadsInspectionUntilTheFileChanges) {
  const auto engines = registry_with(wrapper());
  const auto clip = make("clip.mp4", "-f lavfi -i testsrc2=s=320x180:r=10:d=3 -f lavfi -i sine=d=3 -c:v libx264 "
                                     "-preset ultrafast -c:a aac -shortest");
  const auto source = load_media_source_task(*engines, std::nullopt, *inputs, clip, core::new_cancel_flag());
  ASSERT_TRUE(source) << source.error();
  // Inspections are told apart in the log by framehash, which the frame, strip and waveform runs
  // do not carry.
  const auto inspections = [&] { return runs_with("framehash").size(); };
  // A load may need more than one inspection run, so the later checks compare with this number and
  // not with a fixed one.
  const std::size_t after_load = inspections();
  ASSERT_GE(after_load, 1u);

  // The frames, the strip and the waveform of the same file: each run reads
  // the file it pins, none inspects it again.
  for (const double at : {0.5, 2.0}) {
    const auto frame = video_frame_task(source->handle, clip, core::new_cancel_flag(), at);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 320u);
  }
  EXPECT_TRUE(trim_frame_task(source->handle, clip, core::new_cancel_flag(), 1.0));
  // A null sink is accepted: the thumbnails are still made, as the run count below shows, and the
  // peaks still come back as the result.
  const auto strip = trim_filmstrip(source->handle, clip, 2, core::new_cancel_flag(), nullptr);
  ASSERT_TRUE(strip) << strip.error();
  // The number of peaks does not follow the length: this 3 s clip and the 4 s song of a later test
  // both give 2048.
  EXPECT_EQ(strip->size(), 2048u);
  EXPECT_EQ(inspections(), after_load);
  // Two video frames, one trim frame and two thumbnails make five.
  EXPECT_EQ(runs_with("-noaccurate_seek").size(), 5u);

  // Rewritten in place: inspected again, and what the new file holds counts.
  make("clip.mp4", "-f lavfi -i testsrc2=s=640x360:r=10:d=1 -c:v libx264 -preset ultrafast");
  // The handle is still the one from the first clip, so a width of 640 shows that the change of
  // the file was noticed and not covered by the facts held there.
  const auto bigger = video_frame_task(source->handle, clip, core::new_cancel_flag(), 0.5);
  ASSERT_TRUE(bigger) << bigger.error();
  EXPECT_EQ(bigger->width, 640u);
  EXPECT_EQ(inspections(), after_load + 1);
  // Second 2 was a good position in the 3 s clip but lies past the end of the new one, which lasts
  // 1 s. It is refused from the facts of the new inspection.
  const auto beyond = video_frame_task(source->handle, clip, core::new_cancel_flag(), 2.0);
  ASSERT_FALSE(beyond) << "the old duration no longer holds";
  EXPECT_THAT(beyond.error(), HasSubstr("Frame position is outside the video"));

  // Replaced by something that is no video at all: refused, never read
  // with the old facts.
  const auto notes = dir_.write("notes.txt", "not a video");
  // Puts another file under the same path, so the path alone cannot tell that the source changed.
  std::filesystem::rename(notes, clip);
  const std::size_t runs_before = runs_with("-noaccurate_seek").size();
  const auto refused = video_frame_task(source->handle, clip, core::new_cancel_flag(), 0.5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This file isn't a video or audio file Quorvanta can open.");
  // The refusal has to come before any frame run is started.
  EXPECT_EQ(runs_with("-noaccurate_seek").size(), runs_before);
  std::filesystem::remove(clip);
  const auto gone = video_frame_task(source->handle, clip, core::new_cancel_flag(), 0.5);
  EXPECT_FALSE(gone);

  // An MP3 with a trailing APE tag is read only up to it, also by the
  // waveforms that reuse the load's facts.
  const auto song = make("song.mp3", "-f lavfi -i sine=d=2 -c:a libmp3lame");
  {
    // An APEv2 footer without items or header: version 2000, 32 bytes.
    std::string footer = "APETAGEX";
    // Version, size, item count and flags, each written low byte first: 2000 is 0x07D0 and becomes
    // D0 07 00 00. With the 8-byte mark before them and 8 reserved bytes after, the footer is 8 +
    // 16 + 8 = 32 bytes, the size it states.
    for (const std::uint32_t field : {2000u, 32u, 0u, 0u}) {
      for (int i = 0; i < 4; ++i) footer.push_back(static_cast<char>((field >> (8 * i)) & 0xFF));
    }
    footer.append(8, '\0');
    // Append mode leaves the audio in front untouched. The temporary stream closes at the end of
    // the statement, so the footer is in the file before the load reads it.
    std::ofstream(song, std::ios::binary | std::ios::app) << footer;
  }
  const auto loaded = load_media_source_task(*engines, std::nullopt, *inputs, song, core::new_cancel_flag());
  ASSERT_TRUE(loaded) << loaded.error();
  const std::size_t runs_after_load = runs_with("").size();
  for (int i = 0; i < 2; ++i) {
    // A count of 0 asks for no thumbnails, so each call should start the waveform run and nothing
    // else.
    const auto peaks = trim_filmstrip(loaded->handle, song, 0, core::new_cancel_flag(), nullptr);
    ASSERT_TRUE(peaks) << peaks.error();
  }
  const auto waveforms = runs_with("f32le");
  ASSERT_EQ(waveforms.size(), 3u) << "the clip's, then the song's two";
  // Starts at 1 because entry 0 belongs to the clip, which has no tag to stop before. subfile is
  // ffmpeg's protocol for reading a byte range; the end value is left out of the match because it
  // depends on the encoded size.
  for (std::size_t i = 1; i < 3; ++i) EXPECT_THAT(waveforms[i], HasSubstr("subfile,,start,0,end,")) << waveforms[i];
  EXPECT_EQ(runs_with("").size(), runs_after_load + 2) << "the two waveform runs and no inspection";
}

// Runs trim_filmstrip on the test's own thread and keeps what it hands out on the way as well as
// what it returns. SetUp fills engines_, which handle_for and count_for depend on.
class TrimFilmstrip : public MediaFixture {
 protected:
  // Thumbnails arrive one at a time through the sink, while the result comes once at the end with
  // the peaks or an error. A failed result therefore does not by itself mean that no thumbnail
  // arrived, and tests check both.
  struct Strip {
    std::vector<MediaFrame> thumbnails;
    FilmstripResult result;
  };
  Strip run(const std::filesystem::path& path, std::size_t count, const MediaHandle& handle) {
    Strip strip;
    // The sink refers to the local strip, so it must not be called once trim_filmstrip has
    // returned.
    strip.result = trim_filmstrip(handle, path, count, core::new_cancel_flag(),
                                  [&](MediaFrame f) { strip.thumbnails.push_back(std::move(f)); });
    return strip;
  }
  // A failed load marks the test as failed but goes on with a null handle: ASSERT cannot be used
  // in a function that returns a value.
  MediaHandle handle_for(const std::filesystem::path& path) {
    auto source = load_media_source_task(*engines_, std::nullopt, *inputs_, path, core::new_cancel_flag());
    EXPECT_TRUE(source) << source.error();
    return source ? source->handle : nullptr;
  }
  // Gives 0 for a source that does not load or has no video, and otherwise the number of frames
  // the timeline takes for that frame size.
  std::size_t count_for(const std::filesystem::path& path) {
    auto source = load_media_source_task(*engines_, std::nullopt, *inputs_, path, core::new_cancel_flag());
    if (!source || !source->has_video()) return 0;
    return background::timeline_frame_count(false, background::FrameSize{source->width(), source->height()});
  }
  void SetUp() override {
    // The base has to run first: it finds ffmpeg_, whose path wrapper() writes into its script.
    MediaFixture::SetUp();
    engines_ = registry_with(wrapper());
  }
  std::shared_ptr<const core::EngineRegistry> engines_;
  std::shared_ptr<inputs::InputRegistry> inputs_ = std::make_shared<inputs::InputRegistry>();
};

TEST_F(TrimFilmstrip, ThumbnailsKeepTheAspectAt46PxHigh) {
  // A count of 0 means that the timeline's frame count is not compared for that case.
  struct Case {
    const char* name;
    const char* size;
    std::size_t count;
    std::uint32_t width, height;
  };
  // At 46 high, 1920x1080 gives 46 * 1920 / 1080 = 81.8, so 82 wide, and 1080x1920 gives 25.9, so
  // 26. A video of 320x40 is already lower than 46 and keeps its size instead of being enlarged.
  for (const Case& c : {Case{"wide.mp4", "1920x1080", 13, 82, 46}, Case{"tall.mp4", "1080x1920", 24, 26, 46},
                        Case{"low.mp4", "320x40", 0, 320, 40}}) {
    const auto path = make(c.name, std::string("-f lavfi -i testsrc2=s=") + c.size + ":r=10:d=3 -c:v libx264 -preset ultrafast");
    const std::size_t count = count_for(path);
    if (c.count != 0) {
      EXPECT_EQ(count, c.count) << c.name;
    }
    // Four thumbnails are enough to check the size, so the full count is compared above but not
    // made.
    const Strip strip = run(path, std::min<std::size_t>(count, 4), handle_for(path));
    ASSERT_TRUE(strip.result) << c.name << ": " << strip.result.error();
    ASSERT_EQ(strip.thumbnails.size(), std::min<std::size_t>(count, 4)) << c.name;
    for (const MediaFrame& f : strip.thumbnails) {
      EXPECT_EQ(f.width, c.width) << c.name;
      EXPECT_EQ(f.height, c.height) << c.name;
      EXPECT_EQ(f.rgba.size(), std::size_t{c.width} * c.height * 4);
    }
    EXPECT_TRUE(strip.result->empty()) << "no sound, no peaks";
  }
}

TEST_F(TrimFilmstrip, AVeryWideVideoIsRefusedWithoutAWaveform) {
  const auto small = make("small.mkv", "-f lavfi -i testsrc2=s=64x36:r=5:d=1 -c:v ffv1");
  // The handle comes from a small clip, so the wide files are first judged by the strip itself and
  // not by a load of their own.
  const MediaHandle handle = handle_for(small);
  // 16000 × 40 passes the decoder's bounds; its thumbnails would not fit.
  const auto wide = make("wide.mkv", "-f lavfi -i testsrc2=s=16000x40:r=5:d=1 -f lavfi -i sine=d=1 -c:v ffv1 -shortest");
  // At 40 high the video is below 46 and would keep its full width of 16000, far above 1920.
  const Strip strip = run(wide, 1, handle);
  ASSERT_FALSE(strip.result);
  EXPECT_THAT(strip.result.error(), HasSubstr("check media resource limits"));
  EXPECT_THAT(strip.result.error(), HasSubstr("filmstrip thumbnail width exceeds 1920"));
  EXPECT_TRUE(strip.thumbnails.empty());
  // 20000 × 40 is already beyond the decoder's bounds when it is inspected.
  const auto wider = make("wider.mkv", "-f lavfi -i testsrc2=s=20000x40:r=5:d=1 -f lavfi -i sine=d=1 -c:v ffv1 -shortest");
  const Strip refused = run(wider, 1, handle);
  ASSERT_FALSE(refused.result);
  EXPECT_THAT(refused.result.error(), HasSubstr("LimitsExceeded"));
  // Both wide files have a sound track, so a waveform could have been made; a refused strip must
  // not go on to it.
  EXPECT_TRUE(runs_with("f32le").empty()) << "no waveform run";
  EXPECT_EQ(filmstrip_thumbnail_size("/w.mkv", 20000, 40).error().detail, "filmstrip thumbnail width exceeds 1920");
}

TEST_F(TrimFilmstrip, ReadsTheMiddleOfEachSliceThenTheWaveform) {
  const auto path = make("ten.mp4", "-f lavfi -i testsrc2=s=320x180:r=10:d=10 -c:v libx264 -preset ultrafast");
  const Strip strip = run(path, 10, handle_for(path));
  ASSERT_TRUE(strip.result) << strip.result.error();
  EXPECT_EQ(strip.thumbnails.size(), 10u);
  const auto runs = runs_with("-noaccurate_seek");
  ASSERT_EQ(runs.size(), 10u);
  // Ten thumbnails over 10 s make slices of 1 s, each read at its middle: 0.5, 1.5 and so on up to
  // 9.5. The log keeps the order of the runs, so comparing by index also checks that they go from
  // first to last.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto at = runs[i].find("-ss ");
    ASSERT_NE(at, std::string::npos) << runs[i];
    // Adding 4 skips the option and its blank; std::stod stops by itself at the blank after the
    // number.
    EXPECT_NEAR(std::stod(runs[i].substr(at + 4)), static_cast<double>(i) + 0.5, 0.01) << runs[i];
    EXPECT_THAT(runs[i], HasSubstr("scale=82:46,setsar=1"));
    EXPECT_LT(runs[i].find("-noaccurate_seek"), runs[i].find("-i ")) << "before the input";
  }
}

TEST_F(TrimFilmstrip, AudioStartsNoVideoRunAndGetsTheWaveform) {
  const auto path = make("song.flac", "-f lavfi -i sine=d=4");
  const Strip strip = run(path, 0, handle_for(path));
  ASSERT_TRUE(strip.result) << strip.result.error();
  EXPECT_EQ(strip.result->size(), 2048u);
  EXPECT_TRUE(strip.thumbnails.empty());
  EXPECT_TRUE(runs_with("-noaccurate_seek").empty());
  // Asking for thumbnails of a source without video is an error, not a strip with none.
  const auto refused = run(path, 3, handle_for(path));
  ASSERT_FALSE(refused.result);
  EXPECT_THAT(refused.result.error(), HasSubstr("Source has no video"));
}

TEST_F(TrimFilmstrip, SettingTheStripFlagDuringThumbnailThreeStopsEverything) {
  // Takes the place of the registry from SetUp. Each thumbnail run now sleeps 0.3 s before ffmpeg
  // starts, which leaves time to set the flag while one is under way.
  engines_ = registry_with(wrapper("0.3"));
  const auto path = make("slow.mp4", "-f lavfi -i testsrc2=s=320x180:r=10:d=10 -c:v libx264 -preset ultrafast");
  const MediaHandle handle = handle_for(path);
  using Worker = background::TimelineRequest<MediaFrame, WaveformPeaks>;
  Worker request;
  request.source = path;
  request.frame_size = background::FrameSize{320, 180};
  request.generation = 3;
  // The handle is captured by value, so the producer owns what it needs when it runs on the
  // worker's thread.
  request.producer = std::make_shared<const Worker::Producer>(
      [handle](const std::filesystem::path& p, std::size_t n, const core::CancelFlag& c,
               const std::function<void(MediaFrame)>& sink) { return trim_filmstrip(handle, p, n, c, sink); });
  // Copied before the request is moved into the worker. It shares the flag with the worker, which
  // lets the test both cancel and count the owners left.
  const core::CancelFlag cancel = request.cancel;
  // Guards thumbnails, finished and canceller, which the sink writes while this thread reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t thumbnails = 0;
  bool finished = false;
  std::thread canceller;
  background::spawn_timeline_worker<MediaFrame, WaveformPeaks>(
      std::move(request), [&](background::TimelineMessage<MediaFrame, WaveformPeaks> m) {
        std::lock_guard lock(mutex);
        if (std::holds_alternative<background::TimelineFinished<WaveformPeaks>>(m)) {
          finished = true;
        } else if (++thumbnails == 2) {
          // Set while thumbnail 3 is being made (its run waits 0.3 s first).
          canceller = std::thread([cancel] {
            // Half of the 300 ms that the third run sleeps. The wait has a thread of its own
            // because sleeping in the sink would hold up the worker, and the third run would not
            // have begun when the flag is set.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            core::request_cancel(cancel);
          });
        }
        changed.notify_all();
        return true;
      });
  // Waits at most 400 * 25 ms = 10 s for the second thumbnail. The lock ends with the inner block,
  // so the sink can take it during the sleep.
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard lock(mutex);
      if (canceller.joinable()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  {
    std::lock_guard lock(mutex);
    ASSERT_TRUE(canceller.joinable()) << "two thumbnails arrived";
  }
  // Destroying a std::thread that is still joinable ends the program. Joining also gets rid of
  // this thread's copy of the flag before the owners are counted.
  canceller.join();
  // The worker's copy of the flag goes with its thread.
  for (int i = 0; i < 400 && cancel.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // One owner left means the local copy alone, so the worker has let go of its request.
  EXPECT_EQ(cancel.use_count(), 1) << "the worker ended";
  std::lock_guard lock(mutex);
  EXPECT_EQ(thumbnails, 2u);
  // A cancelled strip ends without a finished message.
  EXPECT_FALSE(finished);
  // The third run has to be stopped and reaped, not left to end after the worker.
  EXPECT_EQ(testing::ffmpeg_children(), 0);
  // Two runs completed and the third was cut short; a fourth would mean that the worker went on
  // after the flag was set.
  EXPECT_LE(runs_with("-noaccurate_seek").size(), 3u);
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
