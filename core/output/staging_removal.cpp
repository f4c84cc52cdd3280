#include "core/output/staging_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace quorvanta::core {
namespace {

// Empties the folder `fd` refers to and closes it. The names are read
// first and removed after, so that removals do not disturb the listing.
void empty_folder(int fd) {
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int folder = ::dirfd(listing);
  for (const std::string& name : names) remove_staged_entry_at(folder, name);
  ::closedir(listing);
}

}  // namespace

platform::UniqueFd open_staging_folder_handle(const std::filesystem::path& folder) {
  return platform::UniqueFd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

void remove_staged_entry_at(int folder_fd, const std::string& name) {
  if (::unlinkat(folder_fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int inner = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return;
  empty_folder(inner);
  (void)::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
}

void remove_staged_entry(const platform::UniqueFd& folder, const std::filesystem::path& path) {
  if (folder.valid()) {
    remove_staged_entry_at(folder.get(), path.filename().native());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);  // never follows links
}

}  // namespace quorvanta::core
