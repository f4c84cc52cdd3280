/*
 * Works out which audio and video tools the probed FFmpeg can serve, and starts the audio ones.
 * The two capability functions go through a table of tools and the filters each needs; a problem
 * function returns the first thing that is missing, and add_tool records the tool as an operation
 * or that text as its note. Encoder choices come from the engine's shared state, and a test encode
 * that gave no answer doesn't count against a tool. For a job, run_audio_tool prepares the input
 * once and hands it to the runner for the tool's id.
 */
#include "engines/media/media_tools.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "engines/media/audio_tools.h"
#include "engines/media/conversions.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

// Stands for a group of checks: it is also the note when AAC or a needed decoder is not listed.
constexpr Sv kNoH264 = "Your FFmpeg can't encode H.264 on this computer.";
constexpr Sv kNoVideoMuxer = "Required video muxer unavailable";

// `name` is the last part of the operation id. An empty filter list asks for nothing beyond the
// checks in the problem functions.
struct ToolFilters {
  Sv name;
  std::vector<Sv> filters;
};

bool encoder_listed(const core::FfmpegCapabilities& caps, Sv name) { return caps.encoders.contains(std::string(name)); }
bool decoder_listed(const core::FfmpegCapabilities& caps, Sv name) { return caps.decoders.contains(std::string(name)); }
bool muxer_listed(const core::FfmpegCapabilities& caps, Sv name) { return caps.muxers.contains(std::string(name)); }
bool demuxer_listed(const core::FfmpegCapabilities& caps, Sv name) { return caps.demuxers.contains(std::string(name)); }

// Names the first gap in list order, so the order of a tool's filters decides which one its note
// mentions.
std::optional<std::string> missing_filter(const core::FfmpegCapabilities& caps, std::span<const Sv> filters) {
  for (const Sv filter : filters) {
    if (!caps.filters.contains(std::string(filter))) return fmt::format("missing filter {}", filter);
  }
  return std::nullopt;
}

// Needs engine.ffmpeg to be set, which the caller checks first. An empty result means the tool can
// be offered.
std::optional<std::string> audio_tool_problem(const MediaEngineState& engine, Sv tool, std::span<const Sv> filters) {
  const core::FfmpegCapabilities& caps = engine.ffmpeg->capabilities;
  if (auto missing = missing_filter(caps, filters)) return missing;
  if ((tool == "trim" || tool == "bleep") && !muxer_listed(caps, "ffmetadata")) {
    return std::string("missing track metadata export muxer ffmetadata");
  }
  if (tool == "bleep") {
    // Each row is an encoder and decoder name, a muxer and a demuxer. All five must be complete,
    // as the loop returns at the first gap. The muxer and demuxer are separate columns because
    // pcm_s64le is written with data and read with wav.
    constexpr std::array<std::array<Sv, 3>, 5> kTransports = {{{"pcm_s16le", "s16le", "s16le"},
                                                               {"pcm_s32le", "s32le", "s32le"},
                                                               {"pcm_s64le", "data", "wav"},
                                                               {"pcm_f32le", "f32le", "f32le"},
                                                               {"pcm_f64le", "f64le", "f64le"}}};
    for (const auto& [codec, muxer, demuxer] : kTransports) {
      if (!encoder_listed(caps, codec) || !decoder_listed(caps, codec) || !muxer_listed(caps, muxer) ||
          !demuxer_listed(caps, demuxer)) {
        return fmt::format("missing bleep PCM transport {}/{}", codec, muxer);
      }
    }
  }
  // The tool has to work for all four inputs: a single conversion that can't be done withholds it
  // altogether.
  for (const Sv input : {Sv("mp3"), Sv("m4a"), Sv("wav"), Sv("flac")}) {
    Sv output_id = input;
    // These outputs don't keep the input's format: compress checks mp3 to mp3 and m4a to m4a, but
    // wav and flac to m4a, while visualize checks m4a for every input.
    if (tool == "visualize" || (tool == "compress" && (input == "wav" || input == "flac"))) output_id = "m4a";
    // A copy, so the encoder chosen below doesn't alter the shared profile.
    AudioFormatProfile output = *find_audio_format_profile(output_id);
    // LAME is preferred to Shine. With neither listed the profile keeps its own encoder, and
    // check_audio_conversion decides.
    if (output.id == "mp3") {
      if (encoder_listed(caps, "libmp3lame")) {
        output.encoder = "libmp3lame";
      } else if (encoder_listed(caps, "libshine")) {
        output.encoder = "libshine";
      }
    }
    if (auto checked = check_audio_conversion(caps, *find_audio_format_profile(input), output); !checked) {
      return checked.error();
    }
  }
  if (tool == "visualize") {
    // A test encode that did not answer in time leaves the tool on offer; its
    // job tests again.
    const core::Result<EncoderProfile> h264 = engine.choices.h264();
    // The encoder's kind and codec are looked at only when the test gave an answer; the listed
    // encoder, decoder, muxer and demuxer are required either way.
    if ((h264 && (h264->media_kind == kNoEncoder || h264->codec != "h264")) ||
        !encoder_listed(caps, "aac") || !decoder_listed(caps, "h264") || !muxer_listed(caps, "mp4") ||
        !demuxer_listed(caps, "mov")) {
      return std::string(kNoH264);
    }
  }
  return std::nullopt;
}

