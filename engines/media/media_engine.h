// The media engine "media-ffmpeg": which media operations the probed FFmpeg
// can perform (with a reason for each it cannot), and the dispatch of a job
// to the audio conversions, the video conversions or the tools. The second
// engine, "media-metadata", is built from the same probe.
//
// The engine value is immutable after construction and shared by every job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "core/ffmpeg/probe.h"
#include "engines/media/encoder_choice.h"
#include "engines/media/media_service.h"

namespace quorvanta::engines::media {

inline constexpr std::string_view kFfmpegNotConfigured =
    "FFmpeg is not configured (bundle path or QUORVANTA_FFMPEG required)";
inline constexpr std::string_view kNotInThisBuild = "This operation is not included in this build yet.";

// What every media job reads: the probe outcome (none: Unavailable), the
// sentence reported while FFmpeg is unavailable, and the encoder choices
// (test-encoded when first read).
struct MediaEngineState {
  std::optional<core::ProbedFfmpeg> ffmpeg;
  std::string unavailable_reason{kFfmpegNotConfigured};
  EncoderChoices choices;
  // The free bytes of the file system holding a folder; statfs when unset.
  std::function<core::Result<std::uint64_t>(const std::filesystem::path&)> free_space;
};

class FfmpegMediaEngine final : public MediaEngine {
 public:
  explicit FfmpegMediaEngine(MediaEngineState state) : state_(std::move(state)) {}

  std::string_view engine_id() const override { return "media-ffmpeg"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Media; }
  core::EngineDescriptor engine_describe() const override;
  core::EngineDescriptor describe_for_jobs(std::span<const core::OperationRecord* const> records) const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
  core::Result<std::shared_ptr<MediaPreviewService>> media_preview_service(
      const core::IntakeLimits& intake, const core::EngineLimits& engine) const override;

  const MediaEngineState& state() const { return state_; }

 private:
  MediaEngineState state_;
};

// The engine of a probe outcome; a located FFmpeg gets its encoder choices
// from the process-wide cache when a job or the descriptor first needs one.
std::shared_ptr<const FfmpegMediaEngine> new_media_engine(std::optional<core::ProbedFfmpeg> ffmpeg);

// The metadata engine of a probe outcome, or of a failed probe (whose Error
// becomes the reason of each of its operations).
std::shared_ptr<const core::Engine> create_media_metadata_engine(
    const core::Result<std::optional<core::ProbedFfmpeg>>& probe);

core::EngineDescriptor media_capabilities(const MediaEngineState& state);

// What media_capabilities says of `records` that a job needs: which of them
// are served, and the notes of the others. No test encode runs unless one of
// them is a tool.
core::EngineDescriptor media_job_capabilities(const MediaEngineState& state,
                                              std::span<const core::OperationRecord* const> records);

core::Result<core::EngineOutput> run_media_operation(const MediaEngineState& state, const core::PlannedJob& job,
                                                     core::JobContext& context);

// True for the nine video tool ids.
bool is_video_tool_id(std::string_view id);
// True for the six audio tool ids.
bool is_audio_tool_id(std::string_view id);

}  // namespace quorvanta::engines::media
