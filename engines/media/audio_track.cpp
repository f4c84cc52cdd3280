/*
 * Chooses the FFmpeg encoder, muxer and sample options that keep an audio stream's representation,
 * and measures files by running FFmpeg over them. The choices come from the stream facts and the
 * capability snapshot without starting a process, and they return text or extend the caller's
 * argument list. The metadata export and the sample count do run FFmpeg through
 * start_media_preview: one collects text for the parser, the other adds up PCM bytes for the
 * comparison. Failures come back as errors tied to the path the caller gave.
 */
#include "engines/media/audio_track.h"

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "engines/media/media_error.h"
#include "engines/media/preview.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kRunAudioTool = "run audio tool";
constexpr std::uint64_t kExportBound = 1048576;

core::Error tool_error(core::ErrorKind kind, const std::filesystem::path& path, Sv detail) {
  return media_error(kind, kRunAudioTool, path, detail);
}

void append(ArgumentList& args, std::initializer_list<Sv> texts) {
  for (const Sv text : texts) args.push_back(core::text_arg(text));
}

bool listed(const core::FfmpegCapabilities& snapshot, Sv name) { return snapshot.encoders.contains(std::string(name)); }

}  // namespace

PcmFormatInfo pcm_format_info(PcmSampleFormat format) {
  switch (format) {
    case PcmSampleFormat::S16:
      return {"pcm_s16le", "s16le", 2};
    case PcmSampleFormat::S32:
      return {"pcm_s32le", "s32le", 4};
    case PcmSampleFormat::S64:
      // FFmpeg has no raw s64le muxer, so the headerless "data" muxer passes the 64-bit samples
      // through.
      return {"pcm_s64le", "data", 8};
    case PcmSampleFormat::F32:
      return {"pcm_f32le", "f32le", 4};
    case PcmSampleFormat::F64:
      return {"pcm_f64le", "f64le", 8};
  }
  // Reached when the enum holds a value outside its enumerators, for instance after a cast. It
  // answers as S32 instead of running off the end of the function.
  return {"pcm_s32le", "s32le", 4};
}

std::string strip_planar_suffix(Sv text) {
  while (!text.empty() && text.back() == 'p') text.remove_suffix(1);
  return std::string(text);
}

core::Result<ArgumentList> raw_pcm_decode_args(const MediaInput& input, const std::filesystem::path& path,
                                               const AudioFormatProfile& profile, PcmSampleFormat format) {
  ArgumentList args = QV_TRY(ffmpeg_base_args(
      input, path, AudioInputDescription{std::string(profile.id), std::string(profile.demuxer)}, "error"));
  const PcmFormatInfo info = pcm_format_info(format);
  // These options follow the input's, so "-c:a" names the PCM encoder of the output, although the
  // field is called decoder. "pipe:1" is standard output, where the caller's sink reads.
  append(args, {"-c:a", info.decoder, "-threads", "1", "-f", info.muxer, "pipe:1"});
  return args;
}

// For WAV the codec name is itself the sample representation, so it has to be matched exactly; M4A
// splits on whether the source is ALAC. A missing MP3, ALAC or PCM encoder is an error, so the
// sound is not quietly written in another representation.
core::Result<std::string> pick_lossless_encoder(const AudioFormatProfile& output, const AudioStreamFacts& facts,
                                                const core::FfmpegCapabilities& snapshot,
                                                const std::filesystem::path& path) {
  if (output.id == "mp3") {
    const auto mp3 = pick_mp3_encoder(snapshot);
    if (!mp3) return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, path, "Missing MP3 encoder"));
    return std::string(*mp3);
  }
  if (output.id == "m4a") {
    if (facts.codec != "alac") return std::string(output.encoder);
    if (listed(snapshot, "alac")) return std::string("alac");
    return std::unexpected(
        tool_error(core::ErrorKind::InvalidOptions, path, "Required lossless ALAC encoder unavailable"));
  }
  if (output.id == "wav") {
    std::string encoder;
    // A PCM source keeps its codec name. FFmpeg decodes pcm_s24le to s32 samples, so going by the
    // sample format first would widen it to pcm_s32le.
    if (facts.codec.size() > 3 && facts.codec.starts_with("pcm_")) {
      encoder = facts.codec;
    } else {
      const std::string format = facts.sample_format.value_or("");
      if (format == "u8" || format == "u8p") {
        encoder = "pcm_u8";
      } else if (format == "s16" || format == "s16p") {
        encoder = "pcm_s16le";
      } else if (format == "s32" || format == "s32p") {
        encoder = "pcm_s32le";
      } else if (format == "s64" || format == "s64p") {
        encoder = "pcm_s64le";
      } else if (format == "flt" || format == "fltp") {
        encoder = "pcm_f32le";
      } else if (format == "dbl" || format == "dblp") {
        encoder = "pcm_f64le";
      } else {
        return std::unexpected(
            tool_error(core::ErrorKind::UnsupportedInput, path, "Cannot retain this WAV sample representation"));
      }
    }
    if (!listed(snapshot, encoder)) {
      return std::unexpected(
          tool_error(core::ErrorKind::UnsupportedConversion, path, "Required lossless PCM encoder unavailable"));
    }
    return encoder;
  }
  return std::string(output.encoder);
}

