// Trim, bleep and the waveform video through the media engine's interface:
// what the parameter check keeps the command line from reaching, the
// injected free space, the refused H.264 fallback and the validators
// refusing staged outputs changed after FFmpeg wrote them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engines/media/encoder_choice.h"
#include "tests/engines/media/real_engine_fixture.h"
#include "tests/support/free_space.h"

namespace quorvanta::engines::media {
namespace {

// A bleep keeps 512 MiB free beside its decoded audio and output.
constexpr std::uint64_t kBleepSpace = 576ull << 20;

// Reads through stream buffer iterators, which skip no whitespace, so two results compare equal
// only when the files match byte for byte.
std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AudioEditEngine : public RealMediaEngine {
 protected:
  // Runs one tool on one input. The engine is a parameter so that a test can pass one built from
  // an altered state. The job dies on return unless `kept` is given; a test that reads the job's
  // notes afterwards must pass it, and receives the job whether the run succeeded or failed.
  core::Result<core::EngineOutput> run(const core::Engine& engine, std::string_view tool, const std::filesystem::path& input,
                                       core::ParamMap params, std::unique_ptr<Job>* kept = nullptr) {
    auto j = job(tool, {input});
    j->plan.params = std::move(params);
    auto result = engine.engine_run(j->plan, j->context);
    if (kept != nullptr) *kept = std::move(j);
    return result;
  }

  // Looks for names with the two hidden prefixes in the test directory, which is how the tests
  // notice staging files that outlive a refused run.
  bool hidden_leftovers() const {
    for (const std::string& name : dir_.listing()) {
      if (name.starts_with(".quorvanta") || name.starts_with(".tmp")) return true;
    }
    return false;
  }
};

core::ParamMap with(std::string_view key, core::ParamValue value) {
  core::ParamMap params;
  params.emplace(std::string(key), std::move(value));
  return params;
}

TEST_F(AudioEditEngine, RangeAndTimesTheParameterCheckRefusesFirst) {
  // The empty bleep at the end of this test really runs, so the disk needs the reserve and room
  // for the decoded audio.
  QV_SKIP_UNLESS_FREE_SPACE(dir_.path(), kBleepSpace);
  const auto wav = make("a.wav", "-f lavfi -i sine=duration=4 -ac 2");
  const std::string before = bytes_of(wav);
  struct Case {
    std::string_view tool;
    core::ParamMap params;
    std::string_view detail;
  };
  // The expected texts depend on the 4 s source: {0, 4} is refused because it keeps everything.
  // {1, 2, 3} leaves a start without an end, and the image visual is chosen without the "image"
  // parameter that would name its file.
  const Case cases[] = {
      {"tool.audio.trim", {}, "A trim range is required."},
      {"tool.audio.trim", with("range", core::ParamValue::of_time_range({3, 2})), "The trim range is invalid."},
      {"tool.audio.trim", with("range", core::ParamValue::of_time_range({0, 4})),
       "Nothing to trim: the range covers the whole audio."},
      {"tool.audio.bleep", {}, "Bleep times are required."},
      {"tool.audio.bleep", with("times", core::ParamValue::of_time_list({1, 2, 3})), "Each bleep needs a start and an end."},
      {"tool.audio.visualize", with("visual", core::ParamValue::of_choice("image")), "Image visual requires an image file"},
  };
  for (const Case& c : cases) {
    const auto result = run(*engine_, c.tool, wav, c.params);
    ASSERT_FALSE(result.has_value()) << c.detail;
    EXPECT_EQ(result.error().detail, c.detail);
    EXPECT_EQ(result.error().kind, core::ErrorKind::InvalidOptions);
  }
  // 102 times make 51 pairs, one over the limit. They run up to 20.2 s, far past the 4 s source,
  // so the test also fixes that the count is reported ahead of anything about the times.
  std::vector<double> many(102);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = 0.2 * static_cast<double>(i);
  const auto fifty_one = run(*engine_, "tool.audio.bleep", wav, with("times", core::ParamValue::of_time_list(many)));
  ASSERT_FALSE(fifty_one.has_value());
  EXPECT_EQ(fifty_one.error().detail, "At most 50 bleeps per file.");

  // An empty list re-encodes the audio unchanged.
  std::unique_ptr<Job> kept;
  // The job is kept because the note is written to its context, not to the result.
  const auto empty = run(*engine_, "tool.audio.bleep", wav, with("times", core::ParamValue::of_time_list({})), &kept);
  ASSERT_TRUE(empty.has_value()) << core::error_text(empty.error());
  ASSERT_EQ(kept->context.job_notes.size(), 1U);
  EXPECT_EQ(kept->context.job_notes[0].message, "Bleeped 0 passages (0.00 s in total)");
  // The callback leaves the staged file alone, so this checks that the validators accept what the
  // engine wrote.
  EXPECT_TRUE(validate_after(*empty, [](const std::filesystem::path&) {}).has_value());
  // Compared after all runs, refused and successful, so a write to the source by any of them shows
  // here.
  EXPECT_EQ(bytes_of(wav), before);
}

TEST_F(AudioEditEngine, BleepNeedsFreeSpace) {
  const auto wav = make("a.wav", "-f lavfi -i sine=duration=2 -ac 2");
  MediaEngineState state = engine_->state();
  // A fixed answer of 1000 bytes makes the refusal independent of the disk the test runs on.
  state.free_space = [](const std::filesystem::path&) -> core::Result<std::uint64_t> { return 1000; };
  const FfmpegMediaEngine small(state);
  const auto refused = run(small, "tool.audio.bleep", wav, with("times", core::ParamValue::of_time_list({0.5, 1})));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, core::ErrorKind::LimitsExceeded);
  // Of the 513.01 MB, 512 is the reserve; the remaining 1.01 covers the decoded audio and the
  // estimated output of this 2 s source.
  EXPECT_EQ(refused.error().detail, "Not enough free space to bleep this audio: it needs 513.01 MB, 1000 bytes is available.");
  EXPECT_FALSE(hidden_leftovers());
}

TEST_F(AudioEditEngine, VisualizeRefusesAnH264Fallback) {
  const auto wav = make("a.wav", "-f lavfi -i sine=duration=2");
  MediaEngineState state = engine_->state();
  const EncoderProfile* mpeg4 = find_encoder_row("mpeg4");
  ASSERT_NE(mpeg4, nullptr);
  // Puts the MPEG-4 encoder in the H.264 slot, the state of a computer where the engine had to
  // fall back. The tool must refuse instead of writing a video in another codec.
  state.choices.set_h264(*mpeg4);
  const FfmpegMediaEngine fallback(state);
  const auto refused = run(fallback, "tool.audio.visualize", wav, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, core::ErrorKind::UnsupportedConversion);
  EXPECT_EQ(refused.error().detail, "Your FFmpeg can't encode H.264 on this computer.");
  EXPECT_FALSE(hidden_leftovers());

  // A run that cannot finish within the output bound leaves no picture behind.
  const auto bg = make("bg.png", "-f lavfi -i color=c=red:s=64x48 -frames:v 1");
  // Built by hand instead of through run(), because the output bound in the job's context has to
  // be lowered before the engine starts.
  auto j = job("tool.audio.visualize", {wav});
  j->plan.params.emplace("visual", core::ParamValue::of_choice("image"));
  j->plan.params.emplace("image", core::ParamValue::of_file_ref(bg));
  j->context.engine_limits.max_output_bytes = 20000;
  auto output = engine_->engine_run(j->plan, j->context);
  // The bound may stop the encode or be noticed in validation, and either is accepted. Validation
  // needs an output to work on; without one the placeholder result is a success, and the next
  // check passes on the missing output alone.
  const auto validated = output ? validate_after(*output, [](const std::filesystem::path&) {}) : core::Result<void>();
  EXPECT_TRUE(!output.has_value() || !validated.has_value());
  // Assigning an error destroys a held output, so whatever it owns is released before the
  // directory is listed.
  output = std::unexpected(core::Error{});
  EXPECT_FALSE(hidden_leftovers());
}

TEST_F(AudioEditEngine, ValidatorsRefuseChangedOutputs) {
  QV_SKIP_UNLESS_FREE_SPACE(dir_.path(), kBleepSpace);
  const auto flac = make("s.flac", "-f lavfi -i sine=duration=4:sample_rate=48000 -ac 2");
  // At 48000 Hz the replacements hold 96000 frames here, 67200 in the shorter one and 72000 in the
  // mono one. The trim from 1.5 s to 3 s expects 72000, so the mono file has the right count and
  // can be refused for its channels alone.
  const auto longer = make("longer.flac", "-f lavfi -i sine=duration=2:sample_rate=48000 -ac 2");
  const auto shorter = make("shorter.flac", "-f lavfi -i sine=duration=1.4:sample_rate=48000 -ac 2");
  const auto mono = make("mono.flac", "-f lavfi -i sine=duration=1.5:sample_rate=48000 -ac 1");
  const auto other_rate = make("rate.flac", "-f lavfi -i sine=duration=1.5:sample_rate=44100 -ac 2");
  const std::string before = bytes_of(flac);
  {
    auto trimmed = run(*engine_, "tool.audio.trim", flac, with("range", core::ParamValue::of_time_range({1.5, 3})));
    ASSERT_TRUE(trimmed.has_value()) << core::error_text(trimmed.error());
    // Checked before any replacement, while the staged file is still the engine's own.
    EXPECT_TRUE(validate_after(*trimmed, [](const std::filesystem::path&) {}).has_value());
    // Overwrites the staged output with another file and validates again. The staged file exists
    // by then, so copy_file would fail without overwrite_existing.
    const auto replace_with = [&](const std::filesystem::path& other) {
      return validate_after(*trimmed, [&](const std::filesystem::path& staged) {
        std::filesystem::copy_file(other, staged, std::filesystem::copy_options::overwrite_existing);
      });
    };
    const auto too_short = replace_with(shorter);
    ASSERT_FALSE(too_short.has_value());
    EXPECT_EQ(too_short.error().detail, "Trimmed audio sample count 67200 differs from 72000");
    // One frame more than expected already stops the counting decode.
    const auto too_long = replace_with(longer);
    ASSERT_FALSE(too_long.has_value());
    // The kind tells this apart from the count mismatch above: the decode is cut off, so there is
    // no final count to report.
    EXPECT_EQ(too_long.error().kind, core::ErrorKind::LimitsExceeded);
    const auto one_channel = replace_with(mono);
    ASSERT_FALSE(one_channel.has_value());
    EXPECT_EQ(one_channel.error().detail, "Lossless trim changed the sample rate, channels or sample representation");
  }
  {
    auto bleeped = run(*engine_, "tool.audio.bleep", flac, with("times", core::ParamValue::of_time_list({1, 2})));
    ASSERT_TRUE(bleeped.has_value()) << core::error_text(bleeped.error());
    // The 44100 Hz file differs in rate and in length, 66150 frames against 192000. The expected
    // text shows that the format is compared before the count.
    const auto changed = validate_after(*bleeped, [&](const std::filesystem::path& staged) {
      std::filesystem::copy_file(other_rate, staged, std::filesystem::copy_options::overwrite_existing);
    });
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().detail, "Bleep changed the sample rate, channel layout or sample representation");
    // This file has the source's rate and channels, so its 67200 frames against 192000 are what
    // the validator has left to refuse.
    const auto fewer = validate_after(*bleeped, [&](const std::filesystem::path& staged) {
      std::filesystem::copy_file(shorter, staged, std::filesystem::copy_options::overwrite_existing);
    });
    ASSERT_FALSE(fewer.has_value());
    EXPECT_EQ(fewer.error().detail, "Bleep output sample count differs from the source");
  }
  EXPECT_EQ(bytes_of(flac), before);
}

}  // namespace
}  // namespace quorvanta::engines::media
