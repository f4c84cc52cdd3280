/*
 * Picks the crash-log folder, writes one log into it under a random name and then deletes the
 * oldest logs beyond the limit. The folder path is worked out beforehand, because reading the
 * environment is not allowed in a signal handler, and is then passed to the writer. From there the
 * work goes through an open folder descriptor, raw system calls and static storage, without heap
 * use. The candidate table is shared by the whole process, so callers take the lock object before
 * writing.
 */
#include "core/crash/crash_log_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvanta::core {

namespace {

constexpr std::string_view kPrefix = "quorvanta-panic-";
constexpr std::string_view kSuffix = ".log";
constexpr std::string_view kSubfolder = "/Quorvanta/panics";
constexpr int kNameAttempts = 65536;
// Pruning looks at this many matching names at most; the folder never holds
// more than a handful unless something else writes there.
constexpr std::size_t kMaxCandidates = 1024;

// Process-wide flag behind CrashLogLock; an atomic flag is lock-free, so a signal handler can use
// it where a mutex would not do.
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

struct Candidate {
  // Room for a 255-byte file name and its NUL.
  char name[256];
  bool has_time;
  struct timespec mtime;
};

// Static because over 256 KiB would not fit a small signal stack. prune overwrites it from the
// start on each run.
Candidate g_candidates[kMaxCandidates];

bool append(char* out, std::size_t& len, std::size_t cap, std::string_view text) {
  // The >= keeps one byte for the NUL: with a cap of 4096 the longest text is 4095 bytes. A
  // refused text leaves the buffer unchanged.
  if (len + text.size() >= cap) return false;
  std::memcpy(out + len, text.data(), text.size());
  len += text.size();
  out[len] = '\0';
  return true;
}

// Creates every missing folder of the absolute path `path`, each with 0700.
bool make_folders(const char* path) {
  char partial[kCrashFolderMax];
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof partial) return false;
  // Starting at 1 skips the root slash. For "/a/b" the calls are mkdir "/a" at i = 2 and mkdir
  // "/a/b" at i = 4.
  for (std::size_t i = 1; i <= length; ++i) {
    if (i == length || path[i] == '/') {
      std::memcpy(partial, path, i);
      partial[i] = '\0';
      // EEXIST also covers an existing non-folder; the later open with O_DIRECTORY rejects that
      // for the last part.
      if (::mkdir(partial, 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

std::uint64_t fallback_random_state() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^
         (static_cast<std::uint64_t>(now.tv_sec) << 32) ^
         (static_cast<std::uint64_t>(::getpid()) << 16) ^ 0x9E3779B97F4A7C15ull;
}

// Six characters drawn uniformly from the 62 ASCII letters and digits.
void random_name_part(char (&out)[6]) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t state = 0;
  std::size_t filled = 0;
  while (filled < 6) {
    unsigned char bytes[16];
    // GRND_NONBLOCK makes the call fail instead of waiting when the kernel's random pool is not
    // ready, so a crashing process does not hang here.
    ssize_t got = ::getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
    if (got <= 0) {
      // Seeded on the first failure only; later rounds continue the same xorshift sequence instead
      // of restarting it.
      if (state == 0) state = fallback_random_state();
      for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<unsigned char>(state >> 24);
      }
      got = sizeof bytes;
    }
    for (ssize_t i = 0; i < got && filled < 6; ++i) {
      // Bytes 248 to 255 are dropped because they would map to A to H and make those letters
      // likelier. Byte 65 gives 65 % 62 = 3, which is "D".
      if (bytes[i] < 248) out[filled++] = kAlphabet[bytes[i] % 62];  // 248 = 4 * 62
    }
  }
}

bool write_all(int fd, std::string_view content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // A write may take only part of the data, so the loop advances by what was accepted and
    // retries after an interrupting signal.
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Treating zero progress as failure prevents an endless loop.
    if (n == 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool earlier(const Candidate& a, const Candidate& b) {
  if (a.has_time != b.has_time) return !a.has_time;  // absent times first
  if (a.has_time) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
  }
  // The name breaks ties, so logs with equal times still have a fixed order.
  return std::strcmp(a.name, b.name) < 0;
}

bool is_log_name(const char* name) {
  const std::size_t length = std::strlen(name);
  return length >= 16 && std::strncmp(name, kPrefix.data(), kPrefix.size()) == 0 &&
         length >= kSuffix.size() &&
         std::strcmp(name + length - kSuffix.size(), kSuffix.data()) == 0;
}

void prune(int folder_fd) {
  // Opening "." gives the listing its own file offset and stays on the folder already checked,
  // whatever happens to its path.
  const int list_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  std::size_t count = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    // Called directly because opendir allocates memory, which is not allowed in a signal handler.
    const long n = ::syscall(SYS_getdents64, list_fd, buffer, sizeof buffer);
    if (n <= 0) break;  // a listing failure ends the listing; what was seen is pruned
    for (long offset = 0; offset < n;) {
      struct linux_dirent64 {
        std::uint64_t d_ino;
        std::int64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[1];
      };
      const auto* entry = reinterpret_cast<const linux_dirent64*>(buffer + offset);
      // Advance before the checks below, as each continue would otherwise read the same entry
      // again.
      offset += entry->d_reclen;
      if (!is_log_name(entry->d_name) || count == kMaxCandidates) continue;
      struct stat info {};
      // Links are not followed, so a symbolic link with a matching name fails the regular-file
      // test and is left alone.
      if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(info.st_mode)) continue;
      Candidate& c = g_candidates[count];
      const std::size_t length = std::strlen(entry->d_name);
      if (length >= sizeof c.name) continue;
      std::memcpy(c.name, entry->d_name, length + 1);
      c.has_time = true;
      c.mtime = info.st_mtim;
      ++count;
    }
  }
  ::close(list_fd);
  if (count <= kCrashLogsKept) return;
  // Insertion sort: the list is small and this must not allocate.
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = i; j > 0 && earlier(g_candidates[j], g_candidates[j - 1]); --j) {
      Candidate tmp = g_candidates[j];
      g_candidates[j] = g_candidates[j - 1];
      g_candidates[j - 1] = tmp;
    }
  }
  // The oldest come first after sorting: with 13 logs, entries 0 to 2 are removed and 10 stay.
  for (std::size_t i = 0; i < count - kCrashLogsKept; ++i) {
    ::unlinkat(folder_fd, g_candidates[i].name, 0);
  }
}

}  // namespace

