// The pure pieces of trim, bleep and the waveform video: the range check and
// its texts, the silence search, the cut filters, the metadata export
// reader, the PCM rewriter, the staging header and the free-space texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "engines/media/audio_track.h"
#include "engines/media/audio_trim.h"
#include "engines/media/audio_visualize.h"
#include "engines/media/bleep.h"
#include "engines/media/trim_range.h"
#include "tests/engines/media/media_snapshot.h"

namespace quorvanta::engines::media {
namespace {

// Builds the parameters without checking them, so the cases can hand over reversed, negative and
// infinite ranges.
core::ParamMap range_params(double start, double end) {
  core::ParamMap params;
  params.emplace("range", core::ParamValue::of_time_range({start, end}));
  return params;
}

// The cases fix the order of the checks as well as their texts, since a range can break several
// rules and the first one decides what the user reads.
TEST(TrimRange, ChecksInOrder) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    core::ParamMap params;
    std::uint64_t duration_us;
    std::string_view label;
    double slack;
    std::string expected;  // an error detail, or "a-b" for the kept range
  };
  // A value of another kind under the right key must be treated like a missing range.
  core::ParamMap wrong_kind;
  wrong_kind.emplace("range", core::ParamValue::of_float(3));
  // With a slack of 0.04 on a 60 s video, an end of 60.03 is pulled back to 60, so {0, 60.03}
  // covers everything, while 60.05 lies past 60.04 and is refused. The same pull makes {1.5,
  // 60.02} come out as 1.5-60. The shortest range is 0.1 s or the slack, whichever is larger: 0.15
  // s is too short once the slack is 0.2. With no slack, an end of 10.05 on 10 s of audio is
  // already too late.
  const Case cases[] = {
      {{}, 60000000, "video", 0.04, "A trim range is required."},
      {wrong_kind, 60000000, "video", 0.04, "A trim range is required."},
      {range_params(5, 3), 60000000, "video", 0.04, "The trim range is invalid."},
      {range_params(-1, 3), 60000000, "video", 0.04, "The trim range is invalid."},
      {range_params(1, kInf), 60000000, "video", 0.04, "The trim range is invalid."},
      {range_params(0, 60.03), 60000000, "video", 0.04, "Nothing to trim: the range covers the whole video."},
      {range_params(0, 60.05), 60000000, "video", 0.04, "The end is after the end of the video (1:00.00)"},
      {range_params(10, 10.05), 60000000, "video", 0.04, "The range is too short (minimum 0.100 s)."},
      {range_params(10, 10.15), 60000000, "video", 0.2, "The range is too short (minimum 0.200 s)."},
      {range_params(9.9, 10.05), 10000000, "audio", 0.0, "The end is after the end of the audio (0:10.00)"},
      {range_params(1.5, 60.02), 60000000, "audio", 0.04, "1.5-60"},
      {range_params(1.5, 3), 5000000, "audio", 1.0 / 48000, "1.5-3"},
  };
  for (const Case& c : cases) {
    const auto result = validate_trim_range(c.params, c.duration_us, c.label, "/m/a.flac", c.slack);
    if (result) {
      // The default format prints the shortest form of a double, so 60.0 reads "60" and a clamped
      // end must be exactly 60 to match.
      EXPECT_EQ(fmt::format("{}-{}", result->first, result->second), c.expected);
    } else {
      EXPECT_EQ(result.error().detail, c.expected);
      EXPECT_EQ(result.error().kind, core::ErrorKind::InvalidOptions);
      // Operation and path are the same for every refusal, whichever check caused it.
      EXPECT_EQ(result.error().operation, "validate trim range");
      EXPECT_EQ(result.error().path, "/m/a.flac");
    }
  }
}

