// The redaction job: boxes checked and rounded, mapped onto the source's
// frames, one re-encode whose filter graph enables every box on exactly its
// frames, and the validator that reads the result back before publication.
#include "engines/media/video_redaction.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/media/decimal_text.h"
#include "engines/media/header_probe.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

// The quantiser offset inside a solid box, as a fraction of libx264's whole
// range: half of it brings the box near lossless at CRF 23.
constexpr Sv kSolidQualityOffset = "-1/2";

// floor or ceil of half the value, clamped, then doubled with saturation.
std::uint32_t even_bound(double half) {
  // The argument must not be NaN, which std::clamp would pass through to the integer cast. The
  // caller rejects non-finite regions first. Clamping before doubling turns a negative edge into
  // 0.
  const double clamped = std::clamp(half, 0.0, 4294967295.0);
  const double doubled = 2 * clamped;
  return doubled >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(doubled);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Testing a first avoids a division by zero. The quotient test detects overflow before the product
// is formed.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

}  // namespace

// Turns one region into two rectangles: the even-aligned box that the filters work on and the
// exact pixels asked for. It also settles the time range in seconds. The frame numbers stay unset
// here; map_redaction_frames fills them in later.
core::Result<RedactionBox> validate_redaction_region(const core::RedactRegion& region, const VideoClip& clip) {
  const std::filesystem::path& path = clip.path;
  if (region.style) return std::unexpected(video_options_error(path, "per-region styles are for images"));
  if (region.stroke) return std::unexpected(video_options_error(path, "Video redaction uses boxes only."));
  const double W = clip.display_width;
  const double H = clip.display_height;
  const double D = static_cast<double>(clip.duration_us) / 1000000.0;
  const auto [x, y, w, h] = region.rect;
  // The sums are tested as well, because two finite doubles can add up to infinity.
  const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) &&
                      std::isfinite(x + w) && std::isfinite(y + h);
  // A box that only touches an edge, such as x + w == 0, counts as outside. One that overlaps the
  // frame by a fraction of a pixel goes on to rounding.
  if (!finite || !(x + w > 0) || !(y + h > 0) || !(w > 0) || !(h > 0) || !(x < W) || !(y < H)) {
    return std::unexpected(video_options_error(path, "A redaction box is entirely outside the video frame"));
  }
  RedactionBox box;
  // Left and top round down to even, right and bottom round up, so rounding can only enlarge the
  // box. With x = 3.2 and w = 5, left is 2 and right is 10, giving a width of 8 where the frame is
  // wide enough.
  box.left = even_bound(std::floor(std::max(x, 0.0) / 2));
  box.top = even_bound(std::floor(std::max(y, 0.0) / 2));
  const std::uint32_t right = std::min(clip.display_width, even_bound(std::ceil((x + w) / 2)));
  const std::uint32_t bottom = std::min(clip.display_height, even_bound(std::ceil((y + h) / 2)));
  // The comparison keeps the unsigned subtraction from wrapping when clipping leaves nothing.
  box.width = right > box.left ? right - box.left : 0;
  box.height = bottom > box.top ? bottom - box.top : 0;
  // Clipping can still leave a single column: in a frame 5 px wide, x = 4.2 gives left 4 and right
  // 5, so the box is refused.
  if (box.width < 2 || box.height < 2) {
    return std::unexpected(video_options_error(path, "A redaction box must be at least 2 × 2 px after rounding"));
  }
  const auto pixel = [](double v, std::uint32_t side) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(side)));
  };
  // The asked box is rounded outwards to whole pixels but not to even ones: x = 3.2 and w = 5 give
  // left 3 and width 6. These fields are filled for blur and solid boxes alike.
  box.asked_left = pixel(std::floor(x), clip.display_width);
  box.asked_top = pixel(std::floor(y), clip.display_height);
  box.asked_width = pixel(std::ceil(x + w), clip.display_width) - box.asked_left;
  box.asked_height = pixel(std::ceil(y + h), clip.display_height) - box.asked_top;
  // Without a time range the box covers the whole video.
  const core::ParamTimeRange range = region.time_range.value_or(core::ParamTimeRange{0, D});
  // The end may pass the duration by one frame plus a tiny rounding allowance: a 10 s clip at 25
  // fps accepts an end of 10.04. The start must lie before the duration.
  const bool inside = std::isfinite(range.start) && std::isfinite(range.end) && range.start >= 0 && range.start < D &&
                      range.start < range.end && range.end <= 1 / clip.frame_rate + D + 0.000000001;
  if (!inside) return std::unexpected(video_options_error(path, "A redaction time range is outside the video"));
  box.start = range.start;
  // The slack accepted above is cut off again, so later steps see no end beyond the duration.
  box.end = std::min(range.end, D);
  return box;
}

