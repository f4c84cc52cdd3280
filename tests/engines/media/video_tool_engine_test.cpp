// The video tools through the media engine's interface: the clip order the
// parameter check keeps the command line from sending, the refused H.264
// fallback, the bounds the command line cannot lower, and the validators
// refusing staged outputs changed after FFmpeg wrote them, with nothing left
// behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "engines/media/encoder_choice.h"
#include "tests/support/shell.h"
#include "engines/media/video_tools.h"
#include "tests/engines/media/real_engine_fixture.h"

namespace quorvanta::engines::media {
namespace {

// Reads in binary mode, so a before-and-after comparison of a source covers its exact bytes. A
// path that can't be opened gives an empty string, not an error.
std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds two helpers to the real-engine fixture: one builds test clips with FFmpeg, the other swaps
// a staged output for a different file just before its validator runs.
class VideoToolEngine : public RealMediaEngine {
 protected:
  // The picture is a 25 fps test pattern and the optional sound a sine tone of the same length in
  // AAC. With -g 50, keyframes are at most 50 frames, or 2 s, apart, which the split tests rely
  // on. std::to_string writes six decimals, so 1.6 reaches FFmpeg as 1.600000.
  std::filesystem::path clip(const std::string& name, const std::string& size, double seconds, bool audio = true) {
    const std::string d = std::to_string(seconds);
    return make(name, "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + d +
                          (audio ? " -f lavfi -i sine=duration=" + d + " -c:a aac" : "") + " -c:v libx264 -g 50");
  }

  // The result is the validator's verdict on the other file, judged by the expectations recorded
  // for the output. The staged file already exists, so copy_file would fail without
  // overwrite_existing. The staged path stays in place, so one output can be swapped several
  // times.
  core::Result<void> replaced_by(const core::EngineOutput& output, const std::filesystem::path& other) {
    return validate_after(output, [&](const std::filesystem::path& staged) {
      std::filesystem::copy_file(other, staged, std::filesystem::copy_options::overwrite_existing);
    });
  }
};

TEST_F(VideoToolEngine, InvalidClipOrderAndH264Fallback) {
  const auto a = clip("a.mp4", "160x120", 1);
  const auto b = clip("b.mp4", "160x120", 1);
  auto j = job("tool.video.join", {a, b});
  // Two clips can't be ordered by both 0 and 2, whichever number counting starts from, so this
  // list is no permutation of the inputs.
  j->plan.params.emplace("order", core::ParamValue::of_order({0, 2}));
  const auto order = engine_->engine_run(j->plan, j->context);
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error().kind, core::ErrorKind::InvalidOptions);
  EXPECT_EQ(order.error().detail, "Invalid clip order");

