/*
 * Turns a media file into facts, one scaled RGBA frame or a min/max waveform by running FFmpeg on
 * a pinned input. Both picture calls make the path absolute, check their arguments and go through
 * inspect_media_preview, which yields the MediaInput, demuxer and facts that the FFmpeg arguments
 * are built from. The inspection stamps the pinned file and asks the service's memo first; on a
 * miss it sniffs, walks and probes the file, and decodes it when it holds audio alone. FFmpeg's
 * output then arrives in chunks, gathered into the frame's pixels or folded by
 * WaveformAccumulator.
 */
#include "engines/media/media_preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/detect/container_sniffer.h"
#include "engines/media/audio_integrity.h"
#include "engines/media/audio_runs.h"
#include "engines/media/container_walk.h"
#include "engines/media/decimal_text.h"
#include "engines/media/format_profiles.h"
#include "engines/media/header_probe.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "engines/media/media_metadata.h"
#include "engines/media/preview.h"
#include "engines/media/video_tools.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;
namespace fs = std::filesystem;

constexpr Sv kPrepare = "prepare media preview";

struct PreviewContainer {
  Sv format;
  Sv demuxer;
};
// Maps the sniffed format to the demuxer FFmpeg is told to use, so several formats may share one:
// m4a, mp4 and mov all read as mov. A format without a row is refused by inspect_media_preview.
constexpr std::array<PreviewContainer, 15> kPreviewContainers = {{
    {"aiff", "aiff"}, {"flac", "flac"}, {"m4a", "mov"}, {"mp3", "mp3"}, {"ogg", "ogg"},
    {"opus", "ogg"}, {"wav", "wav"}, {"wma", "asf"}, {"mp4", "mov"}, {"mov", "mov"},
    {"mkv", "matroska"}, {"webm", "matroska"}, {"avi", "avi"}, {"wmv", "asf"}, {"gif", "gif"},
}};

core::Error prepare_error(const fs::path& path, Sv detail) {
  return media_error(core::ErrorKind::InvalidOptions, kPrepare, path, detail);
}

// Joins a relative path to the working directory part by part, dropping "." but keeping ".." and
// symbolic links as they are: in /home/a, ./x/../b.mp4 becomes /home/a/x/../b.mp4. The result is
// also the memo's key, so b.mp4 and ./b.mp4 share one entry, while an absolute path is taken as
// spelled.
core::Result<fs::path> absolute_preview_path(const fs::path& path) {
  constexpr Sv kResolve = "resolve media preview path";
  if (path.empty()) {
    // An empty path would otherwise come out as the working directory itself.
    return std::unexpected(core::error_from_io(
        kResolve, path, core::IoError(core::IoErrorKind::InvalidInput, "cannot make an empty path absolute"), false));
  }
  if (path.is_absolute()) return path;
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) {
    return std::unexpected(core::error_from_io(kResolve, path, core::IoError::from_errno(error.value()), false));
  }
  fs::path joined = cwd;
  for (const fs::path& part : path) {
    if (part == ".") continue;
    joined /= part;
  }
  return joined;
}

// Bounds the coded size as well as the display size, since FFmpeg decodes at the coded size
// whatever size is shown. If either coded side is missing, both count as 0 and the display size
// alone decides.
core::Result<std::pair<std::uint32_t, std::uint32_t>> check_preview_dimensions(const MediaStream& stream,
                                                                               const fs::path& path,
                                                                               const PreviewLimits& limits) {
  const auto display = QV_TRY(video_display_size(stream, path));
  const std::uint64_t coded_w = stream.width && stream.height ? *stream.width : 0;
  const std::uint64_t coded_h = stream.width && stream.height ? *stream.height : 0;
  const std::uint64_t area_bound = limits.allocation_bound / 8;
  // The sides are compared before the areas are multiplied: once both are within a 32-bit bound,
  // their product can't overflow 64 bits. With an allocation bound of 64,000,000 the area may
  // reach 8,000,000 pixels, so 3840 by 2160 (8,294,400) is refused.
  const bool fits = display.first <= limits.dimension_bound && display.second <= limits.dimension_bound &&
                    coded_w <= limits.dimension_bound && coded_h <= limits.dimension_bound &&
                    std::uint64_t{display.first} * display.second <= area_bound && coded_w * coded_h <= area_bound;
  if (!fits) return std::unexpected(media_limit_error(path, "preview dimensions exceed decode limits"));
  return display;
}

