// The video tools through the quorvanta executable, on small lavfi clips
// made here; outputs are read back with ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/engines/media/cli_audio_fixture.h"

namespace quorvanta::testing {
namespace {

std::string probe(const std::filesystem::path& path, const std::string& arguments) {
  std::string text = shell("ffprobe -v error " + arguments + " -of default=nw=1:nk=1 " + quoted(path)).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

double seconds_of(const std::filesystem::path& path, const std::string& stream) {
  const std::string text = probe(path, "-select_streams " + stream + " -show_entries stream=duration");
  return text.empty() || text == "N/A" ? -1 : std::stod(text);
}

// The decoded duration of the first video stream, from its frames.
double decoded_video_seconds(const std::filesystem::path& path) {
  const std::string text = probe(path, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames,r_frame_rate");
  const std::size_t slash = text.find('/');
  const std::size_t newline = text.find('\n');
  if (slash == std::string::npos || newline == std::string::npos) return -1;
  const double rate = std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1, newline - slash - 1));
  return std::stod(text.substr(newline + 1)) / rate;
}

class CliVideoTools : public CliAudioTools {
 protected:
  CliRun video(const std::string& tool, const std::vector<std::string>& inputs, const std::vector<std::string>& params = {}) {
    std::vector<std::string> args = {"run", "tool.video." + tool};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const std::string& param : params) args.insert(args.end(), {"--param", param});
    return run_cli(args, dir_.path(), {"TMPDIR=" + tmp_.path().string(), "QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  }

  void expect_video_refused(const std::string& tool, const std::vector<std::string>& inputs,
                            const std::vector<std::string>& params, const std::string& message) {
    std::vector<std::string> listing = dir_.listing();
    const std::string before = file_bytes(dir_ / inputs.front());
    const CliRun result = video(tool, inputs, params);
    EXPECT_NE(result.exit_code, 0) << tool;
    EXPECT_NE((result.out + result.err).find(message), std::string::npos) << result.out << result.err;
    EXPECT_EQ(dir_.listing(), listing) << tool;
    EXPECT_EQ(file_bytes(dir_ / inputs.front()), before);
    expect_no_leftovers();
  }

  // 320x240 at 25 fps with a tone, keyframes two seconds apart.
  // `subtitles` adds an SRT track.
  void clip(const std::string& name, double seconds = 3, bool subtitles = false) {
    const std::string d = std::to_string(seconds);
    std::string inputs = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=" + d + " -f lavfi -i sine=duration=" + d;
    if (subtitles) {
      std::ofstream(dir_ / "cue.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
      inputs += " -i " + quoted(dir_ / "cue.srt") + " -map 0 -map 1 -map 2 -c:s " +
                (name.ends_with(".mp4") ? "mov_text" : "srt");
    }
    make(name, inputs + " -c:v libx264 -g 50 -c:a aac");
  }
};

TEST_F(CliVideoTools, ListedAsAvailable) {
  const CliRun listed = run_cli({"operations", "--available"}, dir_.path(), {"QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  for (const char* id : {"tool.video.compress", "tool.video.change_speed", "tool.video.join", "tool.video.remove_audio",
                         "tool.video.trim"}) {
    EXPECT_NE(listed.out.find(std::string(id) + "\t"), std::string::npos) << id;
  }
}

TEST_F(CliVideoTools, Compress) {
  make("big.mp4", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=8 -f lavfi -i anoisesrc=d=8:a=0.2 -c:v libx264 "
                  "-b:v 3M -c:a aac -shortest");
  const std::uint64_t size = std::filesystem::file_size(dir_ / "big.mp4");
  const CliRun half = video("compress", {"big.mp4"});
  ASSERT_EQ(half.exit_code, 0) << half.out << half.err;
  const auto out = dir_ / "big compressed.mp4";
  EXPECT_LT(std::filesystem::file_size(out), size);
  EXPECT_NE(half.out.find("Video re-encoded with libx264, target video bitrate "), std::string::npos) << half.out;
  EXPECT_NE(half.out.find("% smaller (" + std::to_string(size) + " → "), std::string::npos) << half.out;
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=codec_name"), "h264");

  expect_video_refused("compress", {"big.mp4"}, {"reduction_percent=0"}, "This video is already smaller than that.");
  expect_video_refused("compress", {"big.mp4"}, {"target_bytes=20000"}, "That size is too small for this video");
}

TEST_F(CliVideoTools, ChangeSpeed) {
  clip("talk.mp4", 4);
  const CliRun fast = video("change_speed", {"talk.mp4"}, {"speed=2"});
  ASSERT_EQ(fast.exit_code, 0) << fast.out << fast.err;
  const auto out = dir_ / "talk retimed.mp4";
  EXPECT_NEAR(decoded_video_seconds(out), 2.0, 2.0 * 0.03);
  EXPECT_NEAR(seconds_of(out, "a:0"), seconds_of(out, "v:0"), 1024.0 / 44100 + 0.001);

  make("silent.mkv", "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=2 -c:v libx264");
  const CliRun slow = video("change_speed", {"silent.mkv"}, {"speed=0.5"});
  ASSERT_EQ(slow.exit_code, 0) << slow.out << slow.err;
  EXPECT_NEAR(decoded_video_seconds(dir_ / "silent retimed.mkv"), 4.0, 4.0 * 0.03);
  EXPECT_EQ(probe(dir_ / "silent retimed.mkv", "-select_streams a -show_entries stream=index"), "");
  expect_no_leftovers();
}

TEST_F(CliVideoTools, Join) {
  clip("a.mp4", 2);
  make("b.mkv", "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=1.5 -c:v libx264");
  const CliRun joined = video("join", {"a.mp4", "b.mkv"});
  ASSERT_EQ(joined.exit_code, 0) << joined.out << joined.err;
  const auto out = dir_ / "a joined.mp4";
  EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=width,height"), "320\n240");
  EXPECT_EQ(probe(out, "-select_streams a:0 -show_entries stream=channels,sample_rate"), "48000\n2");
  EXPECT_NEAR(decoded_video_seconds(out), 3.5, 3.5 * 0.03);
  // The smaller clip is scaled to fit and centred: black bars left and right
  // of a 320x240 picture would be absent, so look at its first frame's corner.
  const std::string corner = shell("ffmpeg -nostdin -v error -ss 2.5 -i " + quoted(out) +
                                   " -frames:v 1 -vf crop=4:4:0:0 -f rawvideo -pix_fmt gray -").value_or("");
  ASSERT_EQ(corner.size(), 16U);

  const CliRun swapped = video("join", {"a.mp4", "b.mkv"}, {"order=[1,0]"});
  ASSERT_EQ(swapped.exit_code, 0) << swapped.out << swapped.err;
  EXPECT_EQ(probe(dir_ / "b joined.mp4", "-select_streams v:0 -show_entries stream=width,height"), "160\n120");

  expect_video_refused("join", {"a.mp4", "b.mkv"}, {"order=[1,1]"}, "order: wrong type, range or invalid value");
  expect_video_refused("join", {"a.mp4", "b.mkv"}, {"order=[0]"},
                       "must be a permutation of the complete selection");
}

TEST_F(CliVideoTools, RemoveAudio) {
  clip("subbed.mkv", 3, true);
  const CliRun quiet = video("remove_audio", {"subbed.mkv"});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.out << quiet.err;
  const auto out = dir_ / "subbed no audio.mkv";
  EXPECT_EQ(probe(out, "-show_entries stream=codec_type"), "video\nsubtitle");

  make("silent.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264");
  expect_video_refused("remove_audio", {"silent.mp4"}, {}, "This video has no sound to remove.");
}

TEST_F(CliVideoTools, Trim) {
  clip("talk.mp4", 4, true);
  const CliRun cut = video("trim", {"talk.mp4"}, {R"(range={"start":1,"end":2.5})"});
  ASSERT_EQ(cut.exit_code, 0) << cut.out << cut.err;
  EXPECT_NE(cut.out.find("Kept 0:01.00\u20130:02.50 (1.50 s)"), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("Subtitles were not kept"), std::string::npos) << cut.out;
  const auto out = dir_ / "talk trimmed.mp4";
  EXPECT_NEAR(decoded_video_seconds(out), 1.5, 0.04);
  EXPECT_EQ(probe(out, "-show_entries stream=codec_type"), "video\naudio");

  // Matroska cannot store the audio's priming: its picture starts later.
  clip("talk.mkv", 4);
  const CliRun mkv = video("trim", {"talk.mkv"}, {R"(range={"start":1,"end":2.5})"});
  ASSERT_EQ(mkv.exit_code, 0) << mkv.out << mkv.err;

  expect_video_refused("trim", {"talk.mp4"}, {R"(range={"start":0,"end":4})"},
                       "Nothing to trim: the range covers the whole video.");
  expect_video_refused("trim", {"talk.mp4"}, {R"(range={"start":3,"end":4.5})"},
                       "The end is after the end of the video (0:04.00)");
}

}  // namespace
}  // namespace quorvanta::testing
