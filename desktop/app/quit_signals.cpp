/*
 * Turns SIGTERM and SIGINT into a callback on the Qt event loop. The signal handler only writes a
 * byte to a pipe whose write end sits in a process-wide atomic; a QSocketNotifier on the read end
 * then drains the pipe and runs the callback.
 */
#include "desktop/app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quorvanta::desktop::app {
namespace {

std::atomic<int> g_write_fd{-1};

// Only async-signal-safe work is allowed here: an atomic load and write(). errno is restored
// because the interrupted code may be about to read it.
extern "C" void wake_interface_loop(int) {
  const int saved = errno;
  const int fd = g_write_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe refuses the byte, which does no harm: it is already readable, so the wake-up is
    // pending.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void set_handler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

std::unique_ptr<QuitSignals> QuitSignals::install(std::function<void()> on_signal) {
  int fds[2];
  // Non-blocking at both ends: the handler can never hang on a full pipe, and the draining read
  // loop ends once the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  // Stored before the handlers are set, so the first signal already finds a descriptor.
  g_write_fd.store(fds[1]);
  set_handler(SIGTERM, wake_interface_loop);
  // An interrupt that was ignored when the program started (started in the
  // background by a non-interactive shell) stays ignored.
  struct sigaction previous {};
  if (::sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler != SIG_IGN) {
    set_handler(SIGINT, wake_interface_loop);
  }
  return std::unique_ptr<QuitSignals>(new QuitSignals(fds[0], std::move(on_signal)));
}

QuitSignals::QuitSignals(int read_fd, std::function<void()> on_signal)
    : read_fd_(read_fd),
      on_signal_(std::move(on_signal)),
      notifier_(std::make_unique<QSocketNotifier>(read_fd, QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char buffer[64];
    bool woke = false;
    while (::read(read_fd_, buffer, sizeof buffer) > 0) woke = true;
    // Several signals that arrive before the loop wakes are drained together and give one call.
    if (woke && on_signal_) on_signal_();
  });
}

QuitSignals::~QuitSignals() {
  set_handler(SIGTERM, SIG_DFL);
  struct sigaction current {};
  // SIGINT is reset only if it still has our handler, so an ignored interrupt stays ignored.
  if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == wake_interface_loop) {
    set_handler(SIGINT, SIG_DFL);
  }
  // Handlers are reset and the descriptor withdrawn before the pipe closes, and the notifier goes
  // before the descriptor it watches.
  const int write_fd = g_write_fd.exchange(-1);
  notifier_.reset();
  ::close(read_fd_);
  if (write_fd >= 0) ::close(write_fd);
}

}  // namespace quorvanta::desktop::app