core::Result<std::pair<std::uint32_t, std::uint32_t>> preview_audio_format(const fs::path& path,
                                                                           const MediaStream& stream) {
  if (!stream.sample_rate) return std::unexpected(prepare_error(path, "Missing audio sample rate"));
  if (!stream.channels || *stream.channels < 1 || *stream.channels > 64) {
    return std::unexpected(prepare_error(path, "Missing or unsupported channel layout"));
  }
  return std::pair{*stream.sample_rate, *stream.channels};
}

}  // namespace

// One missing filter, encoder or muxer refuses the whole service, so the gap shows here and not
// halfway through a preview. The bounds are judged before FFmpeg's presence, so with both wrong
// the bounds error is the one returned. Each service gets its own empty memo.
core::Result<std::shared_ptr<MediaPreviewService>> check_preview_capabilities(
    const std::optional<std::pair<fs::path, core::FfmpegCapabilities>>& ffmpeg, Sv unavailable_reason,
    const PreviewLimits& limits) {
  if (limits.allocation_bound == 0 || limits.dimension_bound == 0 || limits.entry_bound == 0 ||
      limits.depth_bound == 0) {
    return std::unexpected(prepare_error(".", "Positive preview allocation, dimension, entry and depth bounds required"));
  }
  if (!ffmpeg) return std::unexpected(prepare_error(".", unavailable_reason));
  const core::FfmpegCapabilities& caps = ffmpeg->second;
  const bool complete =
      std::ranges::all_of(std::array<Sv, 8>{"scale", "setsar", "format", "fps", "setpts", "settb", "trim", "aresample"},
                          [&](Sv name) { return caps.filters.contains(std::string(name)); }) &&
      std::ranges::all_of(std::array<Sv, 2>{"rawvideo", "pcm_f32le"},
                          [&](Sv name) { return caps.encoders.contains(std::string(name)); }) &&
      std::ranges::all_of(std::array<Sv, 4>{"rawvideo", "f32le", "null", "framehash"},
                          [&](Sv name) { return caps.muxers.contains(std::string(name)); });
  if (!complete) return std::unexpected(prepare_error(ffmpeg->first, "FFmpeg lacks required preview capabilities"));
  return std::make_shared<MediaPreviewService>(ffmpeg->first, limits, caps.input_protocols.contains("fd"),
                                               std::make_shared<PreviewInspectionMemo>());
}

// Reads the status from the descriptor, not the path, so the stamp belongs to the pinned file even
// if the path comes to name another one meanwhile.
core::Result<PreviewFileStamp> preview_file_stamp(int descriptor, const fs::path& path) {
  struct stat status {};
  if (platform::syscalls().fstat(descriptor, &status) != 0) {
    return std::unexpected(
        core::error_from_io("inspect media preview", path, core::IoError::from_errno(errno), false));
  }
  // Seconds and nanoseconds go into one count: 2 s and 5 ns become 2,000,000,005.
  const auto ns = [](const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return PreviewFileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                          static_cast<std::uint64_t>(status.st_size), ns(status.st_mtim), ns(status.st_ctim)};
}

