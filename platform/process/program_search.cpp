/*
 * Walks PATH from left to right and answers the first match; a name that is empty or holds a slash
 * is never searched.
 */
#include "platform/process/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvanta::platform {

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // With "/usr/bin::bin" only "/usr/bin" is tried.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    candidate += '/';
    candidate += name;
    struct stat st {};
    // Directories usually pass X_OK too, hence the regular-file test; stat follows symbolic links.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return std::filesystem::path(std::move(candidate));
    }
  }
  return std::nullopt;
}

}  // namespace quorvanta::platform
