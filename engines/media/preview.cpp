/*
 * Runs FFmpeg under a deadline, hands its standard output to a sink chunk by chunk and returns
 * what it wrote to standard error. Three threads share a run: the caller's reads standard output,
 * a second drains standard error, and a third watches the child, the input path, the cancel flags
 * and the clock. The child sits behind a lock while the watcher lives, and both helper threads are
 * joined before the outcome is judged. On top of this, a one-frame framehash run yields the
 * decoded picture size and sample aspect ratio, which are then held against the decode limits.
 */
#include "engines/media/preview.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/subprocess/child_process.h"
#include "core/subprocess/command_spec.h"
#include "engines/media/ffmpeg_output.h"
#include "engines/media/media_error.h"
#include "engines/media/media_paths.h"
#include "engines/media/opened_input.h"
#include "platform/process/named_thread.h"

namespace quorvanta::engines::media {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReadOperation = "read media preview";
constexpr std::string_view kCancelled = "cancellation requested";
constexpr std::string_view kDeadline = "preview deadline exceeded";
constexpr std::string_view kFramehashHeaderText = "Incomplete or invalid decoded frame checksum header";

core::Error cancelled_error(const std::filesystem::path& path) {
  return media_error(core::ErrorKind::Cancelled, kReadOperation, path, kCancelled);
}

core::IoError io_from_errno(int errnum) { return core::IoError::from_errno(errnum); }

// Reads standard error to its end, keeping the last 4 MiB.
std::string read_preview_errors(int fd) {
  std::string captured;
  char buffer[kPreviewStderrChunk];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error other than EINTR ends the capture like end of file, and the text gathered so
    // far is kept.
    if (n <= 0) break;
    captured.append(buffer, static_cast<std::size_t>(n));
    // Trimming after each append holds the text to the bound plus at most one chunk, however much
    // FFmpeg logs.
    if (captured.size() > kPreviewStderrBound) captured.erase(0, captured.size() - kPreviewStderrBound);
  }
  return captured;
}

// The child behind the preview process lock. `output_closed` is set when
// the reader has finished with standard output: the child is then about to
// exit, so the watcher looks at it again at once and then every 0.5 ms for
// up to 10 ms (a child that keeps running is then watched every 5 ms
// again).
struct PreviewChild {
  // Guards output_closed, and the process for as long as the watcher thread may be using it.
  std::mutex lock;
  std::condition_variable wake;
  bool output_closed = false;
  core::ChildProcess process;
};

constexpr std::chrono::milliseconds kWatchInterval{5};
constexpr std::chrono::microseconds kClosedWatchInterval{500};
constexpr int kClosedWatches = 20;

// Returns the raw wait status, whether the child exited by itself or was killed here for a cancel,
// a stop or the deadline. The caller tells these apart from the flags and the clock. An error
// means that the input check, the wait or the poll failed.
core::Result<int> watch_preview(PreviewChild& child, const MediaInput& input,
                                const std::filesystem::path& path, const core::CancelFlag& cancel,
                                const core::CancelFlag& stop) {
  int closed_watches = 0;
  for (;;) {
    {
      std::unique_lock guard(child.lock);
      // The input is inspected again on each round, so a file that stops passing the check ends
      // the run while it is still decoding.
      if (auto inspected = inspect_media_path(input, path, input.limits.input_byte_bound); !inspected) {
        child.process.kill_tree();
        (void)child.process.wait_exit();
        return std::unexpected(std::move(inspected).error());
      }
      if (core::cancel_requested(cancel) || core::cancel_requested(stop) || Clock::now() >= input.deadline) {
        child.process.kill_tree();
        auto status = child.process.wait_exit();
        if (!status) return std::unexpected(core::error_from_io("wait for media preview", path, std::move(status).error(), false));
        return *status;
      }
      auto exited = child.process.poll_exit();
      if (!exited) return std::unexpected(core::error_from_io("poll media preview", path, std::move(exited).error(), false));
      if (*exited) return *child.process.status();
      if (child.output_closed) {
        // This wait takes no predicate: output_closed is already true, so a predicate would return
        // at once and the loop would spin.
        child.wake.wait_for(guard, closed_watches++ < kClosedWatches ? std::chrono::microseconds(kClosedWatchInterval)
                                                                      : std::chrono::microseconds(kWatchInterval));
      } else {
        // The predicate catches an output_closed that was set before the wait began. The 5 ms
        // timeout brings the loop back to the cancel and deadline checks even when nobody
        // notifies.
        child.wake.wait_for(guard, kWatchInterval, [&child] { return child.output_closed; });
      }
    }
  }
}