// Returns a copy made under the lock, so the caller may move out of it without touching the entry.
std::optional<PreviewInspectionMemo::Facts> PreviewInspectionMemo::find(const fs::path& path,
                                                                         const PreviewFileStamp& stamp) {
  const std::lock_guard held(mutex_);
  const auto found = std::ranges::find(entries_, path.native(), &std::pair<std::string, Facts>::first);
  if (found == entries_.end()) return std::nullopt;
  if (found->second.stamp != stamp) {
    // Facts read from another state of the file are dropped at once; the caller's new inspection
    // then stores its own.
    entries_.erase(found);
    return std::nullopt;
  }
  // Moves the hit to the back and the entries after it one place forward: with a, b, c held,
  // finding a leaves b, c, a. The iterator then no longer points at the hit, hence back().
  std::rotate(found, found + 1, entries_.end());
  return entries_.back().second;
}

void PreviewInspectionMemo::keep(const fs::path& path, Facts facts) {
  // With a capacity of zero the eviction below would run on an empty list, where there is nothing
  // to erase.
  if (capacity_ == 0) return;
  const std::lock_guard held(mutex_);
  // The path's old entry goes before the size is checked, so renewing one of eight held files
  // doesn't push out another.
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == path.native(); });
  if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
  entries_.emplace_back(path.native(), std::move(facts));
}

