// The audio tools through the quorvanta executable, on fixtures made here
// with ffmpeg; outputs are checked with ffprobe and ffmpeg's ebur128 filter.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/engines/media/cli_audio_fixture.h"

namespace quorvanta::testing {
namespace {

// Integrated loudness and true peak as ffmpeg's ebur128 filter measures them.
std::pair<double, double> ebur128(const std::filesystem::path& path) {
  const auto out = shell("ffmpeg -nostdin -nostats -i " + quoted(path) +
                         " -af ebur128=peak=true -f null - 2>&1 | grep -E '^ +(I|Peak):' | awk '{print $2}'");
  std::istringstream in(out.value_or(""));
  double integrated = 0;
  double peak = 0;
  in >> integrated >> peak;
  return {integrated, peak};
}

TEST_F(CliAudioTools, ListedAsAvailable) {
  const CliRun listed = run_cli({"operations", "--available"}, dir_.path(), {"QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  for (const char* id : {"tool.audio.compress", "tool.audio.normalize_loudness", "tool.audio.mix_channels",
                         "tool.audio.trim", "tool.audio.bleep", "tool.audio.visualize"}) {
    EXPECT_NE(listed.out.find(std::string(id) + "\t"), std::string::npos) << id;
  }
}

TEST_F(CliAudioTools, CompressReachesTheTargetSize) {
  make("song.wav", "-f lavfi -i sine=frequency=440:duration=20 -ac 2");
  const std::uint64_t input_size = std::filesystem::file_size(dir_ / "song.wav");
  const CliRun wav = run("compress", "song.wav", {"target_bytes=200000"});
  ASSERT_EQ(wav.exit_code, 0) << wav.out << wav.err;
  const auto m4a = dir_ / "song compressed.m4a";
  ASSERT_TRUE(std::filesystem::exists(m4a));
  EXPECT_LE(std::filesystem::file_size(m4a), 200000U);
  EXPECT_EQ(probe_stream(m4a, "codec_name"), "aac");
  EXPECT_NE(wav.out.find("% smaller (" + std::to_string(input_size) + " → "), std::string::npos) << wav.out;

  make("song.mp3", "-f lavfi -i sine=frequency=440:duration=20 -b:a 320k");
  const std::uint64_t mp3_size = std::filesystem::file_size(dir_ / "song.mp3");
  const CliRun mp3 = run("compress", "song.mp3", {"reduction_percent=40"});
  ASSERT_EQ(mp3.exit_code, 0) << mp3.out << mp3.err;
  const auto small = dir_ / "song compressed.mp3";
  EXPECT_EQ(probe_stream(small, "codec_name"), "mp3");
  EXPECT_LE(std::filesystem::file_size(small), mp3_size * 6 / 10);
  const std::string rate = probe_stream(small, "bit_rate");
  const std::vector<std::string> ladder = {"32000",  "40000",  "48000",  "56000",  "64000",  "80000",  "96000",
                                           "112000", "128000", "160000", "192000", "224000", "256000", "320000"};
  EXPECT_NE(std::ranges::find(ladder, rate), ladder.end()) << rate;
  expect_no_leftovers();
}

TEST_F(CliAudioTools, CompressRefusals) {
  make("song.wav", "-f lavfi -i sine=frequency=440:duration=5 -ac 2");
  const std::string size = std::to_string(std::filesystem::file_size(dir_ / "song.wav"));
  expect_refused("compress", "song.wav", {"target_bytes=" + size}, "This audio is already about as small as it can get.");
  expect_refused("compress", "song.wav", {"target_bytes=1024"},
                 "The requested size is impossible at the minimum audio bitrate (32 kb/s).");
}

TEST_F(CliAudioTools, MixChannels) {
  make("song.wav", "-f lavfi -i sine=frequency=440:duration=3 -ac 2");
  const CliRun mono = run("mix_channels", "song.wav", {"channels=mono"});
  ASSERT_EQ(mono.exit_code, 0) << mono.out << mono.err;
  EXPECT_EQ(probe_stream(dir_ / "song remixed.wav", "channels"), "1");

  make("voice.flac", "-f lavfi -i sine=frequency=440:duration=3 -ac 1");
  const CliRun stereo = run("mix_channels", "voice.flac", {"left_gain=0.5", "right_gain=2"});
  ASSERT_EQ(stereo.exit_code, 0) << stereo.out << stereo.err;
  EXPECT_EQ(probe_stream(dir_ / "voice remixed.flac", "channels"), "2");

  make("surround.wav", "-f lavfi -i sine=frequency=440:duration=2 -ac 6");
  expect_refused("mix_channels", "surround.wav", {"channels=mono"}, "Channel mixing requires mono or stereo audio");
  expect_no_leftovers();
}

TEST_F(CliAudioTools, NormaliseLoudness) {
  make("noise.flac", "-f lavfi -i anoisesrc=duration=10:amplitude=0.05 -f lavfi -i sine=frequency=300:duration=10 "
                     "-filter_complex amix=inputs=2");
  const CliRun result = run("normalize_loudness", "noise.flac", {"integrated_loudness=-23"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const auto [integrated, peak] = ebur128(dir_ / "noise normalized.flac");
  EXPECT_NEAR(integrated, -23.0, 1.0);
  EXPECT_LE(peak, -1.0 + 0.5);
  EXPECT_NE(result.out.find("Loudness "), std::string::npos);
  EXPECT_NE(result.out.find(" → -23."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" LUFS"), std::string::npos);

  make("silent.wav", "-f lavfi -i anullsrc=duration=3 -t 3");
  expect_refused("normalize_loudness", "silent.wav", {},
                 "Cannot parse bounded loudnorm measurement JSON (silent audio may have no measurable loudness)");
}

// Lines of the stand-in's log that are audio encodes, with the bitrate of each.
std::vector<long> encode_bitrates(const std::string& log) {
  std::vector<long> rates;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" -b:a ");
    if (at != std::string::npos) rates.push_back(std::stol(line.substr(at + 6)));
  }
  return rates;
}

// An encoder whose output always lands just over the target is tried four
// times at falling bitrates; then the run fails and nothing is published.
TEST_F(CliAudioTools, CompressGivesUpAfterFourEncodes) {
  make("song.wav", "-f lavfi -i sine=frequency=440:duration=20 -ac 2");
  const auto log = tools_ / "ffmpeg.log";
  use_logging_ffmpeg(log, "truncate -s 401000 \"$out\"");
  expect_refused("compress", "song.wav", {"target_bytes=400000"},
                 "The requested audio size could not be reached at the supported bitrate.");
  const std::vector<long> rates = encode_bitrates(read_file(log));
  ASSERT_EQ(rates.size(), 4U) << read_file(log);
  for (std::size_t i = 1; i < rates.size(); ++i) {
    EXPECT_LT(rates[i], rates[i - 1]);
    EXPECT_GE(rates[i], 32000);
  }
}

// An APE tag without a header block after the last MP3 frame: FFmpeg is given
// only the bytes before the tag, and the run succeeds.
TEST_F(CliAudioTools, TrailingApeTagIsLeftOutOfTheInput) {
  make("plain.mp3", "-f lavfi -i sine=duration=4 -ac 2 -b:a 128k");
  const std::string audio = file_bytes(dir_ / "plain.mp3");
  const auto le32 = [](std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  const std::string items = le32(5) + le32(0) + std::string("Title") + '\0' + "hello";
  const std::string footer = "APETAGEX" + le32(2000) + le32(static_cast<std::uint32_t>(items.size() + 32)) + le32(1) +
                             le32(0) + std::string(8, '\0');
  std::ofstream(dir_ / "tagged.mp3", std::ios::binary) << audio << items << footer;
  const auto log = tools_ / "ffmpeg.log";
  use_logging_ffmpeg(log);
  const CliRun result = run("mix_channels", "tagged.mp3", {"channels=mono"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(probe_stream(dir_ / "tagged remixed.mp3", "channels"), "1");
  const std::string bounded = "subfile,,start,0,end," + std::to_string(audio.size()) + ",,:file:";
  EXPECT_NE(read_file(log).find(bounded), std::string::npos) << read_file(log);
  expect_no_leftovers();
}

TEST_F(CliAudioTools, SharedInputChecks) {
  make("song.ogg", "-f lavfi -i sine=duration=2 -c:a libvorbis");
  make("song.aiff", "-f lavfi -i sine=duration=2");
  // The catalog already keeps other formats away from the tools; the engine's
  // own refusal ("Expected MP3, M4A, WAV or FLAC audio") is tested beside it.
  for (const char* tool : {"compress", "mix_channels", "normalize_loudness"}) {
    for (const char* input : {"song.ogg", "song.aiff"}) expect_refused(tool, input, {}, "");
  }
  // An MP3 cut in its last frames, without a Xing header that would say so.
  make("full.mp3", "-f lavfi -i sine=duration=6 -write_xing 0 -b:a 128k");
  const std::string bytes = file_bytes(dir_ / "full.mp3");
  std::ofstream(dir_ / "cut.mp3", std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
  expect_refused("mix_channels", "cut.mp3", {"channels=mono"}, "This audio file looks damaged or incomplete.");
  expect_no_leftovers();
}

}  // namespace
}  // namespace quorvanta::testing
