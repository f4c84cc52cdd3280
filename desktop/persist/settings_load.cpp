/*
 * Works out where settings.json lives, reads it, and hands back the record to use along with a
 * store that may have a running writer thread. load_settings drives the rest: read_file sorts a
 * failure into bad content or a failed attempt, and that choice decides whether the file is
 * renamed away and whether a writer starts. A missing file is no failure; it gives the defaults
 * and a writer.
 */
#include "desktop/persist/settings_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace quorvanta::desktop::persist {
namespace {

constexpr int kBackupNames = 128;

// What went wrong with the file: its content (move it aside) or this attempt
// to read it (leave it alone).
enum class Fault { Content, Transient };

// For settings.json, n = 0 gives settings.json.bad and n = 1 gives settings.json.1.bad.
std::filesystem::path backup_name(const std::filesystem::path& path, int n) {
  std::filesystem::path name = path;
  name += n == 0 ? std::string(".bad") : "." + std::to_string(n) + ".bad";
  return name;
}

// Moves the file to the first free backup name; false when it stays in place.
bool move_aside(const std::filesystem::path& path) {
  for (int n = 0; n < kBackupNames; ++n) {
    const std::filesystem::path backup = backup_name(path, n);
    // O_EXCL claims the name by creating an empty file, so an earlier backup is not overwritten;
    // the rename below then replaces that placeholder. A taken name (EEXIST) moves on to the next
    // number.
    const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    ::close(fd);
    if (::rename(path.c_str(), backup.c_str()) == 0) return true;
    ::unlink(backup.c_str());
    return false;
  }
  return false;
}

struct Loaded {
  SettingsRecord record;
  bool writable = true;  // the file was read or is absent
};

std::expected<Loaded, Fault> read_file(const std::filesystem::path& path,
                                       const SettingsReader& reader) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec || path.parent_path().empty()) return std::unexpected(Fault::Transient);

  struct stat meta {};
  if (::stat(path.c_str(), &meta) != 0) {
    if (errno == ENOENT) return Loaded{default_settings()};
    return std::unexpected(Fault::Transient);
  }
  if (!S_ISREG(meta.st_mode)) return std::unexpected(Fault::Content);

  // One byte past the limit is requested so that the size tells the cases apart: 1,048,576 bytes
  // are accepted, 1,048,577 mean the file is too large.
  auto bytes = reader(path, kSettingsReadLimit + 1);
  if (!bytes) {
    // The file can vanish between the stat and the open; that counts as absent too.
    if (bytes.error() == ENOENT) return Loaded{default_settings()};
    return std::unexpected(Fault::Transient);
  }
  if (bytes->size() > kSettingsReadLimit) return std::unexpected(Fault::Content);
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  const nlohmann::json root = nlohmann::json::parse(*bytes, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::unexpected(Fault::Content);
  return Loaded{read_settings_fields(root)};
}

}  // namespace

std::optional<std::filesystem::path> settings_path(const EnvLookup& env) {
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    if (env) return env(name);
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const auto usable = [](const std::optional<std::string>& v) {
    return v && !v->empty() && v->front() == '/';
  };
  // An empty or relative XDG_CONFIG_HOME is passed over: with the value conf and HOME=/home/u the
  // result is /home/u/.config/quorvanta/settings.json.
  std::filesystem::path base;
  if (auto xdg = lookup("XDG_CONFIG_HOME"); usable(xdg)) {
    base = *xdg;
  } else if (auto home = lookup("HOME"); usable(home)) {
    base = std::filesystem::path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "quorvanta" / "settings.json";
}

std::expected<std::string, int> read_settings_bytes(const std::filesystem::path& path,
                                                    std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    // With a limit of 100,000 the first read asks for 65,536 bytes and, if it gets them all, the
    // next asks for 34,464.
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may change errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

SettingsLoad load_settings(const std::optional<std::filesystem::path>& path,
                           SaveOutcomeSink on_save_outcome, const SettingsReader& reader) {
  SettingsLoad load;
  if (!path) {
    load.record = default_settings();
    load.store.last_sent = load.record;
    return load;
  }
  auto loaded = read_file(*path, reader);
  bool start_writer = true;
  if (loaded) {
    load.record = std::move(loaded->record);
  } else {
    load.record = default_settings();
    load.notice = std::string(kSettingsReadNotice);
    // Only unusable content is moved aside; a file we failed to read this
    // time keeps the user's settings and gets no writer that could replace it.
    start_writer = loaded.error() == Fault::Content && move_aside(*path);
  }
  // The record in use counts as already sent, so queue_settings_save ignores it until something
  // changes.
  load.store.last_sent = load.record;
  if (start_writer) start_settings_writer(load.store, *path, std::move(on_save_outcome));
  return load;
}

}  // namespace quorvanta::desktop::persist
