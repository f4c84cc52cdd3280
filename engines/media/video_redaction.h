// Video redaction: boxes of the upright picture hidden under a solid colour
// or a blur, each on exactly the frames shown during its time range, and the
// read-backs that prove it before the output is published: the frame
// timestamps of source and output, and in solid mode the fill colour inside
// every box, pixel by pixel.
//
// The consumers are plain state machines fed with standard output chunks of
// any size; the runs belong to the job's (or the validator's) thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params/param_spec.h"
#include "engines/media/video_tools.h"

namespace quorvanta::engines::media {

inline constexpr std::size_t kMaxRedactionBoxes = 50;
inline constexpr std::uint64_t kRedactionLedgerBound = 8388608;
inline constexpr std::size_t kRedactionLineBound = 1024;
inline constexpr std::uint64_t kRedactionTimestampBudget = 67108864;

struct RedactionBox {
  bool covered = false;
  std::uint64_t first_frame = 0;  // decode order, from 0
  std::uint64_t last_frame = 0;
  double start = 0;  // seconds
  double end = 0;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // A solid box grown beyond the asked one keeps here the pixels the user
  // asked to cover (all zero otherwise).
  std::uint32_t asked_left = 0;
  std::uint32_t asked_top = 0;
  std::uint32_t asked_width = 0;
  std::uint32_t asked_height = 0;
};

// The presentation timestamp of every decoded frame, strictly increasing, in
// units of numerator / denominator seconds.
struct FrameTimestampLedger {
  std::vector<std::uint64_t> timestamps;
  std::uint32_t numerator = 1;
  std::uint32_t denominator = 1;
};

// One region checked against the clip: even bounds clipped to the frame, the
// time range within the video (one frame of slack at the end).
core::Result<RedactionBox> validate_redaction_region(const core::RedactRegion& region, const VideoClip& clip);
// A solid box grown by two chroma samples (kSolidMargin px) on every side,
// inside the frame's even size and never smaller than `box`; the box before
// growing becomes the asked box the colour check reads.
constexpr std::uint32_t kSolidMargin = 4;
RedactionBox grow_solid_box(RedactionBox box, std::uint32_t width, std::uint32_t height);
core::Result<std::vector<RedactionBox>> validate_redaction_regions(std::span<const core::RedactRegion> regions,
                                                                   const VideoClip& clip);

// min(width, height) × (strength / 500 + 0.08), at least 4.
double redaction_blur_sigma(std::uint32_t width, std::uint32_t height, double strength);

core::Result<std::string> build_redaction_filter_graph(const VideoClip& clip, std::span<const RedactionBox> boxes,
                                                       core::ParamColor color, bool blur, double strength);

// The framecrc reader of the timestamp probe.
struct TimestampConsumer {
  std::string line;
  bool time_base_valid = false;
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
  std::vector<std::uint64_t> timestamps;
  std::optional<std::uint64_t> previous;
  std::uint64_t frame = 0;  // the frame whose interval closes next
  std::vector<RedactionBox>* boxes = nullptr;
  std::filesystem::path path;
};

core::Result<void> check_redaction_timestamps(TimestampConsumer& state, std::string_view chunk);
// After the run: the last frame lasts to the end of the video; every box
// must be covered.
core::Result<FrameTimestampLedger> finish_redaction_timestamps(TimestampConsumer& state, double duration_seconds);

// The boxes shrunk by up to two pixels on each side (colour bleeds across
// their edges), and the number of frames the colour read-back needs.
core::Result<std::pair<std::vector<RedactionBox>, std::uint64_t>> inset_redaction_boxes(
    std::span<const RedactionBox> boxes, const std::filesystem::path& path);

struct ColorStatistics {
  std::uint64_t samples = 0;
  std::uint64_t far = 0;  // differences above 16
  std::uint64_t sum = 0;
  std::uint8_t largest = 0;
};

// Adds `count` rgb24 bytes compared with the fill colour, the first being
// channel `channel` (0 red, 1 green, 2 blue) of its pixel.
void add_color_differences(ColorStatistics& stats, const std::uint8_t* bytes, std::size_t count, unsigned channel,
                           core::ParamColor fill);

// The rgb24 reader of the colour read-back.
struct ColorConsumer {
  std::uint64_t consumed = 0;
  std::uint64_t frame_size = 0;
  std::uint64_t row_size = 0;
  std::vector<RedactionBox> boxes;  // inset
  std::vector<ColorStatistics> statistics;
  core::ParamColor color;
  std::filesystem::path path;
};

core::Result<void> check_solid_redaction_chunk(ColorConsumer& state, std::string_view chunk);

// The output's frame times against the source's: as many, each within one
// tick of the source's time base (exact 128-bit arithmetic).
core::Result<void> compare_redaction_ledgers(const FrameTimestampLedger& source, const FrameTimestampLedger& output,
                                             const std::filesystem::path& path);

// Decodes the clip's picture, fills every box's frame numbers and returns the
// ledger.
core::Result<FrameTimestampLedger> map_redaction_frames(const MediaInput& input, const VideoClip& clip,
                                                        std::vector<RedactionBox>& boxes,
                                                        const core::CancelFlag& cancel);
// The output's frames against the source's: the same count and times within
// one source tick, and each box on no frame outside the source's.
core::Result<std::vector<RedactionBox>> verify_redaction_timestamps(const MediaInput& input, const VideoClip& output,
                                                                    std::span<const RedactionBox> source_boxes,
                                                                    const FrameTimestampLedger& source,
                                                                    const core::CancelFlag& cancel);
core::Result<void> verify_solid_redaction(const MediaInput& input, const VideoClip& output,
                                          std::span<const RedactionBox> boxes, core::ParamColor color,
                                          const core::CancelFlag& cancel);

struct RedactionExpectations {
  bool blur = false;
  std::vector<RedactionBox> boxes;
  FrameTimestampLedger ledger;
  std::uint32_t display_width = 0;
  std::uint32_t display_height = 0;
  double frame_rate = 0;
  bool source_has_audio = false;
  core::ParamColor color;
  std::uint64_t kept_short_us = 0;  // the source's own gap, kept with its copied sound
};

core::Result<void> validate_redacted_video(const VideoOutputCheck& check, const RedactionExpectations& expected,
                                           const std::filesystem::path& path);

core::Result<core::EngineOutput> run_video_redaction(const MediaEngineState& engine, const VideoClip& clip,
                                                     const core::PlannedJob& job, MediaInput input,
                                                     core::JobContext& context);

}  // namespace quorvanta::engines::media
