// The banner parser: durations, stream lines, rotation, chapters, bounds and
// every failure text; and the two format tables.
#include "engines/media/media_header.h"

#include <string>

#include <gtest/gtest.h>

#include "engines/media/format_profiles.h"

namespace quorvanta::engines::media {
namespace {

using core::ErrorKind;

// Handed to the parser as the source path by the tests here. Failures checks that it comes back in
// the error, so it stands for the caller's file and need not exist on disk.
constexpr const char* kPath = "/in/a.mkv";

// Yields five lines and then `body`. The duration line is passed whole, so a case can drop its
// start field or spoil a value; `body` must bring its own indentation and line ends.
std::string banner_with(const std::string& duration, const std::string& body) {
  return "ffmpeg version 5.1.6 Copyright (c) 2000-2024\n"
         "Input #0, matroska,webm, from '/in/a.mkv':\n"
         "  Metadata:\n"
         "    ENCODER         : Lavf59.27.100\n"
         "  " + duration + "\n" + body;
}

// A call with a single stream line gives exactly six lines, which ByteAndLineBounds relies on when
// it fills up to the line bound. Failures puts "\n  " inside the argument to add further stream or
// side data lines.
std::string with_stream(const std::string& stream_line) {
  return banner_with("Duration: 00:00:01.00, start: 0.000000, bitrate: 1 kb/s",
                     "  " + stream_line + "\n");
}

// Parses strictly with room for 16 streams. A refused banner records a test failure and yields a
// default stream, so the caller's expectations can still run without touching a missing value. The
// error text is only evaluated when the expectation fails.
MediaStream only_stream(const std::string& stream_line) {
  auto header = parse_media_header(kPath, with_stream(stream_line), 16, false);
  EXPECT_TRUE(header.has_value()) << core::error_text(header.error());
  if (!header || header->streams.size() != 1) return {};
  return header->streams[0];
}

TEST(MediaHeader, DurationAndStart) {
  // Both times are in microseconds. A missing duration is nullopt, while a missing start is plain
  // 0, hence the different types.
  struct Case {
    std::string line;
    std::optional<std::uint64_t> duration;
    std::int64_t start;
  };
  // 01:02:03.45 is 3600 + 120 + 3.45 = 3723.45 s, so 3723450000. "N/A" and a line without any
  // start both give start 0. A start may carry either sign: -1.5 s becomes -1500000.
  const Case cases[] = {
      {"Duration: 01:02:03.45, start: 0.021333, bitrate: 128 kb/s", 3723450000, 21333},
      {"Duration: N/A, start: N/A, bitrate: N/A", std::nullopt, 0},
      {"Duration: 00:00:05.00", 5000000, 0},
      {"Duration: 00:00:00.50, start: -1.5", 500000, -1500000},
      {"Duration: 00:00:01.00, start: +1000000.5", 1000000, 1000000500000},
  };
  for (const Case& c : cases) {
    auto header = parse_media_header(
        kPath, banner_with(c.line, "  Stream #0:0: Audio: flac, 44100 Hz, mono, s16\n"), 4, false);
    // Stops at the first refused case, since the next two lines read the header; the message
    // carries the line that was refused.
    ASSERT_TRUE(header.has_value()) << c.line << ": " << core::error_text(header.error());
    EXPECT_EQ(header->duration_us, c.duration) << c.line;
    EXPECT_EQ(header->start_us, c.start) << c.line;
  }
}

TEST(MediaHeader, AudioStreamLines) {
  // The index 1 is read although an id and a language follow it. The profile "(LC)" stands between
  // the codec and its tag, and then no tag is expected. The 32 bits come from the sample format
  // fltp, not from a number in the line. With "(default)" behind it, the 128 kb/s is not expected
  // as a bit rate.
  MediaStream aac = only_stream(
      "Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, "
      "128 kb/s (default)");
  EXPECT_EQ(aac.index, 1u);
  EXPECT_EQ(aac.kind, MediaStreamKind::Audio);
  EXPECT_EQ(aac.codec, "aac");
  EXPECT_FALSE(aac.codec_tag.has_value());
  EXPECT_EQ(aac.sample_rate, 48000u);
  EXPECT_EQ(aac.channels, 2u);
  EXPECT_EQ(aac.sample_format, "fltp");
  EXPECT_EQ(aac.bits_per_sample, 32u);
  EXPECT_FALSE(aac.bit_rate.has_value());

  // Here the tag follows the codec name directly and is kept up to the slash, brackets included.
  // Channels may be a plain count instead of a layout name, and 1411 kb/s is stored as 1411000
  // bits per second.
  MediaStream pcm = only_stream(
      "Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, 2 channels, s16, 1411 kb/s");
  EXPECT_EQ(pcm.codec, "pcm_s16le");
  EXPECT_EQ(pcm.codec_tag, "[1][0][0][0]");
  EXPECT_EQ(pcm.channels, 2u);
  EXPECT_EQ(pcm.sample_format, "s16");
  EXPECT_EQ(pcm.bits_per_sample, 16u);
  EXPECT_EQ(pcm.bit_rate, 1411000u);

  // 5.1 means 5 + 1 = 6 channels, with "(side)" ignored. The "(24 bit)" note wins over the 32 bits
  // that s32 alone would give.
  MediaStream flac = only_stream("Stream #0:0: Audio: flac, 96000 Hz, 5.1(side), s32 (24 bit)");
  EXPECT_EQ(flac.sample_rate, 96000u);
  EXPECT_EQ(flac.channels, 6u);
  EXPECT_EQ(flac.sample_format, "s32");
  EXPECT_EQ(flac.bits_per_sample, 24u);

  // A sample rate of 800000 Hz is dropped without failing the parse. The layouts after it are
  // summed the same way as 5.1: 7.1 gives 8 and 22.2 gives 24, while quad is a name for 4.
  EXPECT_FALSE(only_stream("Stream #0:0: Audio: flac, 800000 Hz, 7.1, s16").sample_rate);
  EXPECT_EQ(only_stream("Stream #0:0: Audio: flac, 8000 Hz, 7.1, s16").channels, 8u);
  EXPECT_EQ(only_stream("Stream #0:0: Audio: flac, 8000 Hz, 22.2, s16").channels, 24u);
  EXPECT_EQ(only_stream("Stream #0:0: Audio: opus, 48000 Hz, quad(side), fltp").channels, 4u);
  // An unparsable channel count yields nothing; the next part still may.
  EXPECT_EQ(only_stream("Stream #0:0: Audio: x, many channels, 2").channels, 2u);
}

TEST(MediaHeader, VideoStreamLines) {
  // The commas inside "(tv, bt709, progressive)" must not split the line into parts, or the size
  // and rates after them would be misread. The profile again hides the tag, and the aspect ratio
  // is the quotient 16/15, not the two numbers.
  MediaStream h264 = only_stream(
      "Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), "
      "1920x1080 [SAR 16:15 DAR 256:135], 4 kb/s, 25 fps, 25 tbr, 12800 tbn (default)");
  EXPECT_EQ(h264.kind, MediaStreamKind::Video);
  EXPECT_EQ(h264.codec, "h264");
  EXPECT_FALSE(h264.codec_tag.has_value());
  EXPECT_EQ(h264.pixel_format, "yuv420p");
  EXPECT_EQ(h264.width, 1920u);
  EXPECT_EQ(h264.height, 1080u);
  EXPECT_DOUBLE_EQ(h264.sample_aspect_ratio, 16.0 / 15.0);
  EXPECT_EQ(h264.frame_rate, 25.0);
  EXPECT_EQ(h264.bit_rate, 4000u);
  EXPECT_FALSE(h264.hdr_transfer.has_value());

  // A sample aspect ratio of 0:1 falls back to 1.0, since a ratio of 0 would leave a picture
  // without width. The 1001 fps is passed over and the tbr value 30 is taken in its place.
  MediaStream mpeg4 = only_stream(
      "Stream #0:0: Video: mpeg4 (mp4v / 0x7634706D), yuv420p, 64x48 "
      "[SAR 0:1 DAR 0:1], 1001 fps, 30 tbr");
  EXPECT_EQ(mpeg4.codec_tag, "mp4v");
  EXPECT_EQ(mpeg4.sample_aspect_ratio, 1.0);
  EXPECT_EQ(mpeg4.frame_rate, 30.0);

  // A rate of 0 counts as absent, and this line has no tbr to fall back on.
  EXPECT_FALSE(only_stream("Stream #0:0: Video: png, rgb24, 8x8, 0 fps").frame_rate);
  // The transfer is the third name of the slash-separated colour triple, found inside the pixel
  // format's parentheses.
  EXPECT_EQ(only_stream("Stream #0:0: Video: hevc (Main 10), yuv420p10le(tv, bt2020nc/bt2020/"
                        "smpte2084), 3840x2160, 24 fps").hdr_transfer,
            "smpte2084");
  // Two transfer names appear in this line; the one in the pixel format's parentheses is expected,
  // not the later part that stands alone.
  EXPECT_EQ(only_stream("Stream #0:0: Video: hevc, yuv420p10le(tv, bt2020nc/bt2020/arib-std-b67), "
                        "smpte2084, 8x8").hdr_transfer,
            "arib-std-b67");
  EXPECT_TRUE(only_stream("Stream #0:2: Video: mjpeg (Baseline), yuvj420p(pc), 600x600, 90k tbr "
                          "(attached pic)").attached_pic);
  EXPECT_EQ(only_stream("Stream #0:2: Subtitle: subrip").kind, MediaStreamKind::Subtitle);
  EXPECT_EQ(only_stream("Stream #0:3: Data: bin_data (text / 0x74786574)").kind,
            MediaStreamKind::Data);
  EXPECT_EQ(only_stream("Stream #0:4: Attachment: ttf").kind, MediaStreamKind::Attachment);
}

// Surrounds two valid streams with lines that look right but stand in the wrong section, so a
// parser that matched lines without tracking sections would count too many.
TEST(MediaHeader, SectionsRotationAndChapters) {
  // Streams 9, 8, 2 and 3 lie before the input, before its duration, after the mapping and after
  // the output, and must not count. Of the chapters only the first does: the second lacks six
  // decimals and the third is indented by three spaces instead of four. The "\r" ending the first
  // must be cut before its time is checked.
  const std::string banner =
      "  Stream #0:9: Audio: early, 1 Hz\n"
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
      "  Stream #0:8: Audio: before_duration, 1 Hz\n"
      "  displaymatrix: rotation of 45.00 degrees\n"
      "  Duration: 00:01:00.00, start: 0.000000, bitrate: 10 kb/s\n"
      "    Chapter #0:0: start 0.000000, end 60.000000\r\n"
      "    Chapter #0:1: start 0.0, end 60.0\n"
      "   Chapter #0:2: start 0.000000, end 60.000000\n"
      "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 320x240, 25 fps\n"
      "    Side data:\n"
      "      displaymatrix: rotation of -90.00 degrees\n"
      "  Stream #0:1: Audio: aac, 44100 Hz, mono, fltp\n"
      "Stream mapping:\n"
      "  Stream #0:2: Audio: after_mapping, 1 Hz\n"
      "Output #0, null, to 'pipe:':\n"
      "  Stream #0:3: Audio: after_output, 1 Hz\n";
  auto header = parse_media_header(kPath, banner, 8, false);
  ASSERT_TRUE(header.has_value()) << core::error_text(header.error());
  ASSERT_EQ(header->streams.size(), 2u);
  // A rotation belongs to the stream line above it. The 45 degrees come before the duration and
  // reach neither stream, and the -90 does not carry over to the audio stream.
  EXPECT_EQ(header->streams[0].rotation, -90.0);
  EXPECT_EQ(header->streams[1].rotation, 0.0);
  EXPECT_EQ(header->chapter_count, 1u);
  // The banner is kept byte for byte, "\r" included.
  EXPECT_EQ(header->banner, banner);

  // With the last argument true no chapter is counted, while the streams are found as before.
  auto lenient = parse_media_header(kPath, banner, 8, true);
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->chapter_count, 0u);
  EXPECT_EQ(lenient->streams.size(), 2u);

