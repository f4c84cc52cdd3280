/*
 * Turns one planned job on an MP3, M4A, WAV or FLAC file into a staged, re-encoded output.
 * prepare_audio_tool comes first: it pins the source, walks its header, decodes it once and reads
 * the stream facts from that run's banner. run_reencoding_audio_tool takes the resulting
 * AudioToolInput, chooses a bitrate or filter, and runs FFmpeg on the same pinned MediaInput.
 * Finally it moves that input into a ReencodeCheck, so the validator attached to the staged file
 * can decode the output again and compare it with the source duration.
 */
#include "engines/media/audio_tools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error/io_error.h"
#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/media/audio_integrity.h"
#include "engines/media/audio_runs.h"
#include "engines/media/audio_track.h"
#include "engines/media/conversions.h"
#include "engines/media/decimal_text.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/input_pinning.h"
#include "engines/media/loudness.h"
#include "engines/media/media_error.h"
#include "engines/media/media_header.h"
#include "engines/media/media_paths.h"
#include "engines/media/media_tools.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kRunAudioTool = "run audio tool";
constexpr std::size_t kMaxTitleBytes = 4096;

core::Error tool_error(core::ErrorKind kind, const std::filesystem::path& path, Sv detail) {
  return media_error(kind, kRunAudioTool, path, detail);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

Sv trim(Sv text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Returns at least one field, since the text after the last comma is pushed before the loop ends:
// "a,,b" gives "a", "" and "b", and an empty line gives one empty field. The fields are views into
// the line, so its owner must outlive them.
std::vector<Sv> split_fields(Sv line) {
  std::vector<Sv> fields;
  while (true) {
    const std::size_t comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == Sv::npos) break;
    line.remove_prefix(comma + 1);
  }
  return fields;
}

// Decimal digits with an optional leading "+".
template <class T>
std::optional<T> parse_unsigned(Sv text) {
  // std::from_chars accepts no leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed and the value must fit T: "6x" and a number too large for T
  // both give no value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal(Sv text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Covers layout names such as "5.1(side)". Characters like ':', '|' and '=' are left out, so text
// containing them is never kept as a layout.
bool layout_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '(' ||
         c == ')' || c == '+' || c == '-' || c == '.';
}

// The first audio stream line of the input section, "\r\n" read as "\n".
std::optional<std::string> input_audio_line(Sv banner) {
  while (!banner.empty()) {
    const std::size_t end = banner.find('\n');
    Sv line = banner.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The search ends where the input section does; otherwise, for an input without audio, an
    // output stream's line could be taken for the source's.
    if (line.starts_with("Stream mapping:") || line.starts_with("Output #")) return std::nullopt;
    // On a blank line find_first_not_of returns npos, and substr would throw for a position past
    // the end. The clamp to the line's size gives an empty view instead.
    const Sv lead = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
    if (lead.size() >= 10 && lead.starts_with("Stream #0:") && lead.find(": Audio: ") != Sv::npos) {
      return std::string(line);
    }
    // Checked after the line has been examined, so a last line without a newline still counts.
    if (end == Sv::npos) break;
    banner.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Owns its ReencodeCheck by value, because validation happens through the staged file after
// run_reencoding_audio_tool has returned. The intake limits passed to validate are ignored; the
// bounds come from the check.
class ReencodeValidator final : public core::FileValidator {
 public:
  explicit ReencodeValidator(ReencodeCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return verify_reencoded_audio(check_, path);
  }

 private:
  ReencodeCheck check_;
};

void append(ArgumentList& args, std::initializer_list<Sv> texts) {
  for (const Sv text : texts) args.push_back(core::text_arg(text));
}

// Negative values and NaN become 0. The literal rounds to 2^64 as a double, so anything at or
// above it is clamped before the cast, which would be undefined for a value that does not fit.
std::uint64_t to_unsigned_clamped(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

// Also used for the output side, with the id from audio_tool_output_format. The id is tested
// before the lookup, so other formats are refused here whatever find_audio_format_profile knows;
// the path serves only the error.
core::Result<const AudioFormatProfile*> audio_tool_input_profile(Sv format_id, const std::filesystem::path& path) {
  if (format_id == "mp3" || format_id == "m4a" || format_id == "wav" || format_id == "flac") {
    return find_audio_format_profile(format_id);
  }
  return std::unexpected(tool_error(core::ErrorKind::UnsupportedInput, path, "Expected MP3, M4A, WAV or FLAC audio"));
}

// Combines two readings of one banner: the parsed header supplies codec, sample format, bit depth,
// cover art and chapters, while the raw audio line supplies layout, rate and, when it can, the
// channel count. It serves both the source and, through verify_reencoded_audio, the staged output.
core::Result<AudioStreamFacts> read_audio_stream_facts(const std::filesystem::path& path, Sv banner,
                                                       std::uint64_t entry_bound) {
  auto parsed = parse_media_header(path, banner, entry_bound, true);
  if (!parsed) return std::unexpected(append_stderr_tail(std::move(parsed).error(), banner));
  const MediaHeader& header = *parsed;
  const auto audio = std::ranges::find_if(header.streams, [](const MediaStream& s) {
    return s.kind == MediaStreamKind::Audio;
  });
  if (audio == header.streams.end()) {
    return std::unexpected(tool_error(core::ErrorKind::DecodeFailed, path, "Missing audio stream"));
  }
  const auto line = input_audio_line(banner);
  if (!line) return std::unexpected(tool_error(core::ErrorKind::DecodeFailed, path, "Missing audio channel layout"));
  const std::vector<Sv> fields = split_fields(*line);
  AudioStreamFacts facts;
  // The layout is the field right after the rate: "44100 Hz, stereo, fltp" gives "stereo". A field
  // such as "3 channels" is a count and not a layout, so the layout then stays unset. Only the
  // first " Hz" field is considered, and the loop bound guarantees that a following field exists.
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    if (!fields[i].ends_with(" Hz")) continue;
    const Sv candidate = fields[i + 1];
    if (candidate.find(" channels") == Sv::npos && candidate.size() <= 128 && std::ranges::all_of(candidate, layout_char)) {
      facts.layout = std::string(trim(candidate));
    }
    break;
  }
  for (const Sv raw : fields) {
    const Sv field = trim(raw);
    if (field == "mono") {
      facts.channels = 1;
      break;
    }
    if (field == "stereo") {
      facts.channels = 2;
      break;
    }
    if (field.ends_with(" channels")) {
      // 9 is the length of " channels", so "6 channels" parses as 6. A prefix that is not a number
      // leaves the search running.
      if (auto n = parse_unsigned<std::uint32_t>(field.substr(0, field.size() - 9))) {
        facts.channels = *n;
        break;
      }
    }
  }
  // A named layout such as "5.1" matches none of the forms above, so the parsed header's channel
  // count is used.
  if (!facts.channels) facts.channels = audio->channels;
  std::optional<double> rate;
  for (const Sv raw : fields) {
    const Sv field = trim(raw);
    if (!field.ends_with(" Hz")) continue;
    if (auto value = parse_decimal(field.substr(0, field.size() - 3))) {
      rate = *value;
      break;
    }
  }
  // The range test is written as a negation so that NaN, which from_chars can produce from text,
  // fails it too. It also keeps the cast below within range; a fractional rate is truncated.
  if (!rate || !(*rate >= 1 && *rate <= 768000)) {
    return std::unexpected(tool_error(core::ErrorKind::DecodeFailed, path, "Missing or unsupported audio sample rate"));
  }
  facts.sample_rate = static_cast<std::uint32_t>(*rate);
  facts.codec = audio->codec;
  facts.sample_format = audio->sample_format;
  facts.bits_per_sample = audio->bits_per_sample;
  for (const MediaStream& stream : header.streams) {
    if (stream.attached_pic) facts.cover_art_streams.push_back(stream.index);
  }
  facts.chapter_count = header.chapter_count;
  return facts;
}

// The order of the tests is the order of preference. The returned views point at string literals
// and do not depend on the snapshot's lifetime.
std::optional<Sv> pick_mp3_encoder(const core::FfmpegCapabilities& snapshot) {
  if (snapshot.encoders.contains("libmp3lame")) return Sv("libmp3lame");
  if (snapshot.encoders.contains("libshine")) return Sv("libshine");
  return std::nullopt;
}

// For M4A, picks the highest listed rate that does not exceed the input: 192000 becomes 96000 and
// 46000 becomes 44100. Anything below 8000 becomes 7350, even if that raises the rate. Other
// outputs keep their rate unchanged.
std::uint32_t snap_m4a_sample_rate(Sv output_id, std::uint32_t rate) {
  if (output_id != "m4a") return rate;
  constexpr std::array<std::uint32_t, 12> kRates = {96000, 88200, 64000, 48000, 44100, 32000,
                                                    24000, 22050, 16000, 12000, 11025, 8000};
  // Depends on kRates being in descending order, as the first match wins.
  for (const std::uint32_t r : kRates) {
    if (r <= rate) return r;
  }
  return 7350;
}

// Compression works by setting a bitrate, so WAV and FLAC inputs move to M4A for it. In every
// other case the output keeps the input's format.
Sv audio_tool_output_format(Sv input_id, bool is_compress) {
  if (is_compress && (input_id == "wav" || input_id == "flac")) return "m4a";
  return input_id;
}

std::optional<std::uint64_t> compress_audio_bitrate(std::uint64_t duration_us, bool m4a_output, double target) {
  if (!std::isfinite(target) || target <= 1024 || duration_us == 0) return std::nullopt;
  // Reserves 5% and 1024 bytes of the target for what is not audio data, then converts bytes per
  // microsecond to bits per second. For 1000000 bytes over 60 s: (950000 - 1024) * 8000000 /
  // 60000000, floored, is 126530.
  const double raw = std::floor(((target * 0.95) - 1024) * 8000000.0 / static_cast<double>(duration_us));
  if (raw < 32000) return std::nullopt;
  // M4A takes the computed rate as it is, up to 256000, so the example above stays at 126530.
  if (m4a_output) return static_cast<std::uint64_t>(std::min(raw, 256000.0));
  constexpr std::array<std::uint64_t, 14> kLadder = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
  // MP3 output is rounded down to a step of this descending ladder: 126530 gives 112000, because
  // 128000 would exceed it. As raw is at least 32000 here, the last step always matches.
  for (const std::uint64_t kbps : kLadder) {
    if (static_cast<double>(kbps * 1000) <= raw) return kbps * 1000;
  }
  return std::nullopt;
}

std::string build_channel_mix_filter(bool mono_input, bool mono_output, double left, double right) {
  // A mono source is first copied to two channels, so that the gain expressions below can refer to
  // c1.
  std::string filter = mono_input ? "pan=stereo|c0=c0|c1=c0," : "";
  if (mono_output) {
    // Scales the gains down when they add up to more than 1, so the mono sum cannot exceed full
    // scale: 1 and 1 become 0.5 and 0.5. The lower limit of 1 leaves 0.5 and 0.25 as they are and
    // avoids dividing by zero. Stereo output uses the gains unscaled.
    const double s = std::max(left + right, 1.0);
    filter += fmt::format("pan=mono|c0={}*c0+{}*c1", shortest_decimal(left / s), shortest_decimal(right / s));
  } else {
    filter += fmt::format("pan=stereo|c0={}*c0|c1={}*c1", shortest_decimal(left), shortest_decimal(right));
  }
  return filter;
}

// Accepts an integer parameter as well as a float one, so 1 and 1.0 mean the same. A missing key
// gives no value and leaves the default to the caller.
std::optional<double> read_float_param(const core::ParamMap& params, Sv key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return std::nullopt;
  if (auto i = value->as_int()) return static_cast<double>(*i);
  return value->as_float();
}

std::string read_channels_choice(const core::ParamMap& params) {
  const core::ParamValue* value = core::params_lookup(params, "channels");
  if (value == nullptr) return {};
  const std::string* text = value->as_any_text();
  return text == nullptr ? std::string() : *text;
}

// Must follow the same rule as the filter choice in run_reencoding_audio_tool: "mono" means one
// channel, and anything else, including a missing parameter, means two. If the two differed, valid
// mixes would fail validation.
std::uint32_t expected_mix_channels(const core::ParamMap& params) {
  return read_channels_choice(params) == "mono" ? 1 : 2;
}

// Only the first occurrence of the marker is tried, and the token up to the next blank must be a
// number in full. With marker "time=", "time= 3.5 s" gives 3.5 but "time=3.5s" gives nothing.
std::optional<double> parse_number_after(Sv text, Sv marker) {
  const std::size_t at = text.find(marker);
  if (at == Sv::npos) return std::nullopt;
  Sv rest = text.substr(at + marker.size());
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const Sv token = rest.substr(0, end);
  if (token.empty()) return std::nullopt;
  double value = 0;
  const auto [stop, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || stop != token.data() + token.size() || !std::isfinite(value)) return std::nullopt;
  if (value < 0) return std::nullopt;  // -0 compares equal to 0 and is kept
  return value;
}

core::Result<void> append_audio_output_tail(ArgumentList& args, Sv muxer, const std::filesystem::path& output,
                                            std::uint64_t output_bound) {
  const std::string bound = std::to_string(output_bound);
  // -y is needed because the staged file already exists and is written again on each retry.
  // -progress pipe:1 sends the progress lines to standard output, and -fs limits the file size in
  // bytes.
  append(args, {"-threads", "1", "-f", muxer, "-fs", bound, "-progress", "pipe:1", "-y"});
  // The output path has to be last, since FFmpeg applies output options to the file that follows
  // them. If it fails, args already holds the options above and must not be run.
  args.push_back(core::text_arg(QV_TRY(ffmpeg_path_arg(output, false, 0))));
  return {};
}

void push_report_note(std::vector<core::ReportNote>& notes, std::string text, core::ReportNoteCode code) {
  notes.push_back(core::ReportNote{code, std::move(text)});
}

// One decode of the staged file serves both checks: its measured length is compared with the
// source's, and its banner supplies the channel count. Channels are compared only when a count was
// requested, and an output whose count is unknown then fails.
core::Result<void> verify_reencoded_audio(const ReencodeCheck& check, const std::filesystem::path& staged) {
  const DecodedAudioRun decoded = QV_TRY(run_ffmpeg_decode_audio(
      check.input, staged, check.output->description(), check.output_bound, check.cancel,
      core::ErrorKind::ValidationFailed));
  QV_TRY(validate_audio_duration(staged, check.source_us, decoded.decoded_us));
  if (check.expected_channels) {
    const AudioStreamFacts facts = QV_TRY(read_audio_stream_facts(staged, decoded.stderr, check.entry_bound));
    if (facts.channels != check.expected_channels) {
      return std::unexpected(tool_error(core::ErrorKind::ValidationFailed, staged,
                                        "Output audio channel count differs from the request"));
    }
  }
  return {};
}

core::Result<DecodedAudioSource> decode_audio_source(MediaInput& media, const std::filesystem::path& path,
                                                    Sv format_id, const AudioFormatProfile& profile,
                                                    const MediaLimits& limits, const core::CancelFlag& cancel) {
  DecodedAudioSource result;
  {
    // The inner scope ends the header walk before the decode run starts.
    const ContainerWalkContext walk = QV_TRY(open_pinned_media_input(media, path, cancel, limits.input_byte_bound));
    result.declared = QV_TRY(inspect_audio_header(walk, format_id));
    if (format_id == "mp3") {
      const Mp3TagCut cut = QV_TRY(open_and_inspect_mp3_tags(walk));
      // The override is stored in the caller's MediaInput, so later runs on it, such as the
      // encode, also stop at the end of the MP3 audio frames. Without a cut, an empty override is
      // set.
      media = media_input_set_override(std::move(media), path,
                                       cut.cut ? std::optional<std::uint64_t>(cut.audio_end) : std::nullopt);
    }
  }
  auto decoded = run_ffmpeg_decode_audio(media, path, profile.description(), limits.input_byte_bound, cancel,
                                         core::ErrorKind::DecodeFailed);
  if (!decoded) return std::unexpected(audio_decode_failure_as_damaged(path, std::move(decoded).error()));
  result.run = std::move(*decoded);
  return result;
}

core::Result<AudioToolInput> prepare_audio_tool(const MediaEngineState& engine, const core::PlannedJob& job,
                                           core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, 0.05F);
  if (job.inputs.size() != 1) {
    return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, job.destination, "Audio tools require one input"));
  }
  const core::IntakeRecord& source = job.inputs.front();
  const core::EngineLimits& bounds = context.engine_limits;
  if (bounds.max_output_bytes == 0 || bounds.max_output_entries == 0 || bounds.max_output_depth == 0) {
    return std::unexpected(media_limit_error(source.path, "one output entry, depth 1 and positive byte bound required"));
  }
  if (!engine.ffmpeg) {
    return std::unexpected(tool_error(core::ErrorKind::UnsupportedConversion, source.path, engine.unavailable_reason));
  }
  const Sv format_id = source.format ? source.format->as_str() : Sv();
  AudioToolInput tool;
  // Points into job.inputs, so the job must outlive the returned AudioToolInput.
  tool.source = &source;
  tool.input_profile = QV_TRY(audio_tool_input_profile(format_id, source.path));
  tool.output_profile = QV_TRY(audio_tool_input_profile(
      audio_tool_output_format(format_id, job.operation->id == "tool.audio.compress"), source.path));
  const MediaLimits limits = media_limits_of(context);
  tool.media = media_input_new(engine.ffmpeg->command.program, media_deadline_of(context), limits);
  tool.media.fd_protocol = engine.ffmpeg->capabilities.input_protocols.contains("fd");
  const core::CancelFlag cancel = context.cancel;
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  // Has to precede decode_audio_source, which opens the pinned input.
  QV_TRY(pin_media_input(tool.media, source));
  const DecodedAudioSource decoded =
      QV_TRY(decode_audio_source(tool.media, source.path, format_id, *tool.input_profile, limits, cancel));
  const DeclaredDuration declared = decoded.declared;
  tool.decoded_us = decoded.run.decoded_us;
  tool.facts = QV_TRY(read_audio_stream_facts(source.path, decoded.run.stderr, limits.max_entries));
  const Sv id = job.operation->id;
  if (id == "tool.audio.trim" || id == "tool.audio.bleep") {
    TrackMetadataExport exported = QV_TRY(export_track_metadata(tool.media, source.path, *tool.input_profile, cancel));
    // Replaces the chapter count read from the banner with the exported one.
    tool.facts.chapter_count = exported.chapter_count;
    if (format_id == "m4a" && exported.title) {
      const Sv kept = utf8_prefix(*exported.title, kMaxTitleBytes);
      if (kept.size() < exported.title->size()) {
        push_report_note(context.job_notes, "The track title was shortened", core::ReportNoteCode::MetadataDropped);
      }
      tool.facts.title = std::string(kept);
    }
  }
  // Comes after the facts are read because the tolerance depends on the sample rate.
  QV_TRY(check_audio_integrity(source.path, declared, tool.decoded_us,
                               audio_duration_tolerance_us(format_id, tool.facts.sample_rate)));
  return tool;
}

