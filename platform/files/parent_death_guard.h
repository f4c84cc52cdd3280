// The parent-death guard that every worker child process installs.
//
// A worker program (FFmpeg, tesseract, bsdtar, the helpers) must not outlive
// the program that started it. The spawning code reads its own process id
// with getpid() immediately before the fork and runs
// `ParentDeathGuard{pid}()` in the child after the fork and before exec; a
// non-zero answer means the child must not exec (it has already left with
// _exit(1) in that case, so in practice the call returns only 0). Programs
// started for the user to keep (a terminal, the URL opener) do not install it.
//
// IMPORTANT: the kernel delivers the death signal when the *thread* that
// forked the child ends, not when the process ends. A child started with this
// guard must therefore be started and waited for on the same thread, and that
// thread must outlive the child: never spawn a guarded child from a
// short-lived or detached thread that may return before the child is reaped,
// or the child is killed with SIGKILL the moment that thread ends.
//
// The guard is async-signal-safe (prctl, getppid and _exit only) and holds
// nothing but the recorded process id.
#pragma once

#include <sys/types.h>

namespace quorvanta::platform {

struct ParentDeathGuard {
  pid_t parent;

  // Runs in the child before exec: asks for SIGKILL on the parent's death,
  // then leaves with _exit(1) when the parent is already gone (the child was
  // re-parented before the request took effect). Returns 0 otherwise.
  int operator()() const noexcept;
};

// The guard for a spawn by the process `parent` (its getpid() read just
// before the fork).
ParentDeathGuard parent_death_guard(pid_t parent);

}  // namespace quorvanta::platform