  // A chapter time has an optional minus, at least one digit before the point and exactly six
  // after it. "1.50000" has five, and ".500000" has none in front.
  EXPECT_TRUE(is_chapter_time("-1.500000"));
  EXPECT_FALSE(is_chapter_time("1.50000"));
  EXPECT_FALSE(is_chapter_time(".500000"));
}

// The byte FF can't occur in UTF-8. It becomes U+FFFD, encoded as EF BF BD, and the stream is
// still accepted.
TEST(MediaHeader, InvalidUtf8IsReplaced) {
  auto header = parse_media_header(kPath, with_stream("Stream #0:0: Audio: a\xff, 1 Hz"), 4, false);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->streams[0].codec, "a\xEF\xBF\xBD");
}

// Each case spoils one thing in an otherwise good banner, so the detail text shows which check
// refused it.
TEST(MediaHeader, Failures) {
  struct Case {
    std::string banner;
    ErrorKind kind;
    std::string detail;
  };
  const std::string audio = "  Stream #0:0: Audio: flac, 44100 Hz\n";
  // Minutes and seconds must stay below 60. The start 9223372036854.775 is 807 microseconds short
  // of the largest int64, but computed as a double it rounds up to 2^63, which no longer fits.
  // "inf" does read as a number, so it needs its own refusal. A doubled space before the codec
  // leaves the codec empty. A duration without an input line, or an input without streams, is
  // incomplete.
  const Case cases[] = {
      {banner_with("Duration: 00:60:00.00", audio), ErrorKind::DecodeFailed, "invalid header duration"},
      {banner_with("Duration: 00:00:60.00", audio), ErrorKind::DecodeFailed, "invalid header duration"},
      {banner_with("Duration: 1:2:3:4", audio), ErrorKind::DecodeFailed, "invalid header duration"},
      {banner_with("Duration: -1:00:00.00", audio), ErrorKind::DecodeFailed, "invalid header duration"},
      {banner_with("Duration: 00:00:01.00, start: x", audio), ErrorKind::DecodeFailed,
       "invalid header start time"},
      {banner_with("Duration: 00:00:01.00, start: 9223372036854.775", audio),
       ErrorKind::DecodeFailed, "invalid header start time"},
      {with_stream("Stream #0:x: Audio: flac"), ErrorKind::DecodeFailed, "invalid stream index"},
      {with_stream("Stream #0:99999999999999999999: Audio: flac"), ErrorKind::DecodeFailed,
       "invalid stream index"},
      {with_stream("Stream #0:0: Sound: flac"), ErrorKind::DecodeFailed, "unrecognized stream kind"},
      {with_stream("Stream #0:0: Audio:  flac"), ErrorKind::DecodeFailed, "missing stream codec"},
      {with_stream("Stream #0:0: Video: h264, yuv420p, 8x8 [SAR 1: DAR 1:1]"),
       ErrorKind::DecodeFailed, "invalid sample aspect ratio"},
      {with_stream("Stream #0:0: Video: h264\n  displaymatrix: rotation of x degrees"),
       ErrorKind::DecodeFailed, "invalid rotation"},
      {with_stream("Stream #0:0: Video: h264\n  displaymatrix: rotation of inf degrees"),
       ErrorKind::DecodeFailed, "non-finite rotation"},
      {with_stream("Stream #0:0: Audio: a\n  Stream #0:0: Audio: b"), ErrorKind::DecodeFailed,
       "duplicate stream index"},
      {"Duration: 00:00:01.00\n" + audio, ErrorKind::DecodeFailed, "incomplete media input header"},
      {banner_with("Duration: 00:00:01.00", ""), ErrorKind::DecodeFailed,
       "incomplete media input header"},
      {with_stream("Stream #0:0: Audio: a\n  Stream #0:1: Audio: b\n  Stream #0:2: Audio: c"),
       ErrorKind::LimitsExceeded, "media stream count exceeded"},
      {banner_with("Duration: 00:00:01.00",
                   "    Chapter #0:0: start 0.000000, end 1.000000\n"
                   "    Chapter #0:1: start 0.000000, end 1.000000\n"
                   "    Chapter #0:2: start 0.000000, end 1.000000\n" + audio),
       ErrorKind::LimitsExceeded, "chapter count exceeded"},
  };
  for (const Case& c : cases) {
    // The bound of 2 applies to streams and to chapters alike: the last two cases each bring
    // three, and the third goes over.
    auto header = parse_media_header(kPath, c.banner, 2, false);
    ASSERT_FALSE(header.has_value()) << c.banner;
    EXPECT_EQ(header.error().kind, c.kind) << c.banner;
    EXPECT_EQ(header.error().detail, c.detail) << c.banner;
    EXPECT_EQ(header.error().path, kPath);
    // The operation depends on the kind: exceeded bounds are reported as a limits check, malformed
    // text as a parse.
    EXPECT_EQ(header.error().operation, c.kind == ErrorKind::LimitsExceeded
                                            ? "check media resource limits"
                                            : "parse media header");
  }
}

