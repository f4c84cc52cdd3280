/*
 * Decides what the media engine offers and routes each job to its runner. Capabilities are built
 * in layers: conversions are checked against the probed FFmpeg, then H.264 notes are added, then
 * the tools are merged in. A job takes the same split by operation id and record, tools first and
 * conversions after. The engine class methods at the end pass their held state to these free
 * functions.
 */
#include "engines/media/media_engine.h"

#include <algorithm>
#include <array>

#include "core/catalog/catalog_rows.h"
#include "core/catalog/operation_catalog.h"
#include "engines/media/conversions.h"
#include "engines/media/media_error.h"
#include "engines/media/media_metadata.h"
#include "engines/media/media_preview.h"
#include "engines/media/media_tools.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

// These ids drive both the capability merge and the job dispatch, so a tool left out of its list
// is treated as a conversion. Keep the array size equal to the number of ids: a size too large
// compiles and adds empty entries, which would match an empty id.
constexpr std::array<Sv, 9> kVideoTools = {"tool.video.compress", "tool.video.change_speed", "tool.video.trim",
                                           "tool.video.split",    "tool.video.join",         "tool.video.extract_frames",
                                           "tool.video.remove_audio", "tool.video.crop",     "tool.video.redact"};
constexpr std::array<Sv, 6> kAudioTools = {"tool.audio.compress", "tool.audio.normalize_loudness",
                                           "tool.audio.mix_channels", "tool.audio.visualize",
                                           "tool.audio.trim",     "tool.audio.bleep"};

}  // namespace

bool is_video_tool_id(std::string_view id) { return std::ranges::find(kVideoTools, id) != kVideoTools.end(); }
bool is_audio_tool_id(std::string_view id) { return std::ranges::find(kAudioTools, id) != kAudioTools.end(); }

std::shared_ptr<const FfmpegMediaEngine> new_media_engine(std::optional<core::ProbedFfmpeg> ffmpeg) {
  MediaEngineState state;
  // Must come before the move on the next line, which empties `ffmpeg`. Without an FFmpeg the
  // choices stay as default-constructed.
  if (ffmpeg) state.choices = EncoderChoices::on_first_use(*ffmpeg);
  state.ffmpeg = std::move(ffmpeg);
  return std::make_shared<const FfmpegMediaEngine>(std::move(state));
}

std::shared_ptr<const core::Engine> create_media_metadata_engine(
    const core::Result<std::optional<core::ProbedFfmpeg>>& probe) {
  // A failed probe and a probe that found no FFmpeg are kept apart: the first passes on its error
  // text, the second the "not configured" reason.
  if (!probe) {
    return new_media_metadata_engine(std::nullopt, core::error_text(probe.error()));
  }
  return new_media_metadata_engine(*probe, std::string(kFfmpegNotConfigured));
}

namespace {

// Which audio and video conversions the snapshot serves, and why not for the
// others; no encoder choice is needed for this.
core::EngineDescriptor conversion_capabilities(const MediaEngineState& state) {
  core::EngineDescriptor descriptor;
  descriptor.display = state.ffmpeg ? state.ffmpeg->capabilities.version : state.unavailable_reason;
  for (const core::OperationRecord& record : core::operation_catalog()) {
    // Stays empty when there is no FFmpeg, which is why the branches below test state.ffmpeg
    // before they dereference it.
    std::optional<std::expected<void, std::string>> checked;
    if (const auto audio = select_audio_conversion(record.id)) {
      if (state.ffmpeg) checked = check_audio_conversion(state.ffmpeg->capabilities, *audio->source, *audio->target);
    } else if (const auto video = select_video_conversion(record)) {
      if (state.ffmpeg) checked = check_video_conversion(state.ffmpeg->capabilities, *video->source, *video->target);
    } else {
      // Records that are neither kind of conversion, the tools among them, get no entry here.
      continue;
    }
    if (!state.ffmpeg) {
      descriptor.notes.emplace(std::string(record.id), state.unavailable_reason);
    } else if (*checked) {
      // A conversion lands either in `operations` or, with its reason, in `notes`.
      descriptor.operations.emplace(record.id);
    } else {
      descriptor.notes.emplace(std::string(record.id), checked->error());
    }
  }
  return descriptor;
}

}  // namespace