// Failures aren't remembered: keep() is reached only once the earlier steps have succeeded, so a
// refused file is inspected again on the next call.
core::Result<MediaPreviewSource> inspect_media_preview(const MediaPreviewService& service, const fs::path& path,
                                                       const core::CancelFlag& cancel, PreviewDeadline deadline) {
  if (cancel && cancel->load() == core::CancelState::Requested) {
    return std::unexpected(media_error(core::ErrorKind::Cancelled, "inspect media preview", path, "cancellation requested"));
  }
  const PreviewLimits& limits = service.limits;
  const auto now = std::chrono::steady_clock::now();
  const auto budget = std::chrono::duration_cast<PreviewDeadline::duration>(limits.time_budget);
  // The service's budget can only bring the caller's deadline forward: 30 s left by the caller and
  // 10 s by the service give 10 s. A budget so long that adding it to now would overflow the clock
  // is left out.
  if (budget <= PreviewDeadline::max() - now) deadline = std::min(deadline, now + budget);
  MediaLimits media_limits;
  media_limits.allocation_budget = limits.allocation_bound;
  media_limits.input_byte_bound = limits.stream_byte_bound;
  media_limits.max_entries = limits.entry_bound;
  media_limits.max_depth = limits.depth_bound;
  media_limits.max_picture_side = limits.dimension_bound;
  MediaPreviewSource source{media_input_new(service.ffmpeg_path, deadline, media_limits), {}, {}};
  source.context.fd_protocol = service.fd_protocol;
  // An alias into the result: an override assigned to `media` below travels back in source.context
  // to the FFmpeg run that follows the inspection.
  MediaInput& media = source.context;

  std::string format_id;
  PreviewFileStamp stamp;
  {
    // Pinned afresh for this call: the path must still name a regular file
    // within the byte bound, and that file is the one every run reads.
    const platform::UniqueFd fd = QV_TRY(open_media_input(media, path, limits.stream_byte_bound));
    // Taken before the contents are read, so if the file's status changes during the inspection,
    // the facts kept under this stamp no longer match it.
    stamp = QV_TRY(preview_file_stamp(fd.get(), path));
    if (service.inspections) {
      if (auto known = service.inspections->find(path, stamp)) {
        source.demuxer = std::move(known->demuxer);
        source.info = std::move(known->info);
        // The override lives in the MediaInput, which is new for each call, so a remembered MP3
        // needs its cut set again before FFmpeg reads it.
        if (known->format_id == "mp3") media = media_input_set_override(std::move(media), path, known->audio_end);
        return source;
      }
    }
    const core::FormatDetection detected = QV_TRY(core::sniff_container(fd.get(), path));
    format_id = std::string(detected.format.as_str());
  }
  const auto row = std::ranges::find_if(kPreviewContainers, [&](const PreviewContainer& c) { return c.format == format_id; });
  if (row == kPreviewContainers.end()) return std::unexpected(prepare_error(path, "Unsupported preview container"));
  source.demuxer = std::string(row->demuxer);
  std::optional<std::uint64_t> audio_end;
  {
    const ContainerWalkContext walk = QV_TRY(open_pinned_media_input(media, path, cancel, limits.stream_byte_bound));
    // The container is checked before this call lets FFmpeg read the file; a failure returns here
    // and no probe starts.
    QV_TRY(inspect_media_container(walk, format_id));
    if (format_id == "mp3") {
      const Mp3TagCut cut = QV_TRY(open_and_inspect_mp3_tags(walk));
      // With nothing to cut, audio_end stays empty, and the override is still set with that empty
      // end.
      if (cut.cut) audio_end = cut.audio_end;
      media = media_input_set_override(std::move(media), path, audio_end);
    }
  }
  MediaHeader header = QV_TRY(run_ffmpeg_header_probe(media, path, source.demuxer, limits.stream_byte_bound, cancel));
  header = matroska_adjusted_duration(std::move(header), format_id);
  // Zero is refused like a missing value: frame positions run from 0 up to but not including the
  // duration, so none would fit.
  if (!header.duration_us || *header.duration_us == 0) {
    return std::unexpected(prepare_error(path, "Missing positive media duration"));
  }
  std::uint64_t duration_us = *header.duration_us;
  MediaPreviewInfo& info = source.info;
  for (const MediaStream& stream : header.streams) {
    // Cover art is a video stream too, marked attached_pic. Skipping it lets an MP3 with a cover
    // count as audio alone, and agrees with the "0:V:0" that preview_video_frame maps.
    if (stream.kind == MediaStreamKind::Video && !stream.attached_pic) {
      const auto [w, h] = QV_TRY(check_preview_dimensions(stream, path, limits));
      info.video = PreviewVideo{stream.frame_rate, w, h};
      break;
    }
  }
  for (const MediaStream& stream : header.streams) {
    // The first audio stream supplies the facts, as it is the one preview_waveform maps with
    // "0:a:0".
    if (stream.kind == MediaStreamKind::Audio) {
      const auto [rate, channels] = QV_TRY(preview_audio_format(path, stream));
      info.sample_rate = rate;
      info.channels = channels;
      info.has_audio = true;
      break;
    }
  }
  // For audio alone the header's duration gives way to the length measured by decoding, from which
  // the waveform's rate and expected sample count are worked out. An mp4 or mov without video uses
  // the m4a profile; a format that has no audio profile is refused.
  if (info.has_audio && !info.video) {
    const Sv profile_id = format_id == "mp4" || format_id == "mov" ? Sv("m4a") : Sv(format_id);
    const AudioFormatProfile* profile = find_audio_format_profile(profile_id);
    if (profile == nullptr) return std::unexpected(prepare_error(path, "Unsupported audio preview container"));
    const DecodedAudioRun decoded = QV_TRY(run_ffmpeg_decode_audio(
        media, path, profile->description(), limits.stream_byte_bound, cancel, core::ErrorKind::DecodeFailed));
    duration_us = decoded.decoded_us;
  }
  info.duration_seconds = static_cast<double>(duration_us) / 1000000.0;
  if (service.inspections) {
    service.inspections->keep(path, PreviewInspectionMemo::Facts{stamp, format_id, source.demuxer, info, audio_end});
  }
  return source;
}

// The MediaInput made for the inspection is dropped on return, so a later frame or waveform call
// pins the file again.
core::Result<MediaPreviewInfo> resolve_media_preview_path(const MediaPreviewService& service, const fs::path& path,
                                                          const core::CancelFlag& cancel, PreviewDeadline deadline) {
  const fs::path absolute = QV_TRY(absolute_preview_path(path));
  return QV_TRY(inspect_media_preview(service, absolute, cancel, deadline)).info;
}