TEST(MediaHeader, ByteAndLineBounds) {
  const std::string head = with_stream("Stream #0:0: Audio: flac, 44100 Hz");
  std::string exact = head;
  // Fills with lines of at most 8000 characters, so the line length bound can't be the one that
  // trips. One byte is held back for the line end: with 8000 bytes left, 7999 characters and a
  // newline hit the bound exactly.
  while (exact.size() < kBannerByteBound) {
    exact += std::string(std::min<std::size_t>(8000, kBannerByteBound - exact.size() - 1), 'p') + "\n";
  }
  exact.resize(kBannerByteBound, 'p');
  ASSERT_TRUE(parse_media_header(kPath, exact, 4, false).has_value());
  // One byte more is refused even with the last argument true; that flag lifts the line bounds
  // below but not the byte bound.
  auto over = parse_media_header(kPath, exact + "p", 4, true);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().detail, "media header exceeded byte bound");
  EXPECT_EQ(over.error().kind, ErrorKind::LimitsExceeded);

  // The length bound is inclusive: 8192 characters pass, 8193 do not.
  const std::string line_8192 = head + std::string(8192, 'p') + "\n";
  EXPECT_TRUE(parse_media_header(kPath, line_8192, 4, false).has_value());
  const std::string line_8193 = head + std::string(8193, 'p') + "\r\n";
  auto long_line = parse_media_header(kPath, line_8193, 4, false);
  ASSERT_FALSE(long_line.has_value());
  EXPECT_EQ(long_line.error().detail, "media header line count or length exceeded");
  EXPECT_TRUE(parse_media_header(kPath, line_8193, 4, true).has_value());

  std::string lines = head;
  // Five lines come from banner_with and one is the stream. The loop then tops up to exactly
  // kBannerLineCount; the final line end opens no further line.
  const std::size_t head_lines = 6;
  for (std::size_t n = head_lines; n < kBannerLineCount; ++n) lines += "x\n";
  EXPECT_TRUE(parse_media_header(kPath, lines, 4, false).has_value());
  // An unterminated last line counts too, so this single character makes one line too many.
  lines += "x";
  auto too_many = parse_media_header(kPath, lines, 4, false);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().detail, "media header line count or length exceeded");
  EXPECT_TRUE(parse_media_header(kPath, lines, 4, true).has_value());
}

