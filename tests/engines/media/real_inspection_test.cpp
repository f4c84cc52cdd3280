// The header probe, output validation, audio runs and encoder choice with
// the ffmpeg installed on this machine; fixtures are made here with ffmpeg
// and cross-checked with ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/ffmpeg/probe.h"
#include "core/subprocess/program_search.h"
#include "engines/media/audio_runs.h"
#include "engines/media/encoder_choice.h"
#include "engines/media/header_probe.h"
#include "tests/core/subprocess/child_fixture.h"
#include "tests/engines/media/media_fixture.h"

namespace quorvanta::engines::media {
namespace {

// The media domain's entry bound: container walks of real files need more
// than the runtime tests' few entries.
MediaInput test_input(const std::filesystem::path& ffmpeg, std::chrono::nanoseconds left = std::chrono::seconds(60)) {
  MediaInput input = testing::test_input(ffmpeg, left);
  input.limits.max_entries = 10000;
  input.limits.max_depth = 128;
  return input;
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class RealInspection : public quorvanta::testing::ChildFixture {
 protected:
  void SetUp() override {
    auto found = core::find_program_on_path("ffmpeg");
    ASSERT_TRUE(found.has_value()) << "ffmpeg is needed";
    ffmpeg_ = *found;
    // Counts its runs, then is ffmpeg.
    counting_ = script("ffmpeg-counting", "echo run >> '" + (dir() / "runs").string() + "'\nexec '" + ffmpeg_.string() + "' \"$@\"");
  }

  std::filesystem::path make(const std::string& name, const std::string& arguments) {
    const auto path = dir() / name;
    const std::string command = "'" + ffmpeg_.string() + "' -nostdin -hide_banner -loglevel error -y " + arguments + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  std::string ffprobe(const std::filesystem::path& path, const std::string& entries) {
    return capture("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv=p=0 '" + path.string() + "'");
  }

  std::size_t runs() {
    std::ifstream log(dir() / "runs");
    std::size_t count = 0;
    std::string line;
    while (std::getline(log, line)) ++count;
    std::filesystem::remove(dir() / "runs");
    return count;
  }

  std::filesystem::path ffmpeg_;
  std::filesystem::path counting_;
};

TEST_F(RealInspection, DecodedSizeFollowsRotationAndAspectRatio) {
  struct Case {
    const char* name;
    const char* size;
    const char* sar;
    bool rotate;
    std::uint32_t width, height, decoded_w, decoded_h;
    std::size_t decode_runs;
    const char* probe;  // what ffprobe reports: width,height,sar
  };
  const Case cases[] = {
      {"rot.mp4", "1920x1080", "1/1", true, 1080, 1920, 1080, 1920, 1, "1920,1080,1:1"},
      {"rot43.mp4", "1920x1080", "4/3", true, 1920, 1080, 1080, 2560, 2, "1920,1080,4:3"},
      {"pal.mp4", "720x576", "16/15", false, 720, 576, 768, 576, 2, "720,576,16:15"},
  };
  for (const Case& c : cases) {
    const auto plain = make(std::string("plain-") + c.name,
                            std::string("-f lavfi -i testsrc=size=") + c.size + ":rate=25:duration=0.2 -vf setsar=" + c.sar +
                                " -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const auto path = c.rotate ? make(c.name, "-i '" + plain.string() + "' -c copy -metadata:s:v:0 rotate=90") : plain;
    EXPECT_TRUE(ffprobe(path, "stream=width,height,sample_aspect_ratio").starts_with(c.probe)) << c.name;
    if (c.rotate) {
      EXPECT_NE(ffprobe(path, "stream_side_data=rotation").find("90"), std::string::npos) << c.name;
    }
    runs();
    const auto header = run_ffmpeg_header_probe(test_input(counting_), path, "mov", 1 << 30, core::new_cancel_flag());
    ASSERT_TRUE(header.has_value()) << core::error_text(header.error());
    const MediaStream* video = first_stream(*header, MediaStreamKind::Video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, c.width) << c.name;
    EXPECT_EQ(video->height, c.height) << c.name;
    EXPECT_EQ(video->decoded_size, std::make_pair(c.decoded_w, c.decoded_h)) << c.name;
    EXPECT_EQ(runs(), c.decode_runs) << c.name;
  }
}

TEST_F(RealInspection, AudioOnlyCorruptAndOversizedInputs) {
  const auto wav = make("a.wav", "-f lavfi -i sine=duration=1");
  const auto audio = run_ffmpeg_header_probe(test_input(ffmpeg_), wav, "wav", 1 << 30, core::new_cancel_flag());
  ASSERT_TRUE(audio.has_value()) << core::error_text(audio.error());
  ASSERT_EQ(audio->streams.size(), 1u);
  EXPECT_EQ(audio->streams[0].kind, MediaStreamKind::Audio);
  EXPECT_FALSE(audio->streams[0].decoded_size.has_value());

  // A broken decoder configuration: the decode fails and is not retried.
  const auto mkv = make("v.mkv", "-f lavfi -i testsrc=size=320x240:duration=0.2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  std::string bytes = quorvanta::testing::read_file(mkv);
  const std::size_t at = bytes.find("\x63\xA2");
  ASSERT_NE(at, std::string::npos);
  const std::size_t length = static_cast<unsigned char>(bytes[at + 2]) & 0x7F;
  for (std::size_t i = at + 9; i < at + 3 + length; ++i) bytes[i] = '\xff';
  const auto corrupt = dir().write("corrupt.mkv", bytes);
  runs();
  const auto broken = run_ffmpeg_header_probe(test_input(counting_), corrupt, "matroska", 1 << 30, core::new_cancel_flag());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, core::ErrorKind::DecodeFailed);
  EXPECT_EQ(runs(), 1u);

  // Twice as wide once its aspect ratio is applied: over a 1500-pixel side.
  const auto wide = make("wide.mp4", "-f lavfi -i testsrc=size=1000x800:duration=0.2 -vf setsar=2/1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  MediaInput small = test_input(ffmpeg_);
  small.limits.max_picture_side = 1500;
  const auto large = run_ffmpeg_header_probe(small, wide, "mov", 1 << 30, core::new_cancel_flag());
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_TRUE(large.error().detail.starts_with("Video is too large: decoded dimensions exceed decode limits")) << large.error().detail;
}

TEST_F(RealInspection, ValidationChecksStreamsDurationAndReadThrough) {
  const auto clip = make("clip.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                                     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  const auto two_audio = make("two.mkv", "-i '" + clip.string() + "' -map 0:v -map 0:a -map 0:a -c copy");
  const auto cover = make("cover.png", "-f lavfi -i color=red:size=32x32 -frames:v 1");
  const auto with_art = make("art.mp4", "-i '" + clip.string() + "' -i '" + cover.string() +
                                            "' -map 0 -map 1 -c copy -c:v:1 png -disposition:v:1 attached_pic");
  const auto cancel = core::new_cancel_flag();
  const auto& mkv = *find_video_format_profile("mkv");
  const auto& mp4 = *find_video_format_profile("mp4");
  const StreamSelection copied{StreamCopy{"h264"}, StreamCopy{"aac"}};
  const auto header = run_ffmpeg_header_probe(test_input(ffmpeg_), clip, "mov", 1 << 30, cancel);
  ASSERT_TRUE(header.has_value());
  ASSERT_TRUE(header->duration_us.has_value());
  const std::uint64_t duration = *header->duration_us;

  EXPECT_TRUE(validate_media_duration_and_streams(test_input(ffmpeg_), clip, mp4.description(), copied, duration, 1 << 30, cancel));
  const auto two = validate_media_duration_and_streams(test_input(ffmpeg_), two_audio, mkv.description(), copied, duration, 1 << 30, cancel);
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().kind, core::ErrorKind::ValidationFailed);
  EXPECT_TRUE(two.error().detail.starts_with("unexpected Audio streams or codec; stderr tail: ")) << two.error().detail;
  const auto art = validate_media_duration_and_streams(test_input(ffmpeg_), with_art, mp4.description(), copied, duration, 1 << 30, cancel);
  ASSERT_FALSE(art.has_value());
  EXPECT_TRUE(art.error().detail.starts_with("unexpected Video streams or codec")) << art.error().detail;

  // The window is max(1 %, 0.5 s) around the run's final time.
  EXPECT_TRUE(validate_media_duration_and_streams(test_input(ffmpeg_), clip, mp4.description(), copied, duration + 500000, 1 << 30, cancel));
  const auto off = validate_media_duration_and_streams(test_input(ffmpeg_), clip, mp4.description(), copied, duration + 600000, 1 << 30, cancel);
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error().operation, "validate media duration");
  EXPECT_TRUE(off.error().detail.starts_with("output header duration Some(" + std::to_string(duration) +
                                             ") differs from final out_time_us " + std::to_string(duration + 600000)));

  // An output that cannot be decoded is a failed validation; a passed deadline stays a limit.
  const auto garbage = dir().write("garbage.mkv", std::string(4096, 'x'));
  const auto undecodable = validate_media_duration_and_streams(test_input(ffmpeg_), garbage, mkv.description(), copied, duration, 1 << 30, cancel);
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error().kind, core::ErrorKind::ValidationFailed) << core::error_text(undecodable.error());
  const auto late = validate_media_duration_and_streams(test_input(ffmpeg_, std::chrono::nanoseconds(0)), clip,
                                                        mp4.description(), copied, duration, 1 << 30, cancel);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, core::ErrorKind::LimitsExceeded);
}

TEST_F(RealInspection, DecodeRunMeasuresAudioAndRefusesFilesWithout) {
  const auto mp3 = make("long.mp3", "-f lavfi -i sine=duration=180:sample_rate=22050 -ac 1 -c:a libmp3lame -q:a 9");
  const auto& mp3_format = find_audio_format_profile("mp3")->description();
  const auto measured = run_ffmpeg_decode_audio(test_input(ffmpeg_), mp3, mp3_format, 1 << 30, core::new_cancel_flag(),
                                                core::ErrorKind::DecodeFailed);
  ASSERT_TRUE(measured.has_value()) << core::error_text(measured.error());
  EXPECT_NEAR(static_cast<double>(measured->decoded_us), 180000000.0, 100000.0);
  EXPECT_NE(measured->stderr.find("Audio: mp3"), std::string::npos);

  const auto video = make("silent.mkv", "-f lavfi -i testsrc=size=64x64:duration=0.2 -c:v libx264 -preset ultrafast");
  const auto none = run_ffmpeg_decode_audio(test_input(ffmpeg_), video, find_video_format_profile("mkv")->description(),
                                            1 << 30, core::new_cancel_flag(), core::ErrorKind::ValidationFailed);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, core::ErrorKind::UnsupportedInput);

  const auto wav = make("a.wav", "-f lavfi -i sine=duration=0.5");
  const auto zero = script("ffmpeg-zero", "echo out_time_us=0\necho out_time_us=0\necho banner >&2\nexit 0");
  const auto missing = run_ffmpeg_decode_audio(test_input(zero), wav, find_audio_format_profile("wav")->description(),
                                               1 << 30, core::new_cancel_flag(), core::ErrorKind::ValidationFailed);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, core::ErrorKind::ValidationFailed);
  EXPECT_EQ(missing.error().operation, "measure decoded audio duration");
  EXPECT_EQ(missing.error().detail, "missing positive out_time_us; stderr tail: banner\n");
}

TEST_F(RealInspection, EncoderChoiceOnThisMachineLeavesNothingBehind) {
  const quorvanta::testing::TempDir tmp;
  const testing::ScopedTmpdir scoped(tmp.path());
  core::FfmpegProbeOptions options = core::default_command_spec();
  options.candidate_path = ffmpeg_;
  auto probed = core::probe_ffmpeg(options);
  ASSERT_TRUE(probed.has_value() && probed->has_value());
  const EncoderChoices choices = cached_encoder_choices(**probed);
  EXPECT_EQ(choices.h264()->name, "libx264");
  EXPECT_EQ(choices.hevc()->name, "libx265");
  EXPECT_TRUE(tmp.listing().empty());
  EXPECT_TRUE(probe_video_encoder((*probed)->command, *find_encoder_row("mpeg4")).value_or(false));
  EXPECT_FALSE(
      probe_video_encoder((*probed)->command, EncoderProfile{"no-such-encoder", "h264", {}, "", kVideoEncoder}).value_or(true));
  EXPECT_TRUE(tmp.listing().empty());
}

}  // namespace
}  // namespace quorvanta::engines::media