namespace {

// Whole percent saved: 1000 down to 400 gives "60". The input size must not be zero; the caller
// has already checked that the output is smaller than the source.
std::string percent_text(double input_size, double output_size) {
  return shortest_decimal(std::round((1.0 - output_size / input_size) * 100.0));
}

}  // namespace

// Takes the tool by value because its MediaInput is moved into the validator at the end. Arguments
// are built in a fixed order: input, bitrate or filter, codec and rate, then the output tail.
core::Result<core::EngineOutput> run_reencoding_audio_tool(const MediaEngineState& engine, const core::PlannedJob& job,
                                                           core::JobContext& context, AudioToolInput tool) {
  const Sv id = job.operation->id;
  const core::IntakeRecord& source = *tool.source;
  const core::FfmpegCapabilities& snapshot = engine.ffmpeg->capabilities;
  const core::EngineLimits& bounds = context.engine_limits;
  const bool compress = id == "tool.audio.compress";
  const bool mix = id == "tool.audio.mix_channels";
  const bool normalize = id == "tool.audio.normalize_loudness";
  if (!compress && !mix && !normalize) {
    return std::unexpected(media_error(core::ErrorKind::UnsupportedConversion, "select media operation",
                                       job.destination, kNotInThisBuild));
  }
  ArgumentList args = QV_TRY(ffmpeg_base_args(
      tool.media, source.path,
      AudioInputDescription{std::string(tool.input_profile->id), std::string(tool.input_profile->demuxer)}, "error"));

  double target = 0;
  std::uint64_t bitrate = 0;
  const std::string loudness_filter = normalize ? loudness_target_filter(job.params) : std::string();
  LoudnessMeasurement input_loudness;
  std::string filter;
  if (compress) {
    const double input_size = static_cast<double>(source.size);
    // An explicit byte count wins over a percentage, and with neither the target is half the
    // source. A reduction of 30 on 10000000 bytes gives a target of 7000000.
    if (auto bytes = read_float_param(job.params, "target_bytes")) {
      target = *bytes;
    } else if (auto percent = read_float_param(job.params, "reduction_percent")) {
      target = input_size * (1.0 - *percent / 100.0);
    } else {
      target = input_size * 0.5;
    }
    if (target >= input_size) {
      return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, source.path,
                                        "This audio is already about as small as it can get."));
    }
    // Uses the decoded length and not the declared one, so the bitrate matches the audio that is
    // really encoded.
    const auto rate = compress_audio_bitrate(tool.decoded_us, tool.output_profile->id == "m4a", target);
    if (!rate) {
      return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, source.path,
                                        "The requested size is impossible at the minimum audio bitrate (32 kb/s)."));
    }
    bitrate = *rate;
  } else if (mix) {
    // An unknown channel count differs from both values and is refused as well.
    if (tool.facts.channels != 1U && tool.facts.channels != 2U) {
      return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, source.path,
                                        "Channel mixing requires mono or stereo audio"));
    }
    filter = build_channel_mix_filter(tool.facts.channels == 1U, read_channels_choice(job.params) == "mono",
                                      read_float_param(job.params, "left_gain").value_or(1.0),
                                      read_float_param(job.params, "right_gain").value_or(1.0));
  } else {
    // First of two passes: the source is measured with the target filter, and the results are
    // handed back to the same filter below, so the encode can ask for one linear gain instead of a
    // varying one.
    input_loudness = QV_TRY(measure_loudness(tool.media, source.path, *tool.input_profile,
                                             tool.media.limits.input_byte_bound, loudness_filter, context.cancel));
    filter = fmt::format("{}:measured_I={}:measured_LRA={}:measured_TP={}:measured_thresh={}:offset={}:linear=true",
                         loudness_filter, shortest_decimal(input_loudness.integrated),
                         shortest_decimal(input_loudness.range), shortest_decimal(input_loudness.true_peak),
                         shortest_decimal(input_loudness.threshold), shortest_decimal(input_loudness.target_offset));
  }

  std::string encoder(tool.output_profile->encoder);
  if (tool.output_profile->id == "mp3") {
    const auto mp3 = pick_mp3_encoder(snapshot);
    if (!mp3) return std::unexpected(tool_error(core::ErrorKind::UnsupportedConversion, source.path, "No MP3 encoder available"));
    encoder = *mp3;
  } else if (tool.output_profile->id == "wav" && tool.facts.codec.starts_with("pcm_") &&
             snapshot.encoders.contains(tool.facts.codec)) {
    // Keeps a PCM source's own sample format in the WAV output, for example pcm_s24le, when FFmpeg
    // can encode it; otherwise the profile's encoder stays.
    encoder = tool.facts.codec;
  }
  std::size_t bitrate_at = 0;
  if (compress) {
    append(args, {"-b:a"});
    // Remembers where the bitrate value sits so that a retry can replace just that argument. Later
    // code only appends, so the index stays right.
    bitrate_at = args.size();
    append(args, {std::to_string(bitrate)});
  } else {
    append(args, {"-af", filter});
  }
  append(args, {"-map_metadata", "0", "-c:a", encoder});
  if (!compress) {
    for (const Sv arg : tool.output_profile->encoder_args) append(args, {arg});
  }
  // Set explicitly because a filter can change the rate: loudnorm may put out 192 kHz, which would
  // otherwise reach the encoder.
  append(args, {"-ar", std::to_string(snap_m4a_sample_rate(tool.output_profile->id, tool.facts.sample_rate))});
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  const auto format = core::canonical_format_id(tool.output_profile->id);
  if (!format) return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, source.path, "Missing audio format"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  // FFmpeg writes to the staged file by path, so this process closes its own handle first.
  staged.file.close_handle();
  const std::filesystem::path staged_path = staged.file.path();
  const auto muxer = pick_audio_muxer(snapshot, *tool.output_profile);
  if (!muxer) {
    return std::unexpected(tool_error(core::ErrorKind::UnsupportedConversion, source.path, "Missing audio output muxer"));
  }
  QV_TRY(append_audio_output_tail(args, *muxer, staged_path, bounds.max_output_bytes));

  const std::uint64_t source_us = tool.decoded_us;
  const auto on_line = [&](int stream, Sv line) {
    if (stream != 0) return;
    const auto value = parse_progress_out_time(line);
    if (!value) return;
    const float fraction = audio_encode_progress(*value, source_us);
    if (std::isfinite(fraction)) core::job_report_fraction(context, core::JobStage::Encode, fraction);
  };
  const MediaPathBound outputs[] = {{staged_path, bounds.max_output_bytes}};
  const auto paths = media_run_paths(source.path, tool.media.limits.input_byte_bound, outputs);
  const std::uint64_t target_bytes = to_unsigned_clamped(target);
  std::uint64_t size = 0;
  // Normalising and mixing run once. Compression runs up to four times, each run overwriting the
  // last, until the file fits the target or the bitrate is at its floor.
  for (int retries = 0;; ++retries) {
    QV_TRY(run_ffmpeg_media(tool.media, args, paths, context.cancel, on_line));
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    std::error_code ec;
    size = std::filesystem::file_size(staged_path, ec);
    if (ec) {
      return std::unexpected(
          core::error_from_io("inspect encoded audio", staged_path, core::IoError::from_errno(ec.value()), true));
    }
    if (!compress || size <= target_bytes || bitrate < 32001 || retries >= 3) break;
    // Scales the bitrate by the size overshoot and takes off another 3%. At 128000 with a target
    // of 1000000 and a result of 1100000 bytes, the next run uses 112872.
    const double next = std::floor(static_cast<double>(bitrate) * target / static_cast<double>(size) * 0.97);
    // Pins the rate to the 32000 floor, which the "bitrate < 32001" test above then recognises as
    // the last attempt.
    bitrate = next < 32001 ? 32000 : static_cast<std::uint64_t>(next);
    args[bitrate_at] = core::text_arg(std::to_string(bitrate));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  if (compress) {
    // The target is below the source size, so a file this large misses both limits; testing this
    // one first selects the more telling message.
    if (size >= source.size) {
      return std::unexpected(tool_error(core::ErrorKind::EncodeFailed, source.path,
                                        "This audio is already about as small as it can get."));
    }
    if (size > target_bytes) {
      return std::unexpected(tool_error(core::ErrorKind::EncodeFailed, source.path,
                                        "The requested audio size could not be reached at the supported bitrate."));
    }
    push_report_note(context.job_notes,
                     fmt::format("About {}% smaller ({} → {})",
                                 percent_text(static_cast<double>(source.size), static_cast<double>(size)),
                                 source.size, size),
                     core::ReportNoteCode::Other);
  }
  // Read before tool.media is moved into the check below.
  const std::uint64_t check_entries = tool.media.limits.max_entries;
  // The filter's result is measured on the encoded file and not assumed. Integrated loudness may
  // differ by 1.0 either way, so a target of -16 accepts -17 to -15, and the true peak may exceed
  // its ceiling by 0.5.
  if (normalize) {
    const LoudnessMeasurement output = QV_TRY(measure_loudness(tool.media, staged_path, *tool.output_profile,
                                                               bounds.max_output_bytes, loudness_filter, context.cancel));
    const LoudnessTargets targets = loudness_targets(job.params);
    if (std::fabs(output.integrated - targets.integrated) > 1.0 || output.true_peak > targets.peak_ceiling + 0.5) {
      return std::unexpected(tool_error(core::ErrorKind::ValidationFailed, source.path,
                                        "Normalized audio does not meet the requested loudness and true peak bounds"));
    }
    push_report_note(context.job_notes,
                     fmt::format("Loudness {:.1f} → {:.1f} LUFS", input_loudness.integrated, output.integrated),
                     core::ReportNoteCode::Other);
  }
  // tool.media must not be used after this point. Only mixing sets an expected channel count, as
  // the other tools do not ask for one.
  ReencodeCheck check{.input = std::move(tool.media),
                      .expected_channels = mix ? std::optional<std::uint32_t>(expected_mix_channels(job.params))
                                               : std::nullopt,
                      .output = tool.output_profile,
                      .cancel = context.cancel,
                      .output_bound = bounds.max_output_bytes,
                      .entry_bound = check_entries,
                      .source_us = source_us};
  // The check is attached here, not run; it happens when the staged file's validator is called.
  staged.validator = core::CustomValidator{std::make_shared<const ReencodeValidator>(std::move(check))};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
