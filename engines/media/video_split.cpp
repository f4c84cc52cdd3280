// The video split: the source's keyframes (listed by the decode that
// measures the clip), one stream copy through FFmpeg's segment muxer, then
// every part named and re-read once, by its validator, before publishing. Also the time
// lists that split and frame extraction share, and numbered output names.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/output/output_naming.h"
#include "core/output/staging.h"
#include "engines/media/decimal_text.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/media_error.h"
#include "engines/media/video_tools.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

// Cuts a video into parts without re-encoding and supplies the time lists and output names that
// frame extraction also uses. A split resolves its cut times, finds the longest keyframe gap, lets
// FFmpeg write temporary numbered parts and then renames each one to its final name. Each part
// gets a validator, and the validators share one table of durations under a mutex. The call that
// finds the table complete compares the sum with the source, allowing for the keyframe gap.
constexpr Sv kOutsideDuration = "Times must fall inside the video duration";

// Negative values and NaN give 0; values past the range saturate.
std::uint64_t saturating_u64(double value) {
  // The negated test also catches NaN, for which a comparison is false.
  if (!(value > 0)) return 0;
  // As a double this constant is 2^64, so >= stops the first value that the cast could not hold.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The segment muxer expands "%d" in its output name; a '%' of the folder
// itself must reach it as "%%".
std::string escape_percent(const std::string& text) {
  // A folder named "50%" becomes "50%%", which the muxer turns back into one percent sign.
  std::string escaped;
  for (const char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

// The parts' measured durations, filled in by their validators.
struct SplitTotals {
  // Guards durations, which validators may fill in any order. The two fields after it are set
  // before the first validator is created and only read afterwards.
  std::mutex mutex;
  std::vector<std::optional<std::uint64_t>> durations;
  std::uint64_t source_us = 0;
  std::uint64_t tolerance_us = 0;
};

// Re-reads one part as every video output is re-read; the one that fills in
// the last duration also holds the sum to the source's duration.
class SplitPartValidator final : public core::FileValidator {
 public:
  SplitPartValidator(VideoOutputCheck check, std::shared_ptr<SplitTotals> totals, std::size_t index)
      : check_(std::move(check)), totals_(std::move(totals)), index_(index) {}
  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    auto verified = verify(path);
    // The error is rewritten with both paths at hand, the staged part's and the source's.
    if (!verified) return std::unexpected(name_source_for_staged(std::move(verified.error()), path, check_.source));
    return verified;
  }

 private:
  // Measures the part outside the lock, since that is the slow step, then records the duration and
  // tries to add up the table.
  core::Result<void> verify(const std::filesystem::path& path) const {
    const VerifiedVideo video = QV_TRY(verify_video_output(check_, path));
    std::uint64_t total = 0;
    {
      std::lock_guard lock(totals_->mutex);
      totals_->durations[index_] = video.measurement.duration_us;
      for (const auto& duration : totals_->durations) {
        // An empty slot means another part is still unmeasured, so this part passes on its own
        // checks and the sum is left to a later call.
        if (!duration) return {};
        total = saturating_add(total, *duration);
      }
    }
    // Runs after the lock is released, on the local total. A failure here concerns the parts
    // together, though it is reported by the part measured last.
    return check_video_duration(check_.source, totals_->source_us, total, totals_->tolerance_us);
  }

  VideoOutputCheck check_;
  std::shared_ptr<SplitTotals> totals_;
  std::size_t index_;
};

}  // namespace

std::string format_seconds(double seconds) { return shortest_decimal(seconds); }

// An explicit "times" list wins over the other parameters. Otherwise frames use "count", 10 by
// default, and a split uses "segment_seconds" or a single cut in the middle. The limit and range
// checks at the end apply to the list however it was made.
core::Result<std::vector<double>> resolve_video_times(const core::ParamMap& params, VideoTimesMode mode,
                                                      std::uint64_t entry_limit, const std::filesystem::path& path,
                                                      double duration_seconds) {
  const double D = duration_seconds;
  const bool split = mode == VideoTimesMode::Split;
  const std::uint64_t extra = split ? 1 : 0;
  const auto count_error = [&] { return std::unexpected(media_limit_error(path, "video output count exceeds bound")); };
  // A split yields one part more than it has cuts, so a limit of 100 allows 99 cuts. The first
  // comparison keeps the addition from wrapping.
  const auto too_many = [&](std::uint64_t n) { return n > UINT64_MAX - extra || n + extra > entry_limit; };
  std::vector<double> times;
  const core::ParamValue* listed = core::params_lookup(params, "times");
  if (listed != nullptr && listed->as_time_list() != nullptr) {
    times = *listed->as_time_list();
  } else if (!split) {
    std::uint64_t n = 10;
    if (const auto count = param_as_f64(params, "count")) n = saturating_u64(*count);
    // Checked before the loop, so a huge count is refused without filling memory.
    if (too_many(n)) return count_error();
    // Spaced from 0 and stopping short of the end: four frames of a 20 s clip fall at 0, 5, 10 and
    // 15 s.
    for (std::uint64_t i = 0; i < n; ++i) times.push_back(static_cast<double>(i) * D / static_cast<double>(n));
  } else if (const auto segment = param_as_f64(params, "segment_seconds")) {
    // A 25 s clip in 10 s segments gives ceil(2.5) = 3 parts, cut at 10 and 20. An exact 30 s also
    // gives 3, with no cut at the very end. A segment at least as long as the clip gives no cuts,
    // hence one part.
    const std::uint64_t k = saturating_u64(std::ceil(D / *segment));
    if (k > entry_limit) return std::unexpected(media_limit_error(path, "too many video parts"));
    for (std::uint64_t i = 1; i < k; ++i) times.push_back(static_cast<double>(i) * *segment);
  } else {
    times.push_back(0.5 * D);
  }
  // An empty list of frame times would publish an empty folder.
  if (too_many(times.size()) || (!split && times.empty())) return count_error();
  for (const double t : times) {
    // A cut at 0 would leave nothing before it, while a frame at 0 is the first picture. The
    // duration itself is excluded for both.
    const bool inside = std::isfinite(t) && t < D && (split ? t > 0 : t >= 0);
    if (!inside) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, kOutsideDuration));
  }
  return times;
}

