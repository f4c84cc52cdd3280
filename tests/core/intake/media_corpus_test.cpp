// Audio and video containers made by ffmpeg from its lavfi sources.
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/intake/intake.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

// One container to generate and the verdict intake has to give for it. The extension in `name`
// does double duty: ffmpeg picks the output container from it, and intake sees it as the file's
// extension.
struct MediaCase {
  std::string name;
  std::string ffmpeg_arguments;  // between the inputs and the output
  bool video;
  // A view, not a copy, so it must point at text that outlives the case; the string literals below
  // do.
  std::string_view format;
  SniffClass confidence;
};

class MediaCorpus : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaCorpus, IsRecognisedByContent) {
  const auto& c = GetParam();
  testing::TempDir dir;
  const auto out = dir / c.name;
  // At 5 frames a second, 0.4 seconds of video is two frames, which keeps the files tiny while
  // still giving each container real streams.
  const std::string inputs = c.video ? "-f lavfi -i testsrc=size=64x48:rate=5:duration=0.4 "
                                       "-f lavfi -i sine=frequency=440:duration=0.4"
                                     : "-f lavfi -i sine=frequency=440:duration=0.4";
  // Inputs and codec arguments stay unquoted so that the shell splits them into words; the output
  // path alone is quoted. `-nostdin` stops ffmpeg from waiting on the terminal.
  const std::string command = fmt::format("ffmpeg -nostdin -loglevel error -y {} {} '{}'", inputs,
                                          c.ffmpeg_arguments, out.native());
  // A shell that cannot find ffmpeg, or a build lacking one of the encoders, also returns nonzero,
  // so the test then fails rather than skips.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  PinnedInputs inputs_table = new_pinned_inputs_default();
  const auto id = inspect_input(inputs_table, out.native(), IntakeMode::Strict);
  ASSERT_TRUE(id) << error_text(id.error());
  const IntakeRecord& record = *find_pinned_input(inputs_table, *id);
  ASSERT_TRUE(record.format);
  EXPECT_EQ(record.format->as_str(), c.format);
  EXPECT_EQ(record.confidence, c.confidence);
  EXPECT_FALSE(record.extension_mismatch);
}

using S = SniffClass;
// The wma and wmv rows expect ExtensionOnly, unlike the other rows, and must still report no
// extension mismatch.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, MediaCorpus,
    ::testing::Values(MediaCase{"tone.mp3", "-c:a libmp3lame", false, "mp3", S::Signature},
                      MediaCase{"tone_plain.mp3", "-c:a libmp3lame -id3v2_version 0 -write_xing 0", false, "mp3",
                                S::Signature},
                      MediaCase{"tone.wav", "", false, "wav", S::Container},
                      MediaCase{"tone.flac", "", false, "flac", S::Signature},
                      MediaCase{"tone.ogg", "-c:a libvorbis", false, "ogg", S::Container},
                      MediaCase{"tone.opus", "-c:a libopus", false, "opus", S::Container},
                      MediaCase{"tone.m4a", "-c:a aac", false, "m4a", S::Container},
                      MediaCase{"tone.aiff", "", false, "aiff", S::Container},
                      MediaCase{"tone.wma", "-c:a wmav2", false, "wma", S::ExtensionOnly},
                      MediaCase{"clip.mp4", "-c:v mpeg4 -c:a aac", true, "mp4", S::Container},
                      MediaCase{"clip.mov", "-c:v mpeg4 -c:a aac", true, "mov", S::Container},
                      MediaCase{"clip.mkv", "-c:v mpeg4 -c:a flac", true, "mkv", S::Container},
                      MediaCase{"clip.webm", "-c:v libvpx -c:a libopus", true, "webm", S::Container},
                      MediaCase{"clip.avi", "-c:v mpeg4 -c:a pcm_s16le", true, "avi", S::Container},
                      MediaCase{"clip.wmv", "-c:v wmv2 -c:a wmav2", true, "wmv", S::ExtensionOnly},
                      MediaCase{"clip.gif", "-an", true, "gif", S::Signature}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "tone.mp3" becomes
      // "tone_mp3". The results must also stay unique within the suite.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == '.') ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace quorvanta::core
