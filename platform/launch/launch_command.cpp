/*
 * Starts outside programs with posix_spawn and, depending on the entry point, waits for them,
 * leaves them running, or captures their output. Each starter fills a SpawnSetup first with signal
 * and process-group attributes, then with the file actions it needs, and hands it to spawn, which
 * resolves the program and makes the call. Setup errors travel back as errno values wrapped in
 * core::IoError; how the program itself ended is reported separately, as a raw wait status that
 * exit_status_text turns into words. The detached starters return a pid nobody has waited for, so
 * reaping it falls to their caller.
 */
#include "platform/launch/launch_command.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/files/unique_fd.h"
#include "platform/process/program_search.h"

extern char** environ;

namespace quorvanta::platform {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  // A constructor cannot return an error, so both results are kept: callers must check ok() before
  // using the objects, and the destructor destroys only what was initialised.
  SpawnSetup() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  // A copy would make two destructors release the same underlying spawn objects.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return attr_ok_ && actions_ok_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

// The child starts with no blocked signals and default dispositions, whatever
// the calling thread had (a GUI may ignore SIGPIPE or block signals).
int reset_signals(posix_spawnattr_t* attr, short extra_flags) {
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  // The posix_spawn family returns the error number instead of setting errno, which is why rc is
  // passed along here and by the callers.
  if (int rc = posix_spawnattr_setsigmask(attr, &empty); rc != 0) return rc;
  if (int rc = posix_spawnattr_setsigdefault(attr, &all); rc != 0) return rc;
  // Setting the flags replaces the whole set, so extra_flags has to go in with the signal flags; a
  // second call for the process group alone would switch the signal reset off again.
  return posix_spawnattr_setflags(attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF | extra_flags));
}

// The child leads a process group of its own: the user's terminal signals to
// ours never reach it, and one group kill reaches its descendants.
int own_process_group(posix_spawnattr_t* attr) {
  if (int rc = reset_signals(attr, POSIX_SPAWN_SETPGROUP); rc != 0) return rc;
  // Group 0 means "use the child's own pid as group id", which is what lets run_launch_piped
  // address the whole group as -pid.
  return posix_spawnattr_setpgroup(attr, 0);
}

// The last step of every starter: setup must already hold all its attributes and file actions. The
// argv entries point into the strings of command, which therefore has to stay alive and unchanged
// until posix_spawn returns; the casts only satisfy its signature, as it does not write to them.
std::expected<pid_t, core::IoError> spawn(const LaunchCommand& command, SpawnSetup& setup) {
  const auto program = resolve_launch_program(command.program);
  if (!program) return std::unexpected(program.error());
  std::vector<char*> argv;
  // Two more slots than arguments: the program name in front and the terminating null. Two
  // arguments give four entries.
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The resolved path is executed while argv[0] keeps the name as the caller wrote it. Plain
  // posix_spawn does no PATH search of its own, so the choice made by resolve_launch_program is
  // final.
  const int rc = posix_spawn(&pid, program->c_str(), setup.actions(), setup.attr(), argv.data(),
                             environ);
  if (rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  return pid;
}

}  // namespace

std::expected<std::filesystem::path, core::IoError> resolve_launch_program(
    const std::string& program) {
  if (program.empty()) return std::unexpected(core::IoError::from_errno(ENOENT));
  // Existence is not checked here; a missing file shows up later as the error of posix_spawn.
  if (program.front() == '/') return std::filesystem::path(program);
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    // This must happen in the parent before spawning: spawn_detached_in_folder changes the child's
    // directory before the program is executed, so "./tool" would otherwise be looked up in the
    // target folder.
    std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (ec) return std::unexpected(core::IoError::from_errno(ec.value()));
    return absolute;
  }
  if (auto found = find_program_on_path(program)) return std::move(*found);
  return std::unexpected(core::IoError::from_errno(ENOENT));
}

std::expected<int, core::IoError> run_launch_command(const LaunchCommand& command) {
  SpawnSetup setup;
  if (!setup.ok()) return std::unexpected(core::IoError::from_errno(ENOMEM));
  if (int rc = reset_signals(setup.attr(), 0); rc != 0) {
    return std::unexpected(core::IoError::from_errno(rc));
  }
  const auto pid = spawn(command, setup);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  // A signal handled by this process can interrupt the wait; giving up on EINTR would leave the
  // child unreaped and its status lost.
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(core::IoError::from_errno(errno));
  }
  return status;
}