// Like audio_tool_problem, needs engine.ffmpeg to be set and returns the first problem found.
std::optional<std::string> video_tool_problem(const MediaEngineState& engine, Sv tool, std::span<const Sv> filters) {
  const core::FfmpegCapabilities& caps = engine.ffmpeg->capabilities;
  if (auto missing = missing_filter(caps, filters)) return missing;
  // Required of every video tool, even remove_audio, whose own filter list is empty.
  constexpr std::array<Sv, 8> kProbeFilters = {"split", "select", "showinfo", "nullsink",
                                               "asplit", "aselect", "ashowinfo", "anullsink"};
  if (auto missing = missing_filter(caps, kProbeFilters)) return missing;
  if (!decoder_listed(caps, "h264") || !demuxer_listed(caps, "mov") || !demuxer_listed(caps, "matroska")) {
    return std::string("Required video demuxer or H.264 decoder unavailable");
  }
  // Writes images, so it leaves before the encoder and video muxer checks that the other tools go
  // through.
  if (tool == "extract_frames") {
    if (!encoder_listed(caps, "png") || !muxer_listed(caps, "image2")) return png_output_unavailable_error();
    return std::nullopt;
  }
  // Leaves out remove_audio and split, which therefore stay on offer without a working H.264
  // encoder.
  const bool needs_h264 = tool == "compress" || tool == "change_speed" || tool == "join" || tool == "trim" ||
                          tool == "crop" || tool == "redact";
  if (needs_h264) {
    const auto chosen = choose_video_encoder(engine.choices, caps, kH264Candidates);
    // These three accept H.264 alone. Compress, change_speed and join also take another codec that
    // choose_video_encoder settles on, provided FFmpeg can decode it.
    const bool exact_h264 = tool == "trim" || tool == "crop" || tool == "redact";
    // As above: a timed-out test encode keeps the tool on offer.
    const bool no_encoder = chosen && (!*chosen || !decoder_listed(caps, (*chosen)->codec) ||
                                       (exact_h264 && (*chosen)->codec != "h264"));
    if (no_encoder || !encoder_listed(caps, "aac") || !decoder_listed(caps, "aac")) {
      return std::string(kNoH264);
    }
  }
  if (tool == "redact" && (!muxer_listed(caps, "framecrc") || !encoder_listed(caps, "rawvideo"))) {
    return std::string(kNoVideoMuxer);
  }
  if (tool == "compress" && !muxer_listed(caps, "framecrc")) return std::string(kNoVideoMuxer);
  // All three containers are required whatever the job's input will be, since the tool is offered
  // before any file is known.
  if (!muxer_listed(caps, "mp4") || !muxer_listed(caps, "mov") || !muxer_listed(caps, "matroska") ||
      (tool == "split" && !muxer_listed(caps, "segment"))) {
    return std::string(kNoVideoMuxer);
  }
  return std::nullopt;
}

// Enters the id in one place only, so a served tool gets no note from here.
void add_tool(core::EngineDescriptor& descriptor, const std::string& id, std::optional<std::string> problem) {
  if (problem) {
    descriptor.notes[id] = std::move(*problem);
  } else {
    descriptor.operations.insert(id);
  }
}

}  // namespace

