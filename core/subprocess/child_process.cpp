#include "core/subprocess/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/subprocess/network_isolation.h"
#include "core/subprocess/sanitizer_cap.h"
#include "platform/files/parent_death_guard.h"

namespace quorvanta::core {

namespace {

// The raw wait status (as waitpid reports it) of an exit seen through waitid.
int raw_status_of(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return (info.si_status & 0xff) << 8;
    case CLD_DUMPED:
      return (info.si_status & 0x7f) | 0x80;
    default:
      return info.si_status & 0x7f;  // CLD_KILLED
  }
}

// Moves a descriptor that will be handed to the child above the three
// standard ones, so that placing the child's 0, 1 and 2 can never overwrite
// it. Every descriptor stays close-on-exec.
std::expected<platform::UniqueFd, IoError> above_stdio(platform::UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return std::unexpected(IoError::from_errno(errno));
  return platform::UniqueFd(moved);
}

struct Pipe {
  platform::UniqueFd read;
  platform::UniqueFd write;
};

std::expected<Pipe, IoError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
  Pipe pipe{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
  auto write_end = above_stdio(std::move(pipe.write));
  if (!write_end) return std::unexpected(write_end.error());
  pipe.write = std::move(*write_end);
  auto read_end = above_stdio(std::move(pipe.read));
  if (!read_end) return std::unexpected(read_end.error());
  pipe.read = std::move(*read_end);
  return pipe;
}

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are made.
struct ExecPlan {
  std::string program;
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::optional<std::string> cwd;
  std::optional<rlim_t> memory_limit;  // RLIMIT_AS of the child, in bytes
  IsolationPlan isolation;
};

ExecPlan make_exec_plan(const CommandSpec& spec, std::span<const CommandArg> args,
                        const std::optional<std::filesystem::path>& cwd) {
  ExecPlan plan;
  plan.program = spec.program.native();
  plan.strings.reserve(1 + args.size() + spec.env.size());
  plan.strings.push_back(plan.program);
  for (const CommandArg& arg : args) plan.strings.push_back(arg.value);
  const std::size_t argc = plan.strings.size();
  CommandEnv sanitizer_env;
  bool capped_by_sanitizer = false;
  if (spec.memory_limit && sanitizer_build()) {
    sanitizer_env = spec.env;
    capped_by_sanitizer = sanitizer_memory_cap(sanitizer_env, spec.program, *spec.memory_limit);
  }
  for (const auto& [name, value] : capped_by_sanitizer ? sanitizer_env : spec.env) {
    plan.strings.push_back(name + "=" + value);
  }
  for (std::size_t i = 0; i < plan.strings.size(); ++i) {
    (i < argc ? plan.argv : plan.envp).push_back(plan.strings[i].data());
  }
  plan.argv.push_back(nullptr);
  plan.envp.push_back(nullptr);
  if (cwd) plan.cwd = cwd->native();
  plan.isolation = make_isolation_plan(spec.network);
  if (spec.memory_limit && !capped_by_sanitizer) {
    plan.memory_limit = static_cast<rlim_t>(
        std::min<std::uint64_t>(*spec.memory_limit, static_cast<std::uint64_t>(RLIM_INFINITY)));
  }
  return plan;
}

// In the child: report errno through the status pipe and leave.
[[noreturn]] void child_fail(int status_fd) {
  const int errnum = errno;
  [[maybe_unused]] ssize_t ignored = ::write(status_fd, &errnum, sizeof errnum);
  ::_exit(127);
}

[[noreturn]] void run_child(const ExecPlan& plan, pid_t parent, int in_fd, int out_fd, int err_fd,
                            int status_fd) {
  // A process group of its own: the runner signals the whole group.
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(err_fd, STDERR_FILENO) < 0) {
    child_fail(status_fd);
  }
  if (plan.cwd && ::chdir(plan.cwd->c_str()) != 0) child_fail(status_fd);
  // Off the network before anything of the program runs, and before the
  // parent-death guard, which a change of credentials would clear. A child
  // that cannot be isolated as asked does not start.
  if (const int failed = apply_isolation_plan(plan.isolation); failed != 0) {
    errno = failed;
    child_fail(status_fd);
  }
  // The cap covers the program's whole address space from its first
  // instruction; exec itself fails when the image cannot be mapped under it.
  // A hard limit below the request stays in force: the cap only ever lowers it.
  if (plan.memory_limit) {
    rlimit cap{};
    if (::getrlimit(RLIMIT_AS, &cap) != 0) child_fail(status_fd);
    const rlim_t limit = std::min(*plan.memory_limit, cap.rlim_max);
    cap.rlim_cur = limit;
    cap.rlim_max = limit;
    if (::setrlimit(RLIMIT_AS, &cap) != 0) child_fail(status_fd);
  }
  // Killed when the spawning thread ends; leaves at once if the parent is gone.
  platform::parent_death_guard(parent)();
  // Only 0, 1 and 2 reach the program, even if some library opened a
  // descriptor without close-on-exec. The status pipe closes at exec.
  if (status_fd > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, status_fd - 1, 0);
  ::close_range(status_fd + 1, UINT_MAX, 0);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  child_fail(status_fd);
}

}  // namespace