  // The changed encoder choice goes into a copy of the state, from which a second engine is built.
  // That engine has a working FFmpeg but mpeg4 in the place of its H.264 encoder, and must refuse
  // instead of quietly writing another codec.
  MediaEngineState state = engine_->state();
  state.choices.set_h264(*find_encoder_row("mpeg4"));
  const FfmpegMediaEngine fallback(state);
  auto t = job("tool.video.trim", {a});
  // The range lies inside the 1 s clip, so the encoder is the one reason left for a refusal.
  t->plan.params.emplace("range", core::ParamValue::of_time_range({0.2, 0.6}));
  const auto trim = fallback.engine_run(t->plan, t->context);
  ASSERT_FALSE(trim.has_value());
  EXPECT_EQ(trim.error().kind, core::ErrorKind::UnsupportedConversion);
  EXPECT_EQ(trim.error().detail, "Your FFmpeg can't encode H.264 on this computer.");
  EXPECT_FALSE(leftovers());
}

TEST_F(VideoToolEngine, ValidatorsRefuseChangedOutputs) {
  // The clips are sized so that each replacement below breaks one expectation. The join lasts 3 +
  // 2 = 5 s, which "wrong size.mp4" matches while its frame does not; the trim lasts 1.5 s, which
  // "longer.mp4" overshoots by 0.1 s at the right frame size.
  const auto source = clip("talk.mp4", "320x240", 3);
  const auto small = clip("small.mp4", "160x120", 2, false);
  const auto longer = clip("longer.mp4", "320x240", 1.6);
  const auto smaller = clip("wrong size.mp4", "160x120", 5);
  const std::string before = bytes_of(source);
  {
    // Each block first validates the untouched output, which proves that the later refusal comes
    // from the swap. The source is the replacement here because its picture and length fit and its
    // sound does not.
    auto j = job("tool.video.remove_audio", {source});
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto still_sounding = replaced_by(*output, source);
    ASSERT_FALSE(still_sounding.has_value());
    EXPECT_EQ(still_sounding.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_EQ(still_sounding.error().detail, "Output still contains audio");
  }
  {
    // The second clip is smaller and silent, so the join also has to cope with inputs that differ
    // in frame size and in having sound.
    auto j = job("tool.video.join", {source, small});
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto wrong = replaced_by(*output, smaller);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().detail, "Unexpected output display size");
  }
  {
    auto j = job("tool.video.trim", {source});
    // From 1 to 2.5 s is 1500000 us. The replacement has 40 frames at 25 fps, which is 1600000 us,
    // and the 100000 us between them is more than the check tolerates.
    j->plan.params.emplace("range", core::ParamValue::of_time_range({1, 2.5}));
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto too_long = replaced_by(*output, longer);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_TRUE(too_long.error().detail.starts_with("Video duration 1600000 us differs from expected 1500000 us"))
        << too_long.error().detail;
  }
  {
    // Matroska with AAC keeps the priming; a trim passes, and the same trim
    // whose sound was cut 200 ms short is refused.
    const auto mkv = make("talk.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
                                      "sine=duration=3:sample_rate=44100 -c:v libx264 -c:a aac");
    // The picture keeps the expected 1.5 s, so the duration check on the video has nothing to
    // refuse and the end of the sound decides.
    const auto cut = make("cut.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1.5 -f lavfi -i "
                                     "sine=duration=1.3:sample_rate=44100 -c:v libx264 -c:a aac");
    auto j = job("tool.video.trim", {mkv});
    j->plan.params.emplace("range", core::ParamValue::of_time_range({1, 2.5}));
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto short_sound = replaced_by(*output, cut);
    ASSERT_FALSE(short_sound.has_value());
    EXPECT_TRUE(short_sound.error().detail.starts_with("Audio end ")) << short_sound.error().detail;
    // The message names the user's file, never the hidden staged one.
    EXPECT_EQ(short_sound.error().path, mkv);
    EXPECT_EQ(core::error_text(short_sound.error()).find(".quorvanta-"), std::string::npos);
  }
  // Each output went out of scope with its block, so a staged file that outlived its owner would
  // show up here.
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(bytes_of(source), before);
}

// Overwrites the middle third of the packets of one kind ("audio" or
// "video") with 0xFF bytes, where ffprobe places them.
void spoil_packets(const std::filesystem::path& path, const std::string& kind) {
  // With p=0 the csv writer leaves out the section name, so a line reads like "video,1234,48":
  // type, size, position. The parsing below depends on that order, and text after a third comma is
  // ignored.
  const auto listing = quorvanta::testing::shell("ffprobe -v error -show_entries packet=codec_type,size,pos -of csv=p=0 " +
                                                 quorvanta::testing::quoted(path));
  // ASSERT macros need a function that returns void, and a failure returns from this helper alone:
  // the calling test carries on.
  ASSERT_TRUE(listing.has_value());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> packets;
  std::istringstream lines(*listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string type, size, pos;
    std::getline(fields, type, ',');
    std::getline(fields, size, ',');
    std::getline(fields, pos, ',');
    // The numbers are converted for the wanted kind alone. std::stoull throws on text such as N/A,
    // so those packets need a real position and size.
    if (type == kind) packets.emplace_back(std::stoull(pos), std::stoull(size));
  }
  // Six packets are the least for which the middle third holds two: 6 / 3 = 2 up to, but not
  // including, 12 / 3 = 4.
  ASSERT_GE(packets.size(), 6U) << kind;
  // Opening for both reading and writing keeps the existing content; opening for writing alone
  // would empty the file first.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  // With 15 packets this spoils numbers 5 to 9. The first third stays intact, so decoding can
  // start, and each packet keeps its length, so the container's own tables still fit the file and
  // the damage shows when the packets are decoded.
  for (std::size_t i = packets.size() / 3; i < 2 * packets.size() / 3; ++i) {
    file.seekp(static_cast<std::streamoff>(packets[i].first));
    const std::string junk(packets[i].second, '\xff');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // A failed seek or write leaves its mark on the stream, so one check after the loop covers every
  // packet.
  ASSERT_TRUE(file.good());
}

// Whichever run reads a stream, every stream of an output is decoded
// before it is published: spoiled sound or picture is refused.
TEST_F(VideoToolEngine, ValidatorDecodesEveryStream) {
  const auto pristine = clip("pristine.mp4", "128x96", 0.6);
  // The job is not run: it supplies the deadline, limits and cancellation for a check that is
  // built by hand and applied straight to files.
  const auto j = job("tool.video.join", {pristine});
  const VideoOutputCheck check{
      media_input_new(ffmpeg_, media_deadline_of(j->context), media_limits_of(j->context)),
      find_video_format_profile("mp4"), j->context.cancel, j->context.engine_limits.max_output_bytes, {}};
  VideoToolExpectations expected;
  // The clip lasts 0.6 s, and 3 percent of 600000 us is 18000 us.
  expected.expected_duration_us = 600000;
  expected.tolerance_percent = 3;
  // The intact clip has to pass first; otherwise the refusals below could come from wrong
  // expectations and not from the spoiled packets.
  ASSERT_TRUE(verify_video_tool_output(check, expected, pristine).has_value());
  // One kind is spoiled at a time, each in a fresh copy, so a refusal can be tied to that stream
  // while the other is still intact.
  for (const std::string kind : {"audio", "video"}) {
    const auto spoiled = dir_ / (kind + ".mp4");
    std::filesystem::copy_file(pristine, spoiled);
    spoil_packets(spoiled, kind);
    const auto refused = verify_video_tool_output(check, expected, spoiled);
    ASSERT_FALSE(refused.has_value()) << kind;
    EXPECT_EQ(refused.error().kind, core::ErrorKind::ValidationFailed) << kind;
  }
}

TEST_F(VideoToolEngine, SplitRefusesAClipWithoutKeyframes) {
  // The file itself does have keyframes, at least one every 25 frames. What lacks them is the clip
  // record filled in by hand below.
  const auto source = make("clip.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx264 -g 25");
  const std::string before = bytes_of(source);
  // The keyframes come from the decode that measured the clip: a clip whose
  // measuring decode listed none is refused before any part is written.
  auto j = job("tool.video.split", {source});
  const auto& ffmpeg = engine_->state().ffmpeg;
  ASSERT_TRUE(ffmpeg.has_value());
  MediaInput input = media_input_new(ffmpeg->command.program, media_deadline_of(j->context), media_limits_of(j->context));
  // The record gets a path, profile, duration and frame rate, but nothing about keyframes, and so
  // stands for a measuring decode that found none. It goes straight to run_video_split because
  // engine_run takes a plan and leaves no room for such a record.
  VideoClip clip;
  clip.path = source;
  clip.profile = *lookup_container_profile("mp4", source);
  clip.duration_us = 3000000;
  clip.frame_rate = 25;
  const auto unlisted = run_video_split(clip, j->plan, input, j->context);
  ASSERT_FALSE(unlisted.has_value());
  EXPECT_EQ(unlisted.error().kind, core::ErrorKind::DecodeFailed);
  EXPECT_EQ(unlisted.error().detail, "Video has no decodable keyframes");
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(bytes_of(source), before);
}

TEST_F(VideoToolEngine, SplitPartValidators) {
  // Keyframes at most 2 s apart in a 3 s clip allow a cut at 2 s, which gives one part of about 2
  // s and another of about 1 s.
  const auto source = clip("talk.mkv", "160x120", 3);
  const std::string before = bytes_of(source);
  {
    auto j = job("tool.video.split", {source});
    j->plan.params.emplace("segment_seconds", core::ParamValue::of_float(2));
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    // This is a reference into output, which must stay alive while the entries and their
    // validators are used.
    auto& staged = std::get<core::StagedFilesOutput>(*output).outputs;
    ASSERT_EQ(staged.entries.size(), 2U);
    EXPECT_EQ(staged.entries[0].path, "part 1.mkv");
    EXPECT_EQ(staged.entries[1].path, "part 2.mkv");
    // Entries hold names relative to the staging root, so the root is put in front. std::get
    // throws if an entry carries another kind of validator.
    const auto validate = [&](std::size_t i) {
      const auto& custom = std::get<core::CustomValidator>(staged.entries[i].validator);
      return custom.validator->validate(-1, staged.root() / staged.entries[i].path, core::IntakeLimits{}, {});
    };
    // The parts are validated in order and intact first, so both have been measured before part 2
    // is swapped. With the 8 s clip in its place the sum is about 2 + 8 = 10 s against a source of
    // 3 s.
    EXPECT_TRUE(validate(0).has_value());
    EXPECT_TRUE(validate(1).has_value());
    // Each part is decoded once, by its validator; the last one measured
    // holds the parts' sum to the source's duration.
    const auto longer = clip("longer.mkv", "160x120", 8);
    std::filesystem::copy_file(longer, staged.root() / "part 2.mkv", std::filesystem::copy_options::overwrite_existing);
    const auto too_long = validate(1);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_TRUE(too_long.error().detail.starts_with("Video duration ")) << too_long.error().detail;
    // The error names the user's source, not the staged part.
    EXPECT_EQ(too_long.error().path, source);
    // The temporary stream closes at the end of this statement, so the 4096 bytes are on disk
    // before the validator opens the file. They form no readable container, which must end as a
    // failed validation too.
    std::ofstream(staged.root() / "part 2.mkv", std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    const auto broken = validate(1);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, core::ErrorKind::ValidationFailed);
  }
  {
    // The segment muxer expands "%d" in its output name: a folder named
    // with '%' must still receive the parts.
    const std::filesystem::path percent = dir_ / "50%d done";
    std::filesystem::create_directory(percent);
    // No times or segment length are given, so the split falls back to one cut at half the
    // duration, 1.5 s here, and two parts are expected.
    auto j = job("tool.video.split", {source});
    j->plan.destination = percent;
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    const auto& staged = std::get<core::StagedFilesOutput>(*output).outputs;
    // The staging folder sits directly in the destination, with the percent sign still literal in
    // its path.
    EXPECT_EQ(staged.root().parent_path(), percent);
    EXPECT_EQ(staged.entries.size(), 2U);
  }
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(bytes_of(source), before);
}

TEST_F(VideoToolEngine, CropValidatorRefusesSizeAndRotation) {
  // The crop below is 100 x 100. "other.mp4" has the wrong size, "square.mp4" the right one, and
  // "turned.mp4" is the same square copied without re-encoding plus a rotation tag. A square keeps
  // its size when turned by 90 degrees, so orientation is all that sets the last two apart.
  const auto source = clip("talk.mp4", "320x240", 2);
  const auto other_size = clip("other.mp4", "160x120", 2);
  const auto square = clip("square.mp4", "100x100", 2);
  const auto turned = make("turned.mp4", "-i '" + square.string() + "' -c copy -metadata:s:v:0 rotate=90");
  const std::string before = bytes_of(source);
  // The edges are already even, so rounding leaves the rectangle as it is. Each call runs the
  // engine again and gives the block its own staged output.
  const auto crop = [&] {
    auto j = job("tool.video.crop", {source});
    j->plan.params.emplace("rect", core::ParamValue::of_rect({10, 10, 100, 100}));
    return engine_->engine_run(j->plan, j->context);
  };
  {
    auto output = crop();
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto wrong = replaced_by(*output, other_size);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_EQ(wrong.error().detail, "Unexpected cropped video size, orientation or codec");
  }
  {
    auto output = crop();
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    // The square passes because its size, orientation and codec fit. That ties the next refusal to
    // the rotation alone.
    EXPECT_TRUE(replaced_by(*output, square).has_value());
    const auto rotated = replaced_by(*output, turned);
    ASSERT_FALSE(rotated.has_value());
    EXPECT_EQ(rotated.error().detail, "Unexpected cropped video size, orientation or codec");
  }
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(bytes_of(source), before);
}

// Without a time argument the region carries no time range.
core::RedactRegion redaction_box(double x, double y, double w, double h, std::optional<core::ParamTimeRange> time = {}) {
  core::RedactRegion region;
  region.rect = {x, y, w, h};
  region.time_range = time;
  return region;
}

TEST_F(VideoToolEngine, RedactionRefusesBeforeEncoding) {
  const auto source = clip("talk.mp4", "320x240", 2);
  const std::string before = bytes_of(source);
  // Both regions have a valid box, so the style or the stroke is the one thing to refuse. The long
  // list holds 51 boxes, one more than allowed.
  core::RedactRegion styled = redaction_box(0, 0, 10, 10);
  styled.style = core::RedactStyle::Blur;
  core::RedactRegion stroke = redaction_box(0, 0, 10, 10);
  stroke.stroke = core::RedactStroke{{{1, 1}, {5, 5}}, 2};
  const std::vector<core::RedactRegion> many(51, redaction_box(0, 0, 10, 10));
  struct Case {
    // No value means that the parameter is left out of the plan, which is reported differently
    // from an empty list.
    std::optional<std::vector<core::RedactRegion>> regions;
    const char* detail;
  };
  // Touching an edge counts as outside: x = 320 is the first column past a frame 320 wide, the box
  // from -1 to 0 ends where the frame begins, and a range from 2 s starts where the 2 s clip ends.
  // In the last row the first box is good, so one bad box is enough to refuse the whole list.
  const Case cases[] = {
      {std::nullopt, "At least one redaction box is required"},
      {std::vector<core::RedactRegion>{}, "Use between 1 and 50 redaction boxes"},
      {many, "Use between 1 and 50 redaction boxes"},
      {std::vector{styled}, "per-region styles are for images"},
      {std::vector{stroke}, "Video redaction uses boxes only."},
      {std::vector{redaction_box(320, 0, 10, 10)}, "A redaction box is entirely outside the video frame"},
      {std::vector{redaction_box(0, 0, 10, 10, core::ParamTimeRange{2, 3})}, "A redaction time range is outside the video"},
      // Rounded to even bounds: 1 to 3 becomes 0 to 4, inside the frame.
      {std::vector{redaction_box(1, 1, 1, 1), redaction_box(-1, 0, 1, 10)}, "A redaction box is entirely outside the video frame"},
  };
  for (const Case& c : cases) {
    auto j = job("tool.video.redact", {source});
    if (c.regions) j->plan.params.emplace("regions", core::ParamValue::of_regions(*c.regions));
    const auto refused = engine_->engine_run(j->plan, j->context);
    ASSERT_FALSE(refused.has_value()) << c.detail;
    EXPECT_EQ(refused.error().kind, core::ErrorKind::InvalidOptions);
    EXPECT_EQ(refused.error().detail, c.detail);
  }
  for (const std::string& name : dir_.listing()) EXPECT_FALSE(name.starts_with(".quorvanta")) << name;
  EXPECT_EQ(bytes_of(source), before);
}

TEST_F(VideoToolEngine, RedactionValidatorRefusesTampering) {
  const auto source = clip("talk.mp4", "320x240", 2);
  const std::string before = bytes_of(source);
  // The source re-encoded without the box, and with its 31st frame dropped.
  const auto plain = make("plain.mp4", "-i '" + source.string() + "' -map 0:v -map 0:a -fps_mode passthrough -c:v libx264 -c:a copy");
  // The filter counts frames from 0, so n = 30 is the 31st, at 1.2 s. Passthrough keeps FFmpeg
  // from filling the gap with a repeated frame, and the comma is escaped because a bare one would
  // separate two filters.
  const auto dropped = make("dropped.mp4", "-i '" + source.string() +
                                               "' -map 0:v -map 0:a -vf 'select=not(eq(n\\,30))' -fps_mode passthrough "
                                               "-c:v libx264 -c:a copy");
  auto j = job("tool.video.redact", {source});
  // The box covers the middle second of the 2 s clip, so the output has frames with it and frames
  // without it.
  j->plan.params.emplace(
      "regions", core::ParamValue::of_regions({redaction_box(10, 10, 40, 40, core::ParamTimeRange{0.5, 1.5})}));
  j->plan.params.emplace("color", core::ParamValue::of_color({255, 16, 0}));
  {
    auto output = engine_->engine_run(j->plan, j->context);
    ASSERT_TRUE(output.has_value()) << core::error_text(output.error());
    EXPECT_TRUE(validate_after(*output, [](const std::filesystem::path&) {}).has_value());
    const auto unboxed = replaced_by(*output, plain);
    ASSERT_FALSE(unboxed.has_value());
    EXPECT_EQ(unboxed.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_TRUE(unboxed.error().detail.starts_with("Solid redaction color verification failed")) << unboxed.error().detail;
    // This file lacks the box as well, yet the error reported is the one about frame count and
    // timestamps, not the one about colour.
    const auto short_one = replaced_by(*output, dropped);
    ASSERT_FALSE(short_one.has_value());
    EXPECT_EQ(short_one.error().kind, core::ErrorKind::ValidationFailed);
    EXPECT_TRUE(short_one.error().detail.starts_with(
        "Encoded video frame count or presentation timestamps differ from the source"))
        << short_one.error().detail;
  }
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(bytes_of(source), before);
}

}  // namespace
}  // namespace quorvanta::engines::media
