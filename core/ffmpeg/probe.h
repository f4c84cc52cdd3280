// Locating the FFmpeg executable and probing what it can do.
//
// probe_ffmpeg picks the executable (QUORVANTA_FFMPEG, then VELTRANE_FFMPEG,
// then the caller's candidate, then "ffmpeg" on PATH), validates it, runs it
// seven times with listing options through the capture runner and parses the
// listings. The seven runs go at once, on six "quorvanta-ffmpeg-probe" threads
// and the caller's; all of them are joined, and every child reaped, before the
// call returns. It blocks the calling thread for the whole probe, keeps no
// state between calls and may run on several threads at once.
#pragma once

#include <filesystem>
#include <optional>

#include "core/error/result.h"
#include "core/ffmpeg/capabilities.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/process_failure.h"

namespace quorvanta::core {

struct FfmpegProbeOptions {
  std::optional<std::filesystem::path> candidate_path;
  CommandLimits limits;  // used for every probe run
};

struct ProbedFfmpeg {
  CommandSpec command;  // program is the canonical path
  FfmpegCapabilities capabilities;
};

// No candidate; capture 4 MiB, lines 8192 bytes, LC_ALL=C as the only
// variable, 30 s per run.
FfmpegProbeOptions default_command_spec();

// Found, not configured (an empty optional: no source names an executable),
// or the Error of the failed step.
Result<std::optional<ProbedFfmpeg>> probe_ffmpeg(FfmpegProbeOptions options);

// A failed validation or probe run as an Error of operation "probe FFmpeg".
Error probe_failure_error(ProcessFailure failure);

}  // namespace quorvanta::core
