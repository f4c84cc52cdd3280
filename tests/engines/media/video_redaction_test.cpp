// The pure pieces of the video redaction: box checks and even rounding, the
// filter graph, the framecrc timestamp reader and the rgb24 colour reader,
// the two readers fed in random chunkings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <tuple>

#include "engines/media/decimal_text.h"
#include "engines/media/video_redaction.h"

namespace quorvanta::engines::media {
namespace {

VideoClip clip_of(std::uint32_t width, std::uint32_t height, double seconds = 10, double rate = 25) {
  VideoClip clip;
  clip.path = "/clip.mp4";
  clip.display_width = width;
  clip.display_height = height;
  clip.duration_us = static_cast<std::uint64_t>(seconds * 1000000);
  clip.frame_rate = rate;
  return clip;
}

core::RedactRegion box_region(double x, double y, double w, double h, std::optional<core::ParamTimeRange> time = {}) {
  core::RedactRegion region;
  region.rect = {x, y, w, h};
  region.time_range = time;
  return region;
}

TEST(RedactionBoxes, RoundingAndRefusals) {
  struct Case {
    core::RedactRegion region;
    std::uint32_t width_of_display;
    std::array<std::uint32_t, 4> expected;  // left, top, width, height
  };
  const Case cases[] = {
      {box_region(1, 1, 3, 3), 1920, {0, 0, 4, 4}},
      {box_region(-10, 5, 11, 4), 1920, {0, 4, 2, 6}},
      {box_region(1919.5, 0, 10, 10), 1920, {1918, 0, 2, 10}},
      {box_region(0, 0, 1.5, 0.5), 1920, {0, 0, 2, 2}},
  };
  for (const Case& c : cases) {
    const auto box = validate_redaction_region(c.region, clip_of(c.width_of_display, 1080));
    ASSERT_TRUE(box) << box.error().detail;
    EXPECT_EQ((std::array{box->left, box->top, box->width, box->height}), c.expected);
    EXPECT_FALSE(box->covered);
    EXPECT_EQ(box->start, 0);
    EXPECT_EQ(box->end, 10);
  }
  const auto clamped = validate_redaction_region(box_region(0, 0, 10, 10, core::ParamTimeRange{0, 10.04}), clip_of(1920, 1080));
  ASSERT_TRUE(clamped) << clamped.error().detail;
  EXPECT_EQ(clamped->end, 10);

  const char* const outside = "A redaction box is entirely outside the video frame";
  const char* const late = "A redaction time range is outside the video";
  core::RedactRegion styled = box_region(0, 0, 10, 10);
  styled.style = core::RedactStyle{};
  core::RedactRegion stroke = box_region(0, 0, 10, 10);
  stroke.stroke = core::RedactStroke{};
  const std::pair<core::RedactRegion, const char*> refusals[] = {
      {styled, "per-region styles are for images"},
      {stroke, "Video redaction uses boxes only."},
      {box_region(-10, 0, 5, 10), outside},
      {box_region(1920, 0, 5, 10), outside},
      {box_region(0, 0, std::numeric_limits<double>::infinity(), 10), outside},
      {box_region(0, 0, 10, 10, core::ParamTimeRange{0, 10.05}), late},
      {box_region(0, 0, 10, 10, core::ParamTimeRange{10, 11}), late},
      {box_region(0, 0, 10, 10, core::ParamTimeRange{3, 3}), late},
  };
  for (const auto& [region, detail] : refusals) {
    const auto refused = validate_redaction_region(region, clip_of(1920, 1080));
    ASSERT_FALSE(refused) << detail;
    EXPECT_EQ(refused.error().detail, detail);
    EXPECT_EQ(refused.error().kind, core::ErrorKind::InvalidOptions);
    EXPECT_EQ(refused.error().operation, "run video tool");
  }
  const auto narrow = validate_redaction_region(box_region(1918.5, 0, 5, 10), clip_of(1919, 1080));
  ASSERT_FALSE(narrow);
  EXPECT_EQ(narrow.error().detail, "A redaction box must be at least 2 × 2 px after rounding");
}

TEST(RedactionGraph, SigmaColoursAndTwoBoxes) {
  EXPECT_EQ(shortest_decimal(redaction_blur_sigma(100, 50, 20)), "6");
  EXPECT_EQ(shortest_decimal(redaction_blur_sigma(40, 40, 0)), "4");
  EXPECT_EQ(shortest_decimal(redaction_blur_sigma(100, 100, 100)), "28.000000000000004");

  const VideoClip clip = clip_of(320, 240);
  RedactionBox a;
  a.covered = true;
  a.first_frame = 12;
  a.last_frame = 37;
  a.left = 10;
  a.top = 20;
  a.width = 100;
  a.height = 50;
  RedactionBox b = a;
  b.first_frame = 0;
  b.last_frame = 5;
  b.left = 0;
  const std::vector<RedactionBox> boxes = {a, b};
  const std::string head =
      "[0:V:0]scale=320:240:out_color_matrix=bt601:out_range=tv,setsar=1,format=yuv420p,"
      "setparams=colorspace=smpte170m:range=limited,setpts=PTS-STARTPTS";
  EXPECT_EQ(*build_redaction_filter_graph(clip, boxes, {0xff, 0x10, 0x00}, false, 20),
            head +
                "[v0];[v0]drawbox=x=10:y=20:w=100:h=50:color=0xff1000:t=fill:enable='between(n,12,37)',"
                "addroi=x=10:y=20:w=100:h=50:qoffset=-1/2[v1];"
                "[v1]drawbox=x=0:y=20:w=100:h=50:color=0xff1000:t=fill:enable='between(n,0,5)',"
                "addroi=x=0:y=20:w=100:h=50:qoffset=-1/2[v2]");
  EXPECT_NE(build_redaction_filter_graph(clip, boxes, {}, false, 20)->find("color=0x000000"), std::string::npos);
  EXPECT_EQ(*build_redaction_filter_graph(clip, boxes, {}, true, 20),
            head +
                ",split=3[v0][part0][part1];"
                "[part0]crop=100:50:10:20:exact=1,gblur=sigma=6:steps=3[blur0];[v0][blur0]overlay=x=10:y=20:"
                "enable='between(n,12,37)':eof_action=pass:format=yuv420[v1];"
                "[part1]crop=100:50:0:20:exact=1,gblur=sigma=6:steps=3[blur1];[v1][blur1]overlay=x=0:y=20:"
                "enable='between(n,0,5)':eof_action=pass:format=yuv420[v2]");
  b.covered = false;
  const auto uncovered = build_redaction_filter_graph(clip, std::vector{a, b}, {}, false, 20);
  ASSERT_FALSE(uncovered);
  EXPECT_EQ(uncovered.error().detail, "Missing covered frame interval");
}

RedactionBox timed(double start, double end) {
  RedactionBox box;
  box.start = start;
  box.end = end;
  return box;
}

// Feeds `text` in random pieces and finishes at `seconds`.
core::Result<FrameTimestampLedger> read_timestamps(const std::string& text, std::vector<RedactionBox>& boxes,
                                                   double seconds, unsigned seed) {
  TimestampConsumer state;
  state.boxes = &boxes;
  state.path = "/clip.mp4";
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = std::min<std::size_t>(text.size() - at, 1 + random() % 40);
    QV_TRY(check_redaction_timestamps(state, std::string_view(text).substr(at, length)));
    at += length;
  }
  return finish_redaction_timestamps(state, seconds);
}

TEST(RedactionTimestamps, FramesShownDuringEachRange) {
  const std::string framecrc =
      "#software: Lavf59.27.100\n#tb 0: 1/25\n#media_type 0: video\n\n"
      "0,          0,          0,        1,        6, 0x00000000\n"
      "0,          1,          1,        1,        6, 0x00000000\n"
      "0,          2,          +2,        1,        6, 0x00000000\n";
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::vector<RedactionBox> boxes = {timed(0.05, 0.07), timed(0.079, 0.081), timed(0, 0.12)};
    const auto ledger = read_timestamps(framecrc, boxes, 0.12, seed);
    ASSERT_TRUE(ledger) << ledger.error().detail;
    EXPECT_EQ(ledger->timestamps, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(std::pair(ledger->numerator, ledger->denominator), std::pair(1U, 25U));
    EXPECT_EQ(std::tuple(boxes[0].covered, boxes[0].first_frame, boxes[0].last_frame), std::tuple(true, 1U, 1U));
    EXPECT_EQ(std::tuple(boxes[1].covered, boxes[1].first_frame, boxes[1].last_frame), std::tuple(true, 1U, 2U));
    EXPECT_EQ(std::tuple(boxes[2].first_frame, boxes[2].last_frame), std::tuple(0U, 2U));
  }

  const std::string frame = "0, 0, 0, 1, 6, 0x0\n";
  const std::string exact(1024, '#');
  struct Refusal {
    std::string text;
    double seconds;
    const char* detail;
  };
  const Refusal refusals[] = {
      {"#tb 0: 0/25\n" + frame, 1, "Cannot verify frame time base"},
      {"#tb 0:1/25\n" + frame, 1, "Cannot verify frame time base"},
      {frame, 1, "Cannot verify frame time base"},
      {"#tb 0: 1/25\n0, 0, 3, 1\n0, 1, 3, 1\n", 1, "Video frame timestamps must increase"},
      {"#tb 0: 1/25\n0, 0, 0, 1\n0, 1, 1, 1", 1, "Cannot verify the final video frame interval"},
      {"#tb 0: 1/25\n", 1, "Cannot verify the final video frame interval"},
      {"#tb 0: 1/25\n0, 0, 25, 1\n", 1, "Cannot verify the final video frame interval"},
      {"#tb 0: 1/25\n0, 0\n", 1, "Cannot verify frame timestamps"},
      {"#tb 0: 1/25\n0, 0, +\n", 1, "Cannot verify frame timestamps"},
      {"#tb 0: 1/25\n0, 0, -1\n", 1, "Cannot verify frame timestamps"},
      {"#tb 0: 1/25\n\xff\n", 1, "Invalid frame timestamps"},
      {exact + "#\n", 1, "redaction timestamp line exceeds bound"},
      {"#tb 0: 1/25\n0, 0, 20, 1\n", 1, "A redaction time range contains no displayed frame"},
  };
  for (const Refusal& r : refusals) {
    std::vector<RedactionBox> boxes = {timed(0.5, 0.6)};
    const auto refused = read_timestamps(r.text, boxes, r.seconds, 7);
    ASSERT_FALSE(refused) << r.detail;
    EXPECT_EQ(refused.error().detail, r.detail);
  }
  std::vector<RedactionBox> boxes = {timed(0, 1)};
  EXPECT_TRUE(read_timestamps(exact + "\n#tb 0:  +1/25 \n" + frame, boxes, 1, 3)) << "a 1,024-byte line";
}

TEST(RedactionTimestamps, OutputMatchesSourceWithinOneTick) {
  const FrameTimestampLedger source{{0, 1, 2}, 1, 25};
  const auto compare = [&](std::vector<std::uint64_t> output) {
    return compare_redaction_ledgers(source, FrameTimestampLedger{std::move(output), 1, 12800}, "/out.mp4");
  };
  EXPECT_TRUE(compare({0, 512, 1025}));
  const auto refused = compare({0, 512, 1537});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, core::ErrorKind::ValidationFailed);
  EXPECT_EQ(refused.error().detail, "Encoded video frame count or presentation timestamps differ from the source");
  EXPECT_FALSE(compare({0, 512}));
  EXPECT_FALSE(compare({0, 512, 1024, 1536}));
}

