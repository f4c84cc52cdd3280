#include "engines/media/encoder_choice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/output/staging.h"
#include "core/subprocess/capture_runner.h"
#include "engines/media/ffmpeg_args.h"
#include "platform/process/named_thread.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kX264Args[] = {"-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p"};
constexpr Sv kVtArgs[] = {"-q:v", "65", "-pix_fmt", "yuv420p"};
constexpr Sv kMfArgs[] = {"-rate_control", "quality", "-quality", "75", "-hw_encoding", "1", "-pix_fmt", "yuv420p"};
constexpr Sv kYuv420Args[] = {"-pix_fmt", "yuv420p"};
constexpr Sv kMpeg4Args[] = {"-q:v", "3", "-pix_fmt", "yuv420p"};
constexpr Sv kVp9Args[] = {"-crf", "32", "-b:v", "0", "-deadline", "good", "-cpu-used", "4", "-row-mt", "1",
                           "-pix_fmt", "yuv420p"};
constexpr Sv kVp8Args[] = {"-crf", "10", "-b:v", "2M", "-deadline", "good", "-cpu-used", "4", "-pix_fmt", "yuv420p"};
constexpr Sv kAv1Args[] = {"-crf", "35", "-preset", "8", "-pix_fmt", "yuv420p"};
constexpr Sv kWmv2Args[] = {"-q:v", "3"};
constexpr Sv kAacArgs[] = {"-b:a", "192k"};
constexpr Sv kOpusArgs[] = {"-b:a", "128k"};
constexpr Sv kVorbisArgs[] = {"-q:a", "5"};
constexpr Sv kMp3Args[] = {"-q:a", "2"};

constexpr std::array<EncoderProfile, 19> kEncoderTable = {{
    {"libx264", "h264", kX264Args, "H.264 (libx264), CRF 23", kVideoEncoder},
    {"h264_videotoolbox", "h264", kVtArgs, "H.264 (VideoToolbox), constant quality 65", kVideoEncoder},
    {"h264_mf", "h264", kMfArgs, "H.264 (Media Foundation), hardware quality 75", kVideoEncoder},
    {"libopenh264", "h264", kYuv420Args, "H.264 (OpenH264), bitrate based on resolution and frame rate", kVideoEncoder},
    {"libx265", "hevc", kX264Args, "HEVC (libx265), CRF 23", kVideoEncoder},
    {"hevc_videotoolbox", "hevc", kVtArgs, "HEVC (VideoToolbox), constant quality 65", kVideoEncoder},
    {"hevc_mf", "hevc", kMfArgs, "HEVC (Media Foundation), hardware quality 75", kVideoEncoder},
    {"mpeg4", "mpeg4", kMpeg4Args, "MPEG-4 (mpeg4), quality 3", kVideoEncoder},
    {"libvpx-vp9", "vp9", kVp9Args, "VP9 (libvpx-vp9), CRF 32", kVideoEncoder},
    {"libvpx", "vp8", kVp8Args, "VP8 (libvpx), CRF 10, 2 Mbps", kVideoEncoder},
    {"libsvtav1", "av1", kAv1Args, "AV1 (libsvtav1), CRF 35", kVideoEncoder},
    {"wmv2", "wmv2", kWmv2Args, "WMV2 (wmv2), quality 3", kVideoEncoder},
    {"gif", "gif", {}, "GIF (gif), 256 colors, 15 fps", kVideoEncoder},
    {"aac", "aac", kAacArgs, "192 kbps", kAudioEncoder},
    {"libopus", "opus", kOpusArgs, "128 kbps", kAudioEncoder},
    {"libvorbis", "vorbis", kVorbisArgs, "quality 5", kAudioEncoder},
    {"libmp3lame", "mp3", kMp3Args, "quality 2", kAudioEncoder},
    {"pcm_s16le", "pcm_s16le", {}, "16-bit PCM", kAudioEncoder},
    {"wmav2", "wmav2", kAacArgs, "192 kbps", kAudioEncoder},
}};

// Platform-bound encoders: the macOS and Windows services; none is usable on
// this platform.
constexpr std::array<Sv, 4> kPlatformBound = {"h264_videotoolbox", "hevc_videotoolbox", "h264_mf", "hevc_mf"};
constexpr bool kPlatformEncodersEligible = false;

