// FFmpeg command lines: pixel limits, input URLs, the two prefixes, numbers
// and the progress line parser.
#include "engines/media/ffmpeg_args.h"

#include <gtest/gtest.h>

#include "engines/media/decimal_text.h"

namespace quorvanta::engines::media {
namespace {

// Pins the FFmpeg command lines word for word, because FFmpeg applies an option to the input or
// output that follows it and a changed order changes its meaning. One helper builds a MediaInput
// from an allocation budget and a picture side, another flattens the argument list to strings, and
// the tests compare complete lists. The pure helpers behind those lists, for pixel limits, paths,
// decimal numbers and progress lines, are checked at their edges. With a budget of this size the
// pixel limit is 134217728, the figure seen in the lists below.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Only the two values that decide the pixel limit vary. The other limits are fixed so that the
// expected lists stay comparable between tests.
MediaInput input_with(std::uint64_t allocation, std::uint32_t side) {
  MediaLimits limits;
  limits.allocation_budget = allocation;
  limits.input_byte_bound = kGiB;
  limits.max_entries = 10;
  limits.max_depth = 10;
  limits.max_picture_side = side;
  return media_input_new("/usr/bin/ffmpeg", std::chrono::steady_clock::now(), limits);
}

std::vector<std::string> texts(const ArgumentList& args) {
  std::vector<std::string> values;
  for (const auto& arg : args) {
    // Flattening to strings would hide an argument of another kind, so the kind is checked here
    // while the value is still kept for the comparison.
    EXPECT_EQ(arg.kind, core::CommandArg::Kind::Text) << arg.value;
    values.push_back(arg.value);
  }
  return values;
}

TEST(PixelLimit, TakesTheSmallerBudgetWithinItsBounds) {
  // One pixel is allowed for every 8 bytes of budget: 1073741824 / 8 = 134217728, which is below
  // 16384 × 16384 = 268435456.
  EXPECT_EQ(media_pixel_limit(kGiB, 16384), 134217728u);
  // 7 / 8 is 0 in whole numbers, and the result is lifted to 1. A side of 0 below ends at the same
  // minimum.
  EXPECT_EQ(media_pixel_limit(7, 16384), 1u);
  // Both candidates exceed the largest signed 32-bit number here, 2^37 from the budget and 2^32
  // from the side, so that number becomes the limit.
  EXPECT_EQ(media_pixel_limit(1ull << 40, 65536), 2147483647u);
  EXPECT_EQ(media_pixel_limit(kGiB, 100), 10000u);
  // The square of the largest 32-bit side still fits in 64 bits. Multiplied in 32 bits it would
  // wrap round to 1 and give a far too small limit.
  EXPECT_EQ(media_pixel_limit(UINT64_MAX, UINT32_MAX), 2147483647u);
  EXPECT_EQ(media_pixel_limit(kGiB, 0), 1u);
}

TEST(PathArg, NamesAbsolutePathsOnly) {
  // With a pinned size the URL limits reading to bytes 0 up to that size, so data appended to the
  // file later is not read.
  EXPECT_EQ(ffmpeg_path_arg("/m.mp4", true, 1048576).value(),
            "subfile,,start,0,end,1048576,,:file:/m.mp4");
  // Spaces and commas stay as they are in a plain file URL. The size is ignored when the pin is
  // off.
  EXPECT_EQ(ffmpeg_path_arg("/a b/m,1.mp4", false, 0).value(), "file:/a b/m,1.mp4");
  // Relative paths are refused, not resolved, and the error repeats the path exactly as given,
  // even when it is empty.
  for (const char* bad : {"", "m.mp4", "./m.mp4"}) {
    const auto url = ffmpeg_path_arg(bad, false, 0);
    ASSERT_FALSE(url.has_value()) << bad;
    EXPECT_EQ(url.error().kind, core::ErrorKind::InvalidOptions);
    EXPECT_EQ(url.error().operation, "build FFmpeg arguments");
    EXPECT_EQ(url.error().detail, "absolute media path required");
    EXPECT_EQ(url.error().path, bad);
  }
}

TEST(PinnedSource, MatchesByBytesOrComponents) {
  const MediaInput input = media_input_set_override(input_with(kGiB, 16384), "/music/a.mp3", 4096);
  EXPECT_EQ(pinned_source_size(input, "/music/a.mp3"), 4096u);
  // A doubled slash makes the bytes differ but not the path components, so the pin still applies.
  EXPECT_EQ(pinned_source_size(input, "/music//a.mp3"), 4096u);
  EXPECT_EQ(pinned_source_size(input, "/music/b.mp3"), std::nullopt);
  // A longer path that merely begins with the pinned one must not inherit its size.
  EXPECT_EQ(pinned_source_size(input, "/music/a.mp3/x"), std::nullopt);
  // Passing no size removes the pin. The const input is left alone and a new value is returned, as
  // when the pin was set.
  const MediaInput cleared = media_input_set_override(input, "/music/a.mp3", std::nullopt);
  EXPECT_EQ(pinned_source_size(cleared, "/music/a.mp3"), std::nullopt);
}

TEST(BaseArgs, AudioPrefixInOrder) {
  const MediaInput input = input_with(kGiB, 16384);
  // The second name of the pair ends up after "-f", which the m4a test shows more clearly with its
  // mov demuxer. Everything up to "-i" concerns reading, while "-map" and "-vn" after it select
  // the first audio track and drop video.
  const auto args = ffmpeg_base_args(input, "/in/a.flac", {"flac", "flac"}, "error");
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(texts(*args),
            (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error",
                                      "-protocol_whitelist", "file,pipe", "-max_alloc",
                                      "1073741824", "-max_pixels", "134217728", "-threads", "1",
                                      "-filter_threads", "1", "-xerror", "-f", "flac", "-i",
                                      "file:/in/a.flac", "-map", "0:a:0", "-vn"}));
}

TEST(BaseArgs, M4aDisablesReferencesBeforeTheDemuxer) {
  const MediaInput input =
      media_input_set_override(input_with(kGiB, 16384), "/in//a.m4a", 1000);
  const auto args = ffmpeg_base_args(input, "/in/a.m4a", {"m4a", "mov"}, "info");
  ASSERT_TRUE(args.has_value());
  const auto values = texts(*args);
  // The first 14 values are the general options up to "-filter_threads 1", already covered by the
  // previous test.
  const std::vector<std::string> tail(values.begin() + 14, values.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"-xerror", "-enable_drefs", "0", "-use_absolute_path",
                                            "0", "-f", "mov", "-i",
                                            "subfile,,start,0,end,1000,,:file:/in/a.m4a", "-map",
                                            "0:a:0", "-vn"}));
  // The subfile protocol joins the whitelist only when the input URL uses it. Without it FFmpeg
  // would refuse the pinned URL.
  EXPECT_EQ(values[5], "file,pipe,subfile");
}

