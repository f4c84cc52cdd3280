// The pure steps of the audio tools: bitrates, sample rates, filters, the
// stream facts of a decode banner and the number reader.
#include <gtest/gtest.h>

#include <cmath>

#include "engines/media/audio_tools.h"
#include "engines/media/loudness.h"
#include "engines/media/media_engine.h"

namespace quorvanta::engines::media {
namespace {

TEST(AudioTools, CompressBitrate) {
  struct Case {
    std::uint64_t duration_us;
    bool m4a;
    double target;
    std::optional<std::uint64_t> expected;
  };
  // Target whose raw bitrate is exactly 31999 or 32000 over 60 s.
  const double at_31999 = (31999.0 * 60000000.0 / 8000000.0 + 1024) / 0.95;
  // The extra byte adds about 0.13 bit/s. It keeps floating-point error from landing just under
  // 32000, and the result still truncates to 32000.
  const double at_32000 = (32000.0 * 60000000.0 / 8000000.0 + 1024) / 0.95 + 1;
  // M4A takes the computed rate as it is, while MP3 drops to a standard step, 126530 to 112000.
  // The ceilings are 256000 and 320000. A rate under 32000, a target eaten up by the 1024 bytes, a
  // zero duration and an infinite target all give no bitrate.
  const Case cases[] = {
      {60000000, true, 1000000, 126530},
      {60000000, false, 1000000, 112000},
      {60000000, true, 1e9, 256000},
      {60000000, false, 1e9, 320000},
      {60000000, true, at_31999, std::nullopt},
      {60000000, true, at_32000, 32000},
      {60000000, true, 1024, std::nullopt},
      {0, true, 1000000, std::nullopt},
      {60000000, true, INFINITY, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compress_audio_bitrate(c.duration_us, c.m4a, c.target), c.expected) << c.target << " " << c.m4a;
  }
}

// M4A rates go down to the nearest listed one, so 47999 becomes 44100 and not 48000. A rate below
// the list is the exception: 6000 is raised to the lowest entry, 7350. MP3 rates pass through.
TEST(AudioTools, SnapM4aSampleRate) {
  EXPECT_EQ(snap_m4a_sample_rate("m4a", 47999), 44100U);
  EXPECT_EQ(snap_m4a_sample_rate("m4a", 48000), 48000U);
  EXPECT_EQ(snap_m4a_sample_rate("m4a", 192000), 96000U);
  EXPECT_EQ(snap_m4a_sample_rate("m4a", 6000), 7350U);
  EXPECT_EQ(snap_m4a_sample_rate("mp3", 47999), 47999U);
}

TEST(AudioTools, OutputFormatAndInputProfile) {
  // With the flag set, the lossless inputs WAV and FLAC turn into M4A while MP3 stays MP3. Without
  // it WAV keeps its format.
  EXPECT_EQ(audio_tool_output_format("wav", true), "m4a");
  EXPECT_EQ(audio_tool_output_format("flac", true), "m4a");
  EXPECT_EQ(audio_tool_output_format("mp3", true), "mp3");
  EXPECT_EQ(audio_tool_output_format("wav", false), "wav");
  for (const char* id : {"mp3", "m4a", "wav", "flac"}) {
    auto profile = audio_tool_input_profile(id, "/a/b");
    ASSERT_TRUE(profile) << id;
    EXPECT_EQ((*profile)->id, id);
  }
  // The empty id is refused with the same error as a known but unsupported format, so callers have
  // one case to handle.
  for (const char* id : {"ogg", "opus", "aiff", "wma", ""}) {
    auto profile = audio_tool_input_profile(id, "/a/b");
    ASSERT_FALSE(profile) << id;
    EXPECT_EQ(profile.error().kind, core::ErrorKind::UnsupportedInput);
    EXPECT_EQ(profile.error().detail, "Expected MP3, M4A, WAV or FLAC audio");
  }
}

TEST(AudioTools, ChannelMixFilter) {
  // Mixing down to mono divides the gains by their sum here: 1 and 1 become 0.5 each, 1 and 2
  // become a third and two thirds. This keeps two full-scale channels from adding up past full
  // scale.
  EXPECT_EQ(build_channel_mix_filter(false, true, 1, 1), "pan=mono|c0=0.5*c0+0.5*c1");
  // A mono source is first copied to two channels, because c1 would not exist otherwise. The gains
  // then apply as given, without being divided.
  EXPECT_EQ(build_channel_mix_filter(true, false, 0.5, 2), "pan=stereo|c0=c0|c1=c0,pan=stereo|c0=0.5*c0|c1=2*c1");
  // With both gains at 0 there is no sum to divide by. The weights must stay 0 and not turn into
  // NaN.
  EXPECT_EQ(build_channel_mix_filter(false, true, 0, 0), "pan=mono|c0=0*c0+0*c1");
  EXPECT_EQ(build_channel_mix_filter(false, true, 1, 2), "pan=mono|c0=0.3333333333333333*c0+0.6666666666666666*c1");
}

TEST(AudioTools, ParamReaders) {
  core::ParamMap params;
  params.emplace("left_gain", core::ParamValue::of_int(2));
  params.emplace("right_gain", core::ParamValue::of_float(0.25));
  params.emplace("channels", core::ParamValue::of_choice("mono"));
  // An integer parameter is read as a floating-point number too. A parameter of another type gives
  // nullopt, just as a missing one does, so a caller cannot tell the two apart.
  EXPECT_EQ(read_float_param(params, "left_gain"), 2.0);
  EXPECT_EQ(read_float_param(params, "right_gain"), 0.25);
  EXPECT_EQ(read_float_param(params, "channels"), std::nullopt);
  EXPECT_EQ(read_float_param(params, "missing"), std::nullopt);
  EXPECT_EQ(read_channels_choice(params), "mono");
  EXPECT_EQ(expected_mix_channels(params), 1U);
  // With no choice given the mix is expected to be stereo, although the choice itself reads as an
  // empty string.
  EXPECT_EQ(expected_mix_channels({}), 2U);
  EXPECT_EQ(read_channels_choice({}), "");
}

TEST(AudioTools, ParseNumberAfter) {
  const std::string_view marker = "silence_start: ";
  EXPECT_EQ(parse_number_after("x silence_start: 1.5 y", marker), 1.5);
  EXPECT_EQ(parse_number_after("silence_start:    7", marker), 7.0);
  // Negative values are refused, but "-0" is a valid zero and must return a value. The check
  // compares with 0.0, which holds for either sign of zero.
  EXPECT_EQ(parse_number_after("silence_start: -0.0123", marker), std::nullopt);
  const auto zero = parse_number_after("silence_start: -0", marker);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, 0.0);
  EXPECT_EQ(parse_number_after("silence_start: ", marker), std::nullopt);
  EXPECT_EQ(parse_number_after("silence_start: abc", marker), std::nullopt);
  // "inf" is text that number parsers commonly accept, so it needs its own refusal.
  EXPECT_EQ(parse_number_after("silence_start: inf", marker), std::nullopt);
  EXPECT_EQ(parse_number_after("nothing here", marker), std::nullopt);
}

// Wraps one audio line in a decode banner. The "\r\n" makes the reader cope with a carriage return
// at the line's end, and the mapping section repeats "Stream #0:0" in a line that describes no
// stream.
std::string banner_with(const std::string& audio_line) {
  return "Input #0, wav, from 'a.wav':\n"
         "  Duration: 00:00:10.00, bitrate: 1411 kb/s\n" +
         audio_line + "\r\n" +
         "Stream mapping:\n"
         "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> pcm_s16le (native))\n";
}

TEST(AudioTools, StreamFacts) {
  auto stereo = read_audio_stream_facts(
      "/a.wav", banner_with("  Stream #0:0: Audio: aac (LC), 44100 Hz, stereo, fltp, 128 kb/s"), 100);
  ASSERT_TRUE(stereo) << stereo.error().detail;
  EXPECT_EQ(stereo->sample_rate, 44100U);
  EXPECT_EQ(stereo->channels, 2U);
  EXPECT_EQ(stereo->layout, "stereo");
  // The codec is the bare name, without the profile that follows it in brackets.
  EXPECT_EQ(stereo->codec, "aac");

  auto side = read_audio_stream_facts(
      "/a.wav", banner_with("  Stream #0:0: Audio: pcm_s16le, 48000 Hz, 5.1(side), s16, 4608 kb/s"), 100);
  ASSERT_TRUE(side) << side.error().detail;
  // The layout keeps its "(side)" suffix while the channel count is worked out from it, 5 + 1 = 6.
  EXPECT_EQ(side->layout, "5.1(side)");
  EXPECT_EQ(side->channels, 6U);

  auto six = read_audio_stream_facts(
      "/a.wav", banner_with("  Stream #0:0: Audio: pcm_s16le, 48000 Hz, 6 channels, s16, 4608 kb/s"), 100);
  ASSERT_TRUE(six) << six.error().detail;
  EXPECT_EQ(six->channels, 6U);
  // A line that says "6 channels" gives a number but names no speaker layout, so the layout stays
  // empty rather than being guessed.
  EXPECT_EQ(six->layout, std::nullopt);

  auto zero = read_audio_stream_facts("/a.wav", banner_with("  Stream #0:0: Audio: pcm_s16le, 0 Hz, mono, s16"), 100);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().detail, "Missing or unsupported audio sample rate");