// Widens the working rectangle only. The asked_* fields pass through unchanged, so the pixels the
// user chose stay known. A box with left 10 and width 8 in a wide frame becomes left 6 and width
// 16.
RedactionBox grow_solid_box(RedactionBox box, std::uint32_t width, std::uint32_t height) {
  // The encoder's transforms and the decoder's chroma upsampling blend the
  // picture around a box into its edge samples: two chroma samples more on
  // every side keep the whole asked box solid.
  const std::uint32_t left = box.left >= kSolidMargin ? box.left - kSolidMargin : 0;
  const std::uint32_t top = box.top >= kSolidMargin ? box.top - kSolidMargin : 0;
  // The sum is formed in 64 bits so that it cannot wrap. Masking the low bit keeps the grown edge
  // even and inside an odd-sized frame.
  const std::uint32_t right = std::min<std::uint64_t>(width & ~1U, std::uint64_t{box.left} + box.width + kSolidMargin);
  const std::uint32_t bottom = std::min<std::uint64_t>(height & ~1U, std::uint64_t{box.top} + box.height + kSolidMargin);
  // The old right edge wins where it lies in an odd last column: in a frame 9 px wide, a box from
  // 2 to 9 would otherwise end at 8. Both sizes are computed before left and top are overwritten,
  // since they need the old values.
  box.width = std::max(right, box.left + box.width) - left;
  box.height = std::max(bottom, box.top + box.height) - top;
  box.left = left;
  box.top = top;
  return box;
}

core::Result<std::vector<RedactionBox>> validate_redaction_regions(std::span<const core::RedactRegion> regions,
                                                                   const VideoClip& clip) {
  std::vector<RedactionBox> boxes;
  // The first invalid region ends the check. Boxes keep the order of their regions, which becomes
  // the order of drawing.
  for (const core::RedactRegion& region : regions) boxes.push_back(QV_TRY(validate_redaction_region(region, clip)));
  return boxes;
}

// A 100 × 200 box at strength 20 gets 100 × 0.12 = 12. A 20 × 20 box would get 2.4 and is raised
// to 4, as is a NaN.
double redaction_blur_sigma(std::uint32_t width, std::uint32_t height, double strength) {
  const double sigma = static_cast<double>(std::min(width, height)) * (strength / 500 + 0.08);
  return std::isnan(sigma) || sigma < 4 ? 4 : sigma;
}

// Builds a chain in which box i reads label [vi] and writes [vi+1], so the finished picture is
// [vN] for N boxes. The box count therefore has to reach the code that maps the output. Later
// boxes are painted over earlier ones where they overlap.
core::Result<std::string> build_redaction_filter_graph(const VideoClip& clip, std::span<const RedactionBox> boxes,
                                                       core::ParamColor color, bool blur, double strength) {
  std::string graph = fmt::format(
      "[0:V:0]scale={}:{}:out_color_matrix=bt601:out_range=tv,setsar=1,format=yuv420p,"
      "setparams=colorspace=smpte170m:range=limited,setpts=PTS-STARTPTS",
      clip.display_width, clip.display_height);
  const std::size_t n = boxes.size();
  if (blur) {
    // Blurring needs one copy of the picture per box plus the base: two boxes give
    // split=3[v0][part0][part1]. Each blur is thus taken from the picture before any overlay.
    graph += fmt::format(",split={}[v0]", n + 1);
    for (std::size_t i = 0; i < n; ++i) graph += fmt::format("[part{}]", i);
    graph += ";";
  } else {
    graph += "[v0];";
  }
  for (std::size_t i = 0; i < n; ++i) {
    const RedactionBox& b = boxes[i];
    // The interval comes from map_redaction_frames. Without this test an unmapped box would be
    // enabled on frame 0 alone, its default range.
    if (!b.covered) return std::unexpected(video_options_error(clip.path, "Missing covered frame interval"));
    if (blur) {
      // crop needs exact=1 to keep the given size and position instead of rounding them to the
      // chroma grid. between includes both ends, so first_frame and last_frame are both hidden.
      graph += fmt::format(
          "[part{0}]crop={1}:{2}:{3}:{4}:exact=1,gblur=sigma={5}:steps=3[blur{0}];[v{0}][blur{0}]overlay=x={3}:y={4}:"
          "enable='between(n,{6},{7})':eof_action=pass:format=yuv420[v{8}];",
          i, b.width, b.height, b.left, b.top, shortest_decimal(redaction_blur_sigma(b.width, b.height, strength)),
          b.first_frame, b.last_frame, i + 1);
    } else {
      // The region of interest makes the encoder spend its bits on the box:
      // at the normal quality, hard texture and noise around it come back as
      // ringing inside the flat fill. addroi has no timeline, so the box's
      // area is kept sharp on every frame.
      graph += fmt::format(
          "[v{0}]drawbox=x={1}:y={2}:w={3}:h={4}:color=0x{5:02x}{6:02x}{7:02x}:t=fill:enable='between(n,{8},{9})',"
          "addroi=x={1}:y={2}:w={3}:h={4}:qoffset={11}[v{10}];",
          i, b.left, b.top, b.width, b.height, color.red, color.green, color.blue, b.first_frame, b.last_frame, i + 1,
          kSolidQualityOffset);
    }
  }
  // Each branch ends its last chain with a semicolon, which would open an empty chain at the end
  // of the graph.
  graph.pop_back();
  return graph;
}

