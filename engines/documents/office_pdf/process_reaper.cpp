#include "engines/documents/office_pdf/process_reaper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>

namespace quorvanta::documents::office_pdf {

FolderReaper::FolderReaper(const std::filesystem::path& folder) {
  // Everything the child needs is prepared before fork.
  std::string rm = "/bin/rm";
  std::string flags = "-rf";
  std::string dashes = "--";
  std::string target = folder.native();
  char* argv[] = {rm.data(), flags.data(), dashes.data(), target.data(), nullptr};
  char* envp[] = {nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only the read end stays: the owner's output pipes must see their end
    // when the owner exits.
    if (::dup2(fds[0], STDIN_FILENO) < 0) ::_exit(1);
    ::close_range(STDIN_FILENO + 1, UINT_MAX, 0);
    char byte;
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    // The owner's children carry a parent-death signal; let them go first.
    timespec pause{0, 300'000'000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    ::execve(argv[0], argv, envp);
    ::_exit(1);
  }
  // Also set here, so that a kill of the owner's group right after fork
  // cannot reach the watcher before it has moved.
  ::setpgid(pid, pid);
  ::close(fds[0]);
  pid_ = pid;
  pipe_write_ = fds[1];
}

FolderReaper::FolderReaper(FolderReaper&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pipe_write_(std::exchange(other.pipe_write_, -1)) {}

FolderReaper::~FolderReaper() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::close(pipe_write_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quorvanta::documents::office_pdf