std::string png_output_unavailable_error() { return "PNG encoder or image muxer unavailable"; }

void audio_tool_capabilities(const MediaEngineState& engine, core::EngineDescriptor& descriptor) {
  const ToolFilters tools[] = {
      {"compress", {}},
      {"normalize_loudness", {"loudnorm"}},
      {"mix_channels", {"pan"}},
      {"visualize", {"showwaves", "format", "color", "overlay", "scale", "crop", "setsar"}},
      {"trim", {"atrim", "asetpts", "silencedetect"}},
      {"bleep", {}},
  };
  for (const ToolFilters& tool : tools) {
    const std::string id = fmt::format("tool.audio.{}", tool.name);
    // Must come before the problem function, which reads engine.ffmpeg without checking it.
    if (!engine.ffmpeg) {
      descriptor.notes[id] = engine.unavailable_reason;
      continue;
    }
    add_tool(descriptor, id, audio_tool_problem(engine, tool.name, tool.filters));
  }
}

// The filter lists name what each tool's own run needs; the probe filters shared by all video
// tools are checked in video_tool_problem.
void video_tool_capabilities(const MediaEngineState& engine, core::EngineDescriptor& descriptor) {
  const ToolFilters tools[] = {
      {"trim", {"trim", "fps", "settb", "setpts", "atrim", "asetpts", "apad", "format"}},
      {"crop", {"crop", "scale", "setsar", "format", "apad", "atrim", "transpose", "hflip", "vflip"}},
      {"redact", {"drawbox", "addroi", "split", "crop", "gblur", "overlay", "scale", "setsar", "format", "setpts",
                  "settb", "apad", "atrim", "transpose", "hflip", "vflip"}},
      {"compress", {"scale", "setsar", "format"}},
      {"remove_audio", {}},
      {"change_speed", {"setpts", "fps", "format", "atempo", "apad", "atrim", "asetpts"}},
      {"join", {"scale", "pad", "setsar", "fps", "format", "setpts", "trim", "aresample", "aformat", "asetpts", "apad",
                "atrim", "anullsrc", "concat"}},
      {"split", {"split", "select", "setpts", "showinfo", "nullsink"}},
      {"extract_frames", {"scale", "setsar", "format"}},
  };
  for (const ToolFilters& tool : tools) {
    const std::string id = fmt::format("tool.video.{}", tool.name);
    if (!engine.ffmpeg) {
      descriptor.notes[id] = engine.unavailable_reason;
      continue;
    }
    add_tool(descriptor, id, video_tool_problem(engine, tool.name, tool.filters));
  }
}

// The tool runs that are part of this build.
bool audio_tool_built(std::string_view id) { return is_audio_tool_id(id); }
// Holds the same nine tools as the table in video_tool_capabilities; a tool added to one has to be
// added to the other, or the two will disagree about it.
bool video_tool_built(std::string_view id) {
  return id == "tool.video.compress" || id == "tool.video.change_speed" || id == "tool.video.join" ||
         id == "tool.video.remove_audio" || id == "tool.video.trim" || id == "tool.video.split" ||
         id == "tool.video.extract_frames" || id == "tool.video.crop" || id == "tool.video.redact";
}

// Preparation comes first for every tool, and its failure ends the job before a runner starts. The
// prepared input is moved into exactly one runner. Ids not named here, such as compress,
// normalize_loudness and mix_channels, share the re-encoding run.
core::Result<core::EngineOutput> run_audio_tool(const MediaEngineState& engine, const core::PlannedJob& job,
                                                core::JobContext& context) {
  AudioToolInput tool = QV_TRY(prepare_audio_tool(engine, job, context));
  const Sv id = job.operation->id;
  if (id == "tool.audio.trim") return run_audio_trim(engine, job, context, std::move(tool));
  if (id == "tool.audio.bleep") return run_bleep(engine, job, context, std::move(tool));
  if (id == "tool.audio.visualize") return run_audio_visualize(engine, job, context, std::move(tool));
  return run_reencoding_audio_tool(engine, job, context, std::move(tool));
}


}  // namespace quorvanta::engines::media
