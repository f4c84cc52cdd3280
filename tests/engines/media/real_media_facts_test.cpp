// Media facts on files made here by the installed ffmpeg: banners parse to
// what ffprobe reports, the container walk refuses CENC-encrypted MP4 and
// M4A and passes ordinary files, and declared durations agree with ffprobe.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/media/audio_integrity.h"
#include "engines/media/container_walk.h"
#include "engines/media/media_header.h"
#include "tests/engines/media/walk_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {
namespace {

using testing::walk_context;

// Standard output of a shell command line (paths here hold no quotes).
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

bool make(const std::string& arguments) {
  return std::system(
             ("timeout 60 ffmpeg -nostdin -v error -y " + arguments + " 2>/dev/null").c_str()) == 0;
}

// The key=value lines of each [STREAM] block of ffprobe -show_streams.
std::vector<std::map<std::string, std::string>> probe_streams(const std::filesystem::path& file) {
  std::vector<std::map<std::string, std::string>> streams;
  const std::string text = capture("ffprobe -v error -show_streams '" + file.native() + "'");
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line == "[STREAM]") streams.emplace_back();
    const std::size_t eq = line.find('=');
    if (!streams.empty() && eq != std::string::npos) {
      streams.back().emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return streams;
}

double probe_duration_s(const std::filesystem::path& file) {
  return std::atof(capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                           file.native() + "'").c_str());
}

class RealMediaFacts : public ::testing::Test {
 protected:
  std::filesystem::path path(const char* name) const { return dir_ / name; }
  std::string quoted(const char* name) const { return "'" + path(name).native() + "'"; }

  quorvanta::testing::TempDir dir_;
};

TEST_F(RealMediaFacts, BannersParseToWhatFfprobeReports) {
  dir_.write("subs.srt", "1\n00:00:00,000 --> 00:00:00,500\nhello\n\n");
  ASSERT_TRUE(make("-f lavfi -i testsrc=size=64x48:duration=1:rate=25 -f lavfi -i sine=duration=1 "
                   "-vf setsar=16/15 -c:v libx264 -c:a aac " + quoted("plain.mp4")));
  ASSERT_TRUE(make("-i " + quoted("plain.mp4") + " -c copy -metadata:s:v:0 rotate=90 " +
                   quoted("rotated.mp4")));
  ASSERT_TRUE(make("-f lavfi -i sine=duration=1:sample_rate=48000 -ac 6 -c:a flac " +
                   quoted("surround.flac")));
  ASSERT_TRUE(make("-f lavfi -i color=c=red:s=32x32 -frames:v 1 " + quoted("cover.png")));
  ASSERT_TRUE(make("-f lavfi -i sine=duration=1 -i " + quoted("cover.png") +
                   " -map 0:a -map 1:v -c:v png -disposition:v:0 attached_pic -c:a libmp3lame " +
                   quoted("cover.mp3")));
  ASSERT_TRUE(make("-f lavfi -i testsrc=size=64x48:duration=1 -i " + quoted("subs.srt") +
                   " -c:v mpeg4 -c:s srt " + quoted("subs.mkv")));

  for (const char* name : {"rotated.mp4", "surround.flac", "cover.mp3", "subs.mkv"}) {
    SCOPED_TRACE(name);
    const std::string banner = capture("ffmpeg -nostdin -i " + quoted(name) + " 2>&1");
    auto header = parse_media_header(path(name), banner, 64, false);
    ASSERT_TRUE(header.has_value()) << core::error_text(header.error()) << "\n" << banner;
    const auto probed = probe_streams(path(name));
    ASSERT_EQ(header->streams.size(), probed.size());
    ASSERT_TRUE(header->duration_us.has_value());
    EXPECT_NEAR(double(*header->duration_us) / 1e6, probe_duration_s(path(name)), 0.011);
    for (std::size_t i = 0; i < probed.size(); ++i) {
      const MediaStream& ours = header->streams[i];
      auto field = [&](const char* key) {
        const auto it = probed[i].find(key);
        return it == probed[i].end() ? std::string() : it->second;
      };
      EXPECT_EQ(std::to_string(ours.index), field("index"));
      std::string kind(media_stream_kind_name(ours.kind));
      for (char& c : kind) c = static_cast<char>(std::tolower(c));
      EXPECT_EQ(kind, field("codec_type"));
      EXPECT_EQ(ours.codec, field("codec_name"));
      EXPECT_EQ(ours.attached_pic, field("DISPOSITION:attached_pic") == "1");
      if (ours.kind == MediaStreamKind::Audio) {
        EXPECT_EQ(std::to_string(ours.sample_rate.value_or(0)), field("sample_rate"));
        EXPECT_EQ(std::to_string(ours.channels.value_or(0)), field("channels"));
      }
      if (ours.kind == MediaStreamKind::Video) {
        EXPECT_EQ(std::to_string(ours.width.value_or(0)), field("width"));
        EXPECT_EQ(std::to_string(ours.height.value_or(0)), field("height"));
        const std::string sar = field("sample_aspect_ratio");
        const std::size_t colon = sar.find(':');
        if (colon != std::string::npos && sar != "0:1") {
          EXPECT_DOUBLE_EQ(ours.sample_aspect_ratio,
                           std::stod(sar.substr(0, colon)) / std::stod(sar.substr(colon + 1)));
        }
        EXPECT_EQ(ours.rotation, field("rotation").empty() ? 0.0 : std::stod(field("rotation")));
      }
    }
  }
}

