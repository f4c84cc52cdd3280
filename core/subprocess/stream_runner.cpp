/*
 * Runs a child while the caller's consumer reads its standard output as a stream. One thread pumps
 * standard output into a small channel, one reads standard error into the kept tail, and a monitor
 * thread decides the result; the consumer itself runs on the calling thread. The consumer reports
 * through the outcome channel whether it read to the end, and the monitor answers through the stop
 * flag, which makes further stream reads fail. The calling thread then joins the monitor and reaps
 * the child.
 */
#include "core/subprocess/stream_runner.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/subprocess/child_process.h"
#include "core/subprocess/named_thread.h"
#include "core/subprocess/pipe_reader.h"

namespace quorvanta::core {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr char kKilled[] = "direct child killed and reaped";
constexpr char kNonSuccessExit[] = "non-success exit";

// Body of "quorvanta-stream-stdout": chunks of the pipe into the channel
// until the end of file, a read error, or the consumer's stream is gone.
void pump_stdout(platform::UniqueFd pipe, Sender<StreamChunk> sender) {
  for (;;) {
    // Each round needs a new buffer, since the last one was moved into the channel.
    std::string buffer(kStreamChunkBytes, '\0');
    const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      sender.send(StreamChunk{{}, IoError::from_errno(errno)});
      return;
    }
    if (n == 0) {
      // The explicit empty chunk tells a real end of file from a pump that just went away.
      sender.send(StreamChunk{});
      return;
    }
    buffer.resize(static_cast<std::size_t>(n));
    if (!sender.send(StreamChunk{std::move(buffer), std::nullopt})) return;
  }
}

// Holds references into the frame of run_streaming_with, which joins the monitor before it returns
// its result.
struct MonitorInput {
  const CommandSpec& spec;
  const CancelFlag& cancel;
  Clock::time_point start;
  ChildProcess& child;  // watched here, reaped by the calling thread
  Receiver<bool>& outcome;
  Receiver<PipeEvent>& events;
  std::atomic<bool>& stop;
  const CaptureTail& stderr_tail;
};

// Body of "quorvanta-stream-monitor": decides the run once. Nothing on
// success, else the failure.
std::optional<ProcessFailure> monitor_run(MonitorInput in) {
  ProcessFailureKind kind = ProcessFailureKind::Cancelled;
  std::string detail = kKilled;
  bool success = false;
  bool consumer_done = false;
  bool stderr_done = false;
  const auto timed_out = [&] { return Clock::now() - in.start >= in.spec.timeout; };

  // If cancellation was already requested, the loop is skipped and the initial Cancelled kind
  // stands.
  if (!cancel_requested(in.cancel)) {
    for (;;) {
      // Checked first in each round, but an exit already seen outranks the clock: a nonzero status
      // is reported as Exit, and a zero status with a finished consumer is a success.
      if (timed_out()) {
        if (in.child.exit_known() && *in.child.status() != 0) {
          kind = ProcessFailureKind::Exit;
          detail = kNonSuccessExit;
        } else if (in.child.exit_known() && consumer_done) {
          // Judged by the child's own exit, even if something it left behind
          // still holds standard error open.
          success = true;
        } else {
          kind = ProcessFailureKind::Timeout;
        }
        break;
      }
      std::optional<bool> outcome;
      const RecvStatus got = in.outcome.try_recv(outcome);
      // Once the consumer is done its sender is reset, so a disconnect is then normal; before
      // that, it means the consumer ended without reporting success.
      if (!consumer_done &&
          ((got == RecvStatus::Value && !*outcome) || got == RecvStatus::Disconnected)) {
        kind = ProcessFailureKind::Exit;
        detail = "stdout consumer returned early";
        break;
      }
      if (got == RecvStatus::Value && *outcome) consumer_done = true;

      std::optional<PipeEvent> event;
      // Lines are taken and dropped to keep room in the channel; the failure text comes from the
      // tail instead.
      const RecvStatus line = in.events.try_recv(event);
      if (line == RecvStatus::Value && event->type == PipeEvent::Type::ReadError) {
        kind = ProcessFailureKind::Io;
        detail = std::move(event->error);
        break;
      }
      if (line == RecvStatus::Disconnected) stderr_done = true;

      if (!in.child.exit_known()) {
        if (auto exited = in.child.poll_exit(); !exited) {
          kind = ProcessFailureKind::Io;
          detail = exited.error().message();
          break;
        }
      }
      // Waiting for standard error to end as well lets the tail fill before a failure is judged by
      // it. A nonzero exit does not wait for the consumer, while a zero exit keeps polling until
      // the consumer is done.
      if (in.child.exit_known() && stderr_done) {
        if (*in.child.status() != 0) {
          kind = ProcessFailureKind::Exit;
          detail = kNonSuccessExit;
          break;
        }
        if (consumer_done) {
          success = true;
          break;
        }
      }
      std::this_thread::sleep_for(kPollInterval);
      if (cancel_requested(in.cancel)) {
        kind = ProcessFailureKind::Cancelled;
        detail = kKilled;
        break;
      }
    }
  }

  if (!success && !in.child.exit_known()) {
    in.child.kill_tree();
    (void)in.child.wait_exit();
  }
  // A consumer waiting in StdoutStream::read sees this within about 5 ms and gets an error, which
  // lets the calling thread move on to the join.
  in.stop.store(true);
  // Gives the standard error reader time to deliver what is left before the snapshot below. It
  // ends at the first 5 ms without an event, at a disconnect, or at the deadline, so after a
  // timeout it does not run at all.
  while (!timed_out()) {
    std::optional<PipeEvent> event;
    if (in.events.recv_for(kPollInterval, event) != RecvStatus::Value) break;
  }
  if (success) return std::nullopt;
  std::string stderr_tail = snapshot_capture(in.stderr_tail).bytes;
  // A consumer that returned early also has kind Exit, but its detail differs, so it is never
  // turned into MemoryLimit.
  if (kind == ProcessFailureKind::Exit && detail == kNonSuccessExit) {
    kind = failed_exit_kind(in.spec.memory_limit.has_value(), stderr_tail);
  }
  ProcessFailure failure = run_failure(in.spec, kind, std::move(detail));
  failure.stderr = std::move(stderr_tail);
  failure.status = in.child.status();
  return failure;
}