RedactionBox painted(std::uint32_t left, std::uint32_t width, std::uint64_t first, std::uint64_t last) {
  RedactionBox box;
  box.covered = true;
  box.first_frame = first;
  box.last_frame = last;
  box.left = left;
  box.width = width;
  box.top = 0;
  box.height = 4;
  return box;
}

TEST(RedactionColour, InsetBoxes) {
  const auto inset = inset_redaction_boxes(std::vector{painted(10, 2, 0, 3), painted(10, 4, 1, 1), painted(10, 10, 0, 7)},
                                           "/out.mp4");
  ASSERT_TRUE(inset) << inset.error().detail;
  const auto& [boxes, frames] = *inset;
  EXPECT_EQ(std::pair(boxes[0].left, boxes[0].width), std::pair(11U, 1U));
  EXPECT_EQ(std::pair(boxes[1].left, boxes[1].width), std::pair(12U, 1U));
  EXPECT_EQ(std::pair(boxes[2].left, boxes[2].width), std::pair(12U, 6U));
  EXPECT_EQ(std::pair(boxes[2].top, boxes[2].height), std::pair(2U, 1U));
  EXPECT_EQ(frames, 8U);
  RedactionBox open = painted(0, 4, 0, 0);
  open.covered = false;
  EXPECT_EQ(inset_redaction_boxes(std::vector{open}, "/out.mp4").error().detail, "Missing covered frame");
  EXPECT_EQ(inset_redaction_boxes(std::vector{painted(0, 4, 0, UINT64_MAX)}, "/out.mp4").error().detail,
            "redaction validation frame count exceeds bound");
}

