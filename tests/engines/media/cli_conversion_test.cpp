// Audio and video conversions through the quorvanta executable, on fixtures
// made here with ffmpeg; every output is checked with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// One ffprobe entry of the first stream of `selector` ("a:0", "v:0").
std::string probe_stream(const std::filesystem::path& path, const std::string& selector, const std::string& entry) {
  return capture("ffprobe -v error -select_streams " + selector + " -show_entries stream=" + entry + " -of default=nw=1:nk=1 " +
                 quoted(path));
}

std::string probe_format(const std::filesystem::path& path, const std::string& entry) {
  return capture("ffprobe -v error -show_entries format=" + entry + " -of default=nw=1:nk=1 " + quoted(path));
}

// The decoded duration in seconds, as ffmpeg measures it.
double decoded_seconds(const std::filesystem::path& path) {
  const std::string out = capture("ffmpeg -nostdin -v error -i " + quoted(path) + " -map 0:a:0 -f null -progress pipe:1 - | grep out_time_us= | tail -1");
  const std::size_t eq = out.find('=');
  return eq == std::string::npos ? -1.0 : std::stod(out.substr(eq + 1)) / 1e6;
}

class CliMediaConversion : public ::testing::Test {
 protected:
  void make(const std::string& name, const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " + quoted(dir_ / name);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  CliRun convert(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"convert"};
    full.insert(full.end(), args.begin(), args.end());
    return run_cli(full, dir_.path(), {"TMPDIR=" + tmp_.path().string(), "QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});
  }

  // Nothing hidden of ours stays in the folder or in TMPDIR.
  void expect_no_leftovers() {
    for (const TempDir* folder : {&dir_, &tmp_}) {
      for (const std::string& name : folder->listing()) {
        EXPECT_FALSE(name.starts_with(".quorvanta") || name.starts_with(".tmp")) << name;
      }
    }
  }

  TempDir dir_;
  TempDir tmp_;
};

TEST_F(CliMediaConversion, AllFiftySixAudioPairs) {
  const std::map<std::string, std::pair<std::string, std::string>> formats = {
      // id -> (codec, format name ffprobe reports)
      {"aiff", {"pcm_s16be", "aiff"}},  {"flac", {"flac", "flac"}},     {"m4a", {"aac", "mov,mp4,m4a,3gp,3g2,mj2"}},
      {"mp3", {"mp3", "mp3"}},          {"ogg", {"vorbis", "ogg"}},     {"opus", {"opus", "ogg"}},
      {"wav", {"pcm_s16le", "wav"}},    {"wma", {"wmav2", "asf"}},
  };
  std::vector<std::string> sources;
  for (const auto& [id, expected] : formats) {
    make("src-" + id + "." + id, "-f lavfi -i sine=frequency=330:duration=2.5 -ac 2");
    sources.push_back("src-" + id + "." + id);
  }
  std::map<std::string, double> source_seconds;
  for (const auto& [id, expected] : formats) source_seconds[id] = decoded_seconds(dir_ / ("src-" + id + "." + id));

  for (const auto& [target, expected] : formats) {
    const std::filesystem::path out = dir_ / ("to-" + target);
    std::filesystem::create_directory(out);
    std::vector<std::string> args;
    for (const std::string& source : sources) {
      if (!source.ends_with("." + target)) args.push_back(source);
    }
    args.insert(args.end(), {"--to", target, "--out-dir", out.string()});
    const CliRun run = convert(args);
    ASSERT_EQ(run.exit_code, 0) << target << "\n" << run.out << run.err;
    for (const auto& [source, unused] : formats) {
      if (source == target) continue;
      const std::filesystem::path made = out / ("src-" + source + "." + target);
      ASSERT_TRUE(std::filesystem::exists(made)) << made << "\n" << run.out;
      EXPECT_EQ(probe_stream(made, "a:0", "codec_name"), expected.first) << source << " -> " << target;
      EXPECT_EQ(probe_format(made, "format_name"), expected.second) << source << " -> " << target;
      EXPECT_NEAR(decoded_seconds(made), source_seconds[source], 0.2) << source << " -> " << target;
    }
  }
  expect_no_leftovers();
}

TEST_F(CliMediaConversion, VideoConversionsCopyWhatFitsAndNoteTheRest) {
  make("h264.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 -c:v libx264 "
                   "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  make("vp9.webm", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8");
  make("wide.mp4", "-f lavfi -i testsrc=size=800x600:rate=25:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  make("talk.mov", "-f lavfi -i testsrc=size=64x64:duration=1.5 -f lavfi -i sine=duration=1.5 -c:v libx264 -preset "
                   "ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  make("odd.mkv", "-f lavfi -i testsrc=size=7x5:duration=1 -c:v ffv1");
  make("alpha.mov", "-f lavfi -i color=c=red@0.5:size=64x64:duration=1,format=rgba -c:v png");
  make("anim.gif", "-f lavfi -i testsrc=size=64x64:rate=10:duration=1");
  make("plain.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  make("rot.mp4", "-i " + quoted(dir_ / "plain.mp4") + " -c copy -metadata:s:v:0 rotate=90");
  make("hdr.mkv", "-f lavfi -i testsrc=size=128x96:duration=1 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le "
                  "-x265-params log-level=none");
  dir_.write("chapters.txt", ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n");
  make("chap.mkv", "-f lavfi -i testsrc=size=64x64:duration=1 -i " + quoted(dir_ / "chapters.txt") +
                       " -map 0 -map_chapters 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  make("two.mkv", "-f lavfi -i testsrc=size=64x64:duration=1 -f lavfi -i testsrc2=size=64x64:duration=1 -f lavfi -i "
                  "sine=duration=1 -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");

  struct Case {
    std::string source;
    std::string target;
    std::string output;
    std::vector<std::string> notes;  // every "note:" line, in order
    std::map<std::string, std::string> video;  // ffprobe stream entry of v:0 -> value
    std::string audio_codec;                   // empty: no audio stream
  };
  const std::string x264 = "Video re-encoded as H.264 (libx264), CRF 23.";
  const std::vector<Case> cases = {
      {"h264.mkv", "mp4", "h264.mp4", {}, {{"codec_name", "h264"}}, "aac"},
      {"vp9.webm", "mp4", "vp9.mp4", {x264}, {{"codec_name", "h264"}}, ""},
      {"wide.mp4", "gif", "wide.gif", {"GIF uses up to 256 colors at 15 fps, at most 640 px wide."},
       {{"codec_name", "gif"}, {"width", "640"}, {"r_frame_rate", "15/1"}}, ""},
      {"talk.mov", "mp3", "talk.mp3", {}, {}, "mp3"},
      {"odd.mkv", "mp4", "odd.mp4", {x264}, {{"width", "6"}, {"height", "4"}}, ""},
      {"alpha.mov", "mp4", "alpha.mp4", {"Transparent areas were filled with white.", x264}, {{"pix_fmt", "yuv420p"}}, ""},
      {"anim.gif", "mp4", "anim.mp4", {x264}, {{"codec_name", "h264"}}, ""},
      {"rot.mp4", "mov", "rot.mov", {}, {{"codec_name", "h264"}, {"width", "160"}}, ""},
      {"rot.mp4", "mkv", "rot.mkv", {x264}, {{"width", "120"}, {"height", "160"}}, ""},
      {"hdr.mkv", "mov", "hdr.mov", {}, {{"codec_name", "hevc"}, {"codec_tag_string", "hvc1"}}, ""},
      {"chap.mkv", "avi", "chap.avi", {"1 chapters were not carried over.", "Video re-encoded as MPEG-4 (mpeg4), quality 3."},
       {{"codec_name", "mpeg4"}}, ""},
      {"two.mkv", "mp3", "two.mp3", {"Not carried over: 1 extra video track."}, {}, "mp3"},
  };
  for (const Case& c : cases) {
    const CliRun run = convert({c.source, "--to", c.target});
    ASSERT_EQ(run.exit_code, 0) << c.source << " -> " << c.target << "\n" << run.out << run.err;
    std::vector<std::string> notes;
    std::size_t at = 0;
    while ((at = run.out.find("note: ", at)) != std::string::npos) {
      const std::size_t end = run.out.find('\n', at);
      notes.push_back(run.out.substr(at + 6, end - at - 6));
      at = end;
    }
    EXPECT_EQ(notes, c.notes) << c.source << " -> " << c.target;
    const std::filesystem::path made = dir_ / c.output;
    ASSERT_TRUE(std::filesystem::exists(made)) << made;
    for (const auto& [entry, value] : c.video) {
      EXPECT_EQ(probe_stream(made, "v:0", entry), value) << c.output << " " << entry;
    }
    EXPECT_EQ(probe_stream(made, "a:0", "codec_name"), c.audio_codec) << c.output;
  }
  // Upright without a rotation once re-encoded.
  EXPECT_EQ(capture("ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of default=nw=1:nk=1 " +
                    quoted(dir_ / "rot.mkv")),
            "");
  expect_no_leftovers();
}

TEST_F(CliMediaConversion, OnlyAJobThatEncodesVideoStartsATestEncode) {
  make("copy.mkv", "-f lavfi -i testsrc=size=64x64:rate=25:duration=1 -f lavfi -i sine=duration=1 -c:v libx264 "
                   "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  make("vp9.webm", "-f lavfi -i testsrc=size=64x64:rate=25:duration=1 -c:v libvpx-vp9 -deadline realtime -cpu-used 8");
  // An FFmpeg that logs its test encodes (the only runs with "-frames:v 4").
  const std::string ffmpeg = capture("command -v ffmpeg");
  const std::filesystem::path log = tmp_ / "encodes";
  const std::filesystem::path wrapper =
      tmp_.write("ffmpeg", "#!/bin/sh\ncase \"$*\" in *'-frames:v 4'*) echo \"$*\" >> '" + log.string() +
                               "';; esac\nexec '" + ffmpeg + "' \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  const auto convert_with_wrapper = [&](const std::string& source) {
    return run_cli({"convert", source, "--to", "mp4"}, dir_.path(),
                   {"TMPDIR=" + tmp_.path().string(), "QUORVANTA_FFMPEG=" + wrapper.string(), "VELTRANE_FFMPEG"});
  };
  const CliRun copied = convert_with_wrapper("copy.mkv");
  ASSERT_EQ(copied.exit_code, 0) << copied.out << copied.err;
  EXPECT_EQ(copied.out.find("note:"), std::string::npos) << copied.out;
  EXPECT_EQ(probe_stream(dir_ / "copy.mp4", "v:0", "codec_name"), "h264");
  EXPECT_FALSE(std::filesystem::exists(log));
  // The encode still gets the H.264 choice, found by one test encode.
  const CliRun encoded = convert_with_wrapper("vp9.webm");
  ASSERT_EQ(encoded.exit_code, 0) << encoded.out << encoded.err;
  EXPECT_NE(encoded.out.find("note: Video re-encoded as H.264 (libx264), CRF 23."), std::string::npos) << encoded.out;
  EXPECT_EQ(probe_stream(dir_ / "vp9.mp4", "v:0", "codec_name"), "h264");
  const std::string encodes = read_file(log);
  EXPECT_EQ(std::count(encodes.begin(), encodes.end(), '\n'), 1) << encodes;
  EXPECT_NE(encodes.find("libx264"), std::string::npos) << encodes;
  expect_no_leftovers();
}

TEST_F(CliMediaConversion, FailuresLeaveNothingAndTheSourceUnchanged) {
  make("silent.mp4", "-f lavfi -i testsrc=size=64x64:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  make("long.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  const std::string whole = read_file(dir_ / "long.mkv");
  dir_.write("cut.mkv", whole.substr(0, whole.size() * 2 / 5));
  dir_.write("bad.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk");
  // An MP3 cut after 2.2 of its 5 s: its header still says 5 s.
  make("whole.mp3", "-f lavfi -i sine=duration=5 -c:a libmp3lame -b:a 128k");
  const std::string mp3 = read_file(dir_ / "whole.mp3");
  dir_.write("cut.mp3", mp3.substr(0, mp3.size() * 44 / 100));
  std::filesystem::remove(dir_ / "whole.mp3");
  struct Case {
    std::string source;
    std::string target;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {"silent.mp4", "mp3", 1, "select media streams '" + (dir_ / "silent.mp4").string() + "': UnsupportedInput: source has no audio track"},
      {"cut.mkv", "mp4", 1, "cut.mkv': DecodeFailed: EBML element exceeds parent"},
      {"bad.wav", "mp3", 1, "bad.wav"},
      {"cut.mp3", "wav", 1, "cut.mp3': DecodeFailed: This audio file looks damaged or incomplete."},
  };
  for (const Case& c : cases) {
    const std::string before = read_file(dir_ / c.source);
    const auto listing = dir_.listing();
    const CliRun run = convert({c.source, "--to", c.target});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.source << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    EXPECT_EQ(dir_.listing(), listing) << c.source;
    EXPECT_EQ(read_file(dir_ / c.source), before);
    expect_no_leftovers();
  }
}

TEST_F(CliMediaConversion, WithoutAUsableFfmpegNothingIsWritten) {
  make("a.wav", "-f lavfi -i sine=duration=0.5");
  const auto listing = dir_.listing();
  const std::string missing = (tmp_ / "no-ffmpeg").string();
  struct Case {
    std::vector<std::string> env;
    std::string reason;
  };
  const Case cases[] = {
      {{"QUORVANTA_FFMPEG=" + missing}, "probe FFmpeg '" + missing + "': UnsupportedConversion: "},
      {{"QUORVANTA_FFMPEG", "VELTRANE_FFMPEG", "PATH=" + tmp_.path().string()},
       "FFmpeg is not configured (bundle path or QUORVANTA_FFMPEG required)"},
  };
  for (const Case& c : cases) {
    const CliRun run = run_cli({"convert", "a.wav", "--to", "mp3"}, dir_.path(), c.env);
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("convert.wav.mp3: unavailable: not_implemented: " + c.reason), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(dir_.listing(), listing);
  }
}

}  // namespace
}  // namespace quorvanta::testing
