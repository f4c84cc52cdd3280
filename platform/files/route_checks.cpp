/*
 * Judges whether an entry could be removed by asking the kernel, without changing anything on
 * disk. The entry check runs the parent check first, then reads the entry's own flags, then
 * applies the sticky rule; the first refusal or OS error ends it. Names are looked up relative to
 * directory descriptors that are reopened from the route.
 */
#include "platform/files/route_checks.h"

#include <linux/fs.h>
#include <unistd.h>

#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"

namespace quorvanta::platform {

using core::IoErrorKind;

namespace {

// Immutable or append-only: statx's attribute report, and where that cannot
// tell, the file-system flags of the opened object.
IoResult<bool> immutable_or_append_only(int dirfd, const std::string& name,
                                        bool is_directory_itself) {
  // CannotTell must not pass for No, so it goes on to the ioctl. That path has to open the object
  // for reading, so an unreadable file ends in an OS error here.
  const AttributeAnswer answer = QV_TRY(attribute_report(dirfd, name.c_str()));
  if (answer != AttributeAnswer::CannotTell) {
    return answer == AttributeAnswer::Yes;
  }
  const int flags = is_directory_itself ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                                        : O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  const int opened = syscalls().openat(dirfd, name.c_str(), flags, 0);
  if (opened < 0) {
    return last_os_error();
  }
  const UniqueFd fd(opened);
  int attributes = 0;
  if (syscalls().ioctl_get_flags(fd.get(), &attributes) != 0) {
    // These errors count as having no such flags. Others are passed on, since the flags are then
    // unknown.
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL) {
      return false;
    }
    return last_os_error();
  }
  return (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

IoResult<void> may_write_and_search(int fd) {
  Syscalls& sys = syscalls();
  if (sys.faccessat2(fd, ".", W_OK | X_OK, AT_EACCESS) == 0) {
    return {};
  }
  if (errno != ENOSYS) {
    return last_os_error();
  }
  // Without faccessat2 the plain call answers for the real ids, which is the
  // right answer only when they equal the effective ones.
  if (sys.getuid() != sys.geteuid() || sys.getgid() != sys.getegid()) {
    return os_error(ENOSYS);
  }
  if (sys.faccessat(fd, ".", W_OK | X_OK, 0) != 0) {
    return last_os_error();
  }
  return {};
}

IoResult<struct stat> status_of(int fd) {
  struct stat status {};
  if (syscalls().fstat(fd, &status) != 0) {
    return last_os_error();
  }
  return status;
}

}  // namespace

IoResult<void> route_check_parent_writable(const DirectoryRoute& directory) {
  const UniqueFd fd = QV_TRY(route_reopen_directory(directory));
  const struct stat status = QV_TRY(status_of(fd.get()));
  // Tested apart from the access call, which may let a privileged user through: mode 0555 fails
  // for lack of a write bit and 0666 for lack of a search bit, whoever asks.
  if ((status.st_mode & 0222) == 0 || (status.st_mode & 0111) == 0) {
    return io_failure(IoErrorKind::PermissionDenied,
                      "parent folder is not writable and searchable");
  }
  QV_TRY(may_write_and_search(fd.get()));
  if (QV_TRY(immutable_or_append_only(fd.get(), ".", true))) {
    return io_failure(IoErrorKind::PermissionDenied, "parent folder is immutable or append-only");
  }
  return {};
}

IoResult<void> route_check_removable(const EntryRoute& entry) {
  if (entry.is_directory_itself()) {
    return io_other(std::string(kNoEntryToMutate));
  }
  QV_TRY(route_check_parent_writable(entry.directory()));
  const EntryMetadata metadata = QV_TRY(route_entry_metadata(entry));
  const ReopenedEntry at = QV_TRY(route_reopen_entry(entry));
  // Links and special files are left out because the fallback opens the entry: O_NOFOLLOW refuses
  // a link, and opening a device can have side effects.
  if (metadata.kind == EntryKind::RegularFile || metadata.kind == EntryKind::Directory) {
    if (QV_TRY(immutable_or_append_only(at.directory.get(), at.name, false))) {
      return io_failure(IoErrorKind::PermissionDenied, "entry is immutable or append-only");
    }
  }
  const struct stat folder = QV_TRY(status_of(at.directory.get()));
  struct stat own {};
  if (syscalls().fstatat(at.directory.get(), at.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_os_error();
  }
  // Applied to every user alike, the superuser included.
  const uid_t me = syscalls().geteuid();
  // In a folder of mode 1777 owned by uid 0, an entry of uid 1000 passes for uids 1000 and 0 but
  // not for 1001.
  if ((folder.st_mode & S_ISVTX) != 0 && own.st_uid != me && folder.st_uid != me) {
    return io_failure(IoErrorKind::PermissionDenied,
                      "sticky parent does not permit deleting this entry");
  }
  return {};
}

}  // namespace quorvanta::platform
