// Preview frames and waveforms: the pure sizing, seeking and bucketing, and
// the service on sources made by the ffmpeg of this machine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/subprocess/program_search.h"
#include "engines/media/media_engine.h"
#include "engines/media/media_preview.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {
namespace {

// Encodes floats as the accumulator reads them, 4 bytes each with the lowest first, whatever the
// byte order of the machine. 1.0 has the bits 3F800000 and becomes 00 00 80 3F.
std::string samples(std::initializer_list<float> values) {
  std::string bytes;
  for (const float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  return bytes;
}

TEST(PreviewSizing, FitsTheBoxWithoutEnlarging) {
  struct Case {
    std::uint32_t w, h, side, out_w, out_h;
  };
  // The longer side is brought down to the box and the other follows: 1920 to 640 is a third, so
  // 1080 becomes 360. A box larger than the picture changes nothing. 1000x3 in a box of 10 would
  // be 0.03 high, and is raised to 1 because a frame needs at least one row.
  const Case cases[] = {
      {1920, 1080, 640, 640, 360}, {100, 50, 1920, 100, 50}, {1920, 1080, 1, 1, 1}, {1080, 1920, 640, 360, 640},
      {1000, 3, 10, 10, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preview_frame_size(c.w, c.h, c.side), (std::pair{c.out_w, c.out_h})) << c.w << "x" << c.h << " @" << c.side;
  }
  // The two parts add up to the position, and the second is at most 10 s here: 25.5 splits into
  // 15.5 and 10, while 4 is too early to leave a first part.
  EXPECT_EQ(preview_seek(4), (std::pair{0.0, 4.0}));
  EXPECT_EQ(preview_seek(25.5), (std::pair{15.5, 10.0}));
}

TEST(WaveformRate, FollowsTheSampleBudget) {
  // The second number is the rate times the duration: 2221 * 7200 = 15991200. Two hours at 44100
  // Hz would be far more, so the rate is lowered; one minute fits and keeps its 44100.
  EXPECT_EQ(waveform_rate("/a", 7200, 44100).value(), (std::pair{2221U, std::uint64_t{15991200}}));
  EXPECT_EQ(waveform_rate("/a", 60, 44100).value(), (std::pair{44100U, std::uint64_t{2646000}}));
  // The rate is capped at 48000 even when a short source would fit the budget at its own rate.
  EXPECT_EQ(waveform_rate("/a", 1, 96000).value().first, 48000U);
  // At 2e7 seconds even one sample per second would make 20 million samples, so there is no rate
  // left to choose and the source is refused.
  const auto too_long = waveform_rate("/a", 2e7, 44100);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().detail, "duration exceeds waveform sample budget");
}

TEST(WaveformAccumulator, BucketsAcrossChunkBoundaries) {
  // 10 buckets for an expected 25 samples. Sample k goes to bucket k * 10 / 25 rounded down: 0 to
  // 2 land in bucket 0, while 23 and 24 give 9.2 and 9.6 and land in bucket 9.
  WaveformAccumulator accumulator(10, 25, "/a");
  std::string all;
  // The first sample is out of range on purpose, to show the clamp to -1; the others rise by 0.01,
  // so a bucket's least and greatest values tell which samples it received.
  for (int k = 0; k < 25; ++k) all += samples({k == 0 ? -2.0F : static_cast<float>(k) / 100.0F});
  // Chunks of 3 bytes split every sample.
  for (std::size_t at = 0; at < all.size(); at += 3) ASSERT_TRUE(accumulator.feed(std::string_view(all).substr(at, 3)));
  const auto buckets = accumulator.finish();
  ASSERT_TRUE(buckets);
  ASSERT_EQ(buckets->size(), 10U);
  EXPECT_EQ((*buckets)[0], (WaveformBucket{-1.0F, 0.02F})) << "samples 0..2, clamped";
  EXPECT_EQ((*buckets)[9], (WaveformBucket{0.23F, 0.24F})) << "samples 23 and 24";

  // Two samples spread over ten buckets fall into 0 and 5, so bucket 1 receives none.
  WaveformAccumulator sparse(10, 2, "/a");
  ASSERT_TRUE(sparse.feed(samples({0.5F, 0.5F})));
  EXPECT_EQ(sparse.finish()->at(1), (WaveformBucket{0, 0})) << "a bucket without samples reads 0, 0";
}

TEST(WaveformAccumulator, RefusesStrayBytesNothingAndNonFinite) {
  WaveformAccumulator stray(4, 4, "/a");
  // Feeding a partial sample is no error, since the next chunk may complete it. Only finish can
  // tell that the three bytes were left over.
  ASSERT_TRUE(stray.feed(samples({0.1F}) + "abc"));
  ASSERT_FALSE(stray.finish());
  EXPECT_EQ(stray.finish().error().detail, "Incomplete waveform samples");
  // Without any samples the result is refused as well, rather than drawn as silence.
  EXPECT_EQ(WaveformAccumulator(4, 4, "/a").finish().error().detail, "Incomplete waveform samples");
  WaveformAccumulator nan(4, 4, "/a");
  // Refused while feeding, not at the end. Comparisons with NaN are false, so it could otherwise
  // slip past the minimum and maximum unnoticed.
  const auto refused = nan.feed(samples({std::numeric_limits<float>::quiet_NaN()}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Non-finite waveform sample");
}

TEST(PreviewCapabilities, NeedsBoundsFfmpegAndItsFiltersAndMuxers) {
  PreviewLimits limits{1, 1 << 30, 16384, 10000, 128, std::chrono::seconds(60)};
  core::FfmpegCapabilities caps;
  caps.filters = {"scale", "setsar", "format", "fps", "setpts", "settb", "trim", "aresample"};
  caps.encoders = {{"rawvideo", {}}, {"pcm_f32le", {}}};
  caps.muxers = {{"rawvideo", ""}, {"f32le", ""}, {"null", ""}, {"framehash", ""}};
  // The program's path travels with what it can do, so a refusal can name the program concerned.
  const std::optional<std::pair<std::filesystem::path, core::FfmpegCapabilities>> full{{"/usr/bin/ffmpeg", caps}};
  EXPECT_TRUE(check_preview_capabilities(full, "none", limits));

  // A copy that lacks a single muxer; the set above passes, so this one gap must be the cause.
  auto lacking = full;
  lacking->second.muxers.erase("framehash");
  const auto refused = check_preview_capabilities(lacking, "none", limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "FFmpeg lacks required preview capabilities");
  EXPECT_EQ(refused.error().path, "/usr/bin/ffmpeg");

  // Without a program there is nothing to examine, and the given reason is returned as the detail.
  EXPECT_EQ(check_preview_capabilities(std::nullopt, kFfmpegNotConfigured, limits).error().detail, kFfmpegNotConfigured);
  PreviewLimits zero = limits;
  // The capabilities are complete here, so only the zero bound can be at fault.
  zero.depth_bound = 0;
  EXPECT_EQ(check_preview_capabilities(full, "none", zero).error().detail,
            "Positive preview allocation, dimension, entry and depth bounds required");
}

TEST(PreviewInspectionMemo, AnswersOnlyForTheSameFileStatusAndForgetsTheLeastRecentlyUsed) {
  // Room for two files, so that a third forces one out.
  PreviewInspectionMemo memo(2);
  // The stamp has five parts and only the inode varies between files; the loop below changes each
  // part in turn.
  const auto facts = [](std::uint64_t inode, std::string demuxer) {
    PreviewInspectionMemo::Facts f;
    f.stamp = PreviewFileStamp{1, inode, 100, 5, 6};
    f.demuxer = std::move(demuxer);
    return f;
  };
  memo.keep("/a.mp4", facts(10, "mov"));
  memo.keep("/b.mkv", facts(20, "matroska"));
  ASSERT_TRUE(memo.find("/a.mp4", PreviewFileStamp{1, 10, 100, 5, 6}));
  EXPECT_EQ(memo.find("/a.mp4", PreviewFileStamp{1, 10, 100, 5, 6})->demuxer, "mov");
  // Any changed part of the status misses, and the stale facts are dropped.
  for (const PreviewFileStamp changed : {PreviewFileStamp{2, 20, 100, 5, 6}, PreviewFileStamp{1, 21, 100, 5, 6},
                                         PreviewFileStamp{1, 20, 101, 5, 6}, PreviewFileStamp{1, 20, 100, 7, 6},
                                         PreviewFileStamp{1, 20, 100, 5, 7}}) {
    // Kept again on each pass, because the miss of the pass before has removed it.
    memo.keep("/b.mkv", facts(20, "matroska"));
    EXPECT_FALSE(memo.find("/b.mkv", changed));
    // Asks with the original stamp: it would hit if the miss had merely been reported and the
    // entry left in place.
    EXPECT_FALSE(memo.find("/b.mkv", PreviewFileStamp{1, 20, 100, 5, 6})) << "forgotten after the miss";
  }
  // The stamp is the one kept for /a.mp4, so the path has to match as well.
  EXPECT_FALSE(memo.find("/c.mp4", PreviewFileStamp{1, 10, 100, 5, 6})) << "another path";
  // /a was used last: a third file pushes out /b, not /a.
  memo.keep("/b.mkv", facts(20, "matroska"));
  // A hit also renews the entry. Without this lookup /a.mp4 would be the oldest of the two and
  // would be pushed out by the next keep.
  ASSERT_TRUE(memo.find("/a.mp4", PreviewFileStamp{1, 10, 100, 5, 6}));
  memo.keep("/c.mp4", facts(30, "mov"));
  EXPECT_TRUE(memo.find("/a.mp4", PreviewFileStamp{1, 10, 100, 5, 6}));
  EXPECT_TRUE(memo.find("/c.mp4", PreviewFileStamp{1, 30, 100, 5, 6}));
  EXPECT_FALSE(memo.find("/b.mkv", PreviewFileStamp{1, 20, 100, 5, 6}));
}

// Runs the real program. A machine without ffmpeg fails these tests instead of skipping them.
class RealPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = core::find_program_on_path("ffmpeg");
    ASSERT_TRUE(found.has_value()) << "ffmpeg is needed";
    ffmpeg_ = *found;
    // Probes the program just found, so the capabilities given to the engine belong to the same
    // file that makes the sources.
    core::FfmpegProbeOptions options = core::default_command_spec();
    options.candidate_path = ffmpeg_;
    auto probed = core::probe_ffmpeg(options);
    ASSERT_TRUE(probed.has_value() && probed->has_value());
    // The engine is local to SetUp; the tests hold only the service, which has to work after this
    // variable is gone.
    const auto engine = new_media_engine(*probed);
    auto service = engine->media_preview_service(core::IntakeLimits{}, core::default_engine_limits(core::EngineDomain::Media));
    ASSERT_TRUE(service) << core::error_text(service.error());
    service_ = *service;
  }

  // The command goes through the shell with both paths in single quotes, so `name` must not
  // contain one. -nostdin keeps ffmpeg away from the test's own input. A failure is recorded with
  // EXPECT, as ASSERT can't be used in a function that returns a value.
  std::filesystem::path make(const std::string& name, const std::string& arguments) {
    const auto path = dir_ / name;
    const std::string command = "'" + ffmpeg_.string() + "' -nostdin -hide_banner -loglevel error -y " + arguments + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // Counted from the call, so time spent making a source does not shorten the preview's own
  // deadline.
  static PreviewDeadline later() { return std::chrono::steady_clock::now() + std::chrono::minutes(2); }

  std::filesystem::path ffmpeg_;
  std::shared_ptr<MediaPreviewService> service_;
  quorvanta::testing::TempDir dir_;
};

TEST_F(RealPreview, RedFrameOfExactSize) {
  // Full colour resolution and lossless coding keep the red even over the whole frame; the margins
  // of 5 below are for the rounding between YUV and RGB.
  const auto red = make("red.mp4", "-f lavfi -i color=c=red:s=1920x1080:r=25:d=2 -pix_fmt yuv444p -c:v libx264 -qp 0");
  const auto frame = preview_video_frame(*service_, red, 640, core::new_cancel_flag(), 1.0, later());
  ASSERT_TRUE(frame) << core::error_text(frame.error());
  EXPECT_EQ(frame->width, 640U);
  EXPECT_EQ(frame->height, 360U);
  // Four bytes per pixel, red, green, blue and alpha, without padding at the end of a row: 921600
  // in all.
  ASSERT_EQ(frame->pixels.size(), 640U * 360U * 4U);
  for (std::size_t i = 0; i < frame->pixels.size(); i += 4) {
    ASSERT_GE(frame->pixels[i], 250) << i;
    ASSERT_LE(frame->pixels[i + 1], 5) << i;
    ASSERT_LE(frame->pixels[i + 2], 5) << i;
    ASSERT_EQ(frame->pixels[i + 3], 255) << i;
  }
}

TEST_F(RealPreview, PositionsAndSidesAreChecked) {
  const auto small = make("small.mp4", "-f lavfi -i testsrc=s=100x50:r=25:d=2 -pix_fmt yuv420p");
  const auto cancel = core::new_cancel_flag();
  // Negative zero equals zero and is accepted like it, while -1.0 is refused below.
  for (const double position : {0.0, -0.0}) {
    const auto frame = preview_video_frame(*service_, small, 1920, cancel, position, later());
    ASSERT_TRUE(frame) << core::error_text(frame.error());
    EXPECT_EQ(std::pair(frame->width, frame->height), std::pair(100U, 50U));
  }
  const auto info = resolve_media_preview_path(*service_, small, cancel, later());
  ASSERT_TRUE(info);
  // The end is exclusive: a position equal to the duration has no frame. NaN compares false with
  // either end, so a check written only as "too small or too large" would let it through.
  for (const double position : {info->duration_seconds, std::nan(""), -1.0}) {
    const auto refused = preview_video_frame(*service_, small, 1920, cancel, position, later());
    ASSERT_FALSE(refused) << position;
    EXPECT_EQ(refused.error().detail, "Frame position is outside the video");
  }
  // The side is checked before the source is opened: a missing file is not noticed.
  for (const std::uint32_t side : {0U, 1921U}) {
    const auto refused = preview_video_frame(*service_, dir_ / "missing.mp4", side, cancel, 0, later());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "max_side must be in 1..=1920");
  }
}

TEST_F(RealPreview, WaveformOfToneThenSilence) {
  // One second of tone and one of silence over 8 buckets makes a quarter second each: 0 to 3 hold
  // the tone, 4 to 7 the silence. Buckets 3 and 4 touch the change and are left out, so a small
  // shift in the samples does no harm.
  const auto tone = make("tone.wav", "-f lavfi -i sine=f=440:d=1:sample_rate=8000 -f lavfi -i anullsrc=r=8000:cl=mono "
                                     "-filter_complex [0][1]concat=n=2:v=0:a=1,atrim=duration=2,volume=0.5 -ac 1");
  const auto buckets = preview_waveform(*service_, tone, 8, core::new_cancel_flag(), later());
  ASSERT_TRUE(buckets) << core::error_text(buckets.error());
  ASSERT_TRUE(buckets->has_value());
  ASSERT_EQ((*buckets)->size(), 8U);
  // sine's amplitude is 1/8; halved by the volume filter.
  for (std::size_t i = 0; i < 3; ++i) {
    // 1/8 * 0.5 = 0.0625, reached in both directions.
    EXPECT_NEAR((**buckets)[i].max, 0.0625, 0.01) << i;
    EXPECT_NEAR((**buckets)[i].min, -0.0625, 0.01) << i;
  }
  for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ((**buckets)[i], (WaveformBucket{0, 0})) << i;

  const auto silent = make("silent.mp4", "-f lavfi -i testsrc=s=64x64:r=25:d=1 -pix_fmt yuv420p");
  // A video without sound is no error: the call succeeds with an empty inner value.
  const auto none = preview_waveform(*service_, silent, 8, core::new_cancel_flag(), later());
  ASSERT_TRUE(none) << core::error_text(none.error());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(preview_waveform(*service_, silent, 0, core::new_cancel_flag(), later()).error().detail,
            "buckets must be in 1..=4096");
}

TEST_F(RealPreview, AudioRunningPastItsStatedLengthStillDrawsAWaveform) {
  // 345 s of picture and 48 kHz sound whose Matroska segment states 340 s:
  // the decoded samples run past the byte budget sized from the stated
  // length.
  const auto clip = make("longer.mkv", "-f lavfi -i color=c=gray:s=16x16:r=1:d=345 -f lavfi -i sine=f=440:r=48000:d=345 "
                                       "-ac 1 -c:v libx264 -pix_fmt yuv420p -c:a flac");
  std::string bytes = quorvanta::testing::read_file(clip);
  // The two bytes of the element's id and one byte for its length of 8. The value itself starts 3
  // bytes further on.
  const std::size_t at = bytes.find("\x44\x89\x88");  // Duration, an 8-byte float of milliseconds
  ASSERT_NE(at, std::string::npos);
  const auto stated = std::bit_cast<std::uint64_t>(340000.0);
  // Matroska stores numbers with the highest byte first, so the shift runs from 56 down to 0.
  // Overwriting in place keeps the element sizes around it valid.
  for (int i = 0; i < 8; ++i) bytes[at + 3 + static_cast<std::size_t>(i)] = static_cast<char>(stated >> (56 - 8 * i));
  const auto longer = dir_.write("stated.mkv", bytes);
  const auto info = resolve_media_preview_path(*service_, longer, core::new_cancel_flag(), later());
  ASSERT_TRUE(info) << core::error_text(info.error());
  // Proves that the patch reached the value the service reads; otherwise the test would pass
  // without the sound running over.
  ASSERT_NEAR(info->duration_seconds, 340.0, 0.5) << "the container states the shorter length";

  const auto buckets = preview_waveform(*service_, longer, 64, core::new_cancel_flag(), later());
  ASSERT_TRUE(buckets) << core::error_text(buckets.error());
  ASSERT_TRUE(buckets->has_value());
  ASSERT_EQ((*buckets)->size(), 64U);
  // The sine peaks at 1/8, so 0.05 leaves a wide margin for resampling. A bucket without samples
  // would read 0 and fail.
  for (std::size_t i = 0; i < 64; ++i) EXPECT_GT((**buckets)[i].max, 0.05F) << "the tone reaches bucket " << i;
}

TEST_F(RealPreview, UnsupportedContainersAreRefused) {
  dir_.write("notes.txt", "not media at all");
  const auto archive = dir_ / "notes.tar.gz";
  // The text file is packed so that the source is a real file of a known format, though none that
  // holds media.
  const std::string command = "tar -czf '" + archive.string() + "' -C '" + dir_.path().string() + "' notes.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto refused = resolve_media_preview_path(*service_, archive, core::new_cancel_flag(), later());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Unsupported preview container");

  // Sound alone is not accepted in Matroska, and the refusal has its own detail, apart from the
  // one for unknown containers.
  const auto audio_mkv = make("audio.mkv", "-f lavfi -i sine=d=1 -c:a flac");
  const auto mkv = resolve_media_preview_path(*service_, audio_mkv, core::new_cancel_flag(), later());
  ASSERT_FALSE(mkv);
  EXPECT_EQ(mkv.error().detail, "Unsupported audio preview container");

  // The same kind of content in an MP4 is accepted, so the refusal above depends on the container
  // and not on the missing picture.
  const auto audio_mp4 = make("audio.mp4", "-f lavfi -i sine=d=1 -c:a aac");
  const auto mp4 = resolve_media_preview_path(*service_, audio_mp4, core::new_cancel_flag(), later());
  ASSERT_TRUE(mp4) << core::error_text(mp4.error());
  // AAC codes blocks of 1024 samples, about 23 ms at 44100 Hz, so the length need not be exactly
  // one second.
  EXPECT_NEAR(mp4->duration_seconds, 1.0, 0.05);
  EXPECT_TRUE(mp4->has_audio);
}

}  // namespace
}  // namespace quorvanta::engines::media