TEST(JobArgs, VideoPrefixWithSeekAndMovOptions) {
  const MediaInput input = input_with(kGiB, 16384);
  const auto args = ffmpeg_job_args(input, "/v/clip.mov", "mov", 12.5, "error");
  ASSERT_TRUE(args.has_value());
  // "-ss" stands before "-i", so it seeks in the input. The two mov options, which keep the
  // demuxer from following references to other files, must also come before the input they apply
  // to.
  EXPECT_EQ(texts(*args),
            (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error",
                                      "-max_alloc", "1073741824", "-xerror",
                                      "-protocol_whitelist", "file,pipe", "-max_pixels",
                                      "134217728", "-ss", "12.5", "-enable_drefs", "0",
                                      "-use_absolute_path", "0", "-f", "mov", "-i",
                                      "file:/v/clip.mov"}));
  // The input part alone has neither the general prefix nor a seek. With the demuxer name mp4 the
  // mov reference options are absent too.
  const auto mp4 = ffmpeg_input_args(kGiB, 16384, "/v/clip.mp4", "mp4", std::nullopt, false, 0);
  EXPECT_EQ(texts(*mp4), (std::vector<std::string>{"-protocol_whitelist", "file,pipe",
                                                   "-max_pixels", "134217728", "-f", "mp4", "-i",
                                                   "file:/v/clip.mp4"}));
  // The refusal of relative paths reaches the caller of the full command builder as an error.
  EXPECT_FALSE(ffmpeg_job_args(input, "clip.mov", "mov", std::nullopt, "error").has_value());
}

TEST(ShortestDecimal, ReadsBackWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The text must be the shortest that reads back as the same double, so 0.1 stays "0.1" and a
  // third needs 16 digits. Very small and very large values are written out in full, without an
  // exponent.
  for (const Case c : {Case{3.0, "3"}, Case{0.1, "0.1"}, Case{12.5, "12.5"}, Case{0.0, "0"},
                       Case{1e-7, "0.0000001"}, Case{1e21, "1000000000000000000000"},
                       Case{1.0 / 3.0, "0.3333333333333333"}}) {
    EXPECT_EQ(shortest_decimal(c.value), c.text);
  }
}

TEST(ProgressLine, ParsesOnlyPlainUnsignedValues) {
  struct Case {
    const char* line;
    std::optional<std::uint64_t> value;
  };
  // Outer blanks and one leading plus are tolerated. The largest 64-bit number is accepted, and
  // one more gives no value where wrapping would give 0. Similar keys such as out_time_ms are not
  // mistaken for this one.
  for (const Case c : {Case{"out_time_us=1500000", 1500000u}, Case{"out_time_us=+15", 15u},
                       Case{"  out_time_us=42 \t", 42u}, Case{"out_time_us=-15", std::nullopt},
                       Case{"out_time_us=", std::nullopt}, Case{"out_time_us=+", std::nullopt},
                       Case{"out_time_us=N/A", std::nullopt}, Case{"out_time_us=1 2", std::nullopt},
                       Case{"out_time_us=18446744073709551615", UINT64_MAX},
                       Case{"out_time_us=18446744073709551616", std::nullopt},
                       Case{"out_time_ms=15", std::nullopt}, Case{"out_time=00:00:01", std::nullopt},
                       Case{"out_time_us=1\xff", std::nullopt}}) {
    EXPECT_EQ(parse_progress_out_time(c.line), c.value) << c.line;
  }
}

}  // namespace
}  // namespace quorvanta::engines::media