// WEXITSTATUS means something only after WIFEXITED, so a child ended by a signal does not count as
// clean.
bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Both helper threads work on this function's locals by reference, so once they run, each return
// has to come after their joins. The sink is called on the calling thread, without the lock held.
core::Result<std::string> read_media_preview(PreviewChild& child, platform::UniqueFd standard_output,
                                             platform::UniqueFd standard_error, const core::CancelFlag& stop,
                                             const MediaInput& input, const std::filesystem::path& path,
                                             const core::CancelFlag& cancel, std::uint64_t stdout_budget,
                                             const PreviewSink& sink, PreviewBudgetEnd budget_end) {
  std::string captured;
  bool reader_failed = false;
  auto errors = platform::spawn_named_thread("quorvanta-preview-errors", [&captured, &reader_failed, &standard_error] {
    // An exception is turned into a flag, which needs no lock because it is read only after the
    // join.
    try {
      captured = read_preview_errors(standard_error.get());
    } catch (...) {
      reader_failed = true;
    }
    standard_error.reset();
  });
  if (!errors) return std::unexpected(core::error_from_io("start preview diagnostic reader", path, std::move(errors).error(), false));

  // Stays empty if the watcher threw, which is reported below as "preview watcher failed".
  std::optional<core::Result<int>> watched;
  auto watcher = platform::spawn_named_thread("quorvanta-preview-deadline", [&] {
    try {
      watched = watch_preview(child, input, path, cancel, stop);
    } catch (...) {
      watched.reset();
    }
  });
  if (!watcher) {
    {
      std::lock_guard guard(child.lock);
      // Killing the child ends its standard error, without which the join below could wait for as
      // long as FFmpeg runs.
      child.process.kill_tree();
    }
    errors->join();
    return std::unexpected(core::error_from_io("start preview deadline watcher", path, std::move(watcher).error(), false));
  }

  core::Result<void> loop;
  bool stopped_at_budget = false;
  std::uint64_t total = 0;
  char buffer[kPreviewReadChunk];
  for (;;) {
    // These two checks run only between reads. A read that blocks is ended by the watcher, which
    // kills the child and so brings end of file.
    if (core::cancel_requested(cancel)) {
      loop = std::unexpected(cancelled_error(path));
      break;
    }
    if (Clock::now() >= input.deadline) {
      loop = std::unexpected(media_limit_error(path, kDeadline));
      break;
    }
    const ssize_t n = ::read(standard_output.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      loop = std::unexpected(core::error_from_io(kReadOperation, path, io_from_errno(errno), false));
      break;
    }
    if (n == 0) break;
    const auto count = static_cast<std::uint64_t>(n);
    // The total never exceeds the budget here, so the subtraction cannot wrap. With a budget of
    // 100, a total of 90 and a chunk of 30, the sink gets the first 10 bytes and the loop stops.
    // Output that fits the budget exactly does not enter this branch and is read on to its end.
    if (count > stdout_budget - total && budget_end == PreviewBudgetEnd::StopAndKeep) {
      const auto room = static_cast<std::size_t>(stdout_budget - total);
      if (room != 0) loop = sink(std::string_view(buffer, room));
      stopped_at_budget = true;
      break;
    }
    // Saturates, because a wrapped sum would look small and pass the budget check. A chunk that
    // crosses the budget here is refused whole: the sink sees none of it.
    total = total > UINT64_MAX - count ? UINT64_MAX : total + count;
    if (total > stdout_budget) {
      loop = std::unexpected(media_limit_error(path, "preview stdout exceeded byte budget"));
      break;
    }
    if (auto taken = sink(std::string_view(buffer, static_cast<std::size_t>(n))); !taken) {
      loop = std::move(taken);
      break;
    }
    // FFmpeg writes every packet into a pipe as it comes (a few hundred
    // bytes of PCM each for a waveform), and every write into an empty pipe
    // wakes this thread. After a short read, wait a moment so that the
    // trickle gathers in the pipe and is read at once.
    if (count < kPreviewTrickleBytes) std::this_thread::sleep_for(kPreviewTrickleWait);
  }
  // A reader that gave up early leaves a child that may be blocked on a full pipe, and this flag
  // has the watcher kill it. After a plain end of file the flag stays clear, so the child can
  // finish with its own exit status.
  if (!loop || stopped_at_budget) core::request_cancel(stop);
  {
    // Set under the lock so that the change cannot fall between the watcher's test of the
    // predicate and its sleep, where the notification would be lost.
    const std::lock_guard guard(child.lock);
    child.output_closed = true;
  }
  child.wake.notify_all();

  // The watcher is joined first, since it is the end of the child that closes standard error and
  // lets the other thread finish.
  watcher->join();
  errors->join();
  if (reader_failed) return std::unexpected(media_limit_error(path, "preview diagnostic reader failed"));
  const core::Result<int> status =
      watched ? std::move(*watched) : core::Result<int>(std::unexpected(media_limit_error(path, "preview watcher failed")));

  // Cancellation and the deadline are judged before the exit status and the read result, because
  // the kill they cause would otherwise be reported as a decode failure. A run whose output was
  // complete still fails if the deadline has passed by now.
  if (core::cancel_requested(cancel)) return std::unexpected(append_stderr_tail(cancelled_error(path), captured));
  if (Clock::now() >= input.deadline) {
    return std::unexpected(append_stderr_tail(media_limit_error(path, kDeadline), captured));
  }
  if (!status) return std::unexpected(append_stderr_tail(status.error(), captured));
  if (!loop) return std::unexpected(append_stderr_tail(std::move(loop).error(), captured));
  // A child stopped at the budget was killed: its exit says nothing.
  if (!stopped_at_budget && !exited_cleanly(*status)) {
    const std::string_view raw(captured);
    // The cut counts bytes and can fall inside a UTF-8 character, hence the lossy conversion.
    const std::string tail = core::utf8_lossy(raw.size() > kStderrTailBytes ? raw.substr(raw.size() - kStderrTailBytes) : raw);
    const bool limit = stderr_mentions_decode_limit(lower_ascii(tail));
    return std::unexpected(media_error_with_message(
        limit ? core::ErrorKind::LimitsExceeded : core::ErrorKind::DecodeFailed, "decode media preview", path,
        fmt::format("{}stderr tail: {}", limit ? "Video is too large for the decode limits; " : "", tail)));
  }
  // At the bound, earlier text may already have been dropped from the front, and an exact fill
  // cannot be told from a trimmed one. Both are refused rather than returned as a complete log.
  if (captured.size() >= kPreviewStderrBound) {
    return std::unexpected(append_stderr_tail(media_limit_error(path, "media header exceeded capture bound"), captured));
  }
  return captured;
}

