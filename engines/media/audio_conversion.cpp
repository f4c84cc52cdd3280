/*
 * Converts one audio file to another format with ffmpeg, once the operation id, the tool's
 * capabilities and the job's limits have been found fit. run_audio_conversion drives the work: it
 * decodes the source to measure its real length, holds that against the declared one, and then
 * encodes into a staged file. The measured length is the shared yardstick: it goes to the encoder
 * and to the AudioConversionValidator, which travels with the staged file and decodes the result
 * again. Checks that need no decoding come first, so an unfit job fails before a file is staged.
 */
#include <algorithm>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/output/staging.h"
#include "engines/media/audio_integrity.h"
#include "engines/media/audio_runs.h"
#include "engines/media/audio_tools.h"
#include "engines/media/conversions.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kSelectOperation = "select audio conversion";

// Used in messages for names that are alternatives: "a" and "b" give "a/b".
std::string join(const NameList& names) {
  std::string text;
  for (const Sv name : names) {
    if (!text.empty()) text += '/';
    text += name;
  }
  return text;
}

bool audio_decoder_listed(const core::FfmpegCapabilities& snapshot, Sv name) {
  const auto found = snapshot.decoders.find(std::string(name));
  // An entry of the same name but another kind does not count, so a video codec cannot pass for an
  // audio one.
  return found != snapshot.decoders.end() && found->second.kind == core::CodecKind::Audio;
}

bool audio_encoder_listed(const core::FfmpegCapabilities& snapshot, Sv name) {
  const auto found = snapshot.encoders.find(std::string(name));
  return found != snapshot.encoders.end() && found->second.kind == core::CodecKind::Audio;
}

core::Error select_error(const core::PlannedJob& job, std::string_view detail) {
  return media_error(core::ErrorKind::UnsupportedConversion, kSelectOperation, job.destination, detail);
}

// Decodes the staged output again and compares its duration with the source's.
class AudioConversionValidator final : public core::FileValidator {
 public:
  // The target profile is kept by reference and must outlive the validator; the other arguments
  // are held by value.
  AudioConversionValidator(MediaInput input, const AudioFormatProfile& target, core::CancelFlag cancel,
                           std::uint64_t output_bound, std::uint64_t source_us)
      : input_(std::move(input)), target_(target), cancel_(std::move(cancel)), output_bound_(output_bound),
        source_us_(source_us) {}

  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    // The file is decoded through its path; the descriptor, intake limits and progress arguments
    // are not used. ValidationFailed is passed so that a failed decode is told apart from trouble
    // with the source.
    const DecodedAudioRun decoded = QV_TRY(run_ffmpeg_decode_audio(input_, path, target_.description(), output_bound_,
                                                                   cancel_, core::ErrorKind::ValidationFailed));
    if (auto checked = validate_audio_duration(path, source_us_, decoded.decoded_us); !checked) {
      core::Error error = std::move(checked).error();
      error.detail += "; stderr tail: ";
      // The tool's output may hold bytes that are not UTF-8, so it is converted before it joins
      // the detail.
      error.detail += core::utf8_lossy(decoded.stderr);
      return std::unexpected(std::move(error));
    }
    return {};
  }

 private:
  MediaInput input_;
  const AudioFormatProfile& target_;
  core::CancelFlag cancel_;
  std::uint64_t output_bound_;
  std::uint64_t source_us_;
};

}  // namespace

std::optional<AudioConversion> select_audio_conversion(std::string_view operation_id) {
  // The id must have exactly two dots. In "convert.wav.mp3" they are at 7 and 11, so the source is
  // the 3 characters from 8, "wav", and the target the rest, "mp3". Both need a profile, and equal
  // ids are refused.
  const std::size_t first = operation_id.find('.');
  if (first == Sv::npos || operation_id.substr(0, first) != "convert") return std::nullopt;
  const std::size_t second = operation_id.find('.', first + 1);
  if (second == Sv::npos || operation_id.find('.', second + 1) != Sv::npos) return std::nullopt;
  const Sv source_id = operation_id.substr(first + 1, second - first - 1);
  const Sv target_id = operation_id.substr(second + 1);
  const AudioFormatProfile* source = find_audio_format_profile(source_id);
  const AudioFormatProfile* target = find_audio_format_profile(target_id);
  if (source == nullptr || target == nullptr || source_id == target_id) return std::nullopt;
  return AudioConversion{source, target};
}

std::optional<std::string_view> pick_audio_muxer(const core::FfmpegCapabilities& snapshot,
                                                 const AudioFormatProfile& profile) {
  for (const Sv muxer : profile.muxers) {
    // Profile order is the order of preference: the first muxer the snapshot lists wins. The
    // string built here serves the lookup alone; the returned view refers to the profile's own
    // name.
    if (snapshot.muxers.contains(std::string(muxer))) return muxer;
  }
  return std::nullopt;
}