bool crash_log_folder(char (&out)[kCrashFolderMax]) {
  std::size_t len = 0;
  out[0] = '\0';
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // An unset, empty or relative XDG_CACHE_HOME falls through to HOME: "/home/u" gives
  // "/home/u/.cache/Quorvanta/panics".
  if (cache != nullptr && cache[0] == '/') {
    if (!append(out, len, kCrashFolderMax, cache)) return false;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return false;
    if (!append(out, len, kCrashFolderMax, home) || !append(out, len, kCrashFolderMax, "/.cache")) {
      return false;
    }
  }
  if (!append(out, len, kCrashFolderMax, kSubfolder)) return false;
  return out[0] == '/';
}

void write_crash_log_file(const char* folder, std::string_view content) {
  if (folder == nullptr || folder[0] != '/') return;
  if (!make_folders(folder)) return;
  // O_NOFOLLOW refuses a symbolic link as the last path part. The steps below use this descriptor,
  // so they all act on the same folder.
  const int folder_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) return;
  struct stat info {};
  if (::fstat(folder_fd, &info) != 0 || !S_ISDIR(info.st_mode) || ::fchmod(folder_fd, 0700) != 0) {
    ::close(folder_fd);
    return;
  }
  char name[kPrefix.size() + 6 + kSuffix.size() + 1];
  std::memcpy(name, kPrefix.data(), kPrefix.size());
  std::memcpy(name + kPrefix.size() + 6, kSuffix.data(), kSuffix.size());
  name[sizeof name - 1] = '\0';
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    char part[6];
    random_name_part(part);
    std::memcpy(name + kPrefix.size(), part, sizeof part);
    // O_EXCL makes creation fail when the name exists, so no log is overwritten; only that error
    // leads to another random name.
    fd = ::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ::close(folder_fd);
    return;
  }
  const bool written = write_all(fd, content);
  ::close(fd);
  if (!written) {
    ::unlinkat(folder_fd, name, 0);
  } else {
    // Runs only after a complete write, so a failed one costs no older log. The new log counts
    // towards the limit.
    prune(folder_fd);
  }
  ::close(folder_fd);
}

CrashLogLock::CrashLogLock() {
  // About two seconds of waiting at most.
  for (int i = 0; i < 2000; ++i) {
    if (!g_lock.test_and_set(std::memory_order_acquire)) {
      owned_ = true;
      return;
    }
    struct timespec pause {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

CrashLogLock::~CrashLogLock() {
  // After a timed-out wait owned_ is false, and clearing the flag would release another holder's
  // lock.
  if (owned_) g_lock.clear(std::memory_order_release);
}

}  // namespace quorvanta::core