TEST(TrimRange, TimeTextsAndNote) {
  EXPECT_EQ(trim_kept_note(62.5, 125.256), "Kept 1:02.50\u20132:05.26 (62.76 s)");
  EXPECT_EQ(trim_kept_note(1.5, 3), "Kept 0:01.50\u20130:03.00 (1.50 s)");
  // Minutes run past 59 without turning into hours.
  EXPECT_EQ(media_time_text(75 * 60), "75:00.00");
  EXPECT_EQ(media_time_text(0.005), "0:00.01");  // half away from zero
  // A negative time is shown as zero.
  EXPECT_EQ(media_time_text(-3), "0:00.00");

  ArgumentList args = {core::text_arg("a"), core::text_arg("b"), core::text_arg("c")};
  // A limit above the current size must leave the list alone, not grow it; a smaller one keeps the
  // front.
  truncate_args(args, 5);
  EXPECT_EQ(args.size(), 3U);
  truncate_args(args, 1);
  ASSERT_EQ(args.size(), 1U);
  EXPECT_EQ(args[0].value, "a");
}

// The frame length says how finely a cut can fall in the compressed stream. MP3 frames hold 1152
// samples at 44100 Hz and half that at 22050 Hz. For M4A the codec decides: 1024 for AAC, while
// ALAC gets 1, like FLAC, which means a cut at any sample.
TEST(AudioTrim, FrameLengthAndCutFilter) {
  AudioStreamFacts facts;
  facts.sample_rate = 44100;
  EXPECT_EQ(trim_frame_length("mp3", facts), 1152U);
  facts.sample_rate = 22050;
  EXPECT_EQ(trim_frame_length("mp3", facts), 576U);
  facts.codec = "aac";
  EXPECT_EQ(trim_frame_length("m4a", facts), 1024U);
  facts.codec = "alac";
  EXPECT_EQ(trim_frame_length("m4a", facts), 1U);
  EXPECT_EQ(trim_frame_length("flac", facts), 1U);

  // The exact form turns seconds into sample numbers, 1.5 × 48000 = 72000 and 3 × 48000 = 144000;
  // the other passes the seconds on. Both end in asetpts, because atrim keeps the old timestamps
  // and the kept part would otherwise still start at 1.5 s.
  EXPECT_EQ(trim_cut_filter(true, 1.5, 3.0, 48000), "atrim=start_sample=72000:end_sample=144000,asetpts=PTS-STARTPTS");
  EXPECT_EQ(trim_cut_filter(false, 1.5, 3.0, 48000), "atrim=start=1.5:end=3,asetpts=PTS-STARTPTS");
  // A negative time gives sample 0.
  EXPECT_EQ(seconds_to_samples(-1, 48000), 0U);
}