std::expected<pid_t, core::IoError> spawn_detached_in_folder(const LaunchCommand& command,
                                                             const std::filesystem::path& folder) {
  SpawnSetup setup;
  if (!setup.ok()) return std::unexpected(core::IoError::from_errno(ENOMEM));
  if (int rc = own_process_group(setup.attr()); rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  for (int fd = 0; fd <= 2; ++fd) {
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    if (int rc = posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", flags, 0);
        rc != 0) {
      return std::unexpected(core::IoError::from_errno(rc));
    }
  }
  // The directory changes in the child only. Calling chdir here would move the whole process,
  // including its other threads. A folder that cannot be entered makes the spawn fail.
  if (int rc = posix_spawn_file_actions_addchdir_np(setup.actions(), folder.c_str()); rc != 0) {
    return std::unexpected(core::IoError::from_errno(rc));
  }
  return spawn(command, setup);
}

namespace {

// A socket pair stands in for the standard-input pipe: writing to a program
// that has already exited then fails with EPIPE (MSG_NOSIGNAL) instead of
// raising SIGPIPE in this process.
struct InputChannel {
  UniqueFd ours;
  UniqueFd theirs;
};

std::expected<InputChannel, core::IoError> input_channel() {
  int fds[2];
  // Both ends are close-on-exec, so the child keeps only the duplicate placed on descriptor 0. If
  // it also inherited our end, it would hold its own input open and never see end of file.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return std::unexpected(core::IoError::from_errno(errno));
  }
  ::shutdown(fds[0], SHUT_RD);
  ::shutdown(fds[1], SHUT_WR);
  return InputChannel{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Writes everything it can within `timeout`; a reader that went away, or one
// that stops reading, ends the writing quietly.
void send_input(int fd, std::string_view input, std::chrono::milliseconds timeout) {
  // Splits the timeout into the two fields of timeval: 2500 ms becomes 2 s and 500000 us.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval limit{static_cast<time_t>(seconds.count()),
                static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds).count())};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  while (!input.empty()) {
    // send may take only part of the data, so the loop drops what was accepted and offers the
    // rest.
    const ssize_t n = ::send(fd, input.data(), input.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A vanished reader (EPIPE) and an expired send timeout both end here. The caller is not told
    // that the input was cut short.
    if (n <= 0) return;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::expected<pid_t, core::IoError> spawn_detached_with_input(const LaunchCommand& command,
                                                              std::string_view input) {
  auto channel = input_channel();
  if (!channel) return std::unexpected(channel.error());
  SpawnSetup setup;
  if (!setup.ok()) return std::unexpected(core::IoError::from_errno(ENOMEM));
  if (int rc = own_process_group(setup.attr()); rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  int rc = posix_spawn_file_actions_adddup2(setup.actions(), channel->theirs.get(), 0);
  // The loop condition stops at the first failing action, so rc still holds that error when it is
  // tested below.
  for (int fd = 1; fd <= 2 && rc == 0; ++fd) {
    rc = posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", O_WRONLY, 0);
  }
  if (rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  const auto pid = spawn(command, setup);
  if (!pid) return std::unexpected(pid.error());
  // Our copy of the child's end has to go before sending. While it stayed open the socket would
  // still have a reader, and a program that exited early would cause a stall until the timeout
  // instead of EPIPE.
  channel->theirs.reset();
  send_input(channel->ours.get(), input, std::chrono::seconds(5));
  return *pid;
}

std::expected<PipedOutput, core::IoError> run_launch_piped(const LaunchCommand& command, std::string_view input,
                                                           std::size_t output_limit,
                                                           std::chrono::milliseconds timeout) {
  constexpr std::size_t kErrorTail = 4096;
  auto channel = input_channel();
  if (!channel) return std::unexpected(channel.error());
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(core::IoError::from_errno(errno));
  // Each descriptor gets its owner at once, so a failure of the second pipe2 or of any later step
  // does not leak the first pair.
  UniqueFd out_read(out[0]);
  UniqueFd out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(core::IoError::from_errno(errno));
  UniqueFd err_read(err[0]);
  UniqueFd err_write(err[1]);

  SpawnSetup setup;
  if (!setup.ok()) return std::unexpected(core::IoError::from_errno(ENOMEM));
  if (int rc = own_process_group(setup.attr()); rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  int rc = posix_spawn_file_actions_adddup2(setup.actions(), channel->theirs.get(), 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(setup.actions(), out_write.get(), 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(setup.actions(), err_write.get(), 2);
  if (rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  const auto pid = spawn(command, setup);
  if (!pid) return std::unexpected(pid.error());
  // The parent gives up its copies of the child's ends. If it kept the write ends of the two
  // pipes, the reads below would never reach end of file, because this process would itself count
  // as a writer.
  channel->theirs.reset();
  out_write.reset();
  err_write.reset();
  send_input(channel->ours.get(), input, timeout);
  // Closing our end is what gives the program end of file on its input; a filter that reads to the
  // end would otherwise never finish.
  channel->ours.reset();

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  PipedOutput result;
  std::optional<core::IoError> failure;
  bool out_open = true;
  bool err_open = true;
  int status = 0;
  bool reaped = false;
  // Output is read until the program has exited and its own ends are closed;
  // a descendant that keeps one open (a program serving in the background)
  // does not hold the run once the program itself is gone.
  while (!failure) {
    if (!reaped) {
      // Checks without blocking, so the pipes keep being drained. Once the pid is collected the
      // system may reuse it, so reaped guards every later wait and kill.
      const pid_t done = ::waitpid(*pid, &status, WNOHANG);
      if (done == *pid) reaped = true;
    }
    if ((!out_open && !err_open) || (reaped && !out_open)) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      failure = core::IoError(core::IoErrorKind::TimedOut, "timed out");
      break;
    }
    // poll ignores an entry whose descriptor is -1 and leaves its revents at 0, so a closed stream
    // keeps its slot and fds[0] is always standard output.
    pollfd fds[2] = {{out_open ? out_read.get() : -1, POLLIN, 0}, {err_open ? err_read.get() : -1, POLLIN, 0}};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // While the program runs, the wait is at most 20 ms so that its exit is noticed soon, or less
    // near the deadline (7 ms left waits 7 ms). After the exit, 50 ms without any data counts as
    // the end of the output.
    const int ready = ::poll(fds, 2, reaped ? 50 : static_cast<int>(std::min<long long>(wait, 20)));
    if (ready < 0 && errno != EINTR) {
      failure = core::IoError::from_errno(errno);
      break;
    }
    char buffer[65536];
    // POLLHUP matters: when the last writer closes an empty pipe, poll may report only that, and
    // the read returning 0 is what marks the stream as closed.
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::read(out_read.get(), buffer, sizeof buffer);
      if (n <= 0) {
        if (n == 0 || errno != EINTR) out_open = false;
      } else if (result.output.size() + static_cast<std::size_t>(n) > output_limit) {
        // Tested before appending, so the stored output never exceeds the limit. With a limit of
        // 10 and 8 bytes held, reading 2 more fits and reading 3 fails the run.
        failure = core::IoError(core::IoErrorKind::FileTooLarge, "output limit exceeded");
      } else {
        result.output.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::read(err_read.get(), buffer, sizeof buffer);
      if (n <= 0) {
        if (n == 0 || errno != EINTR) err_open = false;
      } else {
        result.error_tail.append(buffer, static_cast<std::size_t>(n));
        // Keeps the newest bytes: 4000 held plus 1000 read make 5000, so the first 904 are
        // dropped.
        if (result.error_tail.size() > kErrorTail) result.error_tail.erase(0, result.error_tail.size() - kErrorTail);
      }
    }
    if (reaped && ready == 0) break;  // exited, and nothing more arrives
  }
  if (!reaped) {
    // The negative pid addresses the group created by own_process_group, so descendants still in
    // it die too. SIGKILL cannot be caught, and the wait below then collects the program.
    if (failure) ::kill(-*pid, SIGKILL);
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (failure) return std::unexpected(*failure);
  result.wait_status = status;
  return result;
}

// Decodes the status with the wait macros; the number is not an exit code itself. On Linux 768
// reads as "exit status: 3" and 139 as "signal: 11 (SIGSEGV) (core dumped)".
std::string exit_status_text(int raw_wait_status) {
  if (WIFEXITED(raw_wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(raw_wait_status));
  if (WIFSIGNALED(raw_wait_status)) {
    const int sig = WTERMSIG(raw_wait_status);
    // The abbreviation comes without its "SIG" prefix and is null for a number that has no name,
    // in which case only the number is shown.
    const char* abbrev = sigabbrev_np(sig);
    std::string text = abbrev != nullptr ? fmt::format("signal: {} (SIG{})", sig, abbrev)
                                         : fmt::format("signal: {}", sig);
    if (WCOREDUMP(raw_wait_status)) text += " (core dumped)";
    return text;
  }
  if (WIFSTOPPED(raw_wait_status)) {
    return fmt::format("stopped (not terminated) by signal: {}", WSTOPSIG(raw_wait_status));
  }
  return fmt::format("unrecognised wait status: {} {:#x}", raw_wait_status, raw_wait_status);
}

}  // namespace quorvanta::platform