constexpr std::uint64_t kProbeCapture = 65536;
constexpr auto kProbeTimeLimit = std::chrono::seconds(5);
constexpr std::size_t kProbeFrameBytes = 24576;  // four 64x64 yuv420p frames
constexpr std::uint64_t kProbeOutputBound = 1048576;

core::CodecKind kind_of(std::uint8_t media_kind) {
  return media_kind == kAudioEncoder ? core::CodecKind::Audio : core::CodecKind::Video;
}

bool listed_as(const std::map<std::string, core::CodecEntry>& map, Sv name, core::CodecKind kind) {
  const auto found = map.find(std::string(name));
  return found != map.end() && found->second.kind == kind;
}

std::string join(std::span<const Sv> names, Sv separator) {
  std::string text;
  for (const Sv name : names) {
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

std::span<const Sv> span_of(const NameList& list) { return {list.begin(), list.size()}; }

// One chain of one FFmpeg executable and version: probed until it is
// answered, then kept. The lock is held while it is probed.
struct CachedChoice {
  std::mutex lock;
  std::optional<EncoderProfile> answer;
};

struct CacheEntry {
  CachedChoice h264;
  CachedChoice hevc;
};

struct ChoiceCache {
  std::mutex lock;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<CacheEntry>> entries;
};

ChoiceCache& choice_cache() {
  static ChoiceCache cache;
  return cache;
}

EncoderProfile no_encoder() { return EncoderProfile{}; }

}  // namespace

std::span<const EncoderProfile> video_encoder_table() { return kEncoderTable; }

const EncoderProfile* find_encoder_row(std::string_view name) {
  for (const EncoderProfile& row : kEncoderTable) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

bool encoder_eligible_here(std::string_view name) {
  return kPlatformEncodersEligible || std::ranges::find(kPlatformBound, name) == kPlatformBound.end();
}

bool is_h264_candidate_list(std::span<const std::string_view> candidates) {
  return std::ranges::equal(candidates, kH264Candidates);
}

bool is_h264_candidate_list(const NameList& candidates) { return is_h264_candidate_list(span_of(candidates)); }

std::vector<std::string> build_video_encoder_args(const EncoderProfile& profile, std::uint32_t width,
                                                  std::uint32_t height, std::optional<double> frame_rate) {
  std::vector<std::string> args(profile.args.begin(), profile.args.end());
  const bool videotoolbox = profile.name.ends_with("_videotoolbox") &&
                            std::ranges::find(profile.args, Sv("-q:v")) == profile.args.end();
  if (profile.name != "libopenh264" && !videotoolbox) return args;
  double fps = 30.0;
  if (frame_rate && std::isfinite(*frame_rate) && *frame_rate > 0.0) fps = *frame_rate;
  double bitrate = static_cast<double>(width) * static_cast<double>(height) * std::min(240.0, std::max(1.0, fps)) * 0.1;
  bitrate = std::clamp(bitrate, 128000.0, 100000000.0);
  args.emplace_back("-b:v");
  args.push_back(fmt::format("{}", static_cast<std::uint64_t>(std::round(bitrate))));
  return args;
}

std::string video_reencode_note(const EncoderProfile& profile, std::string_view target_extension) {
  std::string note = fmt::format("Video re-encoded as {}.", profile.description);
  if (profile.name == "mpeg4" && (target_extension == "mp4" || target_extension == "mov" || target_extension == "mkv")) {
    return "Your FFmpeg can't encode H.264 on this computer. " + note;
  }
  return note;
}

core::Result<bool> probe_video_encoder(const core::CommandSpec& command, const EncoderProfile& profile) {
  auto folder = core::create_private_temp_folder(nullptr, ".tmp");
  if (!folder) return false;
  const std::filesystem::path input = folder->path() / "probe.yuv";
  const std::filesystem::path output = folder->path() / "probe.mp4";
  {
    std::ofstream file(input, std::ios::binary);
    const std::string frames(kProbeFrameBytes, static_cast<char>(0x80));
    file.write(frames.data(), static_cast<std::streamsize>(frames.size()));
    if (!file.good()) return false;
  }
  auto input_url = ffmpeg_path_arg(input, false, 0);
  auto output_url = ffmpeg_path_arg(output, false, 0);
  if (!input_url || !output_url) return false;
  std::vector<core::CommandArg> args;
  for (const Sv arg : {Sv("-hide_banner"), Sv("-nostdin"), Sv("-loglevel"), Sv("error"), Sv("-protocol_whitelist"),
                       Sv("file"), Sv("-max_alloc"), Sv("16777216"), Sv("-f"), Sv("rawvideo"), Sv("-pixel_format"),
                       Sv("yuv420p"), Sv("-video_size"), Sv("64x64"), Sv("-framerate"), Sv("30"), Sv("-i")}) {
    args.push_back(core::text_arg(arg));
  }
  args.push_back(core::text_arg(*input_url));
  for (const Sv arg : {Sv("-frames:v"), Sv("4"), Sv("-an"), Sv("-c:v")}) args.push_back(core::text_arg(arg));
  args.push_back(core::text_arg(profile.name));
  for (const std::string& arg : build_video_encoder_args(profile, 64, 64, 30.0)) args.push_back(core::text_arg(arg));
  for (const Sv arg : {Sv("-threads"), Sv("1"), Sv("-f"), Sv("mp4"), Sv("-fs"), Sv("1048576"), Sv("-progress"),
                       Sv("pipe:1"), Sv("-y")}) {
    args.push_back(core::text_arg(arg));
  }
  args.push_back(core::text_arg(*output_url));
  auto run = core::run_captured(command, args, core::new_cancel_flag(), std::nullopt, core::ignore_lines);
  // A test encode that did not answer in time says nothing about the encoder.
  if (!run && run.error().kind == core::ProcessFailureKind::Timeout) {
    return std::unexpected(core::probe_timeout_error(command.program, command.timeout));
  }
  if (!run) return false;
  bool counted = false;
  std::string_view rest = run->stdout;
  while (!rest.empty() && !counted) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    counted = line == "frame=4";
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(output, error);
  return counted && !error && size >= 1 && size <= kProbeOutputBound;
}

core::Result<EncoderProfile> choose_working_encoder(std::span<const std::string_view> candidates,
                                                    const core::FfmpegCapabilities& snapshot,
                                                    const EncoderProbe& probe) {
  for (const Sv candidate : candidates) {
    if (!encoder_eligible_here(candidate)) continue;
    const Sv single[] = {candidate};
    const EncoderProfile* row = find_listed_encoder(snapshot, single);
    if (row == nullptr) continue;
    if (QV_TRY(probe(*row))) return *row;
  }
  return no_encoder();
}

namespace {

std::shared_ptr<CacheEntry> cache_entry(const core::ProbedFfmpeg& ffmpeg) {
  ChoiceCache& cache = choice_cache();
  std::lock_guard guard(cache.lock);
  auto& slot = cache.entries[{ffmpeg.command.program.native(), ffmpeg.capabilities.version}];
  if (!slot) slot = std::make_shared<CacheEntry>();
  return slot;
}

// The kept answer of a chain, or a new one (kept unless it timed out).
core::Result<EncoderProfile> cached_choice(CachedChoice& choice, std::span<const std::string_view> candidates,
                                           const core::ProbedFfmpeg& ffmpeg, const EncoderProbe& probe) {
  std::lock_guard guard(choice.lock);
  if (!choice.answer) choice.answer = QV_TRY(choose_working_encoder(candidates, ffmpeg.capabilities, probe));
  return *choice.answer;
}

core::Result<EncoderProfile> h264_choice(CacheEntry& entry, const core::ProbedFfmpeg& ffmpeg,
                                         const EncoderProbe& probe) {
  return cached_choice(entry.h264, kH264Candidates, ffmpeg, probe);
}

core::Result<EncoderProfile> hevc_choice(CacheEntry& entry, const core::ProbedFfmpeg& ffmpeg,
                                         const EncoderProbe& probe) {
  return cached_choice(entry.hevc, kHevcCandidates, ffmpeg, probe);
}

// The four-frame test encode with the located FFmpeg, under the probe's
// limits; a command that does not validate passes nothing.
EncoderProbe ffmpeg_encoder_probe(const core::ProbedFfmpeg& ffmpeg) {
  core::CommandLimits limits;
  limits.capture_limit = kProbeCapture;
  limits.line_limit = ffmpeg.command.line_limit;
  limits.env = ffmpeg.command.env;
  limits.timeout = std::min<std::chrono::nanoseconds>(ffmpeg.command.timeout, kProbeTimeLimit);
  auto command = core::validate_command(ffmpeg.command.program.native(), std::move(limits));
  if (!command) return [](const EncoderProfile&) { return core::Result<bool>(false); };
  return [spec = *command](const EncoderProfile& profile) { return probe_video_encoder(spec, profile); };
}

}  // namespace

struct EncoderChoices::Source {
  core::ProbedFfmpeg ffmpeg;
  EncoderProbe probe;
  std::shared_ptr<CacheEntry> entry;
};

EncoderChoices EncoderChoices::on_first_use(const core::ProbedFfmpeg& ffmpeg, EncoderProbe probe) {
  EncoderChoices choices;
  choices.source_ = std::make_shared<const Source>(Source{ffmpeg, std::move(probe), cache_entry(ffmpeg)});
  return choices;
}

EncoderChoices EncoderChoices::on_first_use(const core::ProbedFfmpeg& ffmpeg) {
  return on_first_use(ffmpeg, ffmpeg_encoder_probe(ffmpeg));
}

core::Result<EncoderProfile> EncoderChoices::h264() const {
  if (h264_) return *h264_;
  if (!source_) return no_encoder();
  return h264_choice(*source_->entry, source_->ffmpeg, source_->probe);
}

core::Result<EncoderProfile> EncoderChoices::hevc() const {
  if (hevc_) return *hevc_;
  if (!source_) return no_encoder();
  return hevc_choice(*source_->entry, source_->ffmpeg, source_->probe);
}

EncoderChoices cached_encoder_choices(const core::ProbedFfmpeg& ffmpeg, const EncoderProbe& probe) {
  EncoderChoices choices = EncoderChoices::on_first_use(ffmpeg, probe);
  // Both chains are read now, side by side; what they answered is kept in
  // the cache the choices read from.
  auto second = platform::spawn_named_thread("quorvanta-encoder-probe", [&] { (void)choices.hevc(); });
  (void)choices.h264();
  if (second) {
    second->join();
  } else {
    (void)choices.hevc();
  }
  return choices;
}

EncoderChoices cached_encoder_choices(const core::ProbedFfmpeg& ffmpeg) {
  return cached_encoder_choices(ffmpeg, ffmpeg_encoder_probe(ffmpeg));
}

const EncoderProfile* find_listed_encoder(const core::FfmpegCapabilities& snapshot,
                                          std::span<const std::string_view> candidates) {
  for (const Sv candidate : candidates) {
    const EncoderProfile* row = find_encoder_row(candidate);
    if (row == nullptr) continue;
    if (listed_as(snapshot.encoders, row->name, kind_of(row->media_kind))) return row;
  }
  return nullptr;
}

core::Result<std::optional<EncoderProfile>> choose_video_encoder(const EncoderChoices& choices,
                                                                 const core::FfmpegCapabilities& snapshot,
                                                                 std::span<const std::string_view> candidates) {
  if (!candidates.empty() && (candidates.front() == "libx264" || candidates.front() == "libx265")) {
    const EncoderProfile cached = QV_TRY(candidates.front() == "libx264" ? choices.h264() : choices.hevc());
    if (cached.media_kind == kNoEncoder) return std::nullopt;
    return cached;
  }
  const EncoderProfile* row = find_listed_encoder(snapshot, candidates);
  if (row == nullptr) return std::nullopt;
  return *row;
}

bool codec_decoder_available(const core::FfmpegCapabilities& snapshot, std::string_view codec, core::CodecKind kind) {
  if (listed_as(snapshot.decoders, codec, kind)) return true;
  std::span<const Sv> alternatives;
  static constexpr Sv kMp3[] = {"mp3float"};
  static constexpr Sv kAac[] = {"aac_fixed"};
  static constexpr Sv kAv1[] = {"libdav1d", "libaom-av1"};
  static constexpr Sv kVorbis[] = {"libvorbis"};
  static constexpr Sv kOpus[] = {"libopus"};
  if (codec == "mp3") alternatives = kMp3;
  if (codec == "aac") alternatives = kAac;
  if (codec == "av1") alternatives = kAv1;
  if (codec == "vorbis") alternatives = kVorbis;
  if (codec == "opus") alternatives = kOpus;
  return std::ranges::any_of(alternatives, [&](Sv name) { return listed_as(snapshot.decoders, name, kind); });
}

std::optional<std::string_view> pick_output_muxer(const core::FfmpegCapabilities& snapshot,
                                                  const VideoFormatProfile& profile) {
  for (const Sv muxer : profile.muxers) {
    if (snapshot.muxers.contains(std::string(muxer))) return muxer;
  }
  return std::nullopt;
}

std::optional<VideoConversion> select_video_conversion(const core::OperationRecord& record) {
  if (record.display_group != core::DisplayGroup::Video || record.op_class != core::OperationClass::Convert) {
    return std::nullopt;
  }
  const Sv id = record.id;
  const std::size_t first = id.find('.');
  if (first == Sv::npos) return std::nullopt;
  const std::size_t second = id.find('.', first + 1);
  if (second == Sv::npos || id.find('.', second + 1) != Sv::npos) return std::nullopt;
  if (id.substr(0, first) != "convert") return std::nullopt;
  const VideoFormatProfile* source = find_video_format_profile(id.substr(first + 1, second - first - 1));
  const VideoFormatProfile* target = find_video_format_profile(id.substr(second + 1));
  if (source == nullptr || target == nullptr) return std::nullopt;
  return VideoConversion{source, target};
}

std::expected<void, std::string> check_video_conversion(const core::FfmpegCapabilities& snapshot,
                                                        const VideoFormatProfile& source,
                                                        const VideoFormatProfile& target) {
  std::vector<std::string> missing;
  if (std::ranges::none_of(source.video_codecs,
                           [&](Sv codec) { return codec_decoder_available(snapshot, codec, core::CodecKind::Video); })) {
    missing.push_back(fmt::format("missing {} source decoder ({})", source.extension, join(span_of(source.video_codecs), "/")));
  }
  const auto check_encoders = [&](const NameList& candidates) {
    if (candidates.empty()) return;
    if (is_h264_candidate_list(candidates)) return;
    const EncoderProfile* row = find_listed_encoder(snapshot, span_of(candidates));
    if (row == nullptr) {
      missing.push_back(fmt::format("missing encoder {}", join(span_of(candidates), "/")));
    } else if (!codec_decoder_available(snapshot, row->codec, kind_of(row->media_kind))) {
      missing.push_back(fmt::format("missing output validation decoder {}", row->codec));
    }
  };
  check_encoders(target.video_encoders);
  check_encoders(target.audio_encoders);
  if (!snapshot.demuxers.contains(std::string(source.demuxer))) missing.push_back(fmt::format("missing demuxer {}", source.demuxer));
  if (!snapshot.demuxers.contains(std::string(target.demuxer))) missing.push_back(fmt::format("missing demuxer {}", target.demuxer));
  if (!pick_output_muxer(snapshot, target)) missing.push_back(fmt::format("missing muxer {}", join(span_of(target.muxers), "/")));
  if (!snapshot.muxers.contains("null")) missing.emplace_back("missing muxer null");
  if (!snapshot.muxers.contains("framehash")) missing.emplace_back("missing geometry muxer framehash");
  if (!snapshot.encoders.contains("rawvideo")) missing.emplace_back("missing geometry encoder rawvideo");
  if (!target.video_encoders.empty()) {
    static constexpr Sv kGifFilters[] = {"fps", "scale", "split", "palettegen", "paletteuse", "drawbox", "overlay"};
    static constexpr Sv kVideoFilters[] = {"crop", "format", "split", "drawbox", "overlay"};
    const std::span<const Sv> filters = target.extension == "gif" ? std::span<const Sv>(kGifFilters) : kVideoFilters;
    for (const Sv filter : filters) {
      if (!snapshot.filters.contains(std::string(filter))) missing.push_back(fmt::format("missing filter {}", filter));
    }
    if (!listed_as(snapshot.encoders, "wrapped_avframe", core::CodecKind::Video)) {
      missing.emplace_back("missing validation encoder wrapped_avframe");
    }
  }
  if (!target.audio_encoders.empty() && !listed_as(snapshot.encoders, "pcm_s16le", core::CodecKind::Audio)) {
    missing.emplace_back("missing validation encoder pcm_s16le");
  }
  if (!snapshot.input_protocols.contains("file") || !snapshot.output_protocols.contains("file") ||
      !snapshot.output_protocols.contains("pipe")) {
    missing.emplace_back("missing file/pipe protocol support");
  }
  if (missing.empty()) return {};
  std::string text;
  for (const std::string& item : missing) {
    if (!text.empty()) text += "; ";
    text += item;
  }
  return std::unexpected(std::move(text));
}

}  // namespace quorvanta::engines::media