// Reads FFmpeg's silencedetect lines to find where sound begins and ends. No span means that there
// is nothing but silence.
TEST(AudioTrim, SoundSpanFromSilenceDiagnostics) {
  struct Case {
    std::string diagnostics;
    std::optional<std::pair<double, double>> span;
  };
  // The audio lasts 10 s in every case. In the first, silence from 0 to 2 is leading and the one
  // opened at 7 has no end line, so it runs to the end and leaves 2 to 7. In the second, the pause
  // from 3 to 4 lies between sounds and stays, and the silence from 8 to 10 is cut as trailing.
  const Case cases[] = {
      // Leading and trailing silence; the leading line shares its line with a
      // status line that ends in CR.
      {"size=N/A time=00:00:00.00 bitrate=N/A speed=N/A    \r[silencedetect @ 0x1] silence_start: 0\n"
       "[silencedetect @ 0x1] silence_end: 2 | silence_duration: 2\n"
       "[silencedetect @ 0x1] silence_start: 7\n",
       std::pair{2.0, 7.0}},
      // A silence inside the range is kept; one ending at the very end is cut.
      {"[Parsed_silencedetect_2 @ 0x1] silence_start: 3\n[Parsed_silencedetect_2 @ 0x1] silence_end: 4\n"
       "[Parsed_silencedetect_2 @ 0x1] silence_start: 8\n[Parsed_silencedetect_2 @ 0x1] silence_end: 10\n",
       std::pair{0.0, 8.0}},
      // A silence starting later than one sample is not leading; a negative
      // start is not counted.
      {"[silencedetect @ 0x1] silence_start: 0.5\n[silencedetect @ 0x1] silence_end: 3\n"
       "[silencedetect @ 0x1] silence_start: -0.0123\n",
       std::pair{0.0, 10.0}},
      // Other lines never count.
      {"[info] silence_start: 0\n", std::pair{0.0, 10.0}},
      // Silent throughout.
      {"[silencedetect @ 0x1] silence_start: 0\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // At 44100 Hz one sample is about 23 microseconds, so a silence that starts at 0.5 s is far
    // too late to count as leading.
    const auto span = find_sound_span(c.diagnostics, 10.0, 44100);
    // Asserted on both sides first, because the comparison below reads the expected span whenever
    // one was found.
    ASSERT_EQ(span.has_value(), c.span.has_value()) << c.diagnostics;
    if (span) {
      EXPECT_DOUBLE_EQ(span->start, c.span->first) << c.diagnostics;
      EXPECT_DOUBLE_EQ(span->end, c.span->second) << c.diagnostics;
    }
  }
}

TEST(AudioTrack, MetadataExport) {
  // The backslash before the equals sign is an escape and disappears from the title. The title
  // after [CHAPTER] belongs to the chapter and must not replace the track's.
  auto both = parse_track_metadata_export(
      ";FFMETADATA1\ntitle=A\\=B\nartist=x\n\n[CHAPTER]\nTIMEBASE=1/1000\ntitle=Chapter one\n", 10, "/a.m4a");
  ASSERT_TRUE(both) << both.error().detail;
  EXPECT_EQ(both->title, "A=B");
  EXPECT_EQ(both->chapter_count, 1U);

  // "name" stands in when the global section has no title; the one under [STREAM] comes too late
  // to count.
  auto named = parse_track_metadata_export(";FFMETADATA1\nname=Only name\n[STREAM]\ntitle=late\n", 10, "/a.m4a");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->title, "Only name");

  // Two chapters are allowed, so the third one turns the whole read into an error instead of a
  // shortened count.
  auto many = parse_track_metadata_export(";FFMETADATA1\n[CHAPTER]\n[CHAPTER]\n[CHAPTER]\n", 2, "/a.m4a");
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().detail, "chapter count exceeded");
  EXPECT_EQ(many.error().kind, core::ErrorKind::LimitsExceeded);

  // Two ways to be invalid: the first text lacks the header line, the second holds a byte that
  // cannot occur in UTF-8.
  for (const std::string_view bad : {std::string_view("title=x\n"), std::string_view(";FFMETADATA1\ntitle=\xff\n")}) {
    auto refused = parse_track_metadata_export(bad, 10, "/a.m4a");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "Invalid audio track metadata export");
  }

  // The last character takes two bytes. A limit of 4 would split it, so it is dropped whole; a
  // limit of 5 has room for it.
  EXPECT_EQ(utf8_prefix("abc\xc3\xa9", 4), "abc");
  EXPECT_EQ(utf8_prefix("abc\xc3\xa9", 5), "abc\xc3\xa9");
}

