// The media engine through its engine interface with the ffmpeg installed
// on this machine: what the command line cannot reach (two inputs, a zero
// output bound) and validators refusing a staged output that was damaged
// after FFmpeg wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/engines/media/real_engine_fixture.h"

namespace quorvanta::engines::media {
namespace {

// Runs real conversions through the engine interface and checks refusals, output validation and
// the reuse of encoder tests. The first tests build a job, alter its inputs or limits, or damage
// the staged result, and then compare the error and look for leftovers. A later test puts a
// logging wrapper in front of ffmpeg to count test encodes. The last one needs no ffmpeg, because
// it hands the metadata engine a ready-made probe outcome.
TEST_F(RealMediaEngine, RequestsTheCommandLineCannotMake) {
  const auto wav = make("a.wav", "-f lavfi -i sine=duration=1");
  const auto mkv = make("a.mkv", "-f lavfi -i testsrc=size=64x64:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  struct Case {
    std::string_view operation;
    std::filesystem::path input;
    bool two_inputs;
    core::ErrorKind kind;
    std::string detail;
  };
  const Case cases[] = {
      {"convert.wav.mp3", wav, true, core::ErrorKind::UnsupportedConversion, "audio conversion requires one input"},
      {"convert.mkv.mp4", mkv, true, core::ErrorKind::UnsupportedConversion, "media conversion requires one input"},
      {"convert.wav.mp3", wav, false, core::ErrorKind::LimitsExceeded, "one output entry, depth 1 and positive byte bound required"},
      {"convert.mkv.mp4", mkv, false, core::ErrorKind::LimitsExceeded, "positive entry, depth and byte bounds required"},
  };
  for (const Case& c : cases) {
    // Listing the same file twice is enough to break the one-input rule, so the files themselves
    // stay valid.
    auto j = job(c.operation, c.two_inputs ? std::vector{c.input, c.input} : std::vector{c.input});
    // The bound is set to zero only where there is one input, so each case has a single reason to
    // be refused.
    if (!c.two_inputs) j->context.engine_limits.max_output_bytes = 0;
    const auto result = engine_->engine_run(j->plan, j->context);
    ASSERT_FALSE(result.has_value()) << c.detail;
    EXPECT_EQ(result.error().kind, c.kind) << c.detail;
    EXPECT_EQ(result.error().detail, c.detail);
    EXPECT_FALSE(leftovers());
  }
}

TEST_F(RealMediaEngine, ValidatorsRefuseDamagedOutputs) {
  const auto wav = make("tone.wav", "-f lavfi -i sine=duration=3");
  // A sound MP3 that is 0.3 seconds shorter than the 3-second source. It decodes without trouble,
  // so the duration comparison has to catch it.
  const auto short_mp3 = make("short.mp3", "-f lavfi -i sine=duration=2.7 -c:a libmp3lame");
  {
    // The block ends the lifetime of the output and the job before leftovers() is called below;
    // inside it the staged file is still in use.
    auto j = job("convert.wav.mp3", {wav});
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    // Validating the untouched file first shows that the later refusal is due to the damage.
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto refused = validate_after(*output, [&](const std::filesystem::path& staged) {
      std::filesystem::copy_file(short_mp3, staged, std::filesystem::copy_options::overwrite_existing);
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_TRUE(refused.error().detail.starts_with("decoded duration ")) << refused.error().detail;
    EXPECT_NE(refused.error().detail.find("; stderr tail: "), std::string::npos);
    // The tail quotes what FFmpeg printed about the stream, so the error shows what was decoded as
    // well as how long it lasted.
    EXPECT_NE(refused.error().detail.find("Audio: mp3"), std::string::npos);
  }
  EXPECT_FALSE(leftovers());

  const auto mkv = make("clip.mkv", "-f lavfi -i testsrc=size=160x120:duration=2 -f lavfi -i sine=duration=2 -c:v libx264 "
                                    "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  {
    auto j = job("convert.mkv.mp4", {mkv});
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    EXPECT_TRUE(j->context.job_notes.empty());
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    // Half the bytes are cut from the end, which leaves a truncated MP4. The kind alone is
    // checked, as the message depends on where the damage is noticed.
    const auto refused = validate_after(*output, [](const std::filesystem::path& staged) {
      std::filesystem::resize_file(staged, std::filesystem::file_size(staged) / 2);
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::ValidationFailed) << core::error_text(refused.error());
  }
  EXPECT_FALSE(leftovers());
}

TEST_F(RealMediaEngine, ASecondEngineOfTheSameFfmpegStartsNoTestEncode) {
  // A wrapper that logs its test encodes (the only runs with "-frames:v 4").
  const auto log = dir_ / "encodes";
  // The wrapper joins its arguments to look for the pattern and appends one line per matching run.
  // It then replaces itself with the real ffmpeg and passes the arguments on unchanged, so probing
  // and encoding behave as usual.
  const auto wrapper = dir_.write("ffmpeg-wrapper", "#!/bin/sh\ncase \"$*\" in *'-frames:v 4'*) echo \"$*\" >> '" +
                                                         log.string() + "';; esac\nexec '" + ffmpeg_.string() + "' \"$@\"\n");
  // The file is started as a program, so it needs the execute permission.
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  core::FfmpegProbeOptions options = core::default_command_spec();
  options.candidate_path = wrapper;
  auto probed = core::probe_ffmpeg(options);
  ASSERT_TRUE(probed.has_value() && probed->has_value());
  const auto first = new_media_engine(*probed);
  // Each chain is test-encoded when its choice is first read, not before.
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(first->state().choices.h264()->name, "libx264");
  // Reading the H.264 choice must not test the HEVC chain as well. The log exists by now, since
  // that first read ran an encode.
  EXPECT_EQ(quorvanta::testing::read_file(log).find("libx265"), std::string::npos);
  EXPECT_EQ(first->state().choices.hevc()->name, "libx265");
  const std::string encodes = quorvanta::testing::read_file(log);
  // One line per test encode: libx264 and libx265 were each the first to succeed, which makes two.
  EXPECT_EQ(std::count(encodes.begin(), encodes.end(), '\n'), 2) << encodes;
  const auto second = new_media_engine(*probed);
  EXPECT_EQ(quorvanta::testing::read_file(log), encodes);
  EXPECT_EQ(second->state().choices.h264()->name, "libx264");
}

TEST(MediaMetadataEngine, CarriesTheProbeOutcome) {
  // A failed probe does not prevent the engine from being made. The error's text becomes its
  // description and the note on the metadata tool, so a user can see why it is unavailable.
  const auto failed = create_media_metadata_engine(std::unexpected(
      core::error_new(core::ErrorKind::UnsupportedConversion, "probe FFmpeg", "/no/ffmpeg", "missing")));
  EXPECT_EQ(failed->engine_id(), "media-metadata");
  const core::EngineDescriptor descriptor = failed->engine_describe();
  EXPECT_EQ(descriptor.display, "probe FFmpeg '/no/ffmpeg': UnsupportedConversion: missing");
  EXPECT_EQ(descriptor.notes.at("tool.audio.edit_metadata"), descriptor.display);
  // An empty optional means that no ffmpeg was configured, which is not an error and gets its own
  // fixed text.
  const auto none = create_media_metadata_engine(std::optional<core::ProbedFfmpeg>());
  EXPECT_EQ(none->engine_describe().display, kFfmpegNotConfigured);
}

}  // namespace
}  // namespace quorvanta::engines::media
