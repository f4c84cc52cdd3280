// The time range of the audio and video trims: its check against the
// media's duration, the note that says what was kept, and two small helpers
// of the bleep re-encode (cutting an argument list short, pointing the media
// input at the edited PCM).
//
// Pure functions over values; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/error/result.h"
#include "core/params/param_spec.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

// Seconds as m:ss.cc (hundredths rounded half away from zero, minutes never
// split into hours: 75 minutes are 75:00.00).
std::string media_time_text(double seconds);

// The "range" parameter checked against a medium of `duration_us`; an end
// that overshoots by no more than `slack` seconds is clamped to the end.
// `label` names the medium in messages ("audio", "video").
core::Result<std::pair<double, double>> validate_trim_range(const core::ParamMap& params, std::uint64_t duration_us,
                                                            std::string_view label,
                                                            const std::filesystem::path& path, double slack);

// "Kept 0:01.50–0:03.00 (1.50 s)".
std::string trim_kept_note(double start, double end);

// Keeps the first `n` arguments.
void truncate_args(ArgumentList& args, std::size_t n);

// The media input whose private staged file is `folder`/edited.pcm.
MediaInput media_input_with_edited_pcm(MediaInput input, const std::filesystem::path& folder);

}  // namespace quorvanta::engines::media