TEST(AudioTrack, EncoderMuxerAndNotes) {
  core::FfmpegCapabilities snapshot = testing::full_snapshot();
  // The float and 32-bit encoders are added so that those cases have one to pick; 64-bit samples
  // are expected to find none.
  for (const char* pcm : {"pcm_f32le", "pcm_s32le"}) snapshot.encoders[pcm] = core::CodecEntry{"", "", core::CodecKind::Audio};
  // Local copies of the profiles, since the cases keep pointers to them.
  const auto wav = *find_audio_format_profile("wav");
  const auto m4a = *find_audio_format_profile("m4a");
  struct Case {
    const AudioFormatProfile* profile;
    std::string codec;
    std::optional<std::string> sample_format;
    std::string expected;
  };
  // For WAV the sample format chooses the encoder, with planar and packed treated alike: "fltp"
  // from an MP3 becomes 32-bit float PCM and "s32p" becomes pcm_s32le. An unknown format is
  // refused, not guessed. For M4A the source codec decides, so AAC stays AAC and ALAC insists on
  // its own encoder.
  const Case cases[] = {
      {&wav, "mp3", "fltp", "pcm_f32le"},
      {&wav, "pcm_s16le", "s16", "pcm_s16le"},
      {&wav, "flac", "s32p", "pcm_s32le"},
      {&wav, "flac", std::nullopt, "Cannot retain this WAV sample representation"},
      {&wav, "flac", "s64", "Required lossless PCM encoder unavailable"},
      {&m4a, "aac", "fltp", "aac"},
      {&m4a, "alac", "s16p", "Required lossless ALAC encoder unavailable"},
  };
  for (const Case& c : cases) {
    AudioStreamFacts facts;
    facts.codec = c.codec;
    facts.sample_format = c.sample_format;
    auto picked = pick_lossless_encoder(*c.profile, facts, snapshot, "/a");
    // One column serves both outcomes: the encoder's name, or the error detail when none can be
    // used.
    EXPECT_EQ(picked ? *picked : picked.error().detail, c.expected) << c.codec;
  }

  std::vector<core::ReportNote> notes;
  ArgumentList args;
  AudioStreamFacts titled;
  titled.title = "Track";
  // The mp4 muxer is preferred because it can store a track title. It adds two option pairs: the
  // brand, whose trailing space fills it to four characters, and the title.
  auto mp4 = pick_titled_audio_muxer(snapshot, m4a, "/a", notes, args, titled);
  ASSERT_TRUE(mp4);
  EXPECT_EQ(*mp4, "mp4");
  ASSERT_EQ(args.size(), 4U);
  EXPECT_EQ(args[1].value, "M4A ");
  EXPECT_EQ(args[3].value, "title=Track");

  core::FfmpegCapabilities ipod_only = snapshot;
  // With mp4 gone the ipod muxer still writes the file but loses the title, so a note takes the
  // place of the arguments.
  ipod_only.muxers.erase("mp4");
  // The function appends to the caller's list, so the earlier arguments must go first. The notes
  // are not cleared: a count of one below also proves that the mp4 path added none.
  args.clear();
  auto ipod = pick_titled_audio_muxer(ipod_only, m4a, "/a", notes, args, titled);
  ASSERT_TRUE(ipod);
  EXPECT_EQ(*ipod, "ipod");
  EXPECT_TRUE(args.empty());
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].message, "The output muxer cannot store audio track titles.");

  notes.clear();
  // No chapters, no note; the single entry below comes from the second call.
  push_chapters_note(notes, 0);
  push_chapters_note(notes, 3);
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].message, "3 chapters were not carried over.");
  EXPECT_EQ(notes[0].code, core::ReportNoteCode::MetadataDropped);
}

TEST(AudioTrack, LosslessSampleArguments) {
  // Joins the arguments with a space after each one, so a whole option list compares as a single
  // string.
  const auto texts = [](std::optional<std::uint32_t> bits) {
    AudioStreamFacts facts;
    facts.sample_format = "s32";
    facts.bits_per_sample = bits;
    ArgumentList args;
    append_lossless_sample_args(args, facts);
    std::string joined;
    for (const auto& arg : args) joined += arg.value + " ";
    return joined;
  };
  // The raw sample size is passed on when known and left out otherwise. 32 bits also needs the
  // experimental flag, which 24 bits must not carry.
  EXPECT_EQ(texts(24), "-sample_fmt s32 -bits_per_raw_sample 24 ");
  EXPECT_EQ(texts(32), "-sample_fmt s32 -bits_per_raw_sample 32 -strict:a experimental ");
  EXPECT_EQ(texts(std::nullopt), "-sample_fmt s32 ");
}