// One factor, capped at 1, scales both sides, which are then rounded separately: 1920 by 1080 in a
// box of 640 gives 640 by 360. The clamp keeps a thin side from vanishing: 4000 by 3 in a box of
// 100 gives 100 by 1, since 0.075 rounds to 0.
std::pair<std::uint32_t, std::uint32_t> preview_frame_size(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t max_side) {
  const double scale = std::min(static_cast<double>(max_side) / static_cast<double>(std::max(width, height)), 1.0);
  auto side = [&](std::uint32_t value) {
    const double scaled = std::round(static_cast<double>(value) * scale);
    return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, 4294967295.0));
  };
  return {side(width), side(height)};
}

// Seeks up to 10 s ahead of the frame and leaves the rest as the offset, so the two add up to the
// position: 25.5 gives 15.5 and 10, while 4 gives 0 and 4.
std::pair<double, double> preview_seek(double position) {
  const double seek = std::max(position - 10.0, 0.0);
  return {seek, position - seek};
}

// Appends the output options to arguments that already hold the input and filters. The filters
// must deliver exactly `width` by `height`, because raw video carries no header to tell the size.
core::Result<PreviewFrame> read_preview_frame(const MediaPreviewService& service, const MediaInput& input,
                                              ArgumentList arguments, const fs::path& path, double position,
                                              std::uint32_t width, std::uint32_t height,
                                              const core::CancelFlag& cancel) {
  // Passthrough keeps FFmpeg from repeating or dropping frames to suit a frame rate; the filter
  // chain has already picked the one frame.
  for (const Sv arg : {"-frames:v", "1", "-an", "-sn", "-fps_mode", "passthrough", "-c:v", "rawvideo", "-pix_fmt",
                       "rgba", "-threads", "1", "-f", "rawvideo", "pipe:1"}) {
    arguments.push_back(core::text_arg(arg));
  }
  const std::uint64_t n = std::uint64_t{width} * height * 4;
  // Checked before the reserve below, so an oversized frame costs no memory. At four bytes a
  // pixel, 640 by 360 needs 921,600 bytes.
  if (n > service.limits.allocation_bound) {
    return std::unexpected(media_limit_error(path, "preview frame exceeds allocation bound"));
  }
  PreviewFrame frame;
  frame.pixels.reserve(n);
  frame.position = position;
  frame.width = width;
  frame.height = height;
  QV_TRY(start_media_preview(input, arguments, path, cancel, n, [&](Sv chunk) -> core::Result<void> {
    frame.pixels.insert(frame.pixels.end(), chunk.begin(), chunk.end());
    return {};
  }));
  // A short stream is an error, so a partly filled picture isn't returned; the resize below cuts
  // off whatever came beyond the frame.
  if (frame.pixels.size() < n) {
    return std::unexpected(media_error(core::ErrorKind::DecodeFailed, "read preview frame", path, "Incomplete RGBA frame"));
  }
  frame.pixels.resize(n);
  return frame;
}