void append_lossless_sample_args(ArgumentList& args, const AudioStreamFacts& facts) {
  if (facts.sample_format) append(args, {"-sample_fmt", *facts.sample_format});
  if (!facts.bits_per_sample) return;
  append(args, {"-bits_per_raw_sample", std::to_string(*facts.bits_per_sample)});
  // FFmpeg's FLAC encoder treats depths above 24 bits as experimental and refuses them without
  // this flag.
  if (*facts.bits_per_sample >= 25) append(args, {"-strict:a", "experimental"});
}

void push_chapters_note(std::vector<core::ReportNote>& notes, std::uint64_t count) {
  if (count == 0) return;
  push_report_note(notes, fmt::format("{} chapters were not carried over.", count),
                   core::ReportNoteCode::MetadataDropped);
}

// Call this before the output name is appended, because the mp4 path adds output options to args.
// The fallback path may add a note instead, and a failure leaves both lists untouched.
core::Result<std::string> pick_titled_audio_muxer(const core::FfmpegCapabilities& snapshot,
                                                  const AudioFormatProfile& output, const std::filesystem::path& path,
                                                  std::vector<core::ReportNote>& notes, ArgumentList& args,
                                                  const AudioStreamFacts& facts) {
  if (output.id == "m4a" && snapshot.muxers.contains("mp4")) {
    append(args, {"-brand", "M4A "});
    if (facts.title) append(args, {"-metadata:s:a:0", "title=" + *facts.title});
    return std::string("mp4");
  }
  for (const Sv muxer : output.muxers) {
    if (!snapshot.muxers.contains(std::string(muxer))) continue;
    if (output.id == "m4a" && facts.title) {
      push_report_note(notes, "The output muxer cannot store audio track titles.",
                       core::ReportNoteCode::MetadataDropped);
    }
    return std::string(muxer);
  }
  return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, path, "Missing audio muxer"));
}

// Text gathers in key up to an unescaped '=', then in value, and a line takes effect at its
// newline. For the lines "title=A\=B", "[CHAPTER]" and "title=Intro", the first gives the title
// A=B, the second counts one chapter and ends the global part, and the third is ignored.
core::Result<TrackMetadataExport> parse_track_metadata_export(Sv text, std::uint64_t entry_bound,
                                                              const std::filesystem::path& path) {
  constexpr Sv kHeader = ";FFMETADATA1\n";
  if (!core::is_valid_utf8(text) || !text.starts_with(kHeader)) {
    return std::unexpected(tool_error(core::ErrorKind::DecodeFailed, path, "Invalid audio track metadata export"));
  }
  text.remove_prefix(kHeader.size());
  std::optional<std::string> title;
  std::optional<std::string> name;
  TrackMetadataExport result;
  bool global = true;
  std::string key;
  std::string value;
  bool in_value = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Taking the escaped character literally lets a value hold a newline or a key hold '='. A
    // backslash that ends the text has nothing to escape and is kept as an ordinary character.
    if (c == '\\' && i + 1 < text.size()) {
      (in_value ? value : key).push_back(text[++i]);
      continue;
    }
    if (c == '=' && !in_value) {
      in_value = true;
      continue;
    }
    if (c != '\n') {
      (in_value ? value : key).push_back(c);
      continue;
    }
    if (in_value) {
      if (global && key == "title") title = value;
      if (global && key == "name") name = value;
    } else if (!key.empty()) {
      global = false;
      // Counted before the comparison, so exactly entry_bound chapters pass: with a bound of 2 the
      // third header fails.
      if (key == "[CHAPTER]" && ++result.chapter_count > entry_bound) {
        return std::unexpected(media_limit_error(path, "chapter count exceeded"));
      }
    }
    key.clear();
    value.clear();
    in_value = false;
  }
  // A title that is present but empty still wins over the name.
  result.title = title ? std::move(title) : std::move(name);
  return result;
}