// An unsigned 32-bit decimal: ASCII digits with one optional leading '+'.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The value is at most UINT32_MAX before this step, so the 64-bit sum cannot overflow and
    // testing it afterwards is enough: 4294967295 passes and 4294967296 does not.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // No wider type is at hand, so the test comes before the step. At 1844674407370955161 a next
    // digit of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Framehash pads its columns with spaces, which parse_u64 would refuse.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The visitor returns false to stop. Lines come without their newline, empty ones included, and a
// final newline adds no extra line: "a\n\nb\n" gives "a", "" and "b".
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The result is a view into the given text, which has to outlive it. A line that equals the prefix
// gives an empty value, not nothing.
std::optional<std::string_view> first_line_value(std::string_view text, std::string_view prefix) {
  std::optional<std::string_view> found;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with(prefix)) return true;
    found = line.substr(prefix.size());
    return false;
  });
  return found;
}

// Looks for a row of stream 0 whose fifth field, the frame size, is not zero. In "0, 0, 0, 1,
// 6220800, ab12" four commas are skipped and 6220800 is read. Rows that are too short or do not
// parse are passed over.
bool framehash_has_frame(std::string_view text) {
  bool found = false;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with("0,")) return true;
    std::string_view rest = line;
    for (int field = 0; field < 4; ++field) {
      const std::size_t comma = rest.find(',');
      if (comma == std::string_view::npos) return true;
      rest.remove_prefix(comma + 1);
    }
    const std::string_view size = trim(rest.substr(0, rest.find(',')));
    const auto value = parse_u64(size);
    if (value && *value != 0) found = true;
    return !found;
  });
  return found;
}

}  // namespace

