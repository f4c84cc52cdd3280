/*
 * Converts one media file into another container by running FFmpeg, copying a stream where the
 * target accepts its codec and encoding it otherwise. The header is probed first, and the stream
 * choice made from it drives the notes, the FFmpeg arguments and the later validation, so these
 * agree on what is kept. FFmpeg writes to a staged file and reports progress; the furthest time it
 * reached is checked against the header to detect a truncated source. The result leaves with a
 * validator that reads the file again before it is published.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/output/staging.h"
#include "engines/media/conversions.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kSelectConversion = "select video conversion";
constexpr Sv kSelectStreams = "select media streams";

core::Error streams_error(const std::filesystem::path& path, std::string_view detail) {
  return media_error(core::ErrorKind::UnsupportedInput, kSelectStreams, path, detail);
}

core::Error conversion_error(const core::PlannedJob& job, std::string_view detail) {
  return media_error(core::ErrorKind::UnsupportedConversion, kSelectConversion, job.destination, detail);
}

std::span<const Sv> span_of(const NameList& list) { return {list.begin(), list.size()}; }

// A missing value matches nothing, so a stream of unknown pixel format is encoded rather than
// copied.
bool in(std::initializer_list<Sv> names, std::optional<Sv> value) {
  if (!value) return false;
  for (const Sv name : names) {
    if (name == *value) return true;
  }
  return false;
}

bool eight_bit_420(std::optional<Sv> f) { return in({"nv12", "nv21", "yuv420p", "yuvj420p"}, f); }
bool ten_bit_420(std::optional<Sv> f) { return in({"p010le", "p010be", "yuv420p10le", "yuv420p10be"}, f); }
bool twelve_bit_420(std::optional<Sv> f) { return in({"p012le", "p012be", "yuv420p12le", "yuv420p12be"}, f); }

// Decides whether a video stream may be copied unchanged. H.264 in yuv420p10le, for example, is
// copied into mkv but encoded for mp4. Targets not listed here, such as avi and gif, are always
// encoded.
bool video_suits(Sv target, Sv codec, std::optional<Sv> format) {
  if (target == "webm") {
    return in({"vp8", "vp9", "av1"}, codec) && (eight_bit_420(format) || ten_bit_420(format) || twelve_bit_420(format));
  }
  if (target == "mp4" || target == "mov") {
    if (codec == "h264") return in({"yuv420p", "yuvj420p"}, format);
    if (codec == "hevc") return in({"yuv420p", "yuvj420p", "yuv420p10le"}, format);
    return false;
  }
  if (target == "mkv") {
    return in({"h264", "hevc", "vp8", "vp9", "av1"}, codec) && (eight_bit_420(format) || ten_bit_420(format));
  }
  return false;
}

bool audio_suits(Sv target, Sv codec) {
  if (target == "webm") return in({"opus", "vorbis"}, codec);
  if (target == "mp4" || target == "mov") return in({"aac", "mp3", "alac"}, codec);
  if (target == "mkv") return in({"aac", "mp3", "ac3", "eac3", "opus", "vorbis", "flac", "alac"}, codec);
  if (target == "avi" || target == "mp3") return codec == "mp3";
  if (target == "m4a") return codec == "aac";
  return false;
}

// Whole turns count as no rotation: 720 and -360 give true, -90 becomes 270 and gives false. fmod
// keeps the sign of its argument, hence the correction for negatives.
bool rotation_is_zero(double rotation) {
  if (std::isnan(rotation)) return false;
  double reduced = std::fmod(rotation, 360.0);
  if (reduced < 0) reduced += 360.0;
  return reduced == 0.0;
}

// Picks the encoder for one stream from the target's candidate list and fails before any work
// starts if the result could not be decoded again.
core::Result<EncoderProfile> choose_stream_encoder(const EncoderChoices& choices,
                                                   const core::FfmpegCapabilities& snapshot,
                                                   const std::filesystem::path& path, const NameList& candidates) {
  std::optional<EncoderProfile> profile;
  if (!candidates.empty() && (candidates[0] == "libx264" || candidates[0] == "libx265")) {
    // Lists headed by libx264 or libx265 take the pick held by `choices`; kNoEncoder there means
    // that none is usable and leads to the error below. Other lists are looked up in the
    // capabilities.
    const EncoderProfile cached = QV_TRY(candidates[0] == "libx264" ? choices.h264() : choices.hevc());
    if (cached.media_kind != kNoEncoder) profile = cached;
  } else if (const EncoderProfile* row = find_listed_encoder(snapshot, span_of(candidates))) {
    profile = *row;
  }
  if (!profile) {
    return std::unexpected(streams_error(path, is_h264_candidate_list(candidates)
                                                   ? "Your FFmpeg can't encode H.264 on this computer."
                                                   : "required encoder unavailable"));
  }
  const core::CodecKind kind = profile->media_kind == kAudioEncoder ? core::CodecKind::Audio : core::CodecKind::Video;
  // The finished file is read back for validation, so an encoder is of no use without a decoder
  // for its codec.
  if (!codec_decoder_available(snapshot, profile->codec, kind)) {
    return std::unexpected(media_error_with_message(core::ErrorKind::UnsupportedInput, kSelectStreams, path,
                                                    fmt::format("missing output validation decoder {}", profile->codec)));
  }
  return *profile;
}

// An omitted stream yields no arguments, a copied one just the codec flag with "copy", and an
// encoded one the encoder's name followed by its settings.
std::vector<std::string> stream_codec_args(const StreamChoice& choice, const MediaStream* stream, bool video) {
  const std::string flag = video ? "-c:v" : "-c:a";
  if (std::holds_alternative<StreamCopy>(choice)) return {flag, "copy"};
  const auto* encode = std::get_if<StreamEncode>(&choice);
  if (encode == nullptr) return {};
  std::vector<std::string> args{flag, std::string(encode->profile.name)};
  // The encoder settings need a picture size. A stream without one, as is usual for audio, gets
  // 1920 × 1080 in its place.
  const std::uint32_t width = stream != nullptr && stream->width ? *stream->width : 1920;
  const std::uint32_t height = stream != nullptr && stream->height ? *stream->height : 1080;
  const std::optional<double> rate = stream != nullptr ? stream->frame_rate : std::nullopt;
  for (std::string& arg : build_video_encoder_args(encode->profile, width, height, rate)) args.push_back(std::move(arg));
  return args;
}

// Reads the depth from the end of the format name: yuv420p10le and p010le both end in "10le",
// while nv12 and yuv420p match nothing.
bool high_bit_depth(std::optional<Sv> format) {
  if (!format || format->size() < 3) return false;
  for (const Sv suffix : {"9le", "9be", "10le", "10be", "12le", "12be", "14le", "14be", "16le", "16be", "f32le",
                          "f32be", "48le", "48be", "64le", "64be"}) {
    if (format->ends_with(suffix)) return true;
  }
  return false;
}

// Re-reads a converted video before it is published.
class VideoConversionValidator final : public core::FileValidator {
 public:
  VideoConversionValidator(MediaInput input, const VideoFormatProfile& target, StreamSelection selection,
                           core::CancelFlag cancel, std::uint64_t final_us, std::uint64_t bound)
      : input_(std::move(input)), target_(target), selection_(std::move(selection)), cancel_(std::move(cancel)),
        final_us_(final_us), bound_(bound) {}

  // Passes on the streams chosen for the run and the furthest time FFmpeg reported, so the staged
  // file is measured against what was actually encoded.
  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return validate_media_duration_and_streams(input_, path, target_.description(), selection_, final_us_, bound_,
                                               cancel_);
  }

 private:
  MediaInput input_;
  // Held by reference, so the profile given to run_video_conversion must outlive the staged output
  // that carries this validator.
  const VideoFormatProfile& target_;
  StreamSelection selection_;
  core::CancelFlag cancel_;
  std::uint64_t final_us_;
  std::uint64_t bound_;
};

}  // namespace

// pal8 counts as well, since palette entries can carry transparency. The "ya" prefix catches grey
// with alpha such as ya8, and yuv420p does not match it.
bool pixel_format_has_alpha(std::string_view f) {
  if (f == "rgba" || f == "bgra" || f == "argb" || f == "abgr" || f == "pal8" || f == "yuva") return true;
  if (f.size() >= 2 && f.starts_with("ya")) return true;
  return f.size() >= 5 && (f.starts_with("yuva") || f.starts_with("gbrap"));
}

// Decides both the -map_chapters argument and the note about dropped chapters, so the two stay in
// step.
bool is_chapter_container(std::string_view extension) {
  return extension == "mp4" || extension == "mov" || extension == "mkv" || extension == "webm";
}

// Builds the -vf graph for an encoded video. The optional first part ends in a comma, so the part
// for the target always follows it in the same chain.
std::string build_video_filter(const MediaStream& stream, std::string_view source_extension,
                               std::string_view target_extension) {
  std::string graph;
  // One copy of the frame is painted entirely white and the other laid over it. The canvas thereby
  // has the frame's own size, and transparent areas turn white.
  if (source_extension == "gif" || (stream.pixel_format && pixel_format_has_alpha(*stream.pixel_format))) {
    // The white canvas is painted in a planar format: FFmpeg 5.1's drawbox
    // crashes replacing pixels of packed RGBA frames.
    graph = "split[a][b];[a]format=yuva444p,drawbox=c=white@1:replace=1:t=fill[bg];[bg][b]overlay=format=auto,";
  }
  if (target_extension == "gif") {
    // The frame rate and size are reduced before the split, so the palette is computed from the
    // same pictures it is applied to. The escaped comma belongs to the min() expression instead of
    // separating two filters. Labels a and b may be reused because the first part has already
    // consumed them.
    graph +=
        "fps=15,scale=w='min(640\\,iw)':h=-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]"
        "paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle";
  } else {
    // yuv420p stores colour at half size in both directions and needs even sides, so a 641 × 479
    // picture is cropped to 640 × 478.
    graph += "crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p";
  }
  return graph;
}

// Settles for each stream whether it is copied, encoded or left out. A stream that is not assigned
// here stays omitted.
core::Result<StreamSelection> select_media_streams(const core::FfmpegCapabilities& snapshot,
                                                   const EncoderChoices& choices, const MediaHeader& header,
                                                   const VideoFormatProfile& target,
                                                   const std::filesystem::path& input_path) {
  StreamSelection selection;
  const Sv ext = target.extension;
  // A target without video encoders is an audio format; its video choice is left untouched.
  if (!target.video_encoders.empty()) {
    const MediaStream* video = first_stream(header, MediaStreamKind::Video);
    if (video == nullptr) return std::unexpected(streams_error(input_path, "source has no video track"));
    const std::optional<Sv> format =
        video->pixel_format ? std::optional<Sv>(*video->pixel_format) : std::nullopt;
    // Copying needs a decoder for the codec, a suitable pixel format and, for mkv and webm, an
    // unrotated picture. H.264 in yuv420p rotated by 90 degrees is thus copied into mp4 but
    // encoded for mkv.
    const bool copy = codec_decoder_available(snapshot, video->codec, core::CodecKind::Video) &&
                      (rotation_is_zero(video->rotation) || (ext != "mkv" && ext != "webm")) &&
                      video_suits(ext, video->codec, format);
    if (copy) {
      selection.video = StreamCopy{video->codec};
    } else {
      selection.video = StreamEncode{QV_TRY(choose_stream_encoder(choices, snapshot, input_path, target.video_encoders))};
    }
  }
  // GIF holds no sound, so a source's audio is not even looked up.
  if (ext == "gif") return selection;
  const MediaStream* audio = first_stream(header, MediaStreamKind::Audio);
  if (audio == nullptr) {
    // Missing audio is an error only for audio targets; a silent video converts without it.
    if (std::holds_alternative<StreamOmit>(selection.video)) {
      return std::unexpected(streams_error(input_path, "source has no audio track"));
    }
    return selection;
  }
  if (codec_decoder_available(snapshot, audio->codec, core::CodecKind::Audio) && audio_suits(ext, audio->codec)) {
    selection.audio = StreamCopy{audio->codec};
  } else {
    selection.audio = StreamEncode{QV_TRY(choose_stream_encoder(choices, snapshot, input_path, target.audio_encoders))};
  }
  return selection;
}

// Counts of zero are skipped, and the plural is formed with a plain "s": two subtitle tracks and
// one attachment read "Not carried over: 2 subtitle tracks, 1 attachment." If all counts are zero,
// no note is added.
void push_tracks_not_carried_over(std::vector<core::ReportNote>& notes, std::span<const DroppedTracks> dropped) {
  std::string joined;
  for (const auto& [count, label] : dropped) {
    if (count == 0) continue;
    if (!joined.empty()) joined += ", ";
    joined += fmt::format("{} {}{}", count, label, count == 1 ? "" : "s");
  }
  if (!joined.empty()) notes.push_back({core::ReportNoteCode::StreamsDropped, fmt::format("Not carried over: {}.", joined)});
}

// Compares the header with the selection and tells the user what is lost. It relies on the run
// mapping the first video and first audio stream, as first_stream finds them here.
void add_video_conversion_notes(const MediaHeader& header, std::string_view source_extension,
                                const VideoFormatProfile& target, const StreamSelection& selection,
                                core::JobContext& context) {
  const bool has_video_target = !target.video_encoders.empty();
  const bool video_kept = !std::holds_alternative<StreamOmit>(selection.video);
  const bool audio_kept = !std::holds_alternative<StreamOmit>(selection.audio);
  const MediaStream* first_video = first_stream(header, MediaStreamKind::Video);
  const MediaStream* first_audio = first_stream(header, MediaStreamKind::Audio);
  // Holds the streams that must not be counted as dropped, which is slightly more than those
  // really carried over.
  std::vector<std::uint64_t> kept;
  if (video_kept && first_video) kept.push_back(first_video->index);
  if (audio_kept && first_audio) kept.push_back(first_audio->index);
  // Converting to an audio format naturally leaves the picture behind, so the first video is not
  // reported as lost.
  if (!video_kept && audio_kept && first_video) kept.push_back(first_video->index);
  // The first audio track gets its own sentence for GIF further down and would otherwise be
  // reported twice.
  if (target.extension == "gif" && first_audio) kept.push_back(first_audio->index);
  // These two flags only choose the wording: of three audio tracks with one kept, the other two
  // are "2 extra audio tracks"; without a kept one the word "extra" is dropped.
  const bool video_among_kept = std::ranges::any_of(header.streams, [&](const MediaStream& s) {
    return s.kind == MediaStreamKind::Video && std::ranges::find(kept, s.index) != kept.end();
  });
  const bool audio_among_kept = std::ranges::any_of(header.streams, [&](const MediaStream& s) {
    return s.kind == MediaStreamKind::Audio && std::ranges::find(kept, s.index) != kept.end();
  });
  std::uint64_t videos = 0, audios = 0, subtitles = 0, attachments = 0;
  bool cover_art = false;
  for (const MediaStream& s : header.streams) {
    if (std::ranges::find(kept, s.index) != kept.end()) continue;
    switch (s.kind) {
      case MediaStreamKind::Video:
        // A cover picture is stored as a video stream. For a video target it counts as an
        // attachment, for an audio target it gets its own sentence.
        if (s.attached_pic) {
          if (has_video_target) {
            ++attachments;
          } else {
            cover_art = true;
          }
        } else {
          ++videos;
        }
        break;
      case MediaStreamKind::Audio: ++audios; break;
      case MediaStreamKind::Subtitle: ++subtitles; break;
      case MediaStreamKind::Attachment:
        if (has_video_target) ++attachments;
        break;
      // Data streams are left out of the report on purpose; they fall into none of the counts.
      case MediaStreamKind::Data: break;
    }
  }
  const DroppedTracks dropped[] = {{videos, video_among_kept ? "extra video track" : "video track"},
                                   {audios, audio_among_kept ? "extra audio track" : "audio track"},
                                   {subtitles, "subtitle track"},
                                   {attachments, "attachment"}};
  push_tracks_not_carried_over(context.job_notes, dropped);
  if (cover_art) context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, "Cover art was not carried over."});
  if (target.extension == "gif" && first_audio) {
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, "Audio is not kept in GIF."});
  }
  if (header.chapter_count > 0 && !is_chapter_container(target.extension)) {
    context.job_notes.push_back(
        {core::ReportNoteCode::MetadataDropped, fmt::format("{} chapters were not carried over.", header.chapter_count)});
  }
  // The notes below describe losses of encoding; a copied stream keeps its pixels, so none of them
  // apply.
  if (const auto* encode = std::get_if<StreamEncode>(&selection.video); encode && first_video) {
    const std::optional<Sv> format =
        first_video->pixel_format ? std::optional<Sv>(*first_video->pixel_format) : std::nullopt;
    if (source_extension != "gif" && format && pixel_format_has_alpha(*format)) {
      context.job_notes.push_back({core::ReportNoteCode::LossyConversion, "Transparent areas were filled with white."});
    }
    // Both filter graphs end in 8-bit formats, so greater depth is lost whether or not the stream
    // is marked as HDR.
    if (first_video->hdr_transfer || high_bit_depth(format)) {
      context.job_notes.push_back({core::ReportNoteCode::LossyConversion,
                                   "HDR or 10-bit video was converted to 8-bit without tone mapping; colors may look "
                                   "washed out."});
    }
    context.job_notes.push_back({core::ReportNoteCode::LossyConversion,
                                 target.extension == "gif" ? std::string("GIF uses up to 256 colors at 15 fps, at most 640 px wide.")
                                                           : video_reencode_note(encode->profile, target.extension)});
  }
}

// Judges after the run whether FFmpeg got through the whole source, since damaged input can end
// early without a failing exit.
core::Result<void> check_conversion_truncation(const std::filesystem::path& input_path, const MediaHeader& header,
                                               const StreamSelection& selection, std::uint64_t largest_us,
                                               std::string_view stderr) {
  // No progress at all fails for each kind of target, even when the header states no duration.
  bool failed = largest_us == 0;
  if (!failed && !std::holds_alternative<StreamOmit>(selection.video) && header.duration_us) {
    const std::uint64_t duration = *header.duration_us;
    // Allows 2 percent of the duration but at least one second: a 10 s clip may differ by 1 s, a
    // 10 minute one by 12 s.
    const std::uint64_t tolerance = std::max<std::uint64_t>(duration / 50, 1000000);
    // The values are unsigned, so the order of the subtraction depends on which is larger.
    const std::uint64_t difference = largest_us > duration ? largest_us - duration : duration - largest_us;
    failed = difference > tolerance;
  }
  if (!failed) return {};
  return std::unexpected(media_error_with_message(
      core::ErrorKind::ValidationFailed, "validate source media duration", input_path,
      fmt::format("source appears truncated or damaged; header {}, final out_time_us {}; stderr tail: {}",
                  header.duration_us ? fmt::format("Some({})", *header.duration_us) : std::string("None"), largest_us,
                  core::utf8_lossy(stderr))));
}

// Cheap refusals come first, then the probe and the stream choice, then the encode. Each QV_TRY
// leaves at the first error, so a staged file is created only once the input and the selection
// have been accepted.
core::Result<core::EngineOutput> run_video_conversion(const MediaEngineState& engine,
                                                      const VideoFormatProfile& source,
                                                      const VideoFormatProfile& target, const core::PlannedJob& job,
                                                      core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, 0.05F);
  if (!engine.ffmpeg) return std::unexpected(conversion_error(job, engine.unavailable_reason));
  const core::FfmpegCapabilities& snapshot = engine.ffmpeg->capabilities;
  if (auto checked = check_video_conversion(snapshot, source, target); !checked) {
    return std::unexpected(conversion_error(job, checked.error()));
  }
  if (job.inputs.size() != 1) return std::unexpected(conversion_error(job, "media conversion requires one input"));
  const core::OperationRecord& record = *job.operation;
  if (record.output_kind != core::OutputKind::Files || record.output_format.tag != core::OutputFormatTag::Fixed ||
      record.output_format.fixed.empty()) {
    return std::unexpected(conversion_error(job, "media conversion requires fixed file output"));
  }
  const core::IntakeRecord& input_record = job.inputs.front();
  const std::filesystem::path& path = input_record.path;
  const core::EngineLimits& bounds = context.engine_limits;
  // The byte bound becomes FFmpeg's -fs limit below, so zero is refused here.
  if (bounds.max_output_bytes == 0 || bounds.max_output_entries == 0 || bounds.max_output_depth == 0) {
    return std::unexpected(media_limit_error(path, "positive entry, depth and byte bounds required"));
  }
  const MediaLimits limits = media_limits_of(context);
  // The size check comes before the input is pinned and FFmpeg is started on it.
  QV_TRY(inspect_media_file(path, limits.input_byte_bound));
  MediaInput input = media_input_new(engine.ffmpeg->command.program, media_deadline_of(context), limits);
  // Set before the arguments are built, as they depend on how this FFmpeg can open the pinned
  // input.
  input.fd_protocol = snapshot.input_protocols.contains("fd");
  QV_TRY(pin_media_input(input, input_record));
  const core::CancelFlag cancel = context.cancel;
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));

  // The source is probed as what it is; the target's format only names the output.
  const MediaHeader header = QV_TRY(probe_media_file(input, path, source.description(), limits.input_byte_bound, cancel));
  const StreamSelection selection = QV_TRY(select_media_streams(snapshot, engine.choices, header, target, path));
  const MediaStream* video = first_stream(header, MediaStreamKind::Video);
  const MediaStream* audio = first_stream(header, MediaStreamKind::Audio);
  // Applies to audio targets too whenever the source has a video stream.
  if (video != nullptr) {
    if (!video->width || !video->height) return std::unexpected(streams_error(path, "missing video dimensions"));
    const std::uint64_t w = *video->width;
    const std::uint64_t h = *video->height;
    // A pixel is budgeted at eight bytes: a budget of 1 GiB allows 134217728 pixels, for example
    // 16384 × 8192. The sides are tested before their product is formed.
    if (w == 0 || h == 0 || w > limits.max_picture_side || h > limits.max_picture_side ||
        w * h > limits.allocation_budget / 8) {
      return std::unexpected(media_limit_error(path, "video dimensions or frame allocation exceed bound"));
    }
  }
  add_video_conversion_notes(header, source.extension, target, selection, context);
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, record.output_format.fixed));
  // FFmpeg opens the staged file by its path, so our own handle is closed first. The file already
  // exists, which is why -y is passed below.
  staged.file.close_handle();

  // Order matters to FFmpeg: the input and its options come first, and what is added from here on
  // applies to the output, whose path has to be last.
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, source.demuxer, std::nullopt, "error"));
  const auto add = [&args](std::string_view text) { args.push_back(core::text_arg(text)); };
  const Sv ext = target.extension;
  if (std::holds_alternative<StreamOmit>(selection.video)) {
    for (const Sv a : {"-map", "0:a:0", "-vn"}) add(a);
  } else {
    add("-map");
    // The capital V passes over attached pictures, so cover art is not taken for the video.
    add("0:V:0");
    if (ext != "gif") {
      add("-map");
      // The question mark makes the mapping optional; without it a silent source would make FFmpeg
      // fail.
      add("0:a:0?");
    }
  }
  add("-map_metadata");
  add("0");
  add("-map_chapters");
  // -1 tells FFmpeg to copy no chapters.
  add(is_chapter_container(ext) ? "0" : "-1");
  if (!std::holds_alternative<StreamOmit>(selection.video)) {
    for (const std::string& a : stream_codec_args(selection.video, video, true)) add(a);
    // Filters work on decoded frames, so FFmpeg refuses them together with a copied stream.
    if (std::holds_alternative<StreamEncode>(selection.video) && video != nullptr) {
      add("-vf");
      add(build_video_filter(*video, source.extension, ext));
    }
    // The codec that ends up in the file, whether copied or encoded, as the tag below depends on
    // it in both cases.
    const Sv out_codec = std::holds_alternative<StreamCopy>(selection.video)
                             ? Sv(std::get<StreamCopy>(selection.video).codec)
                             : std::get<StreamEncode>(selection.video).profile.codec;
    // FFmpeg tags HEVC as hev1 by default, which Apple players do not open; hvc1 is the tag they
    // expect.
    if ((ext == "mp4" || ext == "mov") && out_codec == "hevc") {
      add("-tag:v");
      add("hvc1");
    }
    if (ext == "avi") {
      add("-tag:v");
      add("XVID");
    }
  }
  if (!std::holds_alternative<StreamOmit>(selection.audio)) {
    for (const std::string& a : stream_codec_args(selection.audio, audio, false)) add(a);
  }
  if (ext == "mp4" || ext == "mov") {
    // Moves the index to the front of the file, so playback can begin before the whole file has
    // been loaded.
    add("-movflags");
    add("+faststart");
  }
  if (ext == "gif") {
    add("-loop");
    // Zero means that the animation repeats forever.
    add("0");
  }
  const auto muxer = pick_output_muxer(snapshot, target);
  if (!muxer) return std::unexpected(conversion_error(job, "output muxer unavailable"));
  add("-f");
  add(*muxer);
  add("-fs");
  // FFmpeg stops writing at this size without reporting a failure. For a video target of known
  // duration, the cut then shows up as a final time that falls short of the header.
  add(std::to_string(bounds.max_output_bytes));
  // Progress goes to standard output as key=value lines, which on_line reads while FFmpeg runs.
  for (const Sv a : {"-progress", "pipe:1", "-y"}) add(a);
  add(QV_TRY(ffmpeg_path_arg(staged.file.path(), false, 0)));

  std::uint64_t largest = 0;
  const auto on_line = [&](int stream, std::string_view line) {
    if (stream != 0) return;
    const auto value = parse_progress_out_time(line);
    if (!value) return;
    // Keeping the maximum stops the progress from moving backwards when a later line reports a
    // smaller time.
    largest = std::max(largest, *value);
    if (header.duration_us && *header.duration_us > 0) {
      // Encoding fills the range from 0.5 to 0.79: at 30 s of a 60 s source the job stands at
      // 0.645. Without a known duration no fraction is reported, but the furthest time is still
      // recorded.
      const float ratio = std::min(1.0F, static_cast<float>(largest) / static_cast<float>(*header.duration_us));
      core::job_report_fraction(context, core::JobStage::Encode, std::min(0.94F, 0.5F + 0.29F * ratio));
    }
  };
  const MediaPathBound outputs[] = {{staged.file.path(), bounds.max_output_bytes}};
  const auto paths = media_run_paths(path, limits.input_byte_bound, outputs);
  const core::CapturedOutput run = QV_TRY(run_ffmpeg_media(input, args, paths, cancel, on_line));
  // The captured output is parsed once more, so a last line without a newline counts as well.
  // Lines already seen do no harm, since only the maximum is kept.
  std::string_view rest = run.stdout;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (auto value = parse_progress_out_time(rest.substr(0, end))) largest = std::max(largest, *value);
    if (end == Sv::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Needs the final value of `largest`, so it follows both passes over the progress lines.
  QV_TRY(check_conversion_truncation(path, header, selection, largest, run.stderr));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  // Takes the input by move, so nothing after this line may use it. The furthest time reached, not
  // the header's duration, becomes the length the validator is given.
  staged.validator = core::CustomValidator{std::make_shared<const VideoConversionValidator>(
      std::move(input), target, selection, cancel, largest, bounds.max_output_bytes)};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
