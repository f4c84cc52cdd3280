/*
 * Carries one FFmpeg run from the path checks to a result or a classified error. The arguments may
 * be replaced on the way, by the prepared input's or the staged inputs' list, and the time spent
 * on that and on waiting for the lock counts against the same job deadline. The run has a stop
 * flag of its own beside the caller's cancel flag. Once it ends, the possible causes of failure
 * are tested in a fixed order, so that the underlying cause is reported and not just its effect on
 * the child.
 */
#include "engines/media/ffmpeg_media.h"

#include <chrono>

#include "core/subprocess/child_process.h"
#include "engines/media/input_staging.h"
#include "engines/media/limits_watcher.h"
#include "engines/media/media_error.h"
#include "engines/media/opened_input.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::string_view kDeadlineExceeded = "media job deadline exceeded";

// Both a finished run and a failed one carry a standard error tail. The view points into the
// outcome, so it must not be used once the outcome has been moved from.
std::string_view run_stderr(const RunOutcome& outcome) {
  return outcome ? std::string_view(outcome->stderr) : std::string_view(outcome.error().stderr);
}

core::Result<void> inspect_all(const MediaInput& input, std::span<const MediaPathBound> paths) {
  for (const MediaPathBound& entry : paths) QV_TRY(inspect_media_path(input, entry.path, entry.bound));
  return {};
}

}  // namespace

core::Result<core::CapturedOutput> run_ffmpeg_media(const MediaInput& input,
                                                    const ArgumentList& arguments,
                                                    std::span<const MediaPathBound> paths,
                                                    const core::CancelFlag& cancel,
                                                    const core::LineHandler& on_line) {
  const std::filesystem::path error_path = paths.empty() ? input.ffmpeg : paths.front().path;
  QV_TRY(inspect_all(input, paths));
  // Held until return, so preparation, run and final inspection all happen within one turn of the
  // lock.
  const MediaLockGuard invocation = QV_TRY(input.invocation_lock->take(error_path));

  const std::filesystem::path first_path = paths.empty() ? std::filesystem::path() : paths.front().path;
  const std::uint64_t first_bound = paths.empty() ? 0 : paths.front().bound;
  std::optional<PreparedInput> prepared =
      QV_TRY(prepare_opened_input(input, arguments, first_path, first_bound));
  const std::optional<StagedInputs> staged = QV_TRY(stage_media_inputs(input, arguments, paths, cancel));
  // Refers into prepared or staged, which therefore have to stay alive until the run is over. A
  // prepared input takes precedence over staged ones.
  const ArgumentList& run_arguments =
      prepared ? prepared->arguments : staged ? staged->arguments : arguments;

  // Measured only now: with 60 seconds until the deadline on entry and 12 used by the lock and
  // staging, FFmpeg gets 48. Nothing left is an error here, so no zero or negative timeout reaches
  // the command.
  const auto left = input.deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::nanoseconds::zero()) {
    return std::unexpected(media_limit_error(error_path, kDeadlineExceeded));
  }
  core::CommandLimits limits;
  limits.capture_limit = kMediaCaptureLimit;
  limits.line_limit = kMediaLineLimit;
  limits.env = {{"LC_ALL", "C"}};
  limits.timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
  auto command = core::validate_command(input.ffmpeg.native(), std::move(limits));
  if (!command) {
    return std::unexpected(classify_ffmpeg_failure(std::move(command).error(), error_path,
                                                   "prepare FFmpeg", core::ErrorKind::Io));
  }

  // A separate flag lets the run be stopped without setting the caller's, which is read again
  // below to tell a real cancellation from a passed deadline. A cancellation that has already
  // arrived is copied over.
  const core::CancelFlag run_stop = core::new_cancel_flag();
  if (core::cancel_requested(cancel)) core::request_cancel(run_stop);
  // May be called once only, since the prepared descriptor is moved out. That branch gets the
  // absolute deadline; the other relies on the timeout in the command's limits.
  const auto run = [&]() -> RunOutcome {
    if (prepared) {
      return collect_ffmpeg_output(*command, run_arguments, std::move(prepared->standard_input),
                                   input.deadline, run_stop, on_line);
    }
    return core::run_captured(*command, run_arguments, run_stop, std::nullopt, on_line);
  };
  WatchedRun watched = QV_TRY(run_with_limits_watcher(input, paths, cancel, run_stop, run));

  const std::string_view stderr = run_stderr(watched.outcome);
  // Tested first, so a run that ends past the deadline is a limit error even if FFmpeg succeeded,
  // unless the caller cancelled.
  if (!core::cancel_requested(cancel) && std::chrono::steady_clock::now() >= input.deadline) {
    return std::unexpected(
        append_stderr_tail(media_limit_error(error_path, kDeadlineExceeded), stderr));
  }
  // Comes before the outcome: a child stopped through run_stop only shows as cancelled there,
  // while the watcher's error gives the reason.
  if (!watched.watcher) {
    return std::unexpected(append_stderr_tail(std::move(watched.watcher).error(), stderr));
  }
  if (watched.outcome) {
    // Success also requires the paths to pass once more, as an output can still grow between the
    // watcher's last look and the exit.
    if (auto inspected = inspect_all(input, paths); !inspected) {
      return std::unexpected(append_stderr_tail(std::move(inspected).error(), stderr));
    }
    return std::move(*watched.outcome);
  }
  return std::unexpected(classify_ffmpeg_failure(std::move(watched.outcome).error(), error_path,
                                                 "run FFmpeg media", core::ErrorKind::EncodeFailed));
}

core::Result<core::CapturedOutput> run_ffmpeg_media(const MediaInput& input,
                                                    const ArgumentList& arguments,
                                                    std::span<const MediaPathBound> paths,
                                                    const core::CancelFlag& cancel) {
  return run_ffmpeg_media(input, arguments, paths, cancel, core::ignore_lines);
}

}  // namespace quorvanta::engines::media