core::Result<std::string> start_media_preview(const MediaInput& input, const ArgumentList& arguments,
                                              const std::filesystem::path& path, const core::CancelFlag& cancel,
                                              std::uint64_t stdout_budget, const PreviewSink& sink,
                                              PreviewBudgetEnd budget_end) {
  // Checked before the lock is taken and the input opened, so a run that is already cancelled or
  // late starts no child.
  if (core::cancel_requested(cancel)) return std::unexpected(cancelled_error(path));
  if (Clock::now() >= input.deadline) return std::unexpected(media_limit_error(path, kDeadline));
  // Held until the return, and so over the child's whole life.
  const MediaLockGuard invocation = QV_TRY(input.invocation_lock->take(path));
  std::optional<PreparedInput> prepared =
      QV_TRY(prepare_opened_input(input, arguments, path, input.limits.input_byte_bound));

  core::CommandLimits limits;
  limits.capture_limit = kMediaCaptureLimit;
  limits.line_limit = kMediaLineLimit;
  limits.env = {{"LC_ALL", "C"}};
  // The deadline can pass after the check above, while the lock is taken or the input opened. The
  // floor of 1 ns keeps the timeout from becoming zero or negative.
  limits.timeout = std::max(std::chrono::nanoseconds(1),
                            std::chrono::duration_cast<std::chrono::nanoseconds>(input.deadline - Clock::now()));
  auto command = core::validate_command(input.ffmpeg.native(), std::move(limits));
  if (!command) {
    return std::unexpected(media_error_with_message(core::ErrorKind::Io, "start media preview", path,
                                                    core::process_failure_text(command.error())));
  }
  // Without a prepared input, as for a generated graph, the caller's arguments run unchanged and
  // no descriptor is handed over.
  const ArgumentList& run_arguments = prepared ? prepared->arguments : arguments;
  auto spawned = core::spawn_child(*command, run_arguments, std::nullopt,
                                   prepared ? std::move(prepared->standard_input) : platform::UniqueFd());
  if (!spawned) return std::unexpected(core::error_from_io("start media preview", path, std::move(spawned).error(), false));

  // A larger pipe lets FFmpeg write a whole picture row set ahead while the
  // sink works, instead of waiting for every 64 KiB read; best effort.
  if (spawned->stdout_read.valid()) (void)::fcntl(spawned->stdout_read.get(), F_SETPIPE_SZ, kPreviewPipeBytes);
  PreviewChild child;
  child.process = std::move(spawned->process);
  // The child already runs when a pipe turns out to be missing, so it is killed and reaped before
  // the error is returned.
  if (!spawned->stdout_read.valid() || !spawned->stderr_read.valid()) {
    child.process.kill_tree();
    (void)child.process.reap();
    return std::unexpected(media_limit_error(path, spawned->stdout_read.valid() ? "missing preview stderr" : "missing preview stdout"));
  }
  // Belongs to this run alone, so the reader can end the child without touching the caller's
  // cancel flag.
  const core::CancelFlag stop = core::new_cancel_flag();
  auto outcome = read_media_preview(child, std::move(spawned->stdout_read), std::move(spawned->stderr_read), stop,
                                    input, path, cancel, stdout_budget, sink, budget_end);
  // Covers outcomes that leave the child running, such as a diagnostic reader that could not be
  // started. No lock is needed: the watcher has been joined or was never started.
  child.process.kill_tree();
  (void)child.process.reap();
  return outcome;
}

// Requires the format line first, a rawvideo codec, size and aspect lines for stream 0 and at
// least one frame that is not empty, so a header without a decoded frame is refused. "#dimensions
// 0: 1920x1080" with "#sar 0: 4/3" gives 1920, 1080 and about 1.333.
core::Result<DecodedGeometry> parse_framehash_geometry(const std::filesystem::path& path, std::string_view output,
                                                       std::string stderr) {
  const auto invalid = [&] {
    return std::unexpected(append_stderr_tail(
        media_error(core::ErrorKind::DecodeFailed, "inspect decoded video geometry", path, kFramehashHeaderText), stderr));
  };
  if (!core::is_valid_utf8(output)) return invalid();
  const auto dimensions = first_line_value(output, "#dimensions 0: ");
  const auto sar = first_line_value(output, "#sar 0: ");
  if (!dimensions || !sar) return invalid();
  const std::size_t x = dimensions->find('x');
  const std::size_t slash = sar->find('/');
  if (x == std::string_view::npos || slash == std::string_view::npos) return invalid();
  const auto width = parse_u32(dimensions->substr(0, x));
  const auto height = parse_u32(dimensions->substr(x + 1));
  const auto num = parse_u32(sar->substr(0, slash));
  const auto den = parse_u32(sar->substr(slash + 1));
  if (!width || !height || !num || !den) return invalid();
  if (!output.starts_with("#format: frame checksums\n")) return invalid();
  const auto codec = first_line_value(output, "#codec_id 0: ");
  if (!codec || *codec != "rawvideo") return invalid();
  if (!framehash_has_frame(output)) return invalid();
  DecodedGeometry geometry;
  geometry.width = *width;
  geometry.height = *height;
  // FFmpeg writes an unknown aspect ratio as 0/1, which is taken as square pixels; the test also
  // keeps a zero denominator out of the division.
  geometry.sample_aspect_ratio =
      (*num != 0 && *den != 0) ? static_cast<double>(*num) / static_cast<double>(*den) : 1.0;
  // Moved only here, after the last check that could call invalid(), which still reads it.
  geometry.stderr = std::move(stderr);
  return geometry;
}

