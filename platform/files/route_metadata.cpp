/*
 * Reads what the kernel knows about entries and directories: kind, identity, size, times, flags,
 * mount and position in the tree. Entry metadata comes from a single statx call where possible,
 * and otherwise from fstatat plus separate statx queries for the flags and the mount. Answers the
 * kernel does not support become empty or CannotTell, while real failures such as a missing entry
 * stay errors. The route functions reopen the route first and keep that descriptor open until the
 * read is done.
 */
#include "platform/files/route_metadata.h"

#include <sys/sysmacros.h>

#include <fmt/format.h>

#include "platform/files/syscalls.h"

namespace quorvanta::platform {

namespace {

constexpr unsigned kBasicStatsAndBirth = 0x7ff;

// Tells "this kernel or file system cannot answer" from a real failure. ENOSYS is also what
// statx_call sets once it has found statx missing, so later calls take the same fallback.
bool means_absent(int errnum) {
  return errnum == EOPNOTSUPP || errnum == ENOSYS || errnum == EINVAL;
}

IoResult<std::optional<std::uint64_t>> mount_id_at(int dirfd, const char* name) {
  struct statx answer {};
  if (statx_call(dirfd, name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &answer) != 0) {
    if (means_absent(errno)) {
      return std::nullopt;
    }
    return last_os_error();
  }
  // statx can succeed without filling every requested field. Without this test, an unfilled id
  // would be returned as if it were a real mount.
  if ((answer.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  return std::optional<std::uint64_t>(answer.stx_mnt_id);
}

}  // namespace

EntryKind entry_kind_from_mode(mode_t mode) {
  if (S_ISDIR(mode)) {
    return EntryKind::Directory;
  }
  if (S_ISREG(mode)) {
    return EntryKind::RegularFile;
  }
  if (S_ISLNK(mode)) {
    return EntryKind::Symlink;
  }
  // Whatever is left: FIFOs, sockets and devices.
  return EntryKind::Special;
}

IoResult<AttributeAnswer> attribute_report(int dirfd, const char* name) {
  struct statx answer {};
  if (statx_call(dirfd, name, AT_SYMLINK_NOFOLLOW, kBasicStatsAndBirth, &answer) != 0) {
    if (means_absent(errno)) {
      return AttributeAnswer::CannotTell;
    }
    return last_os_error();
  }
  const std::uint64_t wanted = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  // Only attributes that the file system says it supports are trusted. If it supports just the
  // immutable one, a set bit gives Yes, but a clear bit gives CannotTell, because append-only is
  // still unknown.
  const std::uint64_t reported = answer.stx_attributes_mask & wanted;
  if ((answer.stx_attributes & reported) != 0) {
    return AttributeAnswer::Yes;
  }
  return reported == wanted ? AttributeAnswer::No : AttributeAnswer::CannotTell;
}

namespace {

// Reduces the report to a bool, so "cannot tell" becomes false here. The removal check therefore
// asks attribute_report itself and does not rely on EntryMetadata::immutable.
bool reports_immutable(const struct statx& answer) {
  const std::uint64_t wanted = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  const std::uint64_t reported = answer.stx_attributes_mask & wanted;
  return (answer.stx_attributes & reported) != 0;
}

// All of an entry's metadata from one statx call; nothing when statx cannot
// answer for every field, so the caller asks the older calls instead.
IoResult<std::optional<EntryMetadata>> metadata_in_one_call(int dirfd, const char* name) {
  struct statx answer {};
  if (statx_call(dirfd, name, AT_SYMLINK_NOFOLLOW, kBasicStatsAndBirth | STATX_MNT_ID, &answer) != 0) {
    if (means_absent(errno)) {
      return std::nullopt;
    }
    return last_os_error();
  }
  // Fields without which the metadata would be wrong. The mount id is requested too but not
  // required, and stays empty when it is not reported.
  constexpr unsigned kNeeded = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
  if ((answer.stx_mask & kNeeded) != kNeeded) {
    return std::nullopt;
  }
  // Rejected so that ModifiedTime keeps its nanoseconds below one second. The statx field is
  // unsigned and needs no lower bound, unlike the one in struct stat.
  if (answer.stx_mtime.tv_nsec >= 1'000'000'000) {
    return io_other("invalid filesystem timestamp");
  }
  EntryMetadata metadata;
  metadata.kind = entry_kind_from_mode(answer.stx_mode);
  // statx gives the device as two numbers; makedev joins them into the single form that st_dev has
  // in struct stat.
  metadata.identity = EntryIdentity{static_cast<FileId>(answer.stx_ino),
                                    static_cast<std::uint64_t>(makedev(answer.stx_dev_major, answer.stx_dev_minor))};
  metadata.size = answer.stx_size;
  metadata.permissions = answer.stx_mode & 07777;
  metadata.modified = {answer.stx_mtime.tv_sec, answer.stx_mtime.tv_nsec};
  metadata.changed = {answer.stx_ctime.tv_sec, static_cast<std::int64_t>(answer.stx_ctime.tv_nsec)};
  metadata.immutable = reports_immutable(answer);
  if ((answer.stx_mask & STATX_MNT_ID) != 0) {
    metadata.mount_id = answer.stx_mnt_id;
  }
  return std::optional<EntryMetadata>(std::move(metadata));
}

}  // namespace

IoResult<EntryMetadata> route_entry_metadata(const EntryRoute& entry) {
  const ReopenedEntry at = QV_TRY(route_reopen_entry(entry));
  return entry_metadata_at(at.directory.get(), at.name.c_str());
}

IoResult<EntryMetadata> entry_metadata_at(int directory_fd, const char* name) {
  // One lookup instead of three where the kernel answers statx in full.
  if (auto whole = QV_TRY(metadata_in_one_call(directory_fd, name))) {
    return std::move(*whole);
  }
  struct stat status {};
  if (syscalls().fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_os_error();
  }
  if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec >= 1'000'000'000) {
    return io_other("invalid filesystem timestamp");
  }
  EntryMetadata metadata;
  metadata.kind = entry_kind_from_mode(status.st_mode);
  metadata.identity = identity_from_stat(status);
  metadata.size = static_cast<std::uint64_t>(status.st_size);
  metadata.permissions = status.st_mode & 07777;
  metadata.modified = {status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
  metadata.changed = {status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
  // As in the single call, an attribute that cannot be told is stored as false.
  metadata.immutable = QV_TRY(attribute_report(directory_fd, name)) == AttributeAnswer::Yes;
  metadata.mount_id = QV_TRY(mount_id_at(directory_fd, name));
  return metadata;
}

// An entry that no longer exists gives the OS error from the lookup, not the "identity changed"
// message.
IoResult<void> route_check_identity(const EntryRoute& entry, const EntryIdentity& identity) {
  const EntryMetadata metadata = QV_TRY(route_entry_metadata(entry));
  if (metadata.identity != identity) {
    return io_other("entry identity changed");
  }
  return {};
}

IoResult<EntryIdentity> route_identity(const DirectoryRoute& directory) {
  const UniqueFd fd = QV_TRY(route_reopen_directory(directory));
  return fd_identity(fd.get());
}

IoResult<struct stat> path_metadata_no_follow(const std::filesystem::path& path) {
  const std::string text = QV_TRY(kernel_text(path.native()));
  struct stat status {};
  // Works on a plain path, not a route: a relative one starts at the working directory, and links
  // in the folders before the last component are still followed.
  if (syscalls().fstatat(AT_FDCWD, text.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_os_error();
  }
  return status;
}

IoResult<std::optional<std::uint64_t>> route_mount_id(const DirectoryRoute& directory) {
  const UniqueFd fd = QV_TRY(route_reopen_directory(directory));
  // Asks about "." so that the answer is for the opened directory itself, wherever it now lies.
  return mount_id_at(fd.get(), ".");
}

IoResult<std::optional<std::uint64_t>> route_entry_mount_id(const EntryRoute& entry) {
  const ReopenedEntry at = QV_TRY(route_reopen_entry(entry));
  return mount_id_at(at.directory.get(), at.name.c_str());
}

IoResult<std::filesystem::path> route_current_path(const DirectoryRoute& directory) {
  const UniqueFd fd = QV_TRY(route_reopen_directory(directory));
  // The link exists only while the descriptor is open, so `fd` has to outlive the loop below.
  const std::string link = fmt::format("/proc/self/fd/{}", fd.get());
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length =
        syscalls().readlinkat(AT_FDCWD, link.c_str(), target.data(), target.size());
    if (length < 0) {
      return last_os_error();
    }
    // A completely filled buffer may hold a cut-off path, so only a shorter answer is accepted;
    // otherwise the size doubles, 256 to 512 and so on.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(target);
    }
    target.resize(target.size() * 2);
  }
}

// Returns the list of identities and leaves the comparison to the caller. It climbs through ".."
// from an open descriptor and not through path text, so it follows the tree as it is now. For /a/b
// the result is b, a, then "/".
IoResult<std::vector<EntryIdentity>> route_has_ancestor(const DirectoryRoute& directory) {
  constexpr std::size_t kMaxSteps = 4096;
  UniqueFd current = QV_TRY(route_reopen_directory(directory));
  std::vector<EntryIdentity> identities;
  std::size_t steps = 0;
  for (;;) {
    const EntryIdentity here = QV_TRY(fd_identity(current.get()));
    identities.push_back(here);
    // O_PATH needs no read permission on the parent, so ancestors that may be searched but not
    // listed do not stop the climb.
    const int parent_fd =
        syscalls().openat(current.get(), "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (parent_fd < 0) {
      return last_os_error();
    }
    UniqueFd parent(parent_fd);
    ++steps;
    const EntryIdentity above = QV_TRY(fd_identity(parent.get()));
    // The parent of "/" is "/" itself, so two equal identities in a row mark the top. It is
    // already in the list and is not added twice.
    if (above == here) {
      return identities;
    }
    current = std::move(parent);
    // Checked after the test for the top, so a chain of exactly 4096 directories still succeeds,
    // while a longer one fails instead of returning a shortened list.
    if (steps >= kMaxSteps) {
      return io_other("destination ancestor limit exceeded");
    }
  }
}

}  // namespace quorvanta::platform