TEST(AudioTrack, TrimSampleCount) {
  // The first argument is a byte count of 16-bit PCM: 4000 bytes over 2 channels of 2 bytes are
  // 1000 frames. 3996 bytes make 999, and 4003 are refused although they contain 1000 whole
  // frames, because three bytes are left over.
  EXPECT_TRUE(compare_trim_sample_count(4000, 2, 1000, "/o.wav"));
  const auto short_by_one = compare_trim_sample_count(3996, 2, 1000, "/o.wav");
  ASSERT_FALSE(short_by_one);
  EXPECT_EQ(short_by_one.error().detail, "Trimmed audio sample count 999 differs from 1000");
  EXPECT_FALSE(compare_trim_sample_count(4003, 2, 1000, "/o.wav"));
  EXPECT_EQ(strip_planar_suffix("fltp"), "flt");
  EXPECT_EQ(strip_planar_suffix("u8"), "u8");
}

// Frames of synthetic PCM in `format`: extremes, zero, NaN for floats and
// a ramp, so rounding and saturation are exercised.
std::string synthetic_pcm(PcmSampleFormat format, std::uint32_t channels, std::uint64_t frames) {
  // A fixed seed gives every call with the same arguments the same bytes.
  std::mt19937_64 random(7);
  std::string bytes;
  // Appends the value's own bytes, so its type sets the sample width. The casts at the integer
  // calls matter: without one, the 16-bit choice would be an int and take four bytes.
  const auto put = [&](auto value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.append(raw, sizeof value);
  };
  for (std::uint64_t m = 0; m < frames * channels; ++m) {
    const std::uint64_t r = random();
    // Samples 0 and 1 of every five are the special values. Five shares no factor with the three
    // channels used below, so the extremes move through all the channels.
    const int pick = static_cast<int>(m % 5);
    switch (format) {
      case PcmSampleFormat::S16:
        put(static_cast<std::int16_t>(pick == 0 ? 32767 : pick == 1 ? -32768 : static_cast<std::int16_t>(r)));
        break;
      case PcmSampleFormat::S32:
        put(static_cast<std::int32_t>(pick == 0 ? INT32_MAX : pick == 1 ? INT32_MIN : static_cast<std::int32_t>(r)));
        break;
      case PcmSampleFormat::S64:
        put(static_cast<std::int64_t>(pick == 0 ? INT64_MAX : pick == 1 ? INT64_MIN : static_cast<std::int64_t>(r)));
        break;
      case PcmSampleFormat::F32:
        // The ramp runs from -1.0 to 0.999; 1.5 lies outside full scale on purpose.
        put(pick == 0 ? std::numeric_limits<float>::quiet_NaN() : pick == 1 ? 1.5F : static_cast<float>(r % 2000) / 1000.0F - 1.0F);
        break;
      case PcmSampleFormat::F64:
        put(pick == 0 ? std::numeric_limits<double>::quiet_NaN() : pick == 1 ? -2.0 : static_cast<double>(r % 2000) / 1000.0 - 1.0);
        break;
    }
  }
  return bytes;
}

// Feeds the input in pieces whose sizes are taken from the list in turn, and returns what the
// rewriter passed on. The list must not be empty and needs sizes above zero, or the loop would not
// advance. The input must be whole frames, since nothing may be pending at the end.
std::string rewrite(PcmSampleFormat format, std::uint32_t channels, const std::string& input,
                    const std::vector<std::size_t>& pieces, bool tone) {
  std::string out;
  BleepRewriter rewriter(format, channels, 8000, {{100, 900}, {1500, 2400}}, tone, [&](std::string_view bytes) {
    out.append(bytes);
    return core::Result<void>();
  });
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], input.size() - at);
    EXPECT_TRUE(rewriter.consume(std::string_view(input).substr(at, n)));
    at += n;
  }
  EXPECT_EQ(rewriter.pending(), 0U);
  EXPECT_EQ(rewriter.frames(), input.size() / rewriter.block());
  return out;
}

