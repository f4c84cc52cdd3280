/*
 * Renders an audio file as an MP4 video with a moving waveform, over either a plain colour or a
 * picture. The layout fixes the canvas and the wave band, the filter graph is written from it, and
 * one FFmpeg run encodes H.264 and AAC into a staged file. A picture is first decoded here and
 * rewritten as a temporary PNG, which becomes FFmpeg's second input and is deleted when the job
 * function returns. The staged file carries a validator that probes its header and then decodes it
 * in full.
 */
#include "engines/media/audio_visualize.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/detect/container_sniffer.h"
#include "core/format/format_table.h"
#include "core/imaging/encode_image.h"
#include "core/output/staging.h"
#include "engines/media/audio_tools.h"
#include "engines/media/decimal_text.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/header_probe.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "engines/media/media_tools.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kRunAudioTool = "run audio tool";

core::Error tool_error(core::ErrorKind kind, const std::filesystem::path& path, Sv detail) {
  return media_error(kind, kRunAudioTool, path, detail);
}

void append(ArgumentList& args, std::initializer_list<Sv> texts) {
  for (const Sv text : texts) args.push_back(core::text_arg(text));
}

// A missing key or a value without text gives an empty view, which the comparisons below treat as
// the default choice. The view borrows the parameter's string, so the map must outlive it.
Sv choice_of(const core::ParamMap& params, Sv key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  const std::string* text = value == nullptr ? nullptr : value->as_any_text();
  return text == nullptr ? Sv() : Sv(*text);
}

