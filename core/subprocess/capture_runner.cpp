/*
 * Runs a child while two reader threads turn its pipes into line events and kept tails. The
 * calling thread loops over the deadline, the child's exit, one event and the cancel flag, and
 * hands lines to the caller's handler itself. A run normally finishes when the exit is known and
 * both readers have dropped their senders. Returning early destroys the receiver, which makes
 * later sends of the readers fail, and then the child handle, which kills and reaps what is still
 * running.
 */
#include "core/subprocess/capture_runner.h"

#include <chrono>
#include <memory>
#include <thread>

#include "core/subprocess/child_process.h"
#include "core/subprocess/named_thread.h"
#include "core/subprocess/pipe_reader.h"

namespace quorvanta::core {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(5);

struct Tails {
  std::shared_ptr<CaptureTail> out;
  std::shared_ptr<CaptureTail> err;
};

ProcessFailure with_tails(ProcessFailure failure, const Tails& tails) {
  failure.stdout = snapshot_capture(*tails.out).bytes;
  failure.stderr = snapshot_capture(*tails.err).bytes;
  return failure;
}

std::expected<void, IoError> start_reader(platform::UniqueFd pipe, int stream,
                                          Sender<PipeEvent> sender,
                                          std::shared_ptr<CaptureTail> tail,
                                          std::uint64_t line_limit) {
  // std::function needs a copyable callable: the descriptor and the sender
  // travel in a shared holder.
  auto parts = std::make_shared<std::pair<platform::UniqueFd, Sender<PipeEvent>>>(
      std::move(pipe), std::move(sender));
  // The thread co-owns the tail, so a detached reader that outlives run_captured still has valid
  // storage. The body moves out of the holder and can therefore run only once.
  auto thread = spawn_named_thread("quorvanta-process-pipe", [parts, stream, tail, line_limit] {
    read_pipe(std::move(parts->first), stream, std::move(parts->second), tail, line_limit);
  });
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

enum class Leave { Finished, Timeout, Cancelled };

}  // namespace

void ignore_lines(int, std::string_view) {}

std::expected<CapturedOutput, ProcessFailure> run_captured(
    const CommandSpec& spec, std::span<const CommandArg> args, const CancelFlag& cancel,
    const std::optional<std::filesystem::path>& cwd, const LineHandler& on_line) {
  const Tails tails{std::make_shared<CaptureTail>(spec.capture_limit),
                    std::make_shared<CaptureTail>(spec.capture_limit)};
  if (auto refused = check_before_spawn(spec, args, cancel, cwd)) {
    return std::unexpected(std::move(*refused));
  }
  const auto start = Clock::now();
  auto spawned = spawn_child(spec, args, cwd, platform::UniqueFd());
  if (!spawned) {
    return std::unexpected(run_failure(spec, ProcessFailureKind::Io, spawned.error().message()));
  }
  ChildProcess& child = spawned->process;

  auto [sender, events] = make_channel<PipeEvent>(kPipeEventCapacity);
  if (auto started = start_reader(std::move(spawned->stdout_read), 0, sender.clone(), tails.out,
                                  spec.line_limit);
      !started) {
    return std::unexpected(
        with_tails(run_failure(spec, ProcessFailureKind::Io, started.error().message()), tails));
  }
  if (auto started = start_reader(std::move(spawned->stderr_read), 1, sender.clone(), tails.err,
                                  spec.line_limit);
      !started) {
    return std::unexpected(
        with_tails(run_failure(spec, ProcessFailureKind::Io, started.error().message()), tails));
  }
  // The readers hold clones; while this original lived, the channel could never report
  // Disconnected and readers_done would stay false.
  sender.reset();

  // The status stays empty when the failure comes before the child's exit was seen.
  const auto fail = [&](ProcessFailureKind kind, std::string detail) {
    ProcessFailure failure = run_failure(spec, kind, std::move(detail));
    failure.status = child.status();
    return std::unexpected(with_tails(std::move(failure), tails));
  };

  // Stays Cancelled when the flag was raised after check_before_spawn, so the loop is skipped and
  // the fresh child is killed below.
  Leave leave = Leave::Cancelled;
  bool readers_done = false;
  if (!cancel_requested(cancel)) {
    for (;;) {
      if (Clock::now() - start >= spec.timeout) {
        // A child that has exited is judged by its exit, even if something it
        // left behind still holds a pipe open.
        leave = child.exit_known() ? Leave::Finished : Leave::Timeout;
        break;
      }
      if (!child.exit_known()) {
        if (auto exited = child.poll_exit(); !exited) {
          return fail(ProcessFailureKind::Io, exited.error().message());
        }
      }
      // recv_for returns at once on a disconnected channel, so a child that closed its outputs but
      // keeps running is polled by sleeping instead of spinning.
      if (readers_done) {
        if (child.exit_known()) {
          leave = Leave::Finished;
          break;
        }
        std::this_thread::sleep_for(kPollInterval);
      } else {
        std::optional<PipeEvent> event;
        switch (events.recv_for(kPollInterval, event)) {
          case RecvStatus::Value:
            if (event->type == PipeEvent::Type::ReadError) {
              return fail(ProcessFailureKind::Io, std::move(event->error));
            }
            for (const std::string& line : event->lines) on_line(event->stream, line);
            break;
          case RecvStatus::Disconnected:
            readers_done = true;
            break;
          case RecvStatus::Timeout:
            break;
        }
      }
      // Checked last, so a run that already broke out as Finished in this pass is not turned into
      // Cancelled.
      if (cancel_requested(cancel)) {
        leave = Leave::Cancelled;
        break;
      }
    }
  }

  if (leave == Leave::Finished) {
    // Has a value on both ways of reaching Finished, as each tests exit_known first. It is a raw
    // wait status: exit code 3 arrives as 768, death by signal 9 without a core dump as 9.
    const int status = *child.status();
    if (status == 0) {
      const CaptureSnapshot out = snapshot_capture(*tails.out);
      const CaptureSnapshot err = snapshot_capture(*tails.err);
      return CapturedOutput{out.bytes, err.bytes, 0, out.truncated, err.truncated};
    }
    return fail(failed_exit_kind(spec.memory_limit.has_value(), snapshot_capture(*tails.err).bytes),
                "non-success exit");
  }

  const ProcessFailureKind kind =
      leave == Leave::Timeout ? ProcessFailureKind::Timeout : ProcessFailureKind::Cancelled;
  // A known exit has already had its group killed by record_exit. reap still has to run then, to
  // release the zombie.
  if (!child.exit_known()) child.kill_tree();
  auto reaped = child.reap();
  if (!reaped) {
    return std::unexpected(with_tails(run_failure(spec, kind, reaped.error().message()), tails));
  }
  ProcessFailure failure = run_failure(spec, kind, "direct child killed and reaped");
  failure.status = *reaped;
  return std::unexpected(with_tails(std::move(failure), tails));
}

}  // namespace quorvanta::core