// One 400 x 3 rgb24 frame filled with `fill`, its second row holding the
// inset box (left 0, width 400): 1,200 samples.
core::Result<void> read_colour(const std::vector<std::pair<std::size_t, int>>& changes, unsigned seed) {
  const core::ParamColor fill{200, 100, 50};
  std::string frame;
  for (int pixel = 0; pixel < 400 * 3; ++pixel) {
    frame += {static_cast<char>(fill.red), static_cast<char>(fill.green), static_cast<char>(fill.blue)};
  }
  for (const auto& [at, delta] : changes) frame[400 * 3 + at] = static_cast<char>(static_cast<unsigned char>(frame[400 * 3 + at]) + delta);
  ColorConsumer state;
  state.frame_size = frame.size();
  state.row_size = 400 * 3;
  RedactionBox box = painted(0, 400, 0, 1);
  box.top = 1;
  box.height = 1;
  state.boxes = {box};
  state.statistics.resize(1);
  state.color = fill;
  state.path = "/out.mp4";
  const std::string video = frame + frame;
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < video.size()) {
    const std::size_t length = std::min<std::size_t>(video.size() - at, 1 + random() % 2000);
    QV_TRY(check_solid_redaction_chunk(state, std::string_view(video).substr(at, length)));
    at += length;
  }
  return {};
}

