/*
 * Runs FFmpeg with a given descriptor as its standard input and collects both output streams while
 * enforcing the stop flag and the deadline. Two reader threads, one per pipe, pass blocks through
 * a bounded channel to the calling thread, which alone updates the tails, splits lines and calls
 * the line action, so that state needs no lock. The calling thread also polls the child between
 * blocks. However supervision ends, finish() runs before the tails are read, because it still adds
 * output left in the pipes.
 */
#include "engines/media/ffmpeg_output.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/subprocess/bounded_channel.h"
#include "core/subprocess/child_process.h"
#include "core/subprocess/named_thread.h"

namespace quorvanta::engines::media {

namespace {

using Clock = std::chrono::steady_clock;
// Longest wait for a block in one pass of the loop, and so roughly how late a stop, the deadline
// or an exit is noticed.
constexpr auto kPeriod = std::chrono::milliseconds(5);
constexpr int kReaderPollMs = 20;
constexpr std::size_t kReadBlock = 16384;
// With blocks of at most 16384 bytes, 64 queued chunks hold at most 1 MiB.
constexpr std::size_t kChunkCapacity = 64;

struct Chunk {
  int stream = 0;
  std::string bytes;
  std::optional<std::string> error;  // a read error's text instead of bytes
};

// Reads one pipe until its end. Once `abandon` is set (the child is dead and
// reaped) it only takes what is already in the pipe, so a descendant that
// escaped the process group and holds the pipe cannot keep it waiting.
void read_ffmpeg_stream_main(platform::UniqueFd pipe, int stream, core::Sender<Chunk> sender,
                             const std::shared_ptr<std::atomic<bool>>& abandon) {
  std::array<char, kReadBlock> buffer;
  for (;;) {
    pollfd ready{pipe.get(), POLLIN, 0};
    // A plain read could block for good on a quiet pipe, so the reader waits in short polls and
    // looks at the flag between them. Once the flag is set the timeout is 0.
    const int polled = ::poll(&ready, 1, abandon->load() ? 0 : kReaderPollMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      if (abandon->load()) return;
      continue;
    }
    // A failed poll is turned into a failed read, so both share the errno handling below. A
    // hang-up also counts as ready; read then returns what remains and finally 0.
    const ssize_t n = polled < 0 ? -1 : ::read(pipe.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      sender.send(Chunk{stream, {}, core::IoError::from_errno(errno).message()});
      return;
    }
    if (n == 0) return;
    if (!sender.send(Chunk{stream, std::string(buffer.data(), static_cast<std::size_t>(n)), {}})) {
      return;
    }
  }
}

// Why supervision stopped, other than a clean exit; an absent Ending stands for status 0.
struct Ending {
  core::ProcessFailureKind kind;
  std::string detail;
};

// Ties the reader threads to the child's life. It keeps references to the child and the line
// action, so both must outlive it.
class Diagnostics {
 public:
  Diagnostics(core::ChildProcess& child, const core::LineHandler& on_line)
      : child_(child), on_line_(on_line) {}

  // Destroying a joinable std::thread terminates the program, so the readers are joined here if
  // finish() has not run yet; after an earlier finish() this does nothing.
  ~Diagnostics() { finish(); }

  // Starts both readers; an error's text when one cannot be started.
  std::optional<std::string> start(platform::UniqueFd out, platform::UniqueFd err) {
    // This sender is local and only clones go to the readers. Once start() has returned, a
    // disconnected channel therefore means that all readers have ended.
    auto [sender, receiver] = core::make_channel<Chunk>(kChunkCapacity);
    receiver_ = std::move(receiver);
    std::array<platform::UniqueFd, 2> pipes = {std::move(out), std::move(err)};
    for (int stream = 0; stream < 2; ++stream) {
      // std::function needs a copyable callable: the descriptor and the
      // sender travel in a shared holder.
      auto parts = std::make_shared<std::pair<platform::UniqueFd, core::Sender<Chunk>>>(
          std::move(pipes[static_cast<std::size_t>(stream)]), sender.clone());
      auto thread = core::spawn_named_thread(
          "quorvanta-media-diagnostics", [parts, stream, abandon = abandon_] {
            read_ffmpeg_stream_main(std::move(parts->first), stream, std::move(parts->second),
                                    abandon);
          });
      // If the second reader cannot be started, the first is already in readers_, where finish()
      // joins it.
      if (!thread) return thread.error().message();
      readers_.push_back(std::move(*thread));
    }
    return std::nullopt;
  }

  // The supervision loop; nothing when the child exited with status 0.
  std::optional<Ending> supervise(MediaDeadline deadline, const core::CancelFlag& stop) {
    for (;;) {
      // Stop and deadline are tested before the child's state, so a cancellation wins even over a
      // child that has just exited successfully.
      if (core::cancel_requested(stop)) {
        return Ending{core::ProcessFailureKind::Cancelled, "cancellation requested"};
      }
      if (Clock::now() >= deadline) {
        return Ending{core::ProcessFailureKind::Timeout, "media deadline exceeded"};
      }
      // A known exit does not end the loop, since output may still be queued; only a disconnected
      // channel together with a known exit does.
      if (!child_.exit_known()) {
        if (auto exited = child_.poll_exit(); !exited) {
          return Ending{core::ProcessFailureKind::Io, exited.error().message()};
        }
      }
      std::optional<Chunk> chunk;
      switch (receiver_.recv_for(kPeriod, chunk)) {
        case core::RecvStatus::Value:
          if (chunk->error) return Ending{core::ProcessFailureKind::Io, *chunk->error};
          take(*chunk);
          break;
        case core::RecvStatus::Timeout:
          break;
        case core::RecvStatus::Disconnected:
          if (child_.exit_known()) {
            if (*child_.status() != 0) {
              return Ending{core::ProcessFailureKind::Exit, "FFmpeg failed"};
            }
            return std::nullopt;
          }
          // Both pipes can close while the child is still running. A disconnected channel answers
          // at once, so without this sleep the loop would spin.
          std::this_thread::sleep_for(kPeriod);
          break;
      }
    }
  }

