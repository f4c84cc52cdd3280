// SIGTERM and SIGINT end the desktop the way quitting does: the ordered
// shutdown runs (jobs cancelled, pool joined, settings written) and the
// process exits with status 0 instead of dying on the signal.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace quorvanta::desktop::app {

// Installs handlers for SIGTERM and SIGINT that wake the interface loop
// through a self-pipe; `on_signal` then runs on the interface thread. One
// instance at a time; the handlers are restored to their defaults when it goes.
class QuitSignals {
 public:
  static std::unique_ptr<QuitSignals> install(std::function<void()> on_signal);
  ~QuitSignals();

  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  QuitSignals(int read_fd, std::function<void()> on_signal);

  int read_fd_;
  std::function<void()> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvanta::desktop::app
