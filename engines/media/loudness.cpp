/*
 * Turns loudness parameters into a loudnorm filter and measures a file's loudness with it. The
 * measuring pass decodes the input through the filter into a null output, then takes the JSON
 * report out of FFmpeg's diagnostics and checks each number against a range. Text that is too
 * long, malformed or out of range ends in the same "unreadable" error, so a caller gets a complete
 * measurement or none.
 */
#include "engines/media/loudness.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "engines/media/decimal_text.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/media_error.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::string_view kUnreadable =
    "Cannot parse bounded loudnorm measurement JSON (silent audio may have no measurable loudness)";
constexpr std::size_t kMaxDiagnostics = 4194304;
constexpr std::size_t kMaxReport = 4096;

core::Error unreadable(const std::filesystem::path& path) {
  return media_error(core::ErrorKind::DecodeFailed, "run audio tool", path, kUnreadable);
}

// An integer is widened, so -14 and -14.0 give the same target; a missing key, or a value that is
// neither integer nor float, gives the fallback.
double float_param(const core::ParamMap& params, std::string_view key, double fallback) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return fallback;
  if (auto i = value->as_int()) return static_cast<double>(*i);
  return value->as_float().value_or(fallback);
}

}  // namespace

// The fallbacks repeat the default members of LoudnessTargets; change both together.
LoudnessTargets loudness_targets(const core::ParamMap& params) {
  return {float_param(params, "integrated_loudness", -16), float_param(params, "loudness_range", 11),
          float_param(params, "peak_ceiling", -1)};
}

std::string loudness_target_filter(const core::ParamMap& params) {
  const LoudnessTargets targets = loudness_targets(params);
  return fmt::format("loudnorm=I={}:LRA={}:TP={}", shortest_decimal(targets.integrated), shortest_decimal(targets.range),
                     shortest_decimal(targets.peak_ceiling));
}

// The first member named `key` decides, even if it is bad and a later duplicate is good. The
// number must be a JSON string, as loudnorm quotes its values, and both limits are inclusive.
core::Result<double> loudnorm_json_number(const core::JsonValue& value, const std::filesystem::path& path,
                                          std::string_view key, double lower, double upper) {
  if (value.type != core::JsonValue::Type::Object) return std::unexpected(unreadable(path));
  for (const core::JsonMember& member : value.members) {
    if (member.key != key) continue;
    if (member.value.type != core::JsonValue::Type::String) return std::unexpected(unreadable(path));
    std::string_view text = member.value.text;
    // std::from_chars takes a minus sign but not a plus, so "+0.50" would fail without this.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check refuses trailing text such as "-23.0 LUFS". The finite check is needed because
    // from_chars accepts "-inf", which is what silence can measure as.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number) ||
        number < lower || number > upper) {
      return std::unexpected(unreadable(path));
    }
    return number;
  }
  return std::unexpected(unreadable(path));
}

core::Result<LoudnessMeasurement> parse_loudnorm_report(const std::filesystem::path& path, std::string_view text) {
  if (text.size() > kMaxDiagnostics) return std::unexpected(unreadable(path));
  // Searching from the back skips braces in earlier log lines. It relies on a flat report: with a
  // nested object the last "{" would be the inner one.
  const std::size_t open = text.rfind('{');
  const std::size_t close = text.rfind('}');
  // `close < open` covers text such as "{a} {", where a later brace opens and does not close; the
  // length check counts both braces.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close - open + 1 > kMaxReport) {
    return std::unexpected(unreadable(path));
  }
  const auto tree = core::read_json_tree(text.substr(open, close - open + 1));
  if (!tree) return std::unexpected(unreadable(path));
  LoudnessMeasurement measured;
  measured.integrated = QV_TRY(loudnorm_json_number(*tree, path, "input_i", -99, 10));
  measured.true_peak = QV_TRY(loudnorm_json_number(*tree, path, "input_tp", -99, 30));
  measured.range = QV_TRY(loudnorm_json_number(*tree, path, "input_lra", 0, 99));
  measured.threshold = QV_TRY(loudnorm_json_number(*tree, path, "input_thresh", -120, 10));
  measured.target_offset = QV_TRY(loudnorm_json_number(*tree, path, "target_offset", -99, 99));
  return measured;
}

core::Result<LoudnessMeasurement> measure_loudness(const MediaInput& input, const std::filesystem::path& path,
                                                   const AudioFormatProfile& profile, std::uint64_t bound,
                                                   std::string_view target_filter, const core::CancelFlag& cancel) {
  // loudnorm prints its report at the "info" log level, so a quieter level would leave nothing to
  // parse.
  ArgumentList args = QV_TRY(ffmpeg_base_args(
      input, path, AudioInputDescription{std::string(profile.id), std::string(profile.demuxer)}, "info"));
  // The null muxer with "-" discards the decoded audio; what matters is the text on stderr.
  for (const std::string& arg : {std::string("-af"), std::string(target_filter) + ":print_format=json",
                                 std::string("-f"), std::string("null"), std::string("-")}) {
    args.push_back(core::text_arg(arg));
  }
  const auto paths = media_run_paths(path, bound, {});
  const core::CapturedOutput run = QV_TRY(run_ffmpeg_media(input, args, paths, cancel));
  // Tested before parsing, so a capture that was cut short is reported as a limit and not as
  // unreadable JSON.
  if (run.stderr_truncated) {
    return std::unexpected(media_error(core::ErrorKind::LimitsExceeded, "check media resource limits", path,
                                       "loudnorm measurement exceeded capture bound"));
  }
  return parse_loudnorm_report(path, run.stderr);
}

}  // namespace quorvanta::engines::media
