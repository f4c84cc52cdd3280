/*
 * Resolves the folder that holds a path, runs xdg-open on it as a child process and waits for it
 * to end. The path is checked before anything is spawned, and each failure comes back as a
 * sentence carrying a displayable form of the path.
 */
#include "desktop/jobs/reveal.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "core/error/utf8.h"

extern char** environ;

namespace quorvanta::desktop::jobs {

std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& path) {
  const std::string shown = core::utf8_lossy(path.string());
  if (path.empty() || path.string().front() != '/') {
    return std::unexpected(fmt::format("reveal {}: an absolute path is required", shown));
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::unexpected(fmt::format("inspect reveal path {}: {}", shown, std::strerror(errno)));
  }
  // For /home/a/b.png this is /home/a. The root is its own parent, so "/" is opened as itself.
  std::string folder = path.has_parent_path() && path.parent_path() != path ? path.parent_path().string()
                                                                          : path.string();
  pid_t pid = 0;
  char program[] = "xdg-open";
  char* argv[] = {program, folder.data(), nullptr};
  // posix_spawnp returns its error number rather than reporting through errno, hence the separate
  // variable.
  if (const int error = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ); error != 0) {
    return std::unexpected(fmt::format("reveal {}: {}", shown, std::strerror(error)));
  }
  int wait_status = 0;
  // A signal can interrupt the wait before the child ends; retrying on EINTR still reaps it and
  // fills wait_status.
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(fmt::format("reveal {}: {}", shown, std::strerror(errno)));
  }
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return {};
  const std::string how = WIFEXITED(wait_status) ? fmt::format("exit status: {}", WEXITSTATUS(wait_status))
                                                 : fmt::format("signal: {}", WTERMSIG(wait_status));
  return std::unexpected(fmt::format("reveal {}: file manager exited with {}", shown, how));
}

}  // namespace quorvanta::desktop::jobs