// The variant with a tail appends what the program printed to the detail, so that the cause of a
// failed run is not lost.
TEST(MediaHeader, FailureWithTailCarriesTheBanner) {
  const std::string banner = "no input here";
  auto header = parse_media_header_with_tail(kPath, banner, 4);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().detail, "incomplete media input header; stderr tail: no input here");
}

TEST(FormatProfiles, TablesAndLookups) {
  // These checks run while compiling, so the lookups must stay constexpr. A name missing from its
  // table gives a null pointer, and reading through it here would stop the build.
  static_assert(audio_format_profiles.size() == 8 && video_format_profiles.size() == 9);
  static_assert(find_audio_format_profile("mp3")->encoder == "libmp3lame");
  static_assert(find_video_format_profile("mp3")->audio_encoders[0] == "libmp3lame");
  // The name asked for is neither the muxer nor the demuxer: m4a is written by "ipod" and read by
  // "mov". The video table also lists m4a, with an empty list of video encoders.
  EXPECT_EQ(find_audio_format_profile("m4a")->muxers[0], "ipod");
  EXPECT_EQ(find_audio_format_profile("m4a")->demuxer, "mov");
  EXPECT_EQ(find_video_format_profile("m4a")->video_encoders.size(), 0u);
  // The audio table refuses containers found under video formats, and names are matched case by
  // case, so "MP3" is unknown.
  EXPECT_EQ(find_audio_format_profile("mp4"), nullptr);
  EXPECT_EQ(find_audio_format_profile("mov"), nullptr);
  EXPECT_EQ(find_audio_format_profile("MP3"), nullptr);
  EXPECT_NE(find_video_format_profile("mov"), nullptr);
  EXPECT_EQ(find_audio_format_profile("wav")->codecs.size(), 10u);
  const auto flac_args = find_audio_format_profile("flac")->encoder_args;
  EXPECT_EQ(flac_args[0], "-compression_level");
  EXPECT_EQ(flac_args[1], "5");
  EXPECT_TRUE(find_video_format_profile("webm")->video_codecs.contains("vp9"));
  EXPECT_EQ(find_video_format_profile("wmv")->description().demuxer, "asf");
}

}  // namespace
}  // namespace quorvanta::engines::media
