// Catalog rows of the media engines: metadata editing and the FFmpeg engine's
// audio and video conversions and tools.
#include "core/catalog/catalog_rows.h"

namespace quorvanta::core::catalog_rows {
namespace {

// No constant for Neither is needed here: the conversions use these two, and media_tool writes
// Neither itself.
constexpr Fidelity kLossless = Fidelity::Lossless;
constexpr Fidelity kLossy = Fidelity::Lossy;

using Sv = std::string_view;

// Half of the eight formats that the audio conversions cover. Files in aiff, ogg, opus or wma can
// be converted but are not inputs of the audio tools.
constexpr FormatId kAudioToolInputs[] = {known_format_id("mp3"), known_format_id("m4a"),
                                         known_format_id("wav"), known_format_id("flac")};
// A subset of the conversion sources too: webm, avi, wmv and gif are left out.
constexpr FormatId kVideoToolInputs[] = {known_format_id("mp4"), known_format_id("mov"),
                                         known_format_id("mkv")};
// The metadata editor also takes GIF, which the other video tools do not, so it needs lists of its
// own.
constexpr FormatId kVideoMetadataInputs[] = {known_format_id("mp4"), known_format_id("mov"),
                                             known_format_id("mkv"), known_format_id("gif")};

// The same four formats as the inputs, so a tool can return a file in the format it came in. Keep
// the two lists in step.
constexpr Sv kAudioToolOutputs[] = {"mp3", "m4a", "wav", "flac"};
// Compression keeps mp3 and m4a and turns wav and flac into m4a.
constexpr Sv kAudioCompressOutputs[] = {"mp3", "m4a"};
// Mirrors kVideoToolInputs in the same way.
constexpr Sv kVideoToolOutputs[] = {"mp4", "mov", "mkv"};
// Mirrors kVideoMetadataInputs, GIF included.
constexpr Sv kVideoMetadataOutputs[] = {"mp4", "mov", "mkv", "gif"};

// An audio conversion; the target's codec decides the fidelity.
template <Lit Id>
constexpr OperationRecord audio(Fidelity fidelity) {
  // Passes no display group, unlike video below. Adding the video group here would blur the
  // difference the engine relies on.
  return convert<Id>({.domain = domain::kMedia, .fidelity = fidelity});
}

// A video conversion or an audio extraction: listed with the videos, which
// is how the engine tells them from the audio conversions.
template <Lit Id>
constexpr OperationRecord video() {
  // Fidelity is not a parameter: convert.mp4.mkv and convert.mp4.mp3 are both marked lossy,
  // whatever the target. The group is Video for the second as well, though its output is an audio
  // file.
  return convert<Id>({.domain = domain::kMedia, .fidelity = kLossy, .group = DisplayGroup::Video});
}

// Unlike image_tool, this takes the output kind and the group as arguments: it serves both audio
// and video, and two of the video tools write a folder of files. The spans must refer to static
// arrays, because the record only views them.
constexpr OperationRecord media_tool(Sv id, Arity arity, std::span<const FormatId> inputs,
                                     OutputKind output_kind, OutputFormat output,
                                     std::span<const ParamSpec> params, Sv suffix,
                                     std::optional<EditorKind> editor, DisplayGroup group) {
  return OperationRecord{
      .id = id,
      .op_class = OperationClass::Tool,
      .arity = arity,
      .selector = {SelectorKind::Formats, inputs, FormatCategory::Image},
      .output_kind = output_kind,
      .output_format = output,
      .params = params,
      .default_suffix = suffix,
      .fidelity = Fidelity::Neither,
      .editor = editor,
      .domain = domain::kMedia,
      .display_group = group,
  };
}

// The image rows define functions with the same names and types; the unnamed namespace keeps the
// two sets apart.
constexpr OutputFormat fixed(Sv extension) { return {OutputFormatTag::Fixed, extension, {}}; }
// Sets the list and leaves the single extension empty, the reverse of fixed.
constexpr OutputFormat choice_of(std::span<const Sv> extensions) {
  return {OutputFormatTag::List, {}, extensions};
}

}  // namespace

// Media metadata engine (`media-metadata`).
std::span<const OperationRecord> media_metadata_rows() {
  // Both rows come from media_tool and then have one member changed, which is why they are wrapped
  // in lambdas called in place.
  static constexpr OperationRecord rows[] = {
      [] {
        OperationRecord row =
            media_tool("tool.audio.edit_metadata", arity_each(), kAudioToolInputs,
                       OutputKind::Files, choice_of(kAudioToolOutputs), kMetadataParams, "edited",
                       EditorKind::Metadata, DisplayGroup::Audio);
        // media_tool has set the media domain; this moves the row to the metadata domain, while
        // its group stays Audio.
        row.domain = domain::kMetadata;
        return row;
      }(),
      [] {
        OperationRecord row =
            media_tool("tool.video.edit_metadata", arity_each(), kVideoMetadataInputs,
                       OutputKind::Files, choice_of(kVideoMetadataOutputs), kMetadataParams,
                       "edited", EditorKind::Metadata, DisplayGroup::Video);
        // The same change for video: the domain becomes metadata and the group stays Video, so the
        // row is still listed with the videos.
        row.domain = domain::kMetadata;
        return row;
      }(),
  };
  return rows;
}

// Media engine (`media-ffmpeg`): every audio format to every other (56),
// the video conversions and audio extractions (51), then the six audio and
// nine video tools.
std::span<const OperationRecord> media_rows() {
  // The first and third scales are negative, so a default of -16 is quieter than the upper limit
  // of -5, and the ceiling of -1 stays just under the highest value allowed, 0.
  static constexpr ParamSpec normalize_loudness[] = {
      param_float("integrated_loudness", -70, -5, -16), param_float("loudness_range", 1, 50, 11),
      param_float("peak_ceiling", -9, 0, -1)};
  // Both gains default to 1.0, so a request that sets neither treats left and right alike.
  static constexpr ParamSpec mix_channels[] = {
      param_choice("channels", {"mono", "stereo"}, "stereo"), param_float("left_gain", 0, 10, 1.0),
      param_float("right_gain", 0, 10, 1.0)};
  // The file reference serves the "image" visual; the default, "waveform", does not need it. The
  // row's suffix is "waveform" for either choice.
  static constexpr ParamSpec visualize[] = {
      param_choice("visual", {"waveform", "image"}, "waveform"), param_file_ref("image"),
      param_choice("aspect", {"wide", "tall", "square"}, "wide")};
  // Removing silence is an option for audio only; video_trim has just the range.
  static constexpr ParamSpec audio_trim[] = {param_time_range("range"),
                                             param_bool("remove_silence", false)};
  static constexpr ParamSpec bleep[] = {param_time_list("times"),
                                        param_choice("sound", {"tone", "silence"}, "tone")};
  // The default is 2, not 1, so a request without a value still changes the speed. The limits
  // mirror each other: 0.25 is 1 / 4.
  static constexpr ParamSpec change_speed[] = {param_float("speed", 0.25, 4, 2)};
  static constexpr ParamSpec video_trim[] = {param_time_range("range")};
  // Two ways to say where to cut: a list of times, or one length for the parts. The length has no
  // default, so a cut at equal lengths happens only on request; its upper limit is a day, 24 * 60
  // * 60 = 86400 seconds.
  static constexpr ParamSpec split[] = {param_time_list("times"),
                                        param_float("segment_seconds", 0.001, 86400, kNoDefault)};
  // The order is the only setting; the row asks for at least two inputs, without which there would
  // be nothing to order.
  static constexpr ParamSpec join[] = {param_order("order")};
  // Here the count does have a default, 10, so a request that lists no times still carries a
  // number of frames.
  static constexpr ParamSpec extract_frames[] = {param_time_list("times"),
                                                 param_int("count", 1, 100, 10)};
  // Shares the aspect choices and the ratio and size limits with the image crop. It adds a reset
  // switch and a preview range and has no "format" param.
  static constexpr ParamSpec video_crop[] = {
      param_choice("aspect", {"free", "original", "square", "wide", "tall", "custom"}, "free"),
      param_float("aspect_ratio", 0.001, 1000, kNoDefault),
      param_int("width", 1, 16384, kNoDefault),
      param_int("height", 1, 16384, kNoDefault),
      param_rect("rect"),
      param_bool("reset", false),
      param_time_range("preview_range")};
  // Offers fewer ways to cover a region than the image tool: no "pixelate", no detection and no
  // format choice. The color and blur defaults are the same.
  static constexpr ParamSpec video_redact[] = {
      param_regions("regions"), param_choice("mode", {"solid", "blur"}, "solid"),
      param_color("color", {0, 0, 0}), param_float("blur", 0, 100, 20)};

  // Plain constexpr locals are enough for these names, because the table copies their values while
  // it is built. The param arrays above must be static, because the records keep pointing at them.
  constexpr auto A = DisplayGroup::Audio;
  constexpr auto V = DisplayGroup::Video;
  constexpr auto kFiles = OutputKind::Files;
  using E = EditorKind;
  // The counts can be checked by formula. Eight audio formats with seven targets each give 56. Six
  // video formats with five video targets and GIF give 36, GIF to the six gives 6 more, and
  // extraction adds 9, so 51. M4A extraction exists for mp4, mov and mkv, while webm, avi and wmv
  // go to mp3 alone. Among the tools here, those with an editor take one input, since a range or
  // region is set on one particular file; an empty {} in the editor place means no editor.
  static constexpr OperationRecord rows[] = {
      // Audio conversions: lossy targets mp3, m4a, ogg, opus, wma.
      audio<"convert.aiff.flac">(kLossless),
      audio<"convert.aiff.m4a">(kLossy),
      audio<"convert.aiff.mp3">(kLossy),
      audio<"convert.aiff.ogg">(kLossy),
      audio<"convert.aiff.opus">(kLossy),
      audio<"convert.aiff.wav">(kLossless),
      audio<"convert.aiff.wma">(kLossy),
      audio<"convert.flac.aiff">(kLossless),
      audio<"convert.flac.m4a">(kLossy),
      audio<"convert.flac.mp3">(kLossy),
      audio<"convert.flac.ogg">(kLossy),
      audio<"convert.flac.opus">(kLossy),
      audio<"convert.flac.wav">(kLossless),
      audio<"convert.flac.wma">(kLossy),
      audio<"convert.m4a.aiff">(kLossless),
      audio<"convert.m4a.flac">(kLossless),
      audio<"convert.m4a.mp3">(kLossy),
      audio<"convert.m4a.ogg">(kLossy),
      audio<"convert.m4a.opus">(kLossy),
      audio<"convert.m4a.wav">(kLossless),
      audio<"convert.m4a.wma">(kLossy),
      audio<"convert.mp3.aiff">(kLossless),
      audio<"convert.mp3.flac">(kLossless),
      audio<"convert.mp3.m4a">(kLossy),
      audio<"convert.mp3.ogg">(kLossy),
      audio<"convert.mp3.opus">(kLossy),
      audio<"convert.mp3.wav">(kLossless),
      audio<"convert.mp3.wma">(kLossy),
      audio<"convert.ogg.aiff">(kLossless),
      audio<"convert.ogg.flac">(kLossless),
      audio<"convert.ogg.m4a">(kLossy),
      audio<"convert.ogg.mp3">(kLossy),
      audio<"convert.ogg.opus">(kLossy),
      audio<"convert.ogg.wav">(kLossless),
      audio<"convert.ogg.wma">(kLossy),
      audio<"convert.opus.aiff">(kLossless),
      audio<"convert.opus.flac">(kLossless),
      audio<"convert.opus.m4a">(kLossy),
      audio<"convert.opus.mp3">(kLossy),
      audio<"convert.opus.ogg">(kLossy),
      audio<"convert.opus.wav">(kLossless),
      audio<"convert.opus.wma">(kLossy),
      audio<"convert.wav.aiff">(kLossless),
      audio<"convert.wav.flac">(kLossless),
      audio<"convert.wav.m4a">(kLossy),
      audio<"convert.wav.mp3">(kLossy),
      audio<"convert.wav.ogg">(kLossy),
      audio<"convert.wav.opus">(kLossy),
      audio<"convert.wav.wma">(kLossy),
      audio<"convert.wma.aiff">(kLossless),
      audio<"convert.wma.flac">(kLossless),
      audio<"convert.wma.m4a">(kLossy),
      audio<"convert.wma.mp3">(kLossy),
      audio<"convert.wma.ogg">(kLossy),
      audio<"convert.wma.opus">(kLossy),
      audio<"convert.wma.wav">(kLossless),
      // Video to video and to GIF.
      video<"convert.mp4.mov">(),
      video<"convert.mp4.mkv">(),
      video<"convert.mp4.webm">(),
      video<"convert.mp4.avi">(),
      video<"convert.mp4.wmv">(),
      video<"convert.mp4.gif">(),
      video<"convert.mov.mp4">(),
      video<"convert.mov.mkv">(),
      video<"convert.mov.webm">(),
      video<"convert.mov.avi">(),
      video<"convert.mov.wmv">(),
      video<"convert.mov.gif">(),
      video<"convert.mkv.mp4">(),
      video<"convert.mkv.mov">(),
      video<"convert.mkv.webm">(),
      video<"convert.mkv.avi">(),
      video<"convert.mkv.wmv">(),
      video<"convert.mkv.gif">(),
      video<"convert.webm.mp4">(),
      video<"convert.webm.mov">(),
      video<"convert.webm.mkv">(),
      video<"convert.webm.avi">(),
      video<"convert.webm.wmv">(),
      video<"convert.webm.gif">(),
      video<"convert.avi.mp4">(),
      video<"convert.avi.mov">(),
      video<"convert.avi.mkv">(),
      video<"convert.avi.webm">(),
      video<"convert.avi.wmv">(),
      video<"convert.avi.gif">(),
      video<"convert.wmv.mp4">(),
      video<"convert.wmv.mov">(),
      video<"convert.wmv.mkv">(),
      video<"convert.wmv.webm">(),
      video<"convert.wmv.avi">(),
      video<"convert.wmv.gif">(),
      // GIF to video.
      video<"convert.gif.mp4">(),
      video<"convert.gif.mov">(),
      video<"convert.gif.mkv">(),
      video<"convert.gif.webm">(),
      video<"convert.gif.avi">(),
      video<"convert.gif.wmv">(),
      // Audio extraction.
      video<"convert.mp4.mp3">(),
      video<"convert.mp4.m4a">(),
      video<"convert.mov.mp3">(),
      video<"convert.mov.m4a">(),
      video<"convert.mkv.mp3">(),
      video<"convert.mkv.m4a">(),
      video<"convert.webm.mp3">(),
      video<"convert.avi.mp3">(),
      video<"convert.wmv.mp3">(),
      // Audio tools.
      media_tool("tool.audio.compress", arity_each(), kAudioToolInputs, kFiles,
                 choice_of(kAudioCompressOutputs), kCompressParams, "compressed", {}, A),
      media_tool("tool.audio.normalize_loudness", arity_each(), kAudioToolInputs, kFiles,
                 choice_of(kAudioToolOutputs), normalize_loudness, "normalized", {}, A),
      media_tool("tool.audio.mix_channels", arity_each(), kAudioToolInputs, kFiles,
                 choice_of(kAudioToolOutputs), mix_channels, "remixed", {}, A),
      media_tool("tool.audio.visualize", arity_each(), kAudioToolInputs, kFiles, fixed("mp4"),
                 visualize, "waveform", {}, A),
      media_tool("tool.audio.trim", arity_one(), kAudioToolInputs, kFiles,
                 choice_of(kAudioToolOutputs), audio_trim, "trimmed", E::Trim, A),
      media_tool("tool.audio.bleep", arity_one(), kAudioToolInputs, kFiles,
                 choice_of(kAudioToolOutputs), bleep, "bleeped", E::Redaction, A),
      // Video tools.
      media_tool("tool.video.compress", arity_each(), kVideoToolInputs, kFiles,
                 choice_of(kVideoToolOutputs), kCompressParams, "compressed", {}, V),
      media_tool("tool.video.change_speed", arity_each(), kVideoToolInputs, kFiles,
                 choice_of(kVideoToolOutputs), change_speed, "retimed", {}, V),
      media_tool("tool.video.trim", arity_one(), kVideoToolInputs, kFiles,
                 choice_of(kVideoToolOutputs), video_trim, "trimmed", E::Trim, V),
      media_tool("tool.video.split", arity_each(), kVideoToolInputs, OutputKind::FilesInFolder,
                 choice_of(kVideoToolOutputs), split, "parts", {}, V),
      media_tool("tool.video.join", arity_at_least(2), kVideoToolInputs, kFiles, fixed("mp4"), join,
                 "joined", {}, V),
      media_tool("tool.video.extract_frames", arity_each(), kVideoToolInputs,
                 OutputKind::FilesInFolder, fixed("png"), extract_frames, "frames", {}, V),
      media_tool("tool.video.remove_audio", arity_each(), kVideoToolInputs, kFiles,
                 choice_of(kVideoToolOutputs), {}, "no audio", {}, V),
      media_tool("tool.video.crop", arity_one(), kVideoToolInputs, kFiles,
                 choice_of(kVideoToolOutputs), video_crop, "cropped", E::Crop, V),
      media_tool("tool.video.redact", arity_one(), kVideoToolInputs, kFiles,
                 choice_of(kVideoToolOutputs), video_redact, "redacted", E::Redaction, V),
  };
  // The span stays valid because the table is static; callers view the rows and never own them.
  return rows;
}

}  // namespace quorvanta::core::catalog_rows