core::Result<TrackMetadataExport> export_track_metadata(const MediaInput& input, const std::filesystem::path& path,
                                                        const AudioFormatProfile& profile,
                                                        const core::CancelFlag& cancel) {
  ArgumentList args = QV_TRY(ffmpeg_base_args(
      input, path, AudioInputDescription{std::string(profile.id), std::string(profile.demuxer)}, "error"));
  // Maps the tags of the first audio stream to the global section, which is where the parser looks
  // for the title. Zero audio frames keep the run short.
  append(args, {"-map_metadata", "0:s:a:0", "-map_chapters", "0", "-frames:a", "0", "-c:a", "copy", "-f",
                "ffmetadata", "pipe:1"});
  std::string exported;
  const auto sink = [&](Sv chunk) -> core::Result<void> {
    exported.append(chunk);
    return {};
  };
  auto run = start_media_preview(input, args, path, cancel, kExportBound, sink);
  if (!run) {
    // The overrun is recognised by the start of its message, so the two texts must change
    // together. Other failures pass through unchanged.
    if (run.error().detail.starts_with("preview stdout exceeded byte budget")) {
      return std::unexpected(media_limit_error(path, "audio metadata export exceeded byte bound"));
    }
    return std::unexpected(std::move(run).error());
  }
  return parse_track_metadata_export(exported, input.limits.max_entries, path);
}

Sv utf8_prefix(Sv text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. With "abc" plus a two-byte character and a limit of 4 it
  // is a continuation byte, so end drops to 3 and "abc" remains.
  std::size_t end = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

core::Result<void> compare_trim_sample_count(std::uint64_t bytes, std::uint32_t channels, std::uint64_t expected,
                                             const std::filesystem::path& output) {
  // One frame is two bytes per channel, so 576000 stereo bytes are 144000 frames. A partial last
  // frame fails, and zero channels fails without a division.
  const std::uint64_t d = std::uint64_t{channels} * 2;
  if (d != 0 && bytes % d == 0 && bytes / d == expected) return {};
  return std::unexpected(media_error_with_message(
      core::ErrorKind::ValidationFailed, kRunAudioTool, output,
      fmt::format("Trimmed audio sample count {} differs from {}", d == 0 ? 0 : bytes / d, expected)));
}

core::Result<void> check_trim_sample_count(const MediaInput& input, const std::filesystem::path& output,
                                           const AudioFormatProfile& profile, std::uint32_t channels,
                                           std::uint64_t expected, const core::CancelFlag& cancel) {
  const std::uint64_t d = std::uint64_t{channels} * 2;
  // Keeps (expected + 1) * d from wrapping further down; the max avoids dividing by zero when
  // there are no channels.
  if (expected >= UINT64_MAX / std::max<std::uint64_t>(d, 1) - 1) {
    return std::unexpected(media_limit_error(output, "trim sample budget overflow"));
  }
  ArgumentList args = QV_TRY(raw_pcm_decode_args(input, output, profile, PcmSampleFormat::S16));
  std::uint64_t count = 0;
  const auto sink = [&](Sv chunk) -> core::Result<void> {
    count += chunk.size();
    return {};
  };
  // The budget has room for one frame beyond the expected ones, so a file one frame too long still
  // reaches the comparison and is reported with its count.
  QV_TRY(start_media_preview(input, args, output, cancel, (expected + 1) * d, sink));
  return compare_trim_sample_count(count, channels, expected, output);
}

}  // namespace quorvanta::engines::media
