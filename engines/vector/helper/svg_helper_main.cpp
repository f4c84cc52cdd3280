// quorvanta-svg-helper: `quorvanta-svg-helper` with the request on standard
// input, or `quorvanta-svg-helper --request-file /abs/request.json`.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "engines/vector/helper/svg_helper_frame.h"
#include "platform/process/sanitizer_check.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  // Before standard error goes quiet, so the sanitizer's report is seen.
  if (const auto checked = quorvanta::platform::run_sanitizer_check(args)) return *checked;
  // A fault outside the guarded render ends the helper quietly: the caller
  // sees only the exit status, never half a response and nothing on
  // standard error.
  std::set_terminate([] { ::_exit(1); });
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    if (null != STDERR_FILENO) ::close(null);
  }
  // A closed standard output makes the final write fail (exit status 1)
  // instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Under the address-space cap every malloc arena reserves 64 MiB; the
  // renderer's threads share two instead of taking one each.
  ::mallopt(M_ARENA_MAX, 2);
  return quorvanta::vector::helper::svg_helper_main(args, quorvanta::vector::helper::process_svg_helper_system());
}
