// The audio tools through the media engine's interface: the shared checks
// the command line cannot reach, and the re-encode validator refusing a
// staged output that was changed after FFmpeg wrote it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/engines/media/real_engine_fixture.h"

namespace quorvanta::engines::media {
namespace {

// Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened
// yields an empty string.
std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(RealMediaEngine, AudioToolsSharedChecks) {
  const auto wav = make("a.wav", "-f lavfi -i sine=duration=1");
  const auto ogg = make("a.ogg", "-f lavfi -i sine=duration=1 -c:a libvorbis");
  const auto opus = make("a.opus", "-f lavfi -i sine=duration=1 -c:a libopus");
  const auto aiff = make("a.aiff", "-f lavfi -i sine=duration=1");
  for (const char* tool : {"tool.audio.compress", "tool.audio.mix_channels", "tool.audio.normalize_loudness"}) {
    // Two valid WAV files and no file at all must give the same refusal. The inputs are good ones,
    // so their number is the sole reason for it.
    for (const auto& inputs : {std::vector<std::filesystem::path>{wav, wav}, std::vector<std::filesystem::path>{}}) {
      auto j = job(tool, inputs);
      const auto result = engine_->engine_run(j->plan, j->context);
      ASSERT_FALSE(result.has_value()) << tool;
      EXPECT_EQ(result.error().kind, core::ErrorKind::InvalidOptions);
      EXPECT_EQ(result.error().detail, "Audio tools require one input");
    }
    // These are real recordings that FFmpeg has just written, so the refusal is about the format
    // and not about broken content.
    for (const auto& input : {ogg, opus, aiff}) {
      auto j = job(tool, {input});
      const auto result = engine_->engine_run(j->plan, j->context);
      ASSERT_FALSE(result.has_value()) << tool << " " << input;
      EXPECT_EQ(result.error().kind, core::ErrorKind::UnsupportedInput);
      EXPECT_EQ(result.error().detail, "Expected MP3, M4A, WAV or FLAC audio");
    }
  }
  // Checked after fifteen refused runs, five for each tool, so a file left behind by one of them
  // would show.
  EXPECT_FALSE(leftovers());
}

// The two replacement files are chosen so that each breaks a single rule. other.wav has the right
// length but two channels; short.wav is mono but 250 ms short, which is past the 200 ms tolerance.
TEST_F(RealMediaEngine, ReencodeValidatorRefusesChangedOutputs) {
  const auto stereo = make("stereo.wav", "-f lavfi -i sine=duration=3 -ac 2");
  const auto stereo_copy = make("other.wav", "-f lavfi -i sine=duration=3 -ac 2");
  const auto short_mono = make("short.wav", "-f lavfi -i sine=duration=2.75 -ac 1");
  const std::string before = bytes_of(stereo);
  {
    auto j = job("tool.audio.mix_channels", {stereo});
    j->plan.params.emplace("channels", core::ParamValue::of_choice("mono"));
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    // The control: an untouched output passes, so the refusals below are due to the swapped file.
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto two_channels = validate_after(*output, [&](const std::filesystem::path& staged) {
      // The staged file already exists, and copy_file would fail on it without overwrite_existing.
      std::filesystem::copy_file(stereo_copy, staged, std::filesystem::copy_options::overwrite_existing);
    });
    ASSERT_FALSE(two_channels.has_value());
    EXPECT_EQ(two_channels.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_EQ(two_channels.error().detail, "Output audio channel count differs from the request");
    const auto shorter = validate_after(*output, [&](const std::filesystem::path& staged) {
      std::filesystem::copy_file(short_mono, staged, std::filesystem::copy_options::overwrite_existing);
    });
    ASSERT_FALSE(shorter.has_value());
    EXPECT_EQ(shorter.error().kind, core::ErrorKind::ValidationFailed);
    // The start of the message and its tolerance are matched, while the durations in between are
    // left open since they depend on what was decoded.
    EXPECT_TRUE(shorter.error().detail.starts_with("decoded duration ")) << shorter.error().detail;
    EXPECT_NE(shorter.error().detail.find("(tolerance 200000 us)"), std::string::npos);
  }
  EXPECT_FALSE(leftovers());
  // The job and its output went out of scope with the block above. The final name must never have
  // appeared, and the source must still hold the bytes read before the run.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stereo remixed.wav"));
  EXPECT_EQ(bytes_of(stereo), before);
}

}  // namespace
}  // namespace quorvanta::engines::media