core::Result<void> check_decoded_dimensions(std::uint64_t allocation_budget, std::uint32_t max_side,
                                            const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height) {
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass as small.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (width == 0 || height == 0 || width > max_side || height > max_side ||
      pixels > media_pixel_limit(allocation_budget, max_side)) {
    return std::unexpected(media_limit_error(path, "Video is too large: decoded dimensions exceed decode limits"));
  }
  return {};
}

// Takes the size from a frame that was really decoded, not from what the container claims.
// Framehash prints a checksum instead of pixels, so the output stays short even for a large
// picture.
core::Result<DecodedGeometry> inspect_decoded_video_geometry(const MediaInput& input, const std::filesystem::path& path,
                                                             std::string_view demuxer, const core::CancelFlag& cancel,
                                                             bool autorotate) {
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, demuxer, std::nullopt, "info"));
  // One frame is decoded: a single decoder thread gives it at once, where
  // frame threads would first decode a frame for each thread.
  args.insert(args.begin(), {core::text_arg("-threads"), core::text_arg("1")});
  // This is an input option and has to stand before "-i", hence the insertion at the front.
  // Without it, a 1920x1080 video marked as turned by 90 degrees is measured as 1080x1920.
  if (!autorotate) args.insert(args.begin(), core::text_arg("-noautorotate"));
  const std::string side = std::to_string(input.limits.max_picture_side);
  // Keeps the size as it is when both sides fit and otherwise makes the width 0/0, which is no
  // usable number. With a limit of 4096, 1920x1080 gives 1*1 and keeps iw, while 5000x1080 gives
  // 0*1.
  const std::string scale = fmt::format("scale=w='if(lte(iw,{0})*lte(ih,{0}),iw,0/0)':h=ih", side);
  // The capital V leaves out attached pictures such as cover art, and the "?" lets the mapping
  // pass when there is no video stream. The "-threads" here comes after the input and so applies
  // to the encoder, unlike the one at the front.
  for (const std::string_view arg :
       {std::string_view("-map"), std::string_view("0:V:0?"), std::string_view("-vf"), std::string_view(scale),
        std::string_view("-an"), std::string_view("-sn"), std::string_view("-dn"), std::string_view("-frames:v"),
        std::string_view("1"), std::string_view("-map_metadata"), std::string_view("-1"),
        std::string_view("-map_metadata:s"), std::string_view("-1"), std::string_view("-map_chapters"),
        std::string_view("-1"), std::string_view("-c:v"), std::string_view("rawvideo"), std::string_view("-threads"),
        std::string_view("1"), std::string_view("-f"), std::string_view("framehash"), std::string_view("pipe:1")}) {
    args.push_back(core::text_arg(arg));
  }
  std::string output;
  std::string stderr = QV_TRY(start_media_preview(input, args, path, cancel, kFramehashBudget,
                                                  [&output](std::string_view chunk) -> core::Result<void> {
                                                    output.append(chunk);
                                                    return {};
                                                  }));
  DecodedGeometry geometry = QV_TRY(parse_framehash_geometry(path, output, std::move(stderr)));
  // The scale expression limits only the sides; the pixel count that follows from the allocation
  // budget is checked here.
  if (auto checked = check_decoded_dimensions(input.limits.allocation_budget, input.limits.max_picture_side, path,
                                              geometry.width, geometry.height);
      !checked) {
    return std::unexpected(append_stderr_tail(std::move(checked).error(), geometry.stderr));
  }
  return geometry;
}

}  // namespace quorvanta::engines::media