// The box is judged before the inspection, which may be costly, while the position has to wait for
// the duration that the inspection yields.
core::Result<PreviewFrame> preview_video_frame(const MediaPreviewService& service, const fs::path& path,
                                               std::uint32_t max_side, const core::CancelFlag& cancel,
                                               double position, PreviewDeadline deadline) {
  const fs::path absolute = QV_TRY(absolute_preview_path(path));
  if (max_side < 1 || max_side > kMaxPreviewSide) {
    return std::unexpected(prepare_error(absolute, "max_side must be in 1..=1920"));
  }
  const MediaPreviewSource source = QV_TRY(inspect_media_preview(service, absolute, cancel, deadline));
  if (!source.info.video) return std::unexpected(prepare_error(absolute, "Source has no video"));
  // NaN fails the finite test, and a position equal to the duration is already outside.
  if (!std::isfinite(position) || position < 0 || position >= source.info.duration_seconds) {
    return std::unexpected(prepare_error(absolute, "Frame position is outside the video"));
  }
  // Minus zero passes the range check above and would otherwise carry its sign into the offset and
  // the returned position.
  if (position == 0) position = 0;  // -0 reads as 0
  const auto [width, height] = preview_frame_size(source.info.video->width, source.info.video->height, max_side);
  const auto [seek, offset] = preview_seek(position);
  ArgumentList arguments;
  // An input option, so it has to stand before the input it applies to. Without it FFmpeg discards
  // frames from before the seek point, and one that starts there but is still showing at the
  // position would be lost.
  arguments.push_back(core::text_arg("-noaccurate_seek"));
  const ArgumentList prefix = QV_TRY(ffmpeg_job_args(source.context, absolute, source.demuxer, seek, "error"));
  arguments.insert(arguments.end(), prefix.begin(), prefix.end());
  // Capital V leaves out attached pictures; a small v could select the cover art.
  for (const Sv arg : {"-map", "0:V:0", "-vf"}) arguments.push_back(core::text_arg(arg));
  // Time is counted in microseconds from the seek, so subtracting the offset puts the wanted
  // position at 0. Rounding up at one frame per second then gathers the frames up to 0 in the
  // first slot, where the latest one wins, and trim ends the run after it. For position 25.5 the
  // offset is 10, so a frame at 25.48 is preferred to one at 25.52. Pixels are made square because
  // width and height already follow the display size.
  arguments.push_back(core::text_arg(fmt::format(
      "settb=1/1000000,setpts=PTS-{}*1000000,fps=fps=1:start_time=0:round=up,trim=end_frame=1,scale={}:{},setsar=1",
      shortest_decimal(offset), width, height)));
  return read_preview_frame(service, source.context, std::move(arguments), absolute, position, width, height, cancel);
}

// Lowers the rate until the whole duration fits the sample budget: 600 s allow 26,659 samples a
// second, so 44,100 Hz audio is read at 26,659 and 15,995,400 samples are expected. For 100 s the
// source's own 44,100 stands. A full budget takes 63,983,616 bytes, leaving room for 4096 more
// samples within kWaveformByteBudget.
core::Result<std::pair<std::uint32_t, std::uint64_t>> waveform_rate(const fs::path& path, double duration_seconds,
                                                                    std::uint32_t sample_rate) {
  const double budget = std::floor(static_cast<double>(kWaveformSampleBudget) / duration_seconds);
  const double rate = std::min({budget, static_cast<double>(sample_rate), 48000.0});
  // Written as a negation so that NaN is refused along with rates below 1.
  if (!(rate >= 1)) return std::unexpected(media_limit_error(path, "duration exceeds waveform sample budget"));
  const auto chosen = static_cast<std::uint32_t>(rate);
  const double expected = std::max(std::ceil(duration_seconds * chosen), 1.0);
  return std::pair{chosen, static_cast<std::uint64_t>(expected)};
}

// The reversed infinities let the first sample set both ends, and mark a bucket as untouched for
// finish(). `buckets` must be at least 1, as preview_waveform makes sure, because add() uses the
// size less one; `expected` is raised to 1 because add() divides by it.
WaveformAccumulator::WaveformAccumulator(std::uint32_t buckets, std::uint64_t expected, fs::path path)
    : buckets_(buckets, WaveformBucket{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}),
      expected_(std::max<std::uint64_t>(expected, 1)),
      path_(std::move(path)) {}

core::Result<void> WaveformAccumulator::add(float sample) {
  if (!std::isfinite(sample)) return std::unexpected(prepare_error(path_, "Non-finite waveform sample"));
  // At most 16,000,000 samples fit the byte budget and 4096 buckets: the
  // product stays far below 2^64.
  const std::uint64_t product = index_ * buckets_.size();
  // Multiplying before dividing spreads the samples evenly: with 4 buckets and 10 expected,
  // samples 0 to 2 go to bucket 0, 3 and 4 to bucket 1, 5 to 7 to bucket 2, and 8 onwards to
  // bucket 3. The minimum puts samples beyond the expected count in the last bucket.
  const std::uint64_t slot = std::min<std::uint64_t>(product / expected_, buckets_.size() - 1);
  // Float samples may exceed full scale; clamping keeps the picture within -1 to 1.
  const float s = std::clamp(sample, -1.0F, 1.0F);
  WaveformBucket& bucket = buckets_[slot];
  bucket.min = std::min(bucket.min, s);
  bucket.max = std::max(bucket.max, s);
  ++index_;
  return {};
}