// Runs from general to specific: the file must decode as a video, then match in shape and codec,
// then in sound, then in frame times and, for solid boxes, in colour. The first mismatch is
// returned.
core::Result<void> validate_redacted_video(const VideoOutputCheck& check, const RedactionExpectations& expected,
                                           const std::filesystem::path& path) {
  const VerifiedVideo video = QV_TRY(verify_video_output(check, path, expected.source_has_audio));
  const auto invalid = [&](Sv detail) {
    return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, path, detail));
  };
  // Cover pictures are also video streams, so they are passed over.
  const auto stream = std::ranges::find_if(video.header.streams, [](const MediaStream& s) {
    return s.kind == MediaStreamKind::Video && !s.attached_pic;
  });
  if (stream == video.header.streams.end()) return invalid("Missing output video");
  const auto size = QV_TRY(video_display_size(*stream, path));
  // Equal coded and display sizes rule out non-square pixels. Together with the zero rotation test
  // this means box coordinates apply directly to the decoded pixels.
  const bool coded_matches = stream->width && stream->height && std::pair{*stream->width, *stream->height} == size;
  if (size != std::pair{expected.display_width, expected.display_height} || !coded_matches || stream->rotation != 0 ||
      stream->codec != "h264") {
    return invalid("Unexpected redacted video size, orientation or codec");
  }
  if (expected.source_has_audio) {
    const auto audio =
        QV_TRY(measure_showinfo(check.input, path, check.profile->demuxer, check.output_bound, check.cancel, true));
    if (!audio) return invalid("Missing output audio");
    QV_TRY(check_audio_end_alignment(path, video.measurement, *audio, 0, expected.kept_short_us));
  }
  // The output is described as a clip of its own, using measured values, so the frame-time and
  // colour checks can take it like a source.
  VideoClip output;
  output.header = video.header;
  output.path = path;
  output.profile = check.profile;
  output.duration_us = video.measurement.duration_us;
  output.display_width = size.first;
  output.display_height = size.second;
  output.frame_rate = expected.frame_rate;
  const std::vector<RedactionBox> boxes =
      QV_TRY(verify_redaction_timestamps(check.input, output, expected.boxes, expected.ledger, check.cancel));
  // Blurred pixels have no single expected colour, so only solid boxes get this check. It uses the
  // boxes returned by the timestamp check above.
  if (!expected.blur) QV_TRY(verify_solid_redaction(check.input, output, boxes, expected.color, check.cancel));
  return {};
}