// Finds the longest stretch without a keyframe, counting the stretch after the last one. Keyframes
// at 0, 2 and 7 s in 10 s of video give gaps of 2, 5 and 3 s, so the result is 5,000,000 µs.
core::Result<KeyframeSummary> summarize_keyframes(Sv diagnostics, std::uint64_t entry_limit, std::uint64_t decoded_us,
                                                  const std::filesystem::path& path) {
  // Must outlive the loop, because the views below point into it.
  const std::string text = core::utf8_lossy(diagnostics);
  KeyframeSummary summary;
  Sv rest = text;
  while (!rest.empty()) {
    // Either character ends a line. A CRLF pair yields an extra empty line, which is skipped.
    const std::size_t end = rest.find_first_of("\r\n");
    const Sv line = rest.substr(0, end);
    rest.remove_prefix(end == Sv::npos ? rest.size() : end + 1);
    if (line.size() <= 16 || !line.starts_with("[Parsed_showinfo_")) continue;
    const auto value = showinfo_field_value(line, "pts_time:");
    if (!value) continue;
    if (!std::isfinite(*value) || *value < 0) {
      return std::unexpected(video_tool_error(core::ErrorKind::DecodeFailed, path, "Invalid keyframe timestamp"));
    }
    if (++summary.count > entry_limit) return std::unexpected(media_limit_error(path, "keyframe count exceeded bound"));
    const std::uint64_t us = saturating_u64(std::round(*value * 1000000.0));
    // The first keyframe has no predecessor, and a time that steps backwards counts as 0 instead
    // of wrapping.
    const std::uint64_t interval = summary.count == 1 || us < summary.previous_us ? 0 : us - summary.previous_us;
    summary.longest_interval_us = std::max(summary.longest_interval_us, interval);
    summary.previous_us = us;
  }
  if (summary.count == 0) {
    return std::unexpected(video_tool_error(core::ErrorKind::DecodeFailed, path, "Video has no decodable keyframes"));
  }
  const std::uint64_t tail = decoded_us > summary.previous_us ? decoded_us - summary.previous_us : 0;
  summary.longest_interval_us = std::max(summary.longest_interval_us, tail);
  return summary;
}

// Tries candidate 1, 2 and so on until the folder holds no entry of that name. The name is only
// found free, not reserved, so callers claim it with a call that refuses an existing file.
core::Result<std::string> numbered_output_name(const std::filesystem::path& folder, core::CollisionStyle style,
                                               Sv label, std::uint64_t number, Sv extension) {
  // Frames are padded to two digits, as in "frame 07"; from 100 on the number simply grows wider.
  const std::string base = label == "frame" ? fmt::format("{} {:02}", label, number) : fmt::format("{} {}", label, number);
  for (std::uint32_t candidate = 1;; ++candidate) {
    const std::string name = QV_TRY(core::name_output(style, base, extension, std::nullopt, candidate));
    struct stat status {};
    const std::filesystem::path path = folder / name;
    // lstat does not follow links, so even a dangling symlink counts as taken. Only ENOENT means
    // free; another error ends the search.
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return name;
      return std::unexpected(core::error_from_io("name output", path, core::IoError::from_errno(errno), true));
    }
  }
}

