// The pure pieces of split, frame extraction and crop: time lists, seconds
// texts, keyframe listings, crop geometry, the audio arguments and the
// refusals that switch a stream copy to AAC.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

#include "engines/media/video_tools.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {
namespace {

// Lets a table row build its parameters in one expression. The elements of an initializer list are
// const, so the values are copied into the map.
core::ParamMap params_of(std::initializer_list<std::pair<const char*, core::ParamValue>> values) {
  core::ParamMap map;
  for (const auto& [key, value] : values) map.emplace(key, value);
  return map;
}

TEST(VideoTimes, Resolution) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    core::ParamMap params;
    VideoTimesMode mode;
    double duration;
    std::uint64_t limit;
    std::vector<double> expected;
    const char* error;  // the detail, or null
  };
  // In split mode the times are cuts and the limit counts parts, one more than the cuts. Cutting
  // 25 s every second gives 24 cuts and 25 parts, which a limit of 24 refuses and 25 accepts. A
  // segment as long as the clip or longer gives no cuts and one part. A cut at 0 or at the end is
  // refused, since it would leave an empty part.
  const auto S = VideoTimesMode::Split;
  // In frame mode each time is one output. A count of 5 over 10 s gives i * 10 / 5, so 0, 2, 4, 6
  // and 8, and the end itself is not reached. Time 0 is valid here, unlike in a split. An empty
  // list is refused because it yields no output, and a count of 1e30 must meet the limit without
  // overflowing.
  const auto F = VideoTimesMode::Frames;
  const Case cases[] = {
      {{}, S, 25, 100, {12.5}, nullptr},
      {{}, F, 10, 100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, nullptr},
      {params_of({{"count", core::ParamValue::of_int(1)}}), F, 10, 100, {0}, nullptr},
      {params_of({{"count", core::ParamValue::of_int(5)}}), F, 10, 100, {0, 2, 4, 6, 8}, nullptr},
      {params_of({{"segment_seconds", core::ParamValue::of_float(10)}}), S, 25, 100, {10, 20}, nullptr},
      {params_of({{"segment_seconds", core::ParamValue::of_float(25)}}), S, 25, 100, {}, nullptr},
      {params_of({{"segment_seconds", core::ParamValue::of_float(30)}}), S, 25, 100, {}, nullptr},
      {params_of({{"segment_seconds", core::ParamValue::of_float(1)}}), S, 25, 24, {}, "too many video parts"},
      {params_of({{"segment_seconds", core::ParamValue::of_float(1)}}), S, 25, 25,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, nullptr},
      // The list is kept as given: neither sorted nor deduplicated; it wins
      // over the other parameters.
      {params_of({{"times", core::ParamValue::of_time_list({3, 1, 3})},
                  {"segment_seconds", core::ParamValue::of_float(1)}}),
       S, 5, 4, {3, 1, 3}, nullptr},
      {params_of({{"times", core::ParamValue::of_time_list({3, 1, 3})}}), S, 5, 3, {}, "video output count exceeds bound"},
      {params_of({{"times", core::ParamValue::of_time_list({})}}), S, 5, 1, {}, nullptr},
      {params_of({{"times", core::ParamValue::of_time_list({})}}), F, 5, 100, {}, "video output count exceeds bound"},
      {params_of({{"count", core::ParamValue::of_int(11)}}), F, 5, 10, {}, "video output count exceeds bound"},
      {params_of({{"count", core::ParamValue::of_float(1e30)}}), F, 5, 10, {}, "video output count exceeds bound"},
      {params_of({{"times", core::ParamValue::of_time_list({0})}}), S, 5, 10, {}, "Times must fall inside the video duration"},
      {params_of({{"times", core::ParamValue::of_time_list({0})}}), F, 5, 10, {0}, nullptr},
      {params_of({{"times", core::ParamValue::of_time_list({5})}}), S, 5, 10, {}, "Times must fall inside the video duration"},
      {params_of({{"times", core::ParamValue::of_time_list({5})}}), F, 5, 10, {}, "Times must fall inside the video duration"},
      {params_of({{"times", core::ParamValue::of_time_list({-1})}}), F, 5, 10, {}, "Times must fall inside the video duration"},
      {params_of({{"times", core::ParamValue::of_time_list({1, nan})}}), S, 5, 10, {}, "Times must fall inside the video duration"},
      // A value of another kind counts as absent.
      {params_of({{"times", core::ParamValue::of_float(2)}}), S, 5, 10, {2.5}, nullptr},
  };
  // The row index goes into the failure messages because several rows share the same error text.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The path is a label for errors: no such file is created, and the duration is passed in
    // instead of being measured.
    const auto times = resolve_video_times(c.params, c.mode, c.limit, "/clip.mp4", c.duration);
    if (c.error == nullptr) {
      ASSERT_TRUE(times) << i << ": " << times.error().detail;
      EXPECT_EQ(*times, c.expected) << i;
    } else {
      ASSERT_FALSE(times) << i;
      EXPECT_EQ(times.error().detail, c.error) << i;
      EXPECT_EQ(times.error().path, "/clip.mp4");
      // The expected kind is derived from the text. Messages about a bound are limit errors; "too
      // many video parts" is one as well but lacks that word, so it is compared separately. The
      // operation name follows the same division.
      const bool limit = std::string_view(c.error).find("bound") != std::string_view::npos ||
                         std::string_view(c.error) == "too many video parts";
      EXPECT_EQ(times.error().kind, limit ? core::ErrorKind::LimitsExceeded : core::ErrorKind::InvalidOptions) << i;
      EXPECT_EQ(times.error().operation, limit ? "check media resource limits" : "run video tool") << i;
    }
  }
}