// The rewriter sees pipe reads of any size, so where a read ends must not change the result. One
// call with the whole input is the reference for the split runs.
TEST(Bleep, RewriteIsTheSameWhateverThePieces) {
  for (const PcmSampleFormat format : {PcmSampleFormat::S16, PcmSampleFormat::S32, PcmSampleFormat::S64,
                                       PcmSampleFormat::F32, PcmSampleFormat::F64}) {
    for (const bool tone : {true, false}) {
      // Three channels make a 16-bit frame six bytes and a 64-bit one 24, so pieces of 1, 7 and 13
      // bytes break both samples and frames.
      const std::uint32_t channels = 3;
      const std::string input = synthetic_pcm(format, channels, 3000);
      const std::string whole = rewrite(format, channels, input, {input.size()}, tone);
      ASSERT_EQ(whole.size(), input.size());
      // Guards against a rewriter that copies its input, which would pass all the comparisons
      // below.
      EXPECT_NE(whole, input);
      EXPECT_EQ(rewrite(format, channels, input, {1}, tone), whole);
      EXPECT_EQ(rewrite(format, channels, input, {7, 4096, 13, 1000}, tone), whole);
      // Outside the passages, and at their first and last frame, nothing changes.
      const std::size_t block = pcm_format_info(format).bytes_per_sample * channels;
      // The passages are half-open: 100 to 900 ends with frame 899. The ramp gives the tone no
      // weight at 100 and 899, so the source bytes survive there too. Comparing bytes instead of
      // numbers lets this work for NaN samples.
      for (const std::uint64_t m : {0, 99, 100, 899, 900, 1499, 1500, 2399, 2400, 2999}) {
        EXPECT_EQ(whole.substr(m * block, block), input.substr(m * block, block)) << m;
      }
    }
  }
}

TEST(Bleep, ToneValuesRampsAndSaturation) {
  // 16-bit full-scale input: inside the ramp the blend is rounded half away
  // from zero; past the ramp the frame is the tone itself.
  const std::uint32_t rate = 8000;
  // The ramp lasts 5 ms: 40 frames at 8000 Hz, and 220.5 rounded to 221 at 44100 Hz. The minimum
  // of 2 keeps the divisor `fade - 1` above zero.
  const std::uint32_t fade = bleep_fade_length(rate);
  EXPECT_EQ(fade, 40U);
  EXPECT_EQ(bleep_fade_length(44100), 221U);
  EXPECT_EQ(bleep_fade_length(100), 2U);
  std::string input;
  for (int m = 0; m < 1000; ++m) {
    const std::int16_t v = 32767;
    input.append(reinterpret_cast<const char*>(&v), 2);
  }
  std::string out;
  BleepRewriter rewriter(PcmSampleFormat::S16, 1, rate, {{100, 900}}, true, [&](std::string_view bytes) {
    out.append(bytes);
    return core::Result<void>();
  });
  ASSERT_TRUE(rewriter.consume(input));
  // Copies the two bytes out, as the string's buffer need not be aligned for a 16-bit read.
  const auto at = [&](int m) {
    std::int16_t v;
    std::memcpy(&v, out.data() + 2 * m, 2);
    return v;
  };
  // Frames 101 and 898 sit beside the edges. 138 and 861 are the last ones inside the ramps, at
  // distance 38, and 139 is the first that is pure tone, at 39.
  for (const int m : {101, 120, 138, 139, 500, 861, 898}) {
    // Distance to the nearer edge, so one formula serves both ramps. Frame 120 has d = 20 and a
    // weight of 0.5 - 0.5·cos(20π/39), about 0.52.
    const double d = std::min(900 - 1 - m, m - 100);
    const double g = d >= fade - 1 ? 1.0 : 0.5 - 0.5 * std::cos(d * M_PI / (fade - 1));
    // 6283.185 is 2π × 1000, a 1000 Hz tone, or eight frames a cycle here. The phase counts from
    // the start of the passage.
    const double s = kBleepToneAmplitude * std::sin(((m - 100) % rate) * 6283.185307179586 / rate);
    const double v = g == 1.0 ? s : (32767.0 / 32768.0) * (1 - g) + s * g;
    // The clamp is needed because a blend scaled by 32768 can exceed 32767, the highest 16-bit
    // value.
    EXPECT_EQ(at(m), static_cast<std::int16_t>(std::clamp(std::round(v * 32768), -32768.0, 32767.0))) << m;
  }
  EXPECT_EQ(at(100), 32767);
  EXPECT_EQ(at(899), 32767);
}