core::Result<core::EngineOutput> run_video_split(const VideoClip& clip, const core::PlannedJob& job,
                                                 const MediaInput& input, core::JobContext& context) {
  const std::filesystem::path& path = clip.path;
  const core::EngineLimits& bounds = context.engine_limits;
  const std::uint64_t entry_limit = bounds.max_output_entries;
  const double D = static_cast<double>(clip.duration_us) / 1000000.0;
  const std::vector<double> cuts =
      QV_TRY(resolve_video_times(job.params, VideoTimesMode::Split, entry_limit, path, D));

  // The clip's measuring decode listed the keyframes; it decoded the whole
  // picture to the measured duration.
  const KeyframeSummary keyframes = QV_TRY(summarize_keyframes(clip.keyframe_lines, entry_limit, clip.duration_us, path));

  core::StagedOutputs outputs = QV_TRY(core::stage_output_directory(context));
  const Sv extension = clip.profile->extension;
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, clip.profile->demuxer, std::nullopt, "error"));
  // With stream copy a part can begin only at a keyframe, so cuts move away from the requested
  // times. The question marks make audio and subtitles optional.
  append_args(args, {"-map", "0:V", "-map", "0:a?", "-map", "0:s?", "-c", "copy", "-f", "segment", "-segment_format",
                clip.profile->muxers[0], "-reset_timestamps", "1", "-progress", "pipe:1", "-y"});
  if (!cuts.empty()) {
    std::vector<std::string> texts;
    for (const double cut : cuts) texts.push_back(format_seconds(cut));
    append_args(args, {"-segment_times", fmt::format("{}", fmt::join(texts, ","))});
  } else {
    // Without cuts the segment length is set beyond the end, 9 s for an 8 s clip, so that one part
    // comes out.
    append_args(args, {"-segment_time", format_seconds(D + 1)});
  }
  // Only the folder is escaped; the %d in the file name has to stay live for the muxer's
  // numbering.
  const std::filesystem::path pattern =
      std::filesystem::path(escape_percent(outputs.root().native())) / fmt::format("part-%d.{}", extension);
  args.push_back(core::text_arg(QV_TRY(ffmpeg_path_arg(pattern, false, 0))));
  const MediaPathBound paths[] = {{path, input.limits.input_byte_bound}, {outputs.root(), bounds.max_output_bytes}};
  QV_TRY(run_video_job(input, args, paths, clip.duration_us, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));

  std::uint64_t count = 0;
  std::error_code ec;
  // Counted before the renames start, while the folder holds just what the muxer wrote.
  for (std::filesystem::directory_iterator it(outputs.root(), ec), end; !ec && it != end; it.increment(ec)) ++count;
  if (ec) return std::unexpected(core::error_from_io("list video parts", outputs.root(), core::IoError::from_errno(ec.value()), false));
  // Fewer parts than requested are accepted, because two cuts can fall on the same keyframe. Three
  // cuts allow one to four parts.
  if (count == 0 || count > cuts.size() + 1) {
    return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, path, "Unexpected number of video parts"));
  }
  const auto format = core::canonical_format_id(extension);
  if (!format) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "Unknown source format"));
  // Each part is decoded once, by its validator before publishing; the
  // validator that measures the last part checks that the parts together
  // last as long as the source.
  auto totals = std::make_shared<SplitTotals>();
  // Sized before the validators exist, because each writes to its own index and the sum needs a
  // slot for every part.
  totals->durations.resize(count);
  totals->source_us = clip.duration_us;
  // The larger of the longest keyframe gap and 2% of the duration: a 10 minute clip with 2 s gaps
  // allows 12 s.
  totals->tolerance_us = std::max(keyframes.longest_interval_us, clip.duration_us / 50);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The muxer numbers from 0 and the final names from 1, so part-0 becomes "part 1" before the
    // collision style is applied.
    const std::filesystem::path part = outputs.root() / fmt::format("part-{}.{}", i, extension);
    core::OutputValidator validator = core::CustomValidator{std::make_shared<const SplitPartValidator>(
        VideoOutputCheck{clone_media_input(input), clip.profile, context.cancel, bounds.max_output_bytes, clip.path},
        totals, i)};
    const std::string name = QV_TRY(numbered_output_name(outputs.root(), job.collision_style, "part", i + 1, extension));
    const std::filesystem::path final_path =
        QV_TRY(core::validate_staged_manifest(outputs, name, format->as_str(), std::move(validator)));
    // RENAME_NOREPLACE makes the rename fail if the name has been taken since it was found free,
    // instead of overwriting that file.
    if (platform::syscalls().renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
      return std::unexpected(core::error_from_io("name video part", final_path, core::IoError::from_errno(errno), true));
    }
  }
  context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, "Parts start at the nearest keyframe"});
  return core::StagedFilesOutput{std::move(outputs)};
}

}  // namespace quorvanta::engines::media
