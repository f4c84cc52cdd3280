#include "platform/launch/launch_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/process/program_search.h"

extern char** environ;

namespace quorvanta::platform {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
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
  if (int rc = posix_spawnattr_setsigmask(attr, &empty); rc != 0) return rc;
  if (int rc = posix_spawnattr_setsigdefault(attr, &all); rc != 0) return rc;
  return posix_spawnattr_setflags(attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF | extra_flags));
}

std::expected<pid_t, core::IoError> spawn(const LaunchCommand& command, SpawnSetup& setup) {
  const auto program = resolve_launch_program(command.program);
  if (!program) return std::unexpected(program.error());
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program->c_str(), setup.actions(), setup.attr(), argv.data(),
                             environ);
  if (rc != 0) return std::unexpected(core::IoError::from_errno(rc));
  return pid;
}

}  // namespace

std::expected<std::filesystem::path, core::IoError> resolve_launch_program(
    const std::string& program) {
  if (program.empty()) return std::unexpected(core::IoError::from_errno(ENOENT));
  if (program.front() == '/') return std::filesystem::path(program);
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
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
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(core::IoError::from_errno(errno));
  }
  return status;
}

std::expected<pid_t, core::IoError> spawn_detached_in_folder(const LaunchCommand& command,
                                                             const std::filesystem::path& folder) {
  SpawnSetup setup;
  if (!setup.ok()) return std::unexpected(core::IoError::from_errno(ENOMEM));
  if (int rc = reset_signals(setup.attr(), POSIX_SPAWN_SETPGROUP); rc != 0) {
    return std::unexpected(core::IoError::from_errno(rc));
  }
  if (int rc = posix_spawnattr_setpgroup(setup.attr(), 0); rc != 0) {
    return std::unexpected(core::IoError::from_errno(rc));
  }
  for (int fd = 0; fd <= 2; ++fd) {
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    if (int rc = posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", flags, 0);
        rc != 0) {
      return std::unexpected(core::IoError::from_errno(rc));
    }
  }
  if (int rc = posix_spawn_file_actions_addchdir_np(setup.actions(), folder.c_str()); rc != 0) {
    return std::unexpected(core::IoError::from_errno(rc));
  }
  return spawn(command, setup);
}

std::string exit_status_text(int raw_wait_status) {
  if (WIFEXITED(raw_wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(raw_wait_status));
  if (WIFSIGNALED(raw_wait_status)) {
    const int sig = WTERMSIG(raw_wait_status);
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