// Starts from the conversion layer and adds to it. Asking for the H.264 choice may run a test
// encode, so this costs more than conversion_capabilities alone.
core::EngineDescriptor media_capabilities(const MediaEngineState& state) {
  core::EngineDescriptor descriptor = conversion_capabilities(state);
  if (state.ffmpeg) {
    // A test encode that did not answer in time leaves these conversions
    // without a note; their jobs test again.
    const core::Result<EncoderProfile> h264 = state.choices.h264();
    for (const core::OperationRecord& record : core::operation_catalog()) {
      if (!h264) break;
      const auto video = select_video_conversion(record);
      // The note concerns video targets whose encoder list is the H.264 one, and the next test
      // drops conversions already refused, so their reason is not overwritten.
      if (!video || !is_h264_candidate_list(video->target->video_encoders)) continue;
      if (!descriptor.operations.contains(record.id)) continue;
      // A note does not mean refusal: these conversions stay in `operations`. Even with no H.264
      // encoder they are served, since compatible tracks can be copied without encoding.
      descriptor.notes[std::string(record.id)] =
          h264->media_kind == kNoEncoder
              ? std::string("Your FFmpeg can't encode H.264 on this computer. Compatible tracks can be copied.")
              : "When encoding: " + video_reencode_note(*h264, video->target->extension) +
                    " Compatible tracks can be copied.";
    }
  }
  // Tools whose runner is not part of this build are not served; a served
  // tool keeps the reason it cannot run on this FFmpeg.
  core::EngineDescriptor tools;
  video_tool_capabilities(state, tools);
  audio_tool_capabilities(state, tools);
  for (const core::OperationRecord& record : core::operation_catalog()) {
    const bool audio = is_audio_tool_id(record.id);
    if (!audio && !is_video_tool_id(record.id)) continue;
    const std::string id(record.id);
    const bool built = audio ? audio_tool_built(id) : video_tool_built(id);
    // A tool needs both a built runner and a working FFmpeg setup to be served. Otherwise its own
    // note is preferred, and the general "not in this build" text is the last resort.
    if (built && tools.operations.contains(id)) {
      descriptor.operations.insert(id);
    } else if (const auto note = tools.notes.find(id); note != tools.notes.end()) {
      descriptor.notes[id] = note->second;
    } else {
      descriptor.notes[id] = std::string(kNotInThisBuild);
    }
  }
  return descriptor;
}

// Describes just what the given records need. One tool among them brings in the full description;
// with conversions alone, or no records, the H.264 test is skipped and its notes are absent.
core::EngineDescriptor media_job_capabilities(const MediaEngineState& state,
                                              std::span<const core::OperationRecord* const> records) {
  // A tool's service depends on the H.264 choice; a conversion's never does.
  const bool tools = std::ranges::any_of(records, [](const core::OperationRecord* record) {
    return is_audio_tool_id(record->id) || is_video_tool_id(record->id);
  });
  return job_descriptor(tools ? media_capabilities(state) : conversion_capabilities(state), records);
}

// The order matters: the audio conversion at the end takes whatever the earlier tests did not
// claim, with no check of its own here. job.operation must be non-null.
core::Result<core::EngineOutput> run_media_operation(const MediaEngineState& state, const core::PlannedJob& job,
                                                     core::JobContext& context) {
  const core::OperationRecord& record = *job.operation;
  if (is_audio_tool_id(record.id)) return run_audio_tool(state, job, context);
  if (is_video_tool_id(record.id)) return run_video_tool(state, job, context);
  if (const auto video = select_video_conversion(record)) {
    return run_video_conversion(state, *video->source, *video->target, job, context);
  }
  return run_audio_conversion(state, job, context);
}

// The full description, including the H.264 choice; describe_for_jobs can be cheaper when a job
// holds conversions alone.
core::EngineDescriptor FfmpegMediaEngine::engine_describe() const { return media_capabilities(state_); }

core::EngineDescriptor FfmpegMediaEngine::describe_for_jobs(std::span<const core::OperationRecord* const> records) const {
  return media_job_capabilities(state_, records);
}

core::Result<core::EngineOutput> FfmpegMediaEngine::engine_run(const core::PlannedJob& job,
                                                               core::JobContext& context) const {
  return run_media_operation(state_, job, context);
}

core::Result<std::shared_ptr<MediaPreviewService>> FfmpegMediaEngine::media_preview_service(
    const core::IntakeLimits& intake, const core::EngineLimits& engine) const {
  // Input-side bounds (stream bytes, decode allocation, image side) come from the intake limits;
  // output entries, depth and time come from the engine limits.
  PreviewLimits limits;
  limits.stream_byte_bound = intake.max_stream_input_bytes;
  limits.allocation_bound = intake.max_decode_alloc_bytes;
  limits.dimension_bound = intake.max_image_side;
  limits.entry_bound = engine.max_output_entries;
  limits.depth_bound = engine.max_output_depth;
  limits.time_budget = engine.wall_clock_limit;
  // Holds copies of the program path and capabilities. It stays empty without an FFmpeg, and the
  // reason is passed along beside it.
  std::optional<std::pair<std::filesystem::path, core::FfmpegCapabilities>> ffmpeg;
  if (state_.ffmpeg) ffmpeg.emplace(state_.ffmpeg->command.program, state_.ffmpeg->capabilities);
  return check_preview_capabilities(ffmpeg, state_.unavailable_reason, limits);
}

}  // namespace quorvanta::engines::media
