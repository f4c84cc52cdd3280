// Ctrl-C and SIGTERM while a batch runs: the handler only records the
// request in a lock-free atomic; the batch loop polls it, asks the worker pool
// to cancel cooperatively, and the command ends after the job cleaned up its
// staging. Install with InterruptScope for the life of a batch command.
//
// Thread-safety: interrupt_requested may be read from any thread.
#pragma once

#include <csignal>

namespace quorvanta::cli {

class InterruptScope {
 public:
  // Installs the handlers for SIGINT and SIGTERM; a SIGINT ignored when the
  // scope begins stays ignored.
  InterruptScope();
  // Puts back the handlers that were there before.
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

// True once SIGINT or SIGTERM arrived under an InterruptScope.
bool interrupt_requested();

// The signal that asked, or 0.
int interrupt_signal();

// Forgets an earlier request (a new batch starts clean).
void clear_interrupt();

}  // namespace quorvanta::cli
