#include "platform/files/parent_death_guard.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace quorvanta::platform {

int ParentDeathGuard::operator()() const noexcept {
  // The result is deliberately unchecked: only the parent-id test decides.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) {
    ::_exit(1);
  }
  return 0;
}

ParentDeathGuard parent_death_guard(pid_t parent) { return ParentDeathGuard{parent}; }

}  // namespace quorvanta::platform