TEST(VideoTimes, SecondsText) {
  // The text has as many digits as the value needs, with no exponent and no trailing zeros: 1e-7
  // is written out in full, and 121 gets no decimal point.
  const std::pair<double, const char*> cases[] = {
      {121, "121"}, {0.5, "0.5"}, {0.1, "0.1"}, {1e-7, "0.0000001"}, {10.04, "10.04"}, {1.0 / 3, "0.3333333333333333"},
      {26, "26"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_seconds(value), text);
}

TEST(Keyframes, Summary) {
  // A status line ends in CR and shares its LF line with the first keyframe.
  const std::string listing =
      "frame=    1 fps=0.0 q=-0.0 size=N/A time=00:00:00.04 bitrate=N/A\r"
      "[Parsed_showinfo_3 @ 0x1] n:   0 pts:      0 pts_time:0       duration:512\n"
      "[Parsed_showinfo_3 @ 0x1] n:   1 pts:  25600 pts_time:2       duration:512\n"
      "[Parsed_showinfo_3 @ 0x1] n:   2 pts:  25600 pts_time:nope\n"
      "[Parsed_showinfo_3 @ 0x1] n:   3 pts:  51200 pts_time:2.5\r\n"
      "[Parsed_showinfo_]\n"
      "[other @ 0x1] pts_time:9\n";
  // Keyframes are counted at 0, 2 and 2.5 s. The line with "nope" is skipped, as are the one whose
  // filter name has no number and the one from another filter. The gaps are 2 s and 0.5 s, and the
  // tail to the 3 s end is 0.5 s, so the longest is 2000000 us. With an end at 9 s the tail wins:
  // 9000000 - 2500000 = 6500000.
  const auto summary = summarize_keyframes(listing, 10, 3000000, "/clip.mp4");
  ASSERT_TRUE(summary) << summary.error().detail;
  EXPECT_EQ(summary->count, 3U);
  EXPECT_EQ(summary->previous_us, 2500000U);
  EXPECT_EQ(summary->longest_interval_us, 2000000U);
  // The tail from the last keyframe to the decoded end counts too.
  EXPECT_EQ(summarize_keyframes(listing, 10, 9000000, "/clip.mp4")->longest_interval_us, 6500000U);

  struct Refusal {
    std::string text;
    std::uint64_t limit;
    core::ErrorKind kind;
    const char* detail;
  };
  // A time that is no number is skipped, so a listing with nothing else ends like an empty one. A
  // negative or infinite time does parse and is an error of its own. The listing above holds three
  // keyframes, one more than the limit of 2.
  const Refusal refusals[] = {
      {"[Parsed_showinfo_3 @ 0x1] n: 0 pts_time:x\n", 10, core::ErrorKind::DecodeFailed, "Video has no decodable keyframes"},
      {"", 10, core::ErrorKind::DecodeFailed, "Video has no decodable keyframes"},
      {"[Parsed_showinfo_3 @ 0x1] n: 0 pts_time:-0.5\n", 10, core::ErrorKind::DecodeFailed, "Invalid keyframe timestamp"},
      {"[Parsed_showinfo_3 @ 0x1] n: 0 pts_time:inf\n", 10, core::ErrorKind::DecodeFailed, "Invalid keyframe timestamp"},
      {listing, 2, core::ErrorKind::LimitsExceeded, "keyframe count exceeded bound"},
  };
  for (const Refusal& r : refusals) {
    const auto refused = summarize_keyframes(r.text, r.limit, 3000000, "/clip.mp4");
    ASSERT_FALSE(refused) << r.detail;
    EXPECT_EQ(refused.error().kind, r.kind);
    EXPECT_EQ(refused.error().detail, r.detail);
  }
}

TEST(NumberedNames, PartsAndFrames) {
  quorvanta::testing::TempDir dir;
  // A failure is recorded with its detail and an empty name returned, so the comparison in the
  // caller fails too without reading a value that isn't there.
  const auto name = [&](std::string_view label, std::uint64_t n, std::string_view ext) {
    const auto made = numbered_output_name(dir.path(), core::CollisionStyle::SpaceNumber, label, n, ext);
    EXPECT_TRUE(made) << made.error().detail;
    return made.value_or("");
  };
  EXPECT_EQ(name("part", 1, "mp4"), "part 1.mp4");
  EXPECT_EQ(name("part", 12, "mkv"), "part 12.mkv");
  // Frame numbers are padded to two digits and simply grow past 99, while part numbers are not
  // padded.
  EXPECT_EQ(name("frame", 1, "png"), "frame 01.png");
  EXPECT_EQ(name("frame", 100, "png"), "frame 100.png");
  // The temporary stream closes at once, so the file exists before the next name is requested. The
  // collision number follows the padded frame number and starts at 2, in the form the style asks
  // for.
  std::ofstream(dir.path() / "frame 01.png") << "x";
  EXPECT_EQ(name("frame", 1, "png"), "frame 01 2.png");
  EXPECT_EQ(*numbered_output_name(dir.path(), core::CollisionStyle::ParenNumber, "frame", 1, "png"), "frame 01 (2).png");
}

// A width or height that isn't given stays out of the map, which tells crop_geometry to derive it
// from the other side or from the crop itself.
core::ParamMap crop_params(core::ParamRect rect, std::optional<std::int64_t> width = {},
                           std::optional<std::int64_t> height = {}) {
  core::ParamMap map;
  map.emplace("rect", core::ParamValue::of_rect(rect));
  if (width) map.emplace("width", core::ParamValue::of_int(*width));
  if (height) map.emplace("height", core::ParamValue::of_int(*height));
  return map;
}

TEST(CropGeometry, Examples) {
  struct Case {
    core::ParamMap params;
    std::uint32_t W, H;
    CropGeometry expected;
  };
  // In the first row x runs from 1 to 102 and shrinks to 2 to 102, 100 wide. In the second, the
  // width 201 becomes 200 and the height follows as 300 * 200 / 400 = 150. In the third, a height
  // of 100 gives a width of 133.3, lowered to 132. With both sides given they are used as they
  // are, even where the shape changes. The last flag tells whether any rounding took place.
  const Case cases[] = {
      {crop_params({1, 1, 101, 51}), 1920, 1080, {2, 2, 100, 50, 100, 50, true}},
      {crop_params({100, 100, 400, 300}, 201), 1920, 1080, {100, 100, 400, 300, 200, 150, true}},
      {crop_params({100, 100, 400, 300}, {}, 100), 1920, 1080, {100, 100, 400, 300, 132, 100, true}},
      {crop_params({100, 100, 400, 300}, 64, 48), 1920, 1080, {100, 100, 400, 300, 64, 48, false}},
      {crop_params({0, 0, 540, 1920}), 1080, 1920, {0, 0, 540, 1920, 540, 1920, false}},
      // Fractional edges move inwards to even bounds.
      {crop_params({0.5, 3, 20.25, 17}), 64, 64, {2, 4, 18, 16, 18, 16, true}},
  };
  for (const Case& c : cases) {
    const auto g = crop_geometry(c.params, c.W, c.H, 16384, 1073741824, "/clip.mp4");
    ASSERT_TRUE(g) << g.error().detail;
    EXPECT_EQ(std::tie(g->x0, g->y0, g->cw, g->ch, g->ow, g->oh, g->rounded),
              std::tie(c.expected.x0, c.expected.y0, c.expected.cw, c.expected.ch, c.expected.ow, c.expected.oh,
                       c.expected.rounded));
  }
  const double inf = std::numeric_limits<double>::infinity();
  struct Refusal {
    core::ParamMap params;
    std::uint32_t side;
    const char* detail;
  };
  const char* const outside = "The crop selection must be inside the upright video frame";
  // The minimum applies after rounding: 1 to 17 shrinks to 2 to 16, which is 14 and too small,
  // though 16 was asked for. A selection from 1000 that is 921 wide ends at 1921, one column past
  // the frame. An output width of 1 rounds down to 0, and a width of 512 breaks the side limit of
  // 500.
  const Refusal refusals[] = {
      {{}, 16384, "A crop rect is required"},
      {params_of({{"rect", core::ParamValue::of_int(3)}}), 16384, "A crop rect is required"},
      {crop_params({0, 0, 1920, 1080}), 16384, "Nothing to crop: the selection covers the whole frame."},
      {crop_params({0, 0, 15.9, 100}), 16384, "The crop must be at least 16 × 16 px after rounding"},
      {crop_params({1, 1, 16, 100}), 16384, "The crop must be at least 16 × 16 px after rounding"},
      {crop_params({1000, 0, 921, 100}), 16384, outside},
      {crop_params({-1, 0, 100, 100}), 16384, outside},
      {crop_params({0, 0, 100, 0}), 16384, outside},
      {crop_params({0, 0, inf, 100}), 16384, outside},
      {crop_params({0, 0, 100, 100}, 1, 1), 16384, "The output must be at least 2 × 2 px after rounding"},
      {crop_params({0, 0, 100, 100}, 1), 16384, "The output must be at least 2 × 2 px after rounding"},
      {crop_params({0, 0, 100, 100}, 512), 500, "crop output dimensions or frame allocation exceed bound"},
  };
  for (const Refusal& r : refusals) {
    const auto refused = crop_geometry(r.params, 1920, 1080, r.side, 1073741824, "/clip.mp4");
    ASSERT_FALSE(refused) << r.detail;
    EXPECT_EQ(refused.error().detail, r.detail);
    const bool limit = std::string_view(r.detail).ends_with("bound");
    EXPECT_EQ(refused.error().kind, limit ? core::ErrorKind::LimitsExceeded : core::ErrorKind::InvalidOptions);
  }
  // The frame allocation: 8 bytes a pixel within the budget.
  EXPECT_FALSE(crop_geometry(crop_params({0, 0, 100, 100}), 1920, 1080, 16384, 8 * 100 * 100 - 1, "/c.mp4"));
  // 100 x 100 pixels at 8 bytes take 80000 bytes: a budget of exactly that passes, and one byte
  // less is refused.
  EXPECT_TRUE(crop_geometry(crop_params({0, 0, 100, 100}), 1920, 1080, 16384, 8 * 100 * 100, "/c.mp4"));
}

TEST(ReencodeAudio, Arguments) {
  using L = std::vector<std::string>;
  // The first two numbers are microseconds and are added up for the end time, written as seconds.
  EXPECT_EQ(reencode_audio_args(3000000, 0, true), (L{"-c:a", "copy", "-t", "3"}));
  // The end is 2500000 + 40000 us, or 2.54 s. apad adds silence without end, so atrim and -t are
  // needed to stop it there.
  EXPECT_EQ(reencode_audio_args(2500000, 40000, false),
            (L{"-c:a", "aac", "-b:a", "160k", "-af", "apad,atrim=end=2.54", "-t", "2.54"}));
  // The sum is negative here and is held at 0, so FFmpeg never gets a negative duration.
  EXPECT_EQ(reencode_audio_args(1000000, -2000000, true), (L{"-c:a", "copy", "-t", "0"}));
  // A picture moved to start at zero takes the sound with it.
  EXPECT_EQ(reencode_audio_args(3000000, 23000, true, true),
            (L{"-c:a", "aac", "-b:a", "160k", "-af", "asetpts=PTS-0.023/TB,atrim=start=0,apad,atrim=end=3", "-t", "3"}));
}

TEST(ReencodeAudio, CopyRefusals) {
  // The wording depends on the container and the FFmpeg path that gives up, so each message stands
  // for a different phrase to recognise.
  for (const char* detail : {"[mp4 @ 0x1] Could not find tag for codec pcm_s16le in stream #1, codec not currently supported in container",
                             "Subtitle codec 94213 is not supported in container",
                             "[ipod @ 0x1] codec only supported in MP4",
                             "[matroska @ 0x1] The codec is not implemented",
                             "[mp4 @ 0x1] flac in MP4 support is experimental, add '-strict -2' if you want to use it."}) {
    EXPECT_TRUE(audio_copy_refused(detail)) << detail;
  }
  // Damaged input is not a matter of codec and container, so it must not trigger the switch to
  // AAC.
  EXPECT_FALSE(audio_copy_refused("Invalid data found when processing input"));
}

}  // namespace
}  // namespace quorvanta::engines::media