// Removes the temporary picture on every return path.
struct TempFileGuard {
  std::filesystem::path path;
  ~TempFileGuard() {
    // An empty path means no picture was created, so a guard that was never armed does nothing.
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Keeps its own copy of the expectations, because validation happens after run_audio_visualize has
// returned.
class WaveformValidator final : public core::FileValidator {
 public:
  explicit WaveformValidator(WaveformCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return verify_waveform_video(check_, path);
  }

 private:
  WaveformCheck check_;
};

}  // namespace

WaveformLayout waveform_layout(const core::ParamMap& params, bool image_background) {
  WaveformLayout layout{1920, 1080, 0, 0};
  const Sv aspect = choice_of(params, "aspect");
  if (aspect == "tall") layout = {1080, 1920, 0, 0};
  if (aspect == "square") layout = {1080, 1080, 0, 0};
  const std::uint32_t h = layout.height;
  if (image_background) {
    // Fixed-point division by six, since 10923 / 65536 is just above 1/6. A height of 1080 gives
    // 180 with the band at 900, and 1920 gives 320 with the band at 1600.
    layout.band_height = (h * 10923U) >> 16;
    layout.band_top = h - layout.band_height;
  } else {
    layout.band_height = h / 2;
    layout.band_top = (h - layout.band_height) / 2;
  }
  return layout;
}

std::string waveform_filter_graph(const WaveformLayout& l, bool image_background, Sv duration) {
  const std::string background =
      image_background
          ? fmt::format("[1:v]scale={0}:{1}:force_original_aspect_ratio=increase,crop={0}:{1},setsar=1[bg]", l.width,
                        l.height)
          : fmt::format("color=c=0x171A20:s={}x{}:r=30:d={}[bg]", l.width, l.height, duration);
  return fmt::format(
      "{};[0:a:0]showwaves=s={}x{}:mode=cline:rate=30:colors=0x90B0FF,format=rgba[wave];[bg][wave]overlay=x=0:y={}:"
      "shortest=1,format=yuv420p[v]",
      background, l.width, l.band_height, l.band_top);
}

core::Result<MediaTempFile> media_create_temp_file(const std::filesystem::path& folder) {
  std::string pattern = (folder / ".tmpXXXXXX").native();
  // mkostemp writes the chosen name into pattern, which is why pattern is read again for the
  // result. It creates the file exclusively, and O_CLOEXEC keeps the descriptor out of child
  // processes. Closing the descriptor does not delete the file; that is left to the caller.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(core::error_from_io("stage visualization image", folder, core::IoError::from_errno(errno), true));
  return MediaTempFile{std::filesystem::path(pattern), platform::UniqueFd(fd)};
}

// Detects the format and reads the bytes through one descriptor, so both steps see the same file
// even if the path is replaced meanwhile. The detected format, not the file name, selects the
// decoder.
core::Result<core::DecodedImage> identify_visualization_image(const MediaInput& input, const std::filesystem::path& image,
                                                              std::uint64_t byte_bound, std::uint64_t allocation_bound,
                                                              std::uint32_t dimension_bound) {
  const platform::UniqueFd fd = QV_TRY(open_media_input(input, image, byte_bound));
  const auto io = [&](int errnum) {
    return core::error_from_io("identify visualization image", image, core::IoError::from_errno(errnum), false);
  };
  auto detected = core::sniff_container(fd.get(), image);
  if (!detected) return std::unexpected(std::move(detected).error());
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[8192];
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so it does not depend on where sniffing left the file position.
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io(errno));
    if (n == 0) break;
    offset += n;
    // Counts what was really read, which also catches a file that grows after it was opened. The
    // check comes before the insert, so bytes never holds more than the bound.
    if (static_cast<std::uint64_t>(offset) > byte_bound) {
      return std::unexpected(media_limit_error(image, "media input exceeds byte bound"));
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  core::IntakeLimits limits;
  limits.max_input_bytes = byte_bound;
  limits.max_decode_alloc_bytes = allocation_bound;
  limits.max_image_side = dimension_bound;
  auto decoded = core::decode_image_bytes(bytes, detected->format.as_str(), limits, image);
  if (!decoded) {
    return std::unexpected(media_error_with_message(core::ErrorKind::DecodeFailed, kRunAudioTool, image,
                                                    decoded.error().detail));
  }
  return decoded;
}

core::Error visualization_image_error(const std::filesystem::path& path, Sv library_error) {
  return tool_error(core::ErrorKind::EncodeFailed, path, library_error);
}

// Compares the first video and the first audio stream, and fails when either of them or the
// duration is missing.
bool waveform_header_matches(const WaveformCheck& check, const MediaHeader& header) {
  const MediaStream* video = first_stream(header, MediaStreamKind::Video);
  const MediaStream* audio = nullptr;
  for (const MediaStream& stream : header.streams) {
    if (stream.kind == MediaStreamKind::Audio) {
      audio = &stream;
      break;
    }
  }
  if (video == nullptr || video->codec != "h264" || video->width != check.width || video->height != check.height) {
    return false;
  }
  if (audio == nullptr || audio->codec != "aac" || !header.duration_us) return false;
  const std::uint64_t d = *header.duration_us;
  const std::uint64_t difference = d > check.expected_us ? d - check.expected_us : check.expected_us - d;
  // Allows 2 percent: a 60 s track may be off by 1.2 s. The integer division gives no tolerance
  // below 50 us.
  return difference <= check.expected_us / 50;
}

// The cheap header probe comes first. The full decode to the null muxer then finds damage that a
// header cannot show.
core::Result<void> verify_waveform_video(const WaveformCheck& check, const std::filesystem::path& output) {
  const MediaHeader header =
      QV_TRY(probe_media_file(check.input, output, FormatDescription{"mp4", "mov"}, check.output_bound, check.cancel));
  if (!waveform_header_matches(check, header)) {
    return std::unexpected(tool_error(core::ErrorKind::ValidationFailed, output,
                                      "Waveform streams, dimensions or duration differ from the request"));
  }
  ArgumentList args = QV_TRY(ffmpeg_job_args(check.input, output, "mov", std::nullopt, "error"));
  append(args, {"-map", "0:v:0", "-map", "0:a:0", "-f", "null", "-"});
  const auto paths = media_run_paths(output, check.output_bound, std::span<const MediaPathBound>());
  auto run = run_ffmpeg_media(check.input, args, paths, check.cancel);
  if (!run) {
    core::Error error = std::move(run).error();
    // This run encodes nothing for the user, so its failure is reported as a failed validation.
    // Other kinds of error keep their meaning.
    if (error.kind == core::ErrorKind::EncodeFailed) error.kind = core::ErrorKind::ValidationFailed;
    return std::unexpected(std::move(error));
  }
  return {};
}

core::Result<core::EngineOutput> run_audio_visualize(const MediaEngineState& engine, const core::PlannedJob& job,
                                                     core::JobContext& context, AudioToolInput tool) {
  const std::filesystem::path& path = tool.source->path;
  const MediaLimits& limits = tool.media.limits;
  const core::EngineLimits& bounds = context.engine_limits;
  const bool image_background = choice_of(job.params, "visual") == "image";
  const WaveformLayout layout = waveform_layout(job.params, image_background);
  if (std::max(layout.width, layout.height) > limits.max_picture_side ||
      std::uint64_t{layout.width} * layout.height * 8 > limits.allocation_budget) {
    return std::unexpected(media_limit_error(path, "Waveform dimensions exceed decoding bounds"));
  }
  const EncoderProfile h264 = QV_TRY(engine.choices.h264());
  if (h264.media_kind == kNoEncoder || h264.codec != "h264") {
    return std::unexpected(
        tool_error(core::ErrorKind::UnsupportedConversion, path, "Your FFmpeg can't encode H.264 on this computer."));
  }
  ArgumentList args = QV_TRY(ffmpeg_job_args(tool.media, path, tool.input_profile->demuxer, std::nullopt, "error"));
  append(args, {"-filter_complex_threads", "1"});

  // Declared outside the branch so that the picture still exists while FFmpeg runs.
  TempFileGuard picture_guard;
  if (image_background) {
    const core::ParamValue* image_value = core::params_lookup(job.params, "image");
    const std::filesystem::path* image = image_value == nullptr ? nullptr : image_value->as_file_ref();
    if (image == nullptr) {
      return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, path, "Image visual requires an image file"));
    }
    // FFmpeg is given the PNG written from these pixels, not the user's own file, so the format
    // detection and size limits apply before it starts.
    const core::DecodedImage decoded = QV_TRY(identify_visualization_image(
        tool.media, *image, context.intake_limits.max_input_bytes, limits.allocation_budget, limits.max_picture_side));
    QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
    MediaTempFile picture = QV_TRY(media_create_temp_file(job.destination));
    // Armed right after creation, so the failures that follow also remove the file.
    picture_guard.path = picture.path;
    // Written through the descriptor of the exclusive creation: reopening the
    // path could follow a link put in its place.
    {
      core::BufferedOutput out(8192, core::open_bounded_output(picture.fd.get(), context, picture.path));
      auto encoded = core::encode_png(out, decoded.pixels, std::nullopt, picture.path);
      if (!encoded) return std::unexpected(visualization_image_error(*image, encoded.error().detail));
      // Flushed by hand because the last buffered bytes may fail to write, and that error has to
      // reach the caller.
      if (auto flushed = out.flush(); !flushed) {
        return std::unexpected(core::error_from_io("stage visualization image", picture.path, flushed.error(), true));
      }
    }
    picture.fd.reset();
    QV_TRY(inspect_media_file(picture.path, bounds.max_output_bytes));
    // Input options must stand before the input they apply to. They turn the single picture into
    // an endless 30 fps stream.
    append(args, {"-loop", "1", "-framerate", "30"});
    const ArgumentList input = QV_TRY(ffmpeg_input_args(limits.allocation_budget, limits.max_picture_side, picture.path,
                                                        "png_pipe", std::nullopt, false, 0));
    args.insert(args.end(), input.begin(), input.end());
  }

  // The same text sets the length of the colour background and the "-t" limit, so the two agree;
  // 90500000 us becomes 90.5.
  const std::string duration = shortest_decimal(static_cast<double>(tool.decoded_us) / 1000000.0);
  append(args, {"-filter_complex", waveform_filter_graph(layout, image_background, duration), "-map", "[v]", "-map",
                "0:a:0", "-c:v", h264.name});
  for (const std::string& arg : build_video_encoder_args(h264, layout.width, layout.height, 30.0)) append(args, {arg});
  append(args, {"-c:a", "aac", "-b:a", "192k", "-r", "30", "-t", duration});
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  const auto format = core::canonical_format_id("mp4");
  if (!format) return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, path, "Missing MP4 format"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  // Closed here because FFmpeg writes to the staged file by its path.
  staged.file.close_handle();
  const std::filesystem::path staged_path = staged.file.path();
  QV_TRY(append_audio_output_tail(args, "mp4", staged_path, bounds.max_output_bytes));

  std::vector<MediaPathBound> outputs = {{staged_path, bounds.max_output_bytes}};
  // The picture is read, not written, but it joins this list with the same bound it was inspected
  // against.
  if (image_background) outputs.push_back({picture_guard.path, bounds.max_output_bytes});
  const auto paths = media_run_paths(path, limits.input_byte_bound, outputs);
  const std::uint64_t total_us = tool.decoded_us;
  const auto on_line = [&](int stream, Sv line) {
    if (stream != 0) return;
    const auto value = parse_progress_out_time(line);
    // A zero duration would divide by zero, so no fraction is reported for it.
    if (!value || total_us == 0) return;
    const double t = std::min(static_cast<double>(*value) / static_cast<double>(total_us), 1.0);
    // Encoding covers 0.50 to 0.79 of the job's progress: halfway through the track reports 0.645.
    // The clamp above holds the upper end when FFmpeg runs past the expected length.
    core::job_report_fraction(context, core::JobStage::Encode, static_cast<float>(t * 0.29 + 0.5));
  };
  QV_TRY(run_ffmpeg_media(tool.media, args, paths, context.cancel, on_line));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));

  // Moves tool.media away, and limits refers into it, so neither may be used from here on. The
  // duration was copied earlier.
  WaveformCheck check{.input = std::move(tool.media),
                      .cancel = context.cancel,
                      .output_bound = bounds.max_output_bytes,
                      .expected_us = total_us,
                      .width = layout.width,
                      .height = layout.height};
  staged.validator = core::CustomValidator{std::make_shared<const WaveformValidator>(std::move(check))};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