// Bytes short of a sample wait in pending_ for the next chunk: 6 bytes yield one sample and leave
// 2 waiting.
core::Result<void> WaveformAccumulator::feed(Sv chunk) {
  for (const char c : chunk) {
    pending_[pending_size_++] = static_cast<unsigned char>(c);
    if (pending_size_ < 4) continue;
    pending_size_ = 0;
    // Built by shifts, so the result doesn't depend on the host's byte order: 00 00 80 3F gives
    // 0x3F800000, which is 1.0.
    const std::uint32_t bits = std::uint32_t{pending_[0]} | std::uint32_t{pending_[1]} << 8 |
                               std::uint32_t{pending_[2]} << 16 | std::uint32_t{pending_[3]} << 24;
    QV_TRY(add(std::bit_cast<float>(bits)));
  }
  return {};
}

// Leftover bytes mean the stream broke off inside a sample. The buckets are copied, so the
// accumulator itself stays as it was.
core::Result<std::vector<WaveformBucket>> WaveformAccumulator::finish() const {
  if (pending_size_ != 0 || index_ == 0) return std::unexpected(prepare_error(path_, "Incomplete waveform samples"));
  std::vector<WaveformBucket> result = buckets_;
  for (WaveformBucket& bucket : result) {
    // A bucket that got no sample is shown as silence; this happens when there are more buckets
    // than samples, or when the audio ends early.
    if (!std::isfinite(bucket.min)) bucket = {0, 0};
  }
  return result;
}

// A source without audio gives an empty optional, which is not an error and differs from a
// waveform of silence.
core::Result<std::optional<std::vector<WaveformBucket>>> preview_waveform(const MediaPreviewService& service,
                                                                          const fs::path& path, std::uint32_t buckets,
                                                                          const core::CancelFlag& cancel,
                                                                          PreviewDeadline deadline) {
  const fs::path absolute = QV_TRY(absolute_preview_path(path));
  if (buckets < 1 || buckets > kMaxWaveformBuckets) {
    return std::unexpected(prepare_error(absolute, "buckets must be in 1..=4096"));
  }
  const MediaPreviewSource source = QV_TRY(inspect_media_preview(service, absolute, cancel, deadline));
  if (!source.info.has_audio) return std::optional<std::vector<WaveformBucket>>();
  const auto [rate, expected] = QV_TRY(waveform_rate(absolute, source.info.duration_seconds, source.info.sample_rate));
  ArgumentList arguments = QV_TRY(ffmpeg_job_args(source.context, absolute, source.demuxer, std::nullopt, "error"));
  const std::string rate_text = std::to_string(rate);
  // Mixing to one channel makes each float one moment in time, as the accumulator assumes. The
  // rate must be the one `expected` was worked out from, or the buckets would cover the wrong
  // stretches of time.
  for (const Sv arg : {Sv("-map"), Sv("0:a:0"), Sv("-vn"), Sv("-ac"), Sv("1"), Sv("-ar"), Sv(rate_text), Sv("-c:a"),
                       Sv("pcm_f32le"), Sv("-f"), Sv("f32le"), Sv("pipe:1")}) {
    arguments.push_back(core::text_arg(arg));
  }
  WaveformAccumulator accumulator(buckets, expected, absolute);
  // Audio may run on past the container's stated length: the picture then
  // shows what fits the budget instead of failing a valid file.
  QV_TRY(start_media_preview(source.context, arguments, absolute, cancel, kWaveformByteBudget,
                             [&](Sv chunk) { return accumulator.feed(chunk); }, PreviewBudgetEnd::StopAndKeep));
  return std::optional<std::vector<WaveformBucket>>(QV_TRY(accumulator.finish()));
}

}  // namespace quorvanta::engines::media
