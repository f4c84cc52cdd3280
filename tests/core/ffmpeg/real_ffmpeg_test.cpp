// probe_ffmpeg against the ffmpeg installed on this machine.
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/ffmpeg/probe.h"
#include "tests/core/subprocess/child_fixture.h"

namespace quorvanta::core {
namespace {

// Both variables are cleared before each test, so a path inherited from the shell cannot decide
// the result; a test that wants one sets it itself.
class RealFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QUORVANTA_FFMPEG");
    ::unsetenv("VELTRANE_FFMPEG");
  }
  // Every probe run is reaped before the probe returns.
  void TearDown() override { EXPECT_TRUE(quorvanta::testing::children_of_this_process().empty()); }
};

// Both tests end here, so either way of finding the program must yield the same minimum set of
// features.
void expect_debian_build(const ProbedFfmpeg& found) {
  const FfmpegCapabilities& caps = found.capabilities;
  EXPECT_TRUE(caps.version.starts_with("ffmpeg version ")) << caps.version;
  EXPECT_EQ(caps.encoders.at("png").kind, CodecKind::Video);
  EXPECT_EQ(caps.encoders.at("aac").kind, CodecKind::Audio);
  EXPECT_TRUE(caps.encoders.contains("libx264"));
  EXPECT_TRUE(caps.decoders.contains("h264"));
  EXPECT_EQ(caps.decoders.at("subrip").kind, CodecKind::Subtitle);
  for (const char* muxer : {"mp4", "matroska", "webm", "wav"}) {
    EXPECT_TRUE(caps.muxers.contains(muxer)) << muxer;
  }
  // ffmpeg prints some demuxers as one joined entry, such as matroska,webm, so this checks that
  // each alias is found under its own name.
  for (const char* demuxer : {"mov", "mp4", "matroska", "webm", "wav"}) {
    EXPECT_TRUE(caps.demuxers.contains(demuxer)) << demuxer;
  }
  for (const char* filter : {"scale", "volume", "aevalsrc", "loudnorm"}) {
    EXPECT_TRUE(caps.filters.contains(filter)) << filter;
  }
  EXPECT_TRUE(caps.input_protocols.contains("file"));
  EXPECT_TRUE(caps.input_protocols.contains("pipe"));
  EXPECT_TRUE(caps.output_protocols.contains("file"));
}

TEST_F(RealFfmpeg, FoundOnPathWithoutAnyConfiguration) {
  auto probed = probe_ffmpeg(default_command_spec());
  ASSERT_TRUE(probed.has_value()) << error_text(probed.error());
  // An error and an empty result are separate answers: the outer value is missing on an error, the
  // inner one when no program was found.
  ASSERT_TRUE(probed->has_value()) << "ffmpeg not found on PATH";
  EXPECT_EQ((*probed)->command.program, std::filesystem::canonical("/usr/bin/ffmpeg"));
  expect_debian_build(**probed);
}

// PATH leads nowhere in this test, so only the variable can lead the probe to the program.
TEST_F(RealFfmpeg, FoundThroughTheVariable) {
  ::setenv("QUORVANTA_FFMPEG", "/usr/bin/ffmpeg", 1);
  ::setenv("PATH", "/nonexistent", 1);
  auto probed = probe_ffmpeg(default_command_spec());
  ASSERT_TRUE(probed.has_value()) << error_text(probed.error());
  ASSERT_TRUE(probed->has_value());
  expect_debian_build(**probed);
}

}  // namespace
}  // namespace quorvanta::core