TEST(RedactionColour, StatisticsInAnyChunking) {
  for (unsigned seed = 0; seed < 10; ++seed) {
    EXPECT_TRUE(read_colour({}, seed));
    EXPECT_TRUE(read_colour({{5, 17}}, seed)) << "one sample in a thousand may be far";
    EXPECT_FALSE(read_colour({{5, 17}, {700, 17}}, seed));
    EXPECT_FALSE(read_colour({{5, 49}}, seed));
    EXPECT_TRUE(read_colour({{5, 48}}, seed));
    std::vector<std::pair<std::size_t, int>> drift;
    for (std::size_t i = 0; i < 1200; ++i) drift.push_back({i, 7});
    const auto refused = read_colour(drift, seed);
    ASSERT_FALSE(refused) << "a mean above 6";
    EXPECT_EQ(refused.error().detail, "Solid redaction color verification failed");
    EXPECT_EQ(refused.error().kind, core::ErrorKind::ValidationFailed);
  }
}

// The block-wise comparison gives the statistics of a byte-by-byte walk for
// every length, starting channel and spread of differences (blocks, their
// sixteen-byte steps and the remainders all included).
TEST(RedactionColour, DifferencesMatchByteByByteWalk) {
  const core::ParamColor fill{250, 3, 128};
  const std::uint8_t channels[3] = {fill.red, fill.green, fill.blue};
  std::mt19937 random(7);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{47},
                                  std::size_t{767}, std::size_t{768}, std::size_t{769}, std::size_t{5760},
                                  std::size_t{12345}}) {
    for (unsigned channel = 0; channel < 3; ++channel) {
      for (const int spread : {0, 20, 256}) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i) {
          const int c = channels[(channel + i) % 3];
          const int v = spread == 256 ? static_cast<int>(random() % 256) : c + static_cast<int>(random() % 41) - 20;
          bytes[i] = static_cast<std::uint8_t>(std::clamp(spread == 0 ? c : v, 0, 255));
        }
        ColorStatistics expected;
        for (std::size_t i = 0; i < count; ++i) {
          const auto d = static_cast<std::uint8_t>(std::abs(bytes[i] - channels[(channel + i) % 3]));
          ++expected.samples;
          expected.far += d > 16 ? 1 : 0;
          expected.sum += d;
          expected.largest = std::max(expected.largest, d);
        }
        ColorStatistics found;
        found.largest = 1;
        expected.largest = std::max<std::uint8_t>(expected.largest, 1);
        add_color_differences(found, bytes.data(), count, channel, fill);
        EXPECT_EQ(std::tie(found.samples, found.far, found.sum, found.largest),
                  std::tie(expected.samples, expected.far, expected.sum, expected.largest))
            << count << " bytes from channel " << channel << ", spread " << spread;
      }
    }
  }
}

}  // namespace
}  // namespace quorvanta::engines::media