std::expected<void, std::string> check_audio_conversion(const core::FfmpegCapabilities& snapshot,
                                                        const AudioFormatProfile& source,
                                                        const AudioFormatProfile& target) {
  // Gaps are gathered rather than returned one by one, so a single message names them all,
  // separated by "; ".
  std::vector<std::string> missing;
  // One listed decoder among the source's codecs is enough here; the message shows the whole set
  // of alternatives.
  if (std::ranges::none_of(source.codecs, [&](Sv codec) { return audio_decoder_listed(snapshot, codec); })) {
    missing.push_back(fmt::format("missing {} audio decoder ({})", source.id, join(source.codecs)));
  }
  if (!audio_encoder_listed(snapshot, target.encoder)) missing.push_back(fmt::format("missing encoder {}", target.encoder));
  if (!pick_audio_muxer(snapshot, target)) missing.push_back(fmt::format("missing muxer {}", join(target.muxers)));
  if (!snapshot.demuxers.contains(std::string(source.demuxer))) missing.push_back(fmt::format("missing demuxer {}", source.demuxer));
  // The target's demuxer and one of its decoders are required as well, because the validator reads
  // the finished output back.
  if (!snapshot.demuxers.contains(std::string(target.demuxer))) missing.push_back(fmt::format("missing demuxer {}", target.demuxer));
  if (std::ranges::none_of(target.decoders, [&](Sv codec) { return audio_decoder_listed(snapshot, codec); })) {
    missing.push_back(fmt::format("missing {} output validation decoder ({})", target.id, join(target.decoders)));
  }
  if (!snapshot.muxers.contains("null") || !audio_encoder_listed(snapshot, "pcm_s16le")) {
    missing.emplace_back("missing null/pcm_s16le decode validation support");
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

core::Result<core::EngineOutput> run_audio_conversion(const MediaEngineState& engine, const core::PlannedJob& job,
                                                      core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, 0.05F);
  const core::OperationRecord& record = *job.operation;
  const auto conversion = select_audio_conversion(record.id);
  if (!conversion) return std::unexpected(select_error(job, "operation is outside the audio conversion family"));
  if (!engine.ffmpeg) return std::unexpected(select_error(job, engine.unavailable_reason));
  const core::FfmpegCapabilities& snapshot = engine.ffmpeg->capabilities;
  if (auto checked = check_audio_conversion(snapshot, *conversion->source, *conversion->target); !checked) {
    return std::unexpected(select_error(job, checked.error()));
  }
  if (job.inputs.size() != 1) return std::unexpected(select_error(job, "audio conversion requires one input"));
  if (record.output_kind != core::OutputKind::Files || record.output_format.tag != core::OutputFormatTag::Fixed ||
      record.output_format.fixed.empty()) {
    return std::unexpected(select_error(job, "audio conversion requires a fixed file output"));
  }
  const core::IntakeRecord& source = job.inputs.front();
  const core::EngineLimits& bounds = context.engine_limits;
  // A zero bound is refused, not taken to mean unlimited.
  if (bounds.max_output_bytes == 0 || bounds.max_output_entries == 0 || bounds.max_output_depth == 0) {
    return std::unexpected(media_limit_error(source.path, "one output entry, depth 1 and positive byte bound required"));
  }
  const MediaLimits limits = media_limits_of(context);
  QV_TRY(inspect_media_file(source.path, limits.input_byte_bound));
  MediaInput input = media_input_new(engine.ffmpeg->command.program, media_deadline_of(context), limits);
  // Set before pinning, so that pin_media_input receives an input that already knows whether
  // ffmpeg can read from a descriptor.
  input.fd_protocol = snapshot.input_protocols.contains("fd");
  QV_TRY(pin_media_input(input, source));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const core::CancelFlag cancel = context.cancel;
  // The source is held to its own header as the audio tools hold it: audio
  // that decodes shorter than it declares is refused, not converted short.
  const Sv format_id = source.format ? source.format->as_str() : conversion->source->id;
  const DecodedAudioSource checked =
      QV_TRY(decode_audio_source(input, source.path, format_id, *conversion->source, limits, cancel));
  const DecodedAudioRun& measured = checked.run;
  // The facts may be absent; the tolerance is then worked out with a sample rate of 0.
  const auto facts = read_audio_stream_facts(source.path, measured.stderr, limits.max_entries);
  QV_TRY(check_audio_integrity(source.path, checked.declared, measured.decoded_us,
                               audio_duration_tolerance_us(format_id, facts ? facts->sample_rate : 0)));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, record.output_format.fixed));
  // ffmpeg is given the path to write to, so this process closes its own handle first.
  staged.file.close_handle();
  // The capability check above already found a muxer in this same snapshot. Picking again yields
  // its name, and the test keeps an empty optional from being dereferenced.
  const auto muxer = pick_audio_muxer(snapshot, *conversion->target);
  if (!muxer) return std::unexpected(select_error(job, "output muxer disappeared from capability snapshot"));
  // Takes the length that was measured by decoding, not the one the header declares.
  QV_TRY(run_ffmpeg_audio_encode(input, source.path, conversion->source->description(), staged.file.path(),
                                 *conversion->target, *muxer, measured.decoded_us, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  // input is moved only now, after its last use by the encode. The validator compares the output
  // with the same measured length the encoder received, so source and result are judged by one
  // number.
  staged.validator = core::CustomValidator{std::make_shared<const AudioConversionValidator>(
      std::move(input), *conversion->target, cancel, bounds.max_output_bytes, measured.decoded_us)};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
