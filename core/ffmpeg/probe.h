// Locating the FFmpeg executable and probing what it can do.
//
// probe_ffmpeg picks the executable (QUORVANTA_FFMPEG, then VELTRANE_FFMPEG,
// then the caller's candidate, then "ffmpeg" on PATH), validates it, runs it
// seven times with listing options through the capture runner and parses the
// listings (a listing that does not answer in time gives probe_timeout_error,
// whatever the others answered). The seven runs go at once, on six "quorvanta-ffmpeg-probe" threads
// and the caller's; all of them are joined, and every child reaped, before the
// call returns. It blocks the calling thread for the whole probe, keeps no
// state between calls and may run on several threads at once.
#pragma once

#include <chrono>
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
// variable, 30 s per run (the listings of a probe: probe_time_limit of it).
FfmpegProbeOptions default_command_spec();

// Found, not configured (an empty optional: no source names an executable),
// or the Error of the failed step.
Result<std::optional<ProbedFfmpeg>> probe_ffmpeg(FfmpegProbeOptions options);

// A failed validation or probe run as an Error of operation "probe FFmpeg".
Error probe_failure_error(ProcessFailure failure);

// The time each listing run of a probe is given: the configured limit of one
// run times the number of listings, since all of them run at once.
std::chrono::nanoseconds probe_time_limit(std::chrono::nanoseconds per_run);

// A probe whose listings did not all answer within `waited` (or a test
// encode of the media engine's encoder choice that did not): kind Io,
// operation "wait for FFmpeg", a sentence that says so with the time and
// asks to try again. It says nothing about what FFmpeg can do; whoever keeps
// probe answers must probe again rather than keep this one.
Error probe_timeout_error(const std::filesystem::path& program, std::chrono::nanoseconds waited);
bool is_probe_timeout(const Error& error);

}  // namespace quorvanta::core