TEST_F(RealMediaFacts, EncryptedFilesAreRefusedOrdinaryFilesPass) {
  const std::string cenc =
      " -encryption_scheme cenc-aes-ctr -encryption_key 76a6c65c5ea762046bd749a2e632ccbb"
      " -encryption_kid a7e61c373e219033c21091fa607bf3b8 ";
  const std::string video = "-f lavfi -i testsrc=size=64x48:duration=1 ";
  const std::string audio = "-f lavfi -i sine=duration=1 ";
  ASSERT_TRUE(make(video + "-c:v libx264" + cenc + quoted("enc.mp4")));
  ASSERT_TRUE(make(audio + "-c:a aac" + cenc + quoted("enc.m4a")));
  for (const char* name : {"enc.mp4", "enc.m4a"}) {
    const std::string format = std::filesystem::path(name).extension().string().substr(1);
    auto walked = inspect_media_container(walk_context(path(name)), format);
    ASSERT_FALSE(walked.has_value()) << name;
    EXPECT_EQ(walked.error().kind, core::ErrorKind::UnsupportedInput);
    EXPECT_EQ(walked.error().detail, "encrypted/password-protected media is unsupported");
  }

  const std::pair<const char*, std::string> ordinary[] = {
      {"a.mp4", video + audio + "-c:v libx264 -c:a aac"},
      {"a.mov", video + audio + "-c:v libx264 -c:a aac"},
      {"a.m4a", audio + "-c:a aac"},
      {"a.mkv", video + audio + "-c:v libx264 -c:a aac"},
      {"a.webm", video + audio + "-c:v libvpx -c:a libopus"},
      {"a.wma", audio + "-c:a wmav2"},
      {"a.wmv", video + audio + "-c:v wmv2 -c:a wmav2"},
      {"a.mp3", audio + "-c:a libmp3lame"},
      {"a.flac", audio + "-c:a flac"},
      {"a.avi", video + "-c:v mpeg4"},
  };
  for (const auto& [name, arguments] : ordinary) {
    ASSERT_TRUE(make(arguments + " " + quoted(name))) << name;
    const std::string format = std::filesystem::path(name).extension().string().substr(1);
    auto walked = inspect_media_container(walk_context(path(name), 10000, 8), format);
    EXPECT_TRUE(walked.has_value()) << name << ": " << core::error_text(walked.error());
  }
}

TEST_F(RealMediaFacts, DeclaredDurationsAgreeWithFfprobe) {
  const std::string tone = "-f lavfi -i sine=duration=7.3:sample_rate=44100 ";
  const std::pair<const char*, std::string> files[] = {
      {"xing.mp3", tone + "-c:a libmp3lame -b:a 128k"},
      {"plain.mp3", tone + "-c:a libmp3lame -b:a 128k -write_xing 0"},
      {"tagged.mp3", tone + "-c:a libmp3lame -metadata title=Song -id3v2_version 4 -write_id3v1 1"},
      {"a.m4a", tone + "-c:a aac"},
      {"a.flac", tone + "-c:a flac"},
      {"a.wav", tone + "-c:a pcm_s16le"},
  };
  for (const auto& [name, arguments] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(make(arguments + " " + quoted(name)));
    const std::string format = std::filesystem::path(name).extension().string().substr(1);
    auto declared = inspect_audio_header(walk_context(path(name)), format);
    ASSERT_TRUE(declared.has_value()) << core::error_text(declared.error());
    ASSERT_TRUE(declared->has_value());
    const double probed_us = probe_duration_s(path(name)) * 1e6;
    const double tolerance = std::max<double>(audio_duration_tolerance_us(format, 44100), 1.0);
    EXPECT_NEAR(double(**declared), probed_us, tolerance);
    EXPECT_TRUE(check_audio_integrity(path(name), *declared,
                                      static_cast<std::uint64_t>(probed_us),
                                      audio_duration_tolerance_us(format, 44100))
                    .has_value());
  }
}

}  // namespace
}  // namespace quorvanta::engines::media