TEST(Bleep, StagingFormatHeaderAndSpaceTexts) {
  // 8-bit audio is widened to 16 bits, planar names map like packed ones, and an unknown format
  // gets 32-bit integers.
  EXPECT_EQ(bleep_staging_format("u8p"), PcmSampleFormat::S16);
  EXPECT_EQ(bleep_staging_format("s16"), PcmSampleFormat::S16);
  EXPECT_EQ(bleep_staging_format("s64p"), PcmSampleFormat::S64);
  EXPECT_EQ(bleep_staging_format("fltp"), PcmSampleFormat::F32);
  EXPECT_EQ(bleep_staging_format("dbl"), PcmSampleFormat::F64);
  EXPECT_EQ(bleep_staging_format("s32"), PcmSampleFormat::S32);
  EXPECT_EQ(bleep_staging_format(std::nullopt), PcmSampleFormat::S32);

  const auto header = bleep_rf64_header(1000, 2, 48000);
  // The readers copy bytes because the 64-bit fields start at offsets such as 20, which are not
  // multiples of eight.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, header.data() + at, 4);
    return v;
  };
  const auto u64 = [&](std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, header.data() + at, 8);
    return v;
  };
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
  // RF64 fills the 32-bit size with ones and keeps the real sizes in the ds64 chunk, so the staged
  // audio may pass 4 GiB.
  EXPECT_EQ(u32(4), 0xFFFFFFFFU);
  EXPECT_EQ(std::string(header.begin() + 8, header.begin() + 16), "WAVEds64");
  // 1000 frames of 2 channels at 8 bytes are 16000 bytes. The file size leaves out its first 8
  // bytes, so the 80-byte header adds 72.
  EXPECT_EQ(u64(20), 16000U + 72);
  EXPECT_EQ(u64(28), 16000U);
  EXPECT_EQ(u64(36), 1000U);
  EXPECT_EQ(u32(60), 48000U);
  EXPECT_EQ(u32(64), 48000U * 16);
  EXPECT_EQ(std::string(header.begin() + 72, header.begin() + 76), "data");

  struct Case {
    std::uint64_t pcm;
    std::uint64_t estimate;
    std::uint64_t available;
    std::string expected;  // empty: enough room
  };
  // The need is the PCM, the estimated output and 512 MiB: 1 + 1 + 512 = 514, or 1 GiB and 512 MiB
  // shown as 1.50 GB. The last case has exactly 514 MiB available, which is enough.
  const Case cases[] = {
      {1 << 20, 1 << 20, 1000, "it needs 514.00 MB, 1000 bytes is available."},
      {1 << 20, 1 << 20, 5 << 20, "it needs 514.00 MB, 5.00 MB is available."},
      {1U << 30, 0, 1U << 30, "it needs 1.50 GB, 1.00 GB is available."},
      {1 << 20, 1 << 20, (1 << 20) * 514, ""},
  };
  for (const Case& c : cases) {
    const auto checked = check_bleep_free_space(c.pcm, "/a.wav", c.estimate, c.available);
    if (c.expected.empty()) {
      EXPECT_TRUE(checked);
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().detail, "Not enough free space to bleep this audio: " + c.expected);
    EXPECT_EQ(checked.error().kind, core::ErrorKind::LimitsExceeded);
  }
}