ChildProcess::~ChildProcess() { finish(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      reaped_(std::exchange(other.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    finish();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    reaped_ = std::exchange(other.reaped_, false);
  }
  return *this;
}

void ChildProcess::record_exit(int raw_status) {
  status_ = raw_status;
  // The group outlives its leader while a member runs; the leader is a
  // zombie until reaped, so its id cannot have been reused yet.
  ::kill(-pid_, SIGKILL);
}

std::expected<bool, IoError> ChildProcess::poll_exit() {
  if (status_) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  if (info.si_pid == 0) return false;
  record_exit(raw_status_of(info));
  return true;
}

std::expected<int, IoError> ChildProcess::wait_exit() {
  if (status_) return *status_;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
  record_exit(raw_status_of(info));
  return *status_;
}

void ChildProcess::kill_tree() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGKILL);
  if (!status_) ::kill(pid_, SIGKILL);
}

std::expected<int, IoError> ChildProcess::reap() {
  if (reaped_) return status_.value_or(0);
  // Seen first without reaping, so that the rest of the group is killed
  // while the leader's id is still held.
  if (auto seen = wait_exit(); !seen) return seen;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
  reaped_ = true;
  return raw;
}

void ChildProcess::finish() {
  if (pid_ <= 0 || reaped_) return;
  if (!status_) kill_tree();
  (void)reap();
}

std::optional<ProcessFailure> check_before_spawn(const CommandSpec& spec,
                                                 std::span<const CommandArg> args,
                                                 const CancelFlag& cancel,
                                                 const std::optional<std::filesystem::path>& cwd) {
  if (cwd && (cwd->empty() || cwd->native().front() != '/')) {
    return run_failure(spec, ProcessFailureKind::InvalidCommand,
                       "working directory must be absolute");
  }
  for (const CommandArg& arg : args) {
    if (arg.kind == CommandArg::Kind::Path && (arg.value.empty() || arg.value.front() != '/')) {
      return run_failure(spec, ProcessFailureKind::InvalidCommand,
                         "path arguments must be absolute");
    }
  }
  if (cancel_requested(cancel)) {
    return run_failure(spec, ProcessFailureKind::Cancelled, "cancellation requested before spawn");
  }
  return std::nullopt;
}

bool cancel_requested(const CancelFlag& flag) {
  return flag && flag->load() == CancelState::Requested;
}

ProcessFailure run_failure(const CommandSpec& spec, ProcessFailureKind kind, std::string detail) {
  ProcessFailure failure;
  failure.program = spec.program;
  failure.detail = std::move(detail);
  failure.kind = kind;
  return failure;
}

std::expected<SpawnedChild, IoError> spawn_child(const CommandSpec& spec,
                                                 std::span<const CommandArg> args,
                                                 const std::optional<std::filesystem::path>& cwd,
                                                 platform::UniqueFd input) {
  if (!input) {
    input.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input) return std::unexpected(IoError::from_errno(errno));
  }
  auto in = above_stdio(std::move(input));
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto status_pipe = make_pipe();
  if (!status_pipe) return std::unexpected(status_pipe.error());

  const ExecPlan plan = make_exec_plan(spec, args, cwd);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(IoError::from_errno(errno));
  if (pid == 0) {
    run_child(plan, parent, in->get(), out->write.get(), err->write.get(),
              status_pipe->write.get());
  }
  ChildProcess child(pid);
  in->reset();
  out->write.reset();
  err->write.reset();
  status_pipe->write.reset();

  // The status pipe closes at a successful exec; before that, the child
  // writes the number of the error that stopped it.
  int errnum = 0;
  std::size_t got = 0;
  while (got < sizeof errnum) {
    const ssize_t n = ::read(status_pipe->read.get(), reinterpret_cast<char*>(&errnum) + got,
                             sizeof errnum - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == sizeof errnum) {
    (void)child.reap();
    return std::unexpected(IoError::from_errno(errnum));
  }
  return SpawnedChild{std::move(child), std::move(out->read), std::move(err->read)};
}

}  // namespace quorvanta::core