// Checks the options and the memory need before any decoding, maps the boxes to frames, encodes
// once into a staged file and attaches the validator. The order is fixed by data: growing needs
// checked boxes, the graph needs mapped ones, and the expectations need what the encode reports
// about sound.
core::Result<core::EngineOutput> run_video_redaction(const MediaEngineState& engine, const VideoClip& clip,
                                                     const core::PlannedJob& job, MediaInput input,
                                                     core::JobContext& context) {
  const std::filesystem::path& path = clip.path;
  const core::ParamValue* value = core::params_lookup(job.params, "regions");
  const std::vector<core::RedactRegion>* regions = value == nullptr ? nullptr : value->as_regions();
  if (regions == nullptr) return std::unexpected(video_options_error(path, "At least one redaction box is required"));
  if (regions->empty() || regions->size() > kMaxRedactionBoxes) {
    return std::unexpected(video_options_error(path, "Use between 1 and 50 redaction boxes"));
  }
  std::vector<RedactionBox> boxes = QV_TRY(validate_redaction_regions(*regions, clip));
  const core::ParamValue* mode = core::params_lookup(job.params, "mode");
  // A missing mode, or one other than "blur", selects solid boxes.
  const bool blur = mode != nullptr && mode->as_choice() != nullptr && *mode->as_choice() == "blur";
  const double strength = param_as_f64(job.params, "blur").value_or(20);
  if (blur) {
    // The estimate is 8 times the pixels of the frame plus 8 times those of each box: 1920 × 1080
    // with one 200 × 100 box gives 16,588,800 + 160,000. Saturating arithmetic keeps an overflow
    // from wrapping to a small number that would pass the limit.
    std::uint64_t memory = saturating_mul(8, saturating_mul(clip.display_width, clip.display_height));
    for (const RedactionBox& box : boxes) {
      memory = saturating_add(memory, saturating_mul(8, saturating_mul(box.width, box.height)));
    }
    if (memory > input.limits.allocation_budget) {
      return std::unexpected(media_limit_error(path, "redaction filter allocation exceeds bound"));
    }
  }
  if (!blur) {
    // Growing comes before the graph is built, so the fill and the encoder's region of interest
    // both use the larger box. Blur boxes keep their checked bounds.
    for (RedactionBox& box : boxes) box = grow_solid_box(box, clip.display_width, clip.display_height);
  }
  const core::ParamValue* color_value = core::params_lookup(job.params, "color");
  const core::ParamColor color = color_value == nullptr ? core::ParamColor{} : color_value->as_color().value_or(core::ParamColor{});
  // Writes the frame interval into each box, so it must run before the graph is built. The ledger
  // is kept for the encode's time base and for comparison with the output.
  const FrameTimestampLedger ledger = QV_TRY(map_redaction_frames(input, clip, boxes, context.cancel));

  const EncoderProfile choice = QV_TRY(require_h264_encoder(engine, path));
  const Sv extension = clip.profile->extension;
  const auto format = core::canonical_format_id(extension);
  if (!format) return std::unexpected(video_options_error(path, "Unknown video format"));
  const auto muxer = pick_output_muxer(engine.ffmpeg->capabilities, *clip.profile);
  if (!muxer) return std::unexpected(video_options_error(path, "Missing output muxer"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  // The handle is released here because the encode is given the staged file's path instead.
  staged.file.close_handle();
  const core::EngineLimits& bounds = context.engine_limits;

  const std::string graph = QV_TRY(build_redaction_filter_graph(clip, boxes, color, blur, strength));
  ArgumentList args = QV_TRY(redaction_reencode_args(clip, graph, boxes.size(), input,
                                                     fmt::format("{}:{}", ledger.numerator, ledger.denominator)));
  append_args(args, {"-c:v", choice.name});
  append_args(args, build_video_encoder_args(choice, clip.display_width, clip.display_height, clip.frame_rate));
  const ReencodedSound sound =
      QV_TRY(finish_video_reencode(clip, input, args, *muxer, format->as_str(), staged.file.path(), true, context));

  context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::MetadataDropped, "Location and device details were removed"});
  if (blur) context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, "Blur is not a secure way to hide information"});
  note_dropped_subtitles(clip, context);
  context.job_notes.push_back(
      core::ReportNote{core::ReportNoteCode::LossyConversion, video_reencode_note(choice, extension)});
  // The boxes are moved out here, after their last use in the graph and arguments. The sound
  // fields come from the finished encode, not from the source's header.
  RedactionExpectations expected{blur,       std::move(boxes), ledger, clip.display_width, clip.display_height,
                                 clip.frame_rate, sound.has_audio, color, sound.kept_short_us};
  // The validator owns a cloned input and its own expectations, since it runs after this
  // function's locals are gone.
  staged.validator = new_video_validator<RedactionExpectations>(
      VideoOutputCheck{clone_media_input(input), clip.profile, context.cancel, bounds.max_output_bytes, clip.path},
      std::move(expected), validate_redacted_video);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
