// Loudness normalisation: the target filter from the tool's parameters and
// the measuring pass (FFmpeg's loudnorm report, read from its diagnostics).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/json/json_tree.h"
#include "core/params/param_spec.h"
#include "engines/media/format_profiles.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

struct LoudnessMeasurement {
  double integrated = 0;
  double true_peak = 0;
  double range = 0;
  double threshold = 0;
  double target_offset = 0;
};

struct LoudnessTargets {
  double integrated = -16;
  double range = 11;
  double peak_ceiling = -1;
};

LoudnessTargets loudness_targets(const core::ParamMap& params);

// "loudnorm=I={}:LRA={}:TP={}".
std::string loudness_target_filter(const core::ParamMap& params);

// The loudnorm report in a diagnostics text: the span from the last "{" to
// the last "}", at most 4096 bytes, with its five bounded numbers.
core::Result<LoudnessMeasurement> parse_loudnorm_report(const std::filesystem::path& path, std::string_view text);

core::Result<double> loudnorm_json_number(const core::JsonValue& value, const std::filesystem::path& path,
                                          std::string_view key, double lower, double upper);

core::Result<LoudnessMeasurement> measure_loudness(const MediaInput& input, const std::filesystem::path& path,
                                                   const AudioFormatProfile& profile, std::uint64_t bound,
                                                   std::string_view target_filter, const core::CancelFlag& cancel);

}  // namespace quorvanta::engines::media