  // The input has no audio line here, and the one that looks right belongs to the output section.
  // Reading it would report what FFmpeg writes instead of what the source holds.
  const std::string after_output =
      "Input #0, wav, from 'a.wav':\n  Duration: 00:00:10.00, bitrate: 1411 kb/s\n"
      "Output #0, null, to 'pipe:':\n  Stream #0:0: Audio: pcm_s16le, 44100 Hz, stereo, s16, 1411 kb/s\n";
  auto late = read_audio_stream_facts("/a.wav", after_output, 100);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, core::ErrorKind::DecodeFailed);
}

}  // namespace
}  // namespace quorvanta::engines::media

namespace quorvanta::engines::media {
namespace {

TEST(AudioLoudness, TargetFilter) {
  core::ParamMap params;
  // Each target has its own default, so setting one leaves the others alone. Whole numbers print
  // without a decimal point, while 7.5 and -2.25 keep their fractions.
  EXPECT_EQ(loudness_target_filter(params), "loudnorm=I=-16:LRA=11:TP=-1");
  params.emplace("integrated_loudness", core::ParamValue::of_int(-14));
  EXPECT_EQ(loudness_target_filter(params), "loudnorm=I=-14:LRA=11:TP=-1");
  params.emplace("loudness_range", core::ParamValue::of_float(7.5));
  params.emplace("peak_ceiling", core::ParamValue::of_float(-2.25));
  EXPECT_EQ(loudness_target_filter(params), "loudnorm=I=-14:LRA=7.5:TP=-2.25");
}

// The arguments are raw JSON, quotes included. That lets a case pass a number in place of a
// string, which is one of the inputs to be refused.
std::string report(const std::string& input_i, const std::string& input_tp = "\"2.5\"") {
  return "{\n\t\"input_i\" : " + input_i + ",\n\t\"input_tp\" : " + input_tp +
         ",\n\t\"input_lra\" : \"3.10\",\n\t\"input_thresh\" : \"-30.01\",\n\t\"target_offset\" : \"0.25\"\n}";
}

TEST(AudioLoudness, ReportSpans) {
  // The log line carries a brace pair of its own, so the parser cannot simply take everything from
  // the first "{" on.
  const std::string prefix = "[Parsed_loudnorm_0 @ 0x55] {not json} here\n";
  auto parsed = parse_loudnorm_report("/a.wav", prefix + report("\"-5\""));
  ASSERT_TRUE(parsed) << parsed.error().detail;
  EXPECT_EQ(parsed->integrated, -5.0);
  EXPECT_EQ(parsed->true_peak, 2.5);
  EXPECT_EQ(parsed->range, 3.1);
  EXPECT_EQ(parsed->threshold, -30.01);
  EXPECT_EQ(parsed->target_offset, 0.25);

  // Every kind of failure shares one message. Besides wrong values, the list covers a closing
  // brace before the opening one, an opening brace that is never closed, and a span of 4098 bytes.
  const std::string refused[] = {
      report("-5"),                       // a JSON number, not a string
      report("\"-inf\""),                 // silent audio
      report("\"11\""),                   // outside its bounds
      report("\"-5\"", "\"31\""),
      "no report at all",
      "} before {",
      "{" + std::string(4096, ' ') + "}",  // span over 4096 bytes
      "[\"input_i\"]{",
  };
  for (const std::string& text : refused) {
    auto result = parse_loudnorm_report("/a.wav", text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().kind, core::ErrorKind::DecodeFailed);
    EXPECT_EQ(result.error().detail,
              "Cannot parse bounded loudnorm measurement JSON (silent audio may have no measurable loudness)");
  }
  // The counterpart to the oversized span: 3800 spaces and the 120-byte report make 3920 bytes,
  // which is under 4096 and must parse. substr(1) drops the report's own opening brace.
  EXPECT_TRUE(parse_loudnorm_report("/a.wav", "{" + std::string(3800, ' ') + report("\"-5\"").substr(1)));
}

TEST(AudioLoudness, AudioToolIds) {
  for (const char* id : {"tool.audio.trim", "tool.audio.bleep", "tool.audio.compress", "tool.audio.visualize",
                         "tool.audio.mix_channels", "tool.audio.normalize_loudness"}) {
    EXPECT_TRUE(is_audio_tool_id(id)) << id;
  }
  // The match is on the whole id and is case sensitive, so neither a longer name nor a capital
  // letter gets through.
  for (const char* id : {"tool.audio.compressx", "tool.audio.Compress", "tool.video.compress", "convert.wav.mp3"}) {
    EXPECT_FALSE(is_audio_tool_id(id)) << id;
  }
}

}  // namespace
}  // namespace quorvanta::engines::media