TEST(Waveform, LayoutsAndGraph) {
  struct Case {
    const char* aspect;
    bool image;
    WaveformLayout expected;
  };
  // Without a picture the band takes half the height and sits in the middle: 540 of 1080, starting
  // at (1080 - 540) / 2 = 270. Over a picture it takes the bottom sixth, 180 starting at 900. An
  // unknown aspect falls back to wide.
  const Case cases[] = {
      {"wide", false, {1920, 1080, 540, 270}}, {"wide", true, {1920, 1080, 180, 900}},
      {"tall", false, {1080, 1920, 960, 480}}, {"tall", true, {1080, 1920, 320, 1600}},
      {"square", false, {1080, 1080, 540, 270}}, {"square", true, {1080, 1080, 180, 900}},
      {"other", false, {1920, 1080, 540, 270}},
  };
  for (const Case& c : cases) {
    core::ParamMap params;
    params.emplace("aspect", core::ParamValue::of_choice(c.aspect));
    const WaveformLayout l = waveform_layout(params, c.image);
    EXPECT_EQ(std::tie(l.width, l.height, l.band_height, l.band_top),
              std::tie(c.expected.width, c.expected.height, c.expected.band_height, c.expected.band_top))
        << c.aspect << c.image;
  }
  // The band's height and top from the layout must reach both showwaves and overlay. The
  // background is generated for the given duration, and shortest=1 ends the video with the shorter
  // of its two inputs.
  EXPECT_EQ(waveform_filter_graph({1920, 1080, 540, 270}, false, "12.5"),
            "color=c=0x171A20:s=1920x1080:r=30:d=12.5[bg];[0:a:0]showwaves=s=1920x540:mode=cline:rate=30:"
            "colors=0x90B0FF,format=rgba[wave];[bg][wave]overlay=x=0:y=270:shortest=1,format=yuv420p[v]");
  // The picture is scaled until it covers the frame, then cropped: 64x48 grows to 1920x1440 and
  // loses 360 rows, so no bars appear.
  EXPECT_TRUE(waveform_filter_graph({1920, 1080, 180, 900}, true, "3")
                  .starts_with("[1:v]scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1[bg];"));
}

TEST(Waveform, HeaderCheck) {
  WaveformCheck check;
  check.expected_us = 10000000;
  check.width = 1080;
  check.height = 1080;
  // Builds a header that matches the check except for the codec and duration passed in, so each
  // refusal below has one cause.
  const auto header = [](std::string video_codec, std::uint64_t duration) {
    MediaHeader h;
    h.duration_us = duration;
    MediaStream video;
    video.kind = MediaStreamKind::Video;
    video.codec = std::move(video_codec);
    video.width = 1080;
    video.height = 1080;
    MediaStream audio;
    audio.index = 1;
    audio.kind = MediaStreamKind::Audio;
    audio.codec = "aac";
    h.streams = {video, audio};
    return h;
  };
  // The video may run 200 ms over the expected 10 s; one microsecond more is refused.
  EXPECT_TRUE(waveform_header_matches(check, header("h264", 10200000)));
  EXPECT_FALSE(waveform_header_matches(check, header("h264", 10200001)));
  EXPECT_FALSE(waveform_header_matches(check, header("mpeg4", 10000000)));
  // Here the expectation changes and the header stays at 1080, which leaves the width as the
  // mismatch.
  check.width = 1920;
  EXPECT_FALSE(waveform_header_matches(check, header("h264", 10000000)));
}

}  // namespace
}  // namespace quorvanta::engines::media
