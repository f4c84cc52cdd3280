/*
 * Reads /proc to count this process's live ffmpeg children and its threads of a given name, so a
 * test can tell whether background work has really stopped. Both counts are snapshots of one walk.
 */
#include "tests/desktop/jobs/media_fixture.h"

#include <unistd.h>

#include <fstream>

namespace quorvanta::desktop::testing {

int ffmpeg_children() {
  int n = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Skips the closing parenthesis and the blank after it.
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != me) continue;
    const std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    // A zombie has already exited and only waits to be reaped.
    if (comm.find("ffmpeg") != std::string::npos && state != "Z") ++n;
  }
  return n;
}

int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    // Linux keeps at most 15 characters of a thread name, so a longer one never matches.
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

}  // namespace quorvanta::desktop::testing
