// Streaming preview processes: an FFmpeg child whose standard output is
// handed, chunk by chunk, to a consumer on the calling thread while it runs,
// under a byte budget, the MediaInput's deadline, the job's cancellation and
// the input byte bound. Nothing is staged and no file is written.
//
// Per run two threads are started and joined before the call returns:
// "quorvanta-preview-errors" keeps the last 4 MiB of standard error and
// "quorvanta-preview-deadline" polls the child every 5 ms (every 0.5 ms in
// the first 10 ms after standard output is done) and kills it on a stop,
// the deadline or cancellation (it never reaps). The calling thread reaps
// the child after joining both, so the child never outlives the call.
// The MediaInput's invocation lock is held for the whole run.
#pragma once

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

inline constexpr std::size_t kPreviewReadChunk = 16384;
inline constexpr std::size_t kPreviewStderrChunk = 4096;
// The standard output pipe is grown to this size where the system allows it.
inline constexpr int kPreviewPipeBytes = 1048576;
// A read of fewer bytes than this is followed by a pause of this length.
inline constexpr std::size_t kPreviewTrickleBytes = 4096;
inline constexpr std::chrono::microseconds kPreviewTrickleWait{1000};
inline constexpr std::size_t kPreviewStderrBound = 4194304;
inline constexpr std::uint64_t kFramehashBudget = 4096;

// Consumes one chunk of standard output; an error ends the run.
using PreviewSink = std::function<core::Result<void>(std::string_view chunk)>;

// What a run does when standard output reaches its byte budget: fail with
// "preview stdout exceeded byte budget", or hand the sink the bytes up to
// the budget, stop the child and succeed with what was read (a picture of
// a stream that runs past its container's stated length).
enum class PreviewBudgetEnd { Fail, StopAndKeep };

// Runs FFmpeg with `arguments` (without the program) and returns its captured
// standard error. `path` is the input the arguments read.
core::Result<std::string> start_media_preview(const MediaInput& input,
                                              const ArgumentList& arguments,
                                              const std::filesystem::path& path,
                                              const core::CancelFlag& cancel,
                                              std::uint64_t stdout_budget, const PreviewSink& sink,
                                              PreviewBudgetEnd budget_end = PreviewBudgetEnd::Fail);

struct DecodedGeometry {
  std::string stderr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double sample_aspect_ratio = 1.0;
};

// Decodes the first video frame with the framehash muxer and reads the size
// the decoder produced. Without autorotation "-noautorotate" leads the
// arguments.
core::Result<DecodedGeometry> inspect_decoded_video_geometry(const MediaInput& input,
                                                             const std::filesystem::path& path,
                                                             std::string_view demuxer,
                                                             const core::CancelFlag& cancel,
                                                             bool autorotate);

// The framehash text of one decoded frame read into a geometry (without the
// size check); `stderr` travels along into the result and error tails.
core::Result<DecodedGeometry> parse_framehash_geometry(const std::filesystem::path& path,
                                                       std::string_view output,
                                                       std::string stderr);

// Both sides non-zero and at most `max_side`, and their product within the
// media pixel limit.
core::Result<void> check_decoded_dimensions(std::uint64_t allocation_budget, std::uint32_t max_side,
                                            const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace quorvanta::engines::media