StreamFailure process_only(ProcessFailure failure) {
  return StreamFailure{std::move(failure), std::nullopt};
}

}  // namespace

std::expected<void, StreamFailure> run_streaming_with(
    const CommandSpec& spec, std::span<const CommandArg> args, const CancelFlag& cancel,
    platform::UniqueFd input, const std::optional<std::filesystem::path>& cwd,
    const StreamConsumer& consumer) {
  auto stderr_tail = std::make_shared<CaptureTail>(spec.capture_limit);
  if (auto refused = check_before_spawn(spec, args, cancel, cwd)) {
    return std::unexpected(process_only(std::move(*refused)));
  }
  // Taken before the spawn, so the time spent starting the child counts against the timeout.
  const auto start = Clock::now();
  auto spawned = spawn_child(spec, args, cwd, std::move(input));
  if (!spawned) {
    return std::unexpected(
        process_only(run_failure(spec, ProcessFailureKind::Io, spawned.error().message())));
  }
  ChildProcess& child = spawned->process;
  const auto thread_failed = [&](const IoError& error) {
    ProcessFailure failure = run_failure(spec, ProcessFailureKind::Io, error.message());
    failure.stderr = snapshot_capture(*stderr_tail).bytes;
    return std::unexpected(process_only(std::move(failure)));
  };

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [chunk_sender, chunk_receiver] = make_channel<StreamChunk>(kStreamChunkCapacity);
  {
    auto parts = std::make_shared<std::pair<platform::UniqueFd, Sender<StreamChunk>>>(
        std::move(spawned->stdout_read), std::move(chunk_sender));
    // The pipe and sender move on into the parameters of pump_stdout, so they are released as soon
    // as it returns.
    auto thread = spawn_named_thread("quorvanta-stream-stdout", [parts] {
      pump_stdout(std::move(parts->first), std::move(parts->second));
    });
    if (!thread) return thread_failed(thread.error());
    thread->detach();
  }
  auto [event_sender, events] = make_channel<PipeEvent>(kPipeEventCapacity);
  {
    auto parts = std::make_shared<std::pair<platform::UniqueFd, Sender<PipeEvent>>>(
        std::move(spawned->stderr_read), std::move(event_sender));
    const std::uint64_t line_limit = spec.line_limit;
    auto thread = spawn_named_thread("quorvanta-stream-stderr", [parts, stderr_tail, line_limit] {
      read_pipe(std::move(parts->first), 1, std::move(parts->second), stderr_tail, line_limit);
    });
    if (!thread) return thread_failed(thread.error());
    // Detached rather than joined, because a process the child left behind can hold standard error
    // open after the run. The thread therefore owns or shares everything it uses.
    thread->detach();
  }

  auto [outcome_sender, outcome] = make_channel<bool>(SIZE_MAX);
  std::optional<ProcessFailure> decided;
  bool monitor_broke = false;
  auto monitor = spawn_named_thread("quorvanta-stream-monitor", [&] {
    try {
      decided = monitor_run(
          MonitorInput{spec, cancel, start, child, outcome, events, *stop, *stderr_tail});
    } catch (...) {
      // An exception leaving a thread's body would end the whole process. Setting the flag also
      // releases a consumer that is still waiting for output.
      monitor_broke = true;
      stop->store(true);
    }
  });
  if (!monitor) return thread_failed(monitor.error());

  std::optional<Error> consumer_error;
  {
    // The stream lives in this block so that its receiver is gone before the join; a pump still
    // sending then fails and stops instead of waiting for room.
    StdoutStream stream(std::move(chunk_receiver), stop);
    consumer_error = consumer(stream);
    bool read_to_end = false;
    if (!consumer_error) {
      if (stream.at_eof()) {
        read_to_end = true;
      } else {
        // A consumer may take exactly the bytes it needs and never see the end. If the child wrote
        // 100 bytes and 100 were read, this read returns 0 and the run can succeed; with 101
        // written it returns 1 and counts as an early return.
        char probe = 0;
        auto more = stream.read(std::span<char>(&probe, 1));
        read_to_end = more.has_value() && *more == 0;
      }
    }
    outcome_sender.send(read_to_end);
    outcome_sender.reset();
  }
  monitor->join();
  // Needed when monitor_run threw while the child was still running.
  if (!child.exit_known()) child.kill_tree();
  (void)child.reap();

  if (monitor_broke) {
    ProcessFailure failure = run_failure(spec, ProcessFailureKind::Io, "process monitor failed");
    failure.stderr = snapshot_capture(*stderr_tail).bytes;
    return std::unexpected(StreamFailure{std::move(failure), std::move(consumer_error)});
  }
  if (decided) {
    return std::unexpected(StreamFailure{std::move(*decided), std::move(consumer_error)});
  }
  // No consumer error can be lost here: an error sends false, and monitor_run succeeds only after
  // it has received true.
  return {};
}

}  // namespace quorvanta::core
