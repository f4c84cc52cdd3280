/*
 * Checks a requested trim range against the length of its medium and words times for messages and
 * notes. The check works in seconds as doubles, allows a small tolerance for rounding, and returns
 * the start with the end clamped to the medium. Display times are first reduced to whole
 * hundredths, so minutes, seconds and fraction come from one rounded number.
 */
#include "engines/media/trim_range.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::string_view kValidateTrimRange = "validate trim range";
constexpr double kEpsilon = 0.000000001;

core::Error range_error(const std::filesystem::path& path, std::string detail) {
  return media_error_with_message(core::ErrorKind::InvalidOptions, kValidateTrimRange, path, std::move(detail));
}

std::uint64_t hundredths(double seconds) {
  const double c = std::round(seconds * 100.0);  // half away from zero
  // Negative times, zero and values that are not a number all become 0.
  if (!(c > 0)) return 0;
  // Converting a double this large to an integer would be undefined, so it is capped first.
  if (c >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(c);
}

}  // namespace

std::string media_time_text(double seconds) {
  const std::uint64_t c = hundredths(seconds);
  // 75.678 s is 7568 hundredths and reads 1:15.68.
  return fmt::format("{}:{:02}.{:02}", c / 6000, (c / 100) % 60, c % 100);
}

core::Result<std::pair<double, double>> validate_trim_range(const core::ParamMap& params, std::uint64_t duration_us,
                                                            std::string_view label,
                                                            const std::filesystem::path& path, double slack) {
  const core::ParamValue* value = core::params_lookup(params, "range");
  const auto range = value == nullptr ? std::nullopt : value->as_time_range();
  if (!range) return std::unexpected(range_error(path, "A trim range is required."));
  const double start = range->start;
  const double end = range->end;
  // A NaN end fails the start < end test; the last test stops an infinite one.
  if (!std::isfinite(start) || !(start < end) || start < 0 || !std::isfinite(end)) {
    return std::unexpected(range_error(path, "The trim range is invalid."));
  }
  const double h = static_cast<double>(duration_us) / 1000000.0;
  if (end > h + slack + kEpsilon) {
    return std::unexpected(
        range_error(path, fmt::format("The end is after the end of the {} ({})", label, media_time_text(h))));
  }
  const double clamped = std::min(end, h);
  // With 10 s and a slack of 0.04, the range 0.03 to 9.98 counts as the whole medium.
  if (start <= slack + kEpsilon && h - clamped <= slack + kEpsilon) {
    return std::unexpected(range_error(path, fmt::format("Nothing to trim: the range covers the whole {}.", label)));
  }
  const double minimum = std::max(slack, 0.1);
  // The tolerance lets 0.2 to 0.3 pass, although that difference is slightly under 0.1 in binary.
  if (minimum > clamped - start + kEpsilon) {
    return std::unexpected(range_error(path, fmt::format("The range is too short (minimum {:.3f} s).", minimum)));
  }
  return std::pair{start, clamped};
}

std::string trim_kept_note(double start, double end) {
  return fmt::format("Kept {}\u2013{} ({:.2f} s)", media_time_text(start), media_time_text(end), end - start);
}

void truncate_args(ArgumentList& args, std::size_t n) {
  if (n < args.size()) args.resize(n);
}

MediaInput media_input_with_edited_pcm(MediaInput input, const std::filesystem::path& folder) {
  input.staged_file = folder / "edited.pcm";
  return input;
}

}  // namespace quorvanta::engines::media
