/*
 * Starts a private X server as a child process, learns the display number it picked through a
 * pipe, and stops it again. The constructor forks, then blocks until a whole line arrives on the
 * pipe, the child exits or the limit runs out. Failures are left in error_, and those after the
 * fork also go through stop(), which the destructor shares.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/wait_limit.h"

namespace quorvanta::testing {
namespace {

constexpr int kDisplayFd = 3;

}  // namespace

Xvfb::Xvfb(const XvfbOptions& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten",
                                "tcp", "-noreset"};
  for (std::size_t i = 0; i < options.screens.size(); ++i) {
    args.insert(args.end(), {"-screen", std::to_string(i), options.screens[i]});
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no death signal, so a changed parent
    // pid ends the child here.
    if (::getppid() != parent) ::_exit(127);
    // dup2 clears close-on-exec on its copy, but does nothing when both numbers are equal, so that
    // case clears the flag by hand.
    if (fds[1] == kDisplayFd) {
      ::fcntl(kDisplayFd, F_SETFD, 0);
    } else if (::dup2(fds[1], kDisplayFd) < 0) {
      ::_exit(127);
    }
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    ::execvp("Xvfb", argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  ::close(fds[1]);

  std::string number;
  WaitLimit limit(options.start_limit);
  // The number may come in pieces; only the newline proves it complete, so "9" then "9\n" gives
  // ":99".
  while (number.empty() || number.back() != '\n') {
    if (limit.reached()) {
      error_ = "Xvfb did not report its display in time (" + limit.describe() + ")";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(kWaitStep.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file: the child held the last write end, so a failed exec also lands here.
    if (n <= 0) {
      error_ = "Xvfb exited before reporting its display";
      break;
    }
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (!error_.empty()) {
    stop();
    return;
  }
  number.pop_back();
  display_ = ":" + number;
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Up to 500 waits of 10 ms, about 5 seconds, before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      pid_ = -1;
      return;
    }
    ::usleep(10000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace quorvanta::testing
