/*
 * Picks the Trash folder for a source file and gets it ready for a move. Selection only looks: it
 * compares volumes, climbs to the top of a foreign volume and checks candidate folders, without
 * creating anything. Preparation then takes the chosen location and creates what is missing, so
 * selection has to come first. A location without a top is the home Trash, one with a top lies on
 * another volume. No state is kept between calls; the environment and the file system are read
 * afresh each time.
 */
#include "platform/trash/trash_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/error/result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"

namespace quorvanta::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotPrivate =
    "Trash directory must be owned by this user, private, and not a link";

// False for "/" and for a bare "a", true for "/a", so climbing by parent_path() ends.
bool has_parent(const fs::path& path) { return path.has_relative_path() && path.has_parent_path(); }

IoResult<EntryIdentity> directory_identity(const fs::path& canonical_path,
                                           std::optional<std::uint64_t>* mount_id) {
  const DirectoryRoute route = QV_TRY(route_open_directory_path(canonical_path));
  const EntryIdentity identity = QV_TRY(route_identity(route));
  *mount_id = QV_TRY(route_mount_id(route));
  return identity;
}

// Creates a folder with mode 0700; one that exists already is fine.
IoResult<void> make_folder(const fs::path& path) {
  if (syscalls().mkdirat(AT_FDCWD, path.c_str(), 0700) != 0 && errno != EEXIST)
    return last_os_error();
  return {};
}

// Creating first and checking afterwards puts new and existing folders through the same test. An
// existing folder with looser permissions is refused, not tightened: 0750 & 077 leaves 050.
IoResult<void> ensure_private_directory(const fs::path& path) {
  QV_TRY(make_folder(path));
  struct stat status = QV_TRY(path_metadata_no_follow(path));
  if (!S_ISDIR(status.st_mode) || status.st_uid != syscalls().getuid() ||
      (status.st_mode & 077) != 0) {
    return io_other(std::string(kNotPrivate));
  }
  return {};
}

// The home data folder must be a real folder; a missing one is made (0700)
// after its parent was made sure of in the same way.
IoResult<void> ensure_real_directory(const fs::path& path) {
  for (;;) {
    const auto status = path_metadata_no_follow(path);
    if (status) {
      if (!S_ISDIR(status->st_mode)) return io_other("home data path is not a real directory");
      return {};
    }
    if (status.error().kind() != core::IoErrorKind::NotFound)
      return std::unexpected(status.error());
    if (!has_parent(path)) return io_other("missing data ancestor");
    // The recursion climbs to the first ancestor that exists, then the folders are made from there
    // downwards, since mkdirat creates one level at a time.
    QV_TRY(ensure_real_directory(path.parent_path()));
    if (syscalls().mkdirat(AT_FDCWD, path.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return last_os_error();
    // Made by someone else meanwhile: examine it again.
  }
}

}  // namespace

IoResult<fs::path> trash_resolve_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return last_os_error();
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

std::optional<fs::path> trash_home_data_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is ignored and HOME decides.
  if (data && *data == '/') return fs::path(data);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / ".local/share";
}

// With only /home/u/.local present, /home/u/.local/share/Trash yields /home/u/.local. Errors other
// than "not found" end the climb.
IoResult<fs::path> trash_nearest_existing_ancestor(const fs::path& path) {
  fs::path current = path;
  for (;;) {
    const auto status = path_metadata_no_follow(current);
    if (status) {
      if (!S_ISDIR(status->st_mode)) return io_other("Trash ancestor is not a real directory");
      return current;
    }
    if (status.error().kind() != core::IoErrorKind::NotFound)
      return std::unexpected(status.error());
    if (!has_parent(current)) return io_other("no Trash ancestor");
    current = current.parent_path();
  }
}

IoResult<bool> trash_same_volume(const fs::path& a, const fs::path& b) {
  std::optional<std::uint64_t> mount_a;
  std::optional<std::uint64_t> mount_b;
  const EntryIdentity id_a = QV_TRY(directory_identity(QV_TRY(trash_resolve_path(a)), &mount_a));
  const EntryIdentity id_b = QV_TRY(directory_identity(QV_TRY(trash_resolve_path(b)), &mount_b));
  if (id_a.device != id_b.device) return false;
  // Bind mounts can share a device number, yet rename fails across mounts, so the mount ids must
  // agree too. Two absent ids compare equal, leaving the decision to the device.
  return mount_a == mount_b;
}

IoResult<void> trash_check_private_directory(const fs::path& path) {
  const auto status = path_metadata_no_follow(path);
  if (!status) {
    // A missing folder passes, because trash_prepare creates it later.
    if (status.error().kind() == core::IoErrorKind::NotFound) return {};
    return std::unexpected(status.error());
  }
  if (!S_ISDIR(status->st_mode) || status->st_uid != syscalls().getuid() ||
      (status->st_mode & 077) != 0) {
    return io_other(std::string(kNotPrivate));
  }
  return {};
}

IoResult<TrashLocation> trash_select_directory(const fs::path& source, const fs::path& home_data) {
  if (!has_parent(source)) return io_other("source has no parent");
  const fs::path parent = source.parent_path();
  const fs::path home_trash = home_data / "Trash";
  const fs::path ancestor = QV_TRY(trash_nearest_existing_ancestor(home_trash));
  // The ancestor stands in for the home Trash, which may not exist yet and so could not be
  // resolved.
  if (QV_TRY(trash_same_volume(parent, ancestor))) {
    QV_TRY(trash_check_private_directory(home_trash));
    return TrashLocation{home_trash, std::nullopt};
  }
  // Another volume: its top is the highest folder still on the source's volume.
  fs::path top = QV_TRY(trash_resolve_path(parent));
  while (top != top.root_path()) {
    const fs::path up = top.parent_path();
    if (!QV_TRY(trash_same_volume(top, up))) break;
    top = up;
  }
  const std::string uid = std::to_string(syscalls().getuid());
  const auto shared = path_metadata_no_follow(top / ".Trash");
  // The shared folder counts only with its sticky bit set, which keeps users from removing each
  // other's entries. If it or the user's folder inside is unsuitable, uid 1000 gets .Trash-1000
  // instead; a failure there is final.
  if (shared && S_ISDIR(shared->st_mode) && (shared->st_mode & S_ISVTX) != 0) {
    const fs::path own = top / ".Trash" / uid;
    if (trash_check_private_directory(own)) return TrashLocation{own, top};
  }
  const fs::path own = top / (".Trash-" + uid);
  QV_TRY(trash_check_private_directory(own));
  return TrashLocation{own, top};
}

IoResult<void> trash_prepare(const TrashLocation& location, const fs::path& home_data) {
  if (!location.top) {
    QV_TRY(ensure_real_directory(home_data));
    if (!has_parent(location.trash)) return io_other("missing data parent");
  }
  // The Trash folder goes before its two subfolders, which need it as their parent.
  QV_TRY(ensure_private_directory(location.trash));
  QV_TRY(ensure_private_directory(location.trash / "files"));
  QV_TRY(ensure_private_directory(location.trash / "info"));
  return {};
}

}  // namespace quorvanta::platform
