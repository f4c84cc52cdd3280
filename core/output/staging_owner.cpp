/*
 * Writes the process id and start time into staged names, parses them back, and checks them
 * against the running processes. The sweep puts each name in a folder through that parse and
 * check, then removes this user's entries whose owner is gone, working relative to one open
 * directory descriptor. The cached tag and the set of swept folders are process-wide, each under
 * its own mutex.
 */
#include "core/output/staging_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/output/staging_removal.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kStagingPrefix = ".quorvanta-";
constexpr std::size_t kRandomPart = 6;

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

template <class T>
std::optional<T> decimal(std::string_view text) {
  // The largest uint64_t has 20 digits. Refusing a leading zero also refuses "0" itself, so a tag
  // written with start time 0 never parses back to an owner and its entry is not swept.
  if (text.empty() || text.size() > 20 || text.front() == '0') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return std::nullopt;
  // The command name in parentheses may hold blanks: count fields after
  // its closing parenthesis. The start time is field 22; field 3 follows ")".
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // Reads 20 fields and keeps the last; a shorter line gives none.
  for (int index = 3; index <= 22; ++index) {
    if (!(rest >> field)) return std::nullopt;
  }
  return decimal<std::uint64_t>(field);
}

std::string staging_owner_tag() {
  static std::mutex lock;
  static pid_t owner = 0;
  static std::string tag;
  const pid_t self = ::getpid();
  std::lock_guard guard(lock);
  // A forked child inherits the cached tag, so the id is compared on each call and the tag rebuilt
  // when it differs.
  if (owner != self) {
    owner = self;
    tag = "-" + std::to_string(self) + "-" + std::to_string(process_start_time(self).value_or(0));
  }
  return tag;
}

std::optional<StagingOwner> staged_name_owner(std::string_view name) {
  if (!name.starts_with(kStagingPrefix)) return std::nullopt;
  name.remove_prefix(kStagingPrefix.size());
  // The 4 is the shortest possible tail, "-1-1": two dashes and one digit for each number.
  if (name.size() < kRandomPart + 4 || name[kRandomPart] != '-') return std::nullopt;
  for (std::size_t i = 0; i < kRandomPart; ++i) {
    if (!is_alnum(name[i])) return std::nullopt;
  }
  name.remove_prefix(kRandomPart + 1);
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = decimal<pid_t>(name.substr(0, dash));
  const auto start = decimal<std::uint64_t>(name.substr(dash + 1));
  if (!pid || *pid <= 0 || !start) return std::nullopt;
  return StagingOwner{*pid, *start};
}

bool staging_owner_alive(const StagingOwner& owner) {
  if (owner.pid == ::getpid()) return true;
  // Only ESRCH proves the process gone; after any other failure, such as EPERM, the start time
  // decides.
  if (::kill(owner.pid, 0) != 0 && errno == ESRCH) return false;
  const std::optional<std::uint64_t> start = process_start_time(owner.pid);
  // A process that runs but cannot be looked at is taken to be the owner.
  return !start || *start == owner.start;
}

void sweep_stale_staging(const std::filesystem::path& folder) {
  static std::mutex lock;
  static std::set<std::filesystem::path> swept;
  {
    std::lock_guard guard(lock);
    // The folder is recorded before it is opened, so one that fails to open is not tried again.
    if (!swept.insert(folder).second) return;
  }
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  // closedir also closes the descriptor under the listing, so it gets a duplicate and dir_fd stays
  // usable for the calls below.
  DIR* listing = ::fdopendir(::dup(dir_fd));
  if (listing == nullptr) {
    ::close(dir_fd);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    const std::optional<StagingOwner> owner = staged_name_owner(name);
    if (!owner || staging_owner_alive(*owner)) continue;
    struct stat status {};
    if (::fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != user) continue;
    if (S_ISDIR(status.st_mode)) {
      remove_staged_entry_at(dir_fd, entry->d_name);
    } else if (S_ISREG(status.st_mode)) {
      (void)::unlinkat(dir_fd, entry->d_name, 0);
    }
  }
  ::closedir(listing);
  ::close(dir_fd);
}

}  // namespace quorvanta::core