  // Kills the child when it has not exited, reaps it, lets the readers take
  // what is left in the pipes and joins them. The wait status, when known.
  std::optional<int> finish() {
    if (finished_) return status_;
    finished_ = true;
    // The order matters here: killing first keeps the reap from waiting on a running child, and
    // the flag is set only after the reap, so that readers do not give up on a child that is still
    // writing.
    if (!child_.exit_known()) child_.kill_tree();
    if (auto reaped = child_.reap(); reaped) status_ = *reaped;
    abandon_->store(true);
    if (!readers_.empty()) {
      // Drained before joining, because a reader waiting for room in a full channel would never
      // finish. Read errors are dropped at this stage, as the ending has already been decided.
      for (;;) {
        std::optional<Chunk> chunk;
        const core::RecvStatus got = receiver_.recv_for(kPeriod, chunk);
        if (got == core::RecvStatus::Disconnected) break;
        if (got == core::RecvStatus::Value && !chunk->error) take(*chunk);
      }
    }
    for (std::thread& reader : readers_) reader.join();
    return status_;
  }

  const MediaStreamState& out() const { return out_; }
  const MediaStreamState& err() const { return err_; }

 private:
  void take(const Chunk& chunk) {
    accumulate_ffmpeg_stream(chunk.stream == 0 ? out_ : err_, chunk.bytes, on_line_);
  }

  core::ChildProcess& child_;
  const core::LineHandler& on_line_;
  core::Receiver<Chunk> receiver_;
  std::vector<std::thread> readers_;
  std::shared_ptr<std::atomic<bool>> abandon_ = std::make_shared<std::atomic<bool>>(false);
  MediaStreamState out_{0};
  MediaStreamState err_{1};
  bool finished_ = false;
  std::optional<int> status_;
};

core::ProcessFailure failure_of(const core::CommandSpec& command, core::ProcessFailureKind kind,
                                std::string detail) {
  return core::run_failure(command, kind, std::move(detail));
}

}  // namespace

void accumulate_ffmpeg_stream(MediaStreamState& state, std::string_view chunk,
                              const core::LineHandler& on_line) {
  // The tail gets the raw bytes, line ends included, whatever happens to the line below.
  state.tail.push(chunk);
  for (const char c : chunk) {
    // CR and LF each end a line, so "a\r\n" reports "a" and then an empty line. Text after the
    // last line end stays in state.line and is not reported.
    if (c == '\n' || c == '\r') {
      on_line(state.stream, state.line);
      state.line.clear();
      continue;
    }
    if (state.line.size() >= kMediaLineLimit) state.line.clear();
    state.line.push_back(c);
  }
}

RunOutcome collect_ffmpeg_output(const core::CommandSpec& command,
                                 std::span<const core::CommandArg> arguments,
                                 platform::UniqueFd standard_input, MediaDeadline deadline,
                                 const core::CancelFlag& stop, const core::LineHandler& on_line) {
  // Both tests come before the spawn, so a job already cancelled or out of time starts no process.
  if (core::cancel_requested(stop)) {
    return std::unexpected(
        failure_of(command, core::ProcessFailureKind::Cancelled, "cancellation requested"));
  }
  if (Clock::now() >= deadline) {
    return std::unexpected(
        failure_of(command, core::ProcessFailureKind::Timeout, "media deadline exceeded"));
  }
  auto spawned = core::spawn_child(command, arguments, std::nullopt, std::move(standard_input));
  if (!spawned) {
    return std::unexpected(
        failure_of(command, core::ProcessFailureKind::Io, spawned.error().message()));
  }
  core::ChildProcess& child = spawned->process;
  // No Diagnostics exists yet to clean up, so the child is killed and reaped by hand.
  if (!spawned->stdout_read || !spawned->stderr_read) {
    child.kill_tree();
    (void)child.reap();
    return std::unexpected(failure_of(command, core::ProcessFailureKind::Io,
                                      !spawned->stdout_read ? "missing media stdout"
                                                            : "missing media stderr"));
  }

  // Declared after spawned and so destroyed before it, which keeps the child valid for the
  // destructor's finish().
  Diagnostics diagnostics(child, on_line);
  std::optional<Ending> ending;
  if (auto refused = diagnostics.start(std::move(spawned->stdout_read),
                                       std::move(spawned->stderr_read))) {
    ending = Ending{core::ProcessFailureKind::Io, std::move(*refused)};
  } else {
    ending = diagnostics.supervise(deadline, stop);
  }
  const std::optional<int> status = diagnostics.finish();

  const MediaStreamState& out = diagnostics.out();
  const MediaStreamState& err = diagnostics.err();
  if (!ending) {
    // Supervision saw status 0 but the reap gave none, so the run is not reported as a success.
    if (!status) {
      return std::unexpected(
          failure_of(command, core::ProcessFailureKind::Io, "missing FFmpeg exit status"));
    }
    return core::CapturedOutput{out.tail.contents(), err.tail.contents(), *status,
                                out.tail.truncated(), err.tail.truncated()};
  }
  core::ProcessFailure failure = failure_of(command, ending->kind, std::move(ending->detail));
  // Status and tails travel with the failure too, so that the caller can quote FFmpeg's own
  // messages in its error.
  failure.status = status;
  failure.stdout = out.tail.contents();
  failure.stderr = err.tail.contents();
  return std::unexpected(std::move(failure));
}

}  // namespace quorvanta::engines::media
